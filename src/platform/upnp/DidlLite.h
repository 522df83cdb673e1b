#pragma once

#include <string>
#include <string_view>

namespace vz::upnp {

// DIDL-Lite metadata that renderers read from CurrentURIMetaData.
class DidlLite {
public:
    // One video item whose resource is the play URL.
    [[nodiscard]] static std::string video_item(std::string_view play_url);
};

} // namespace vz::upnp

#pragma once

#include "platform/upnp/RendererDescription.h"

#include <string>
#include <vector>

namespace vz::upnp {

// What the control point tells the screen that listens to it (the renderer search, then the
// cast panel). Search calls arrive on the main loop; renderer replies on a background thread.
class DlnaListener {
public:
    virtual ~DlnaListener() = default;

    // Main loop: the full list of renderers found so far, after every change; an empty list
    // when a search starts.
    virtual void on_renderers(const std::vector<RendererDescription>& renderers) { (void)renderers; }
    // Main loop: the search is over, after its 5 s or when it cannot run. A renderer whose
    // description cannot be read is reported the same way while the search goes on, so this may
    // come more than once per search, at most once per report interval before its end.
    virtual void on_search_end() {}

    // Background thread: a GetPositionInfo answer, in seconds (-1 for a time that cannot be read),
    // and the address of the track that it describes.
    virtual void on_position(long rel_time, long track_duration, const std::string& track_uri) {
        (void)rel_time;
        (void)track_duration;
        (void)track_uri;
    }
    // Background thread: a GetVolume answer's CurrentVolume, as the renderer wrote it.
    virtual void on_volume(const std::string& current_volume) { (void)current_volume; }
};

} // namespace vz::upnp

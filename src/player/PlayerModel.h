#pragma once

#include <cstdint>
#include <string>

namespace vz {

// The six inputs with which a page opens the player.
struct PlayerModel {
    // Stream URL, local big-file URL or path of a downloaded file.
    std::string url;
    // The title the controls show (the file name).
    std::string title;
    bool downloadable{false};
    // Cookie for the media requests; empty for local files and big files.
    std::string cookie;
    // The service's play session; empty turns off resume and the watch-time reports.
    std::string play_session;
    // Size in bytes; 0 marks a downloaded file, which cannot be cast.
    std::int64_t size{0};

    bool operator==(const PlayerModel&) const = default;
};

} // namespace vz

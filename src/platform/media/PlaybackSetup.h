#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vz {

struct PlaybackSetup {
    // What the media stack opens: an http or https URL, or "file:" followed by a path. Only the
    // protocols that kind of input needs are allowed, also for whatever the input refers to.
    std::string url;
    // Input options handed to the media stack when it opens the URL.
    std::vector<std::pair<std::string, std::string>> input_options;
    std::int64_t max_buffer_bytes{0};
    double rate{1.0};
    // Off: pictures and sound are decoded as fast as possible, with no clock and no sound
    // device (for measuring decoding speed).
    bool paced{true};
    // Opening (up to the prepared note) that takes longer than this fails.
    std::chrono::milliseconds prepare_deadline{std::chrono::seconds(30)};
};

} // namespace vz

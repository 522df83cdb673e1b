#pragma once

#include <string>
#include <string_view>

namespace vz {

// The engine's process-wide log file: the media stack's messages at info level or above and
// the engine's own lines. It starts on, stays under a size cap, and never holds a registered
// secret (cookie values are replaced by "***").
class MediaLog {
public:
    // Routes the media stack's messages here. Called by every engine; runs once.
    static void install();

    static void set_file_logging(bool on);
    [[nodiscard]] static bool file_logging();
    // The file in the app's temporary folder.
    [[nodiscard]] static std::string path();
    // Removes the file; true when it is gone.
    static bool delete_file();

    // Appends one line (when file logging is on).
    static void write(std::string_view line);
    // Text that must never reach the file.
    static void add_secret(std::string secret);

    // Files grow up to this many bytes, then start over.
    static constexpr long kMaxFileBytes = 1024 * 1024;
};

} // namespace vz

#pragma once

#include <cstdint>
#include <string>

namespace vz {

// File helpers used by the downloader, the local server and the cache clean-up.
class FFileTool {
public:
    // False for an empty or absent path; true for a file or a folder.
    static bool fileExists(const std::string& path);
    // Size in bytes, or 0 when absent or unreadable.
    static std::int64_t fileSize(const std::string& path);
    // Moves a non-empty source; never overwrites the destination. Failures are dropped.
    static void moveFile(const std::string& path, const std::string& toPath);
    // Removes a file, or a folder with its contents. Failures are dropped.
    static void removeFile(const std::string& path);
    // Writes the text through a temporary file beside the target, readable by its owner alone,
    // and renames it over the target, so that a reader finds the old text or the new one whole.
    [[nodiscard]] static bool write_atomically(const std::string& path, const std::string& text);
};

} // namespace vz

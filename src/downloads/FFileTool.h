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
};

} // namespace vz

#pragma once

#include "downloads/partFileData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vz {

// The file that a page's "download" or "play" message describes: hex-encoded UTF-8 text of
// fields joined by "||" (name, size, URL, cookie, a field that is not read, play session).
// A big file's size, URL and cookie fields are lists joined by ",", with the total size first.
struct TransferRecord {
    std::string filename;
    // Field 1 as it came, commas included.
    std::string size_field;
    std::string url;
    std::string cookie;
    // Empty unless the record has six fields or more.
    std::string play_session;

    // Nothing for data that starts with "[" or "{", does not decode, or has fewer than four
    // fields, and for a big file whose lists are too short for its URLs.
    [[nodiscard]] static std::optional<TransferRecord> decode(const std::string& data);

    [[nodiscard]] bool is_big_file() const { return size_field.find(',') != std::string::npos; }
    // A plain file's size.
    [[nodiscard]] std::int64_t size() const;
    // A big file's total (its first size) and its parts in order.
    [[nodiscard]] std::int64_t total_size() const;
    [[nodiscard]] std::vector<partFileData> parts() const;
};

} // namespace vz

#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vz {

// One part of a big file: its URL, the cookie sent with every fetch, and its length.
struct partFileData {
    std::string url;
    std::string cookie;
    std::int64_t size{0};

    static partFileData initWithUrl(std::string url, std::string cookie, std::int64_t size) {
        return partFileData{std::move(url), std::move(cookie), size};
    }
    bool operator==(const partFileData&) const = default;
};

} // namespace vz

#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vz {

// One bitrate of a stream, as the resolution menu lists it.
struct BitrateMapItem {
    static constexpr std::int64_t kNoTitle = std::numeric_limits<std::int64_t>::max();

    std::int64_t bitrate{0};
    // Position in the engine's bitrate list.
    std::int64_t index{0};
    // 0 "超清", 1 "高清", 2 "标清"; kNoTitle while none is given.
    std::int64_t titleTag{kNoTitle};

    // Highest bitrate first: -1 when this item goes first, 1 when it goes after, 0 when equal.
    [[nodiscard]] int compare(const BitrateMapItem& other) const;
    [[nodiscard]] std::string description() const;

    // Sorts by compare(), highest bitrate first.
    static void sort(std::vector<BitrateMapItem>& items);
};

} // namespace vz

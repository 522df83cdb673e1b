/*
 * Orders bitrate items highest first, keeping ties stable, and formats one item for log lines.
 */
#include "player/BitrateMapItem.h"

#include "base/Log.h"

#include <sys/types.h>

#include <algorithm>

namespace vz {

int BitrateMapItem::compare(const BitrateMapItem& other) const {
    if (bitrate > other.bitrate) {
        return -1;
    }
    if (bitrate < other.bitrate) {
        return 1;
    }
    return 0;
}

std::string BitrateMapItem::description() const {
    // Each int64 field is cast to ssize_t to match the %zd conversion.
    return strprintf("index %zd, bitrate:%zd, titleTag:%zd", static_cast<ssize_t>(index), static_cast<ssize_t>(bitrate),
                     static_cast<ssize_t>(titleTag));
}

void BitrateMapItem::sort(std::vector<BitrateMapItem>& items) {
    // A stable sort keeps equal bitrates in their incoming order; for example, index 0 stays
    // before index 2 at the same rate.
    std::stable_sort(items.begin(), items.end(),
                     [](const BitrateMapItem& a, const BitrateMapItem& b) { return a.compare(b) < 0; });
}

} // namespace vz

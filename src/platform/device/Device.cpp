#include "platform/device/Device.h"

#include <cctype>

namespace vz {

// Reads up to two dot-separated numbers from the start of the version, and a missing minor counts
// as 0: "15" against (14, 9) gives {15, 0} and true, while "14.2" against (14, 3) gives false.
bool Device::system_version_at_least(int major, int minor) const {
    std::string version = system_version();
    int parts[2] = {0, 0};
    std::size_t at = 0;
    for (int& part : parts) {
        while (at < version.size() && std::isdigit(static_cast<unsigned char>(version[at]))) {
            part = part * 10 + (version[at] - '0');
            if (part > 100000) {
                return true;
            }
            ++at;
        }
        if (at >= version.size() || version[at] != '.') {
            break;
        }
        ++at;
    }
    return parts[0] != major ? parts[0] > major : parts[1] >= minor;
}

} // namespace vz

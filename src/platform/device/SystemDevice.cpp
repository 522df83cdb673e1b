/*
 * Fills model and version from uname's machine and release names; if uname fails they stay
 * "unknown" and "0", and the failure is logged.
 */
#include "platform/device/SystemDevice.h"

#include "base/Log.h"

#include <cerrno>
#include <cstring>
#include <sys/utsname.h>

namespace vz {

SystemDevice::SystemDevice(DeviceIdiom idiom) : m_idiom(idiom), m_model("unknown"), m_version("0") {
    struct utsname names {};
    if (::uname(&names) != 0) {
        logf("uname failed: %s", std::strerror(errno));
        return;
    }
    m_model = names.machine;
    m_version = names.release;
}

} // namespace vz

#pragma once

#include <string>

namespace vz {

// The two device identifiers, as 32 hex digits without dashes.
struct DeviceIdentifiers {
    // A random identifier made on the first launch and kept in the library folder, so that it
    // stays the same for the install.
    [[nodiscard]] static std::string identifier_for_vendor(const std::string& library_folder);
    // The all-zero identifier that the platform gives while advertising tracking is off.
    [[nodiscard]] static std::string advertising_identifier();

    static constexpr const char* kFileName = "device-uuid";
};

} // namespace vz

#pragma once

#include <string>

namespace vz {

// Values fixed when the app is built.
struct BuildSettings {
    // The service base URL, ending in "/".
    [[nodiscard]] static std::string main_host();
    [[nodiscard]] static std::string statistics_app_id();
    [[nodiscard]] static std::string crash_reporter_app_id();
    [[nodiscard]] static std::string login_kit_key();
    // The carrier gateway that the login kit asks for a token; empty: no cellular data.
    [[nodiscard]] static std::string login_carrier_url();
};

} // namespace vz

/*
 * Returns the values fixed at build time as strings; each macro must be defined when this file is
 * compiled, or the file does not build.
 */
#include "shell/BuildSettings.h"

namespace vz {

std::string BuildSettings::main_host() {
    return VEREZOD_MAIN_HOST;
}

std::string BuildSettings::statistics_app_id() {
    return VEREZOD_STATS_APP_ID;
}

std::string BuildSettings::crash_reporter_app_id() {
    return VEREZOD_CRASH_APP_ID;
}

std::string BuildSettings::login_kit_key() {
    return VEREZOD_LOGIN_KIT_KEY;
}

std::string BuildSettings::login_carrier_url() {
    return VEREZOD_LOGIN_CARRIER_URL;
}

} // namespace vz

#pragma once

#include "platform/web/WebView.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vz {

// The process-wide values that the launch sets and every page reads. Main loop only. The app
// delegate holds the one set of them.
struct AppGlobals {
    // The service base URL, ending in "/"; pages and endpoints are appended to it.
    std::string main_host;
    bool isIpad{false};
    // "verezod_ios_<version>", the user agent's last token.
    std::string client_ver_ua;
    std::string userAgent;
    std::shared_ptr<web::WebProcessPool> processPool;
    // 1 while the splash page shows.
    int is_splash{0};
    // 32 hex digits each.
    std::string uuid;
    std::string idfa;
    // The service's clock at the device's boot, in seconds; 0 until the server time arrives.
    std::int64_t start_time{0};
    bool support_onekey_login{false};
    bool onekey_login_init{false};

    // "<uuid>-<start_time>-<idfa>", with start_time as a signed 32-bit number.
    [[nodiscard]] std::string device_id_string() const;

    // The web user agent for a device model, the idiom, the system version and the last token.
    [[nodiscard]] static std::string make_userAgent(const std::string& model, bool isIpad,
                                                    const std::string& system_version,
                                                    const std::string& client_ver_ua);
};

} // namespace vz

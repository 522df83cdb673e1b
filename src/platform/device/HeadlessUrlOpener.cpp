/*
 * Decides whether a URL can open from its scheme: the scheme must be declared and have an
 * installed app. Only URLs that open are recorded.
 */
#include "platform/device/HeadlessUrlOpener.h"

namespace vz {

// http and https count as installed from the start.
HeadlessUrlOpener::HeadlessUrlOpener() : m_installed{"http", "https"} {}

bool HeadlessUrlOpener::can_open(const std::string& url) const {
    std::string scheme = url_scheme(url);
    // Both conditions must hold: an installed but undeclared scheme still cannot open.
    return is_declared_url_scheme(scheme) && m_installed.contains(scheme);
}

void HeadlessUrlOpener::open(const std::string& url, std::function<void(bool)> completion) {
    bool opened = can_open(url);
    if (opened) {
        // A URL that cannot open is not recorded, but its completion still runs, with false.
        m_opened.push_back(url);
    }
    if (completion) {
        completion(opened);
    }
}

void HeadlessUrlOpener::set_installed(const std::string& scheme, bool installed) {
    // Installing twice or removing an absent scheme changes nothing.
    if (installed) {
        m_installed.insert(scheme);
    } else {
        m_installed.erase(scheme);
    }
}

} // namespace vz

/*
 * Extracts a URL's scheme and checks it against a fixed list of declared schemes.
 */
#include "platform/device/UrlOpener.h"

#include <array>
#include <cctype>

namespace vz {

std::string url_scheme(const std::string& url) {
    std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return {};
    }
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return {};
        }
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return scheme;
}

bool is_declared_url_scheme(const std::string& scheme) {
    static constexpr std::array<const char*, 5> kDeclared{"alipay", "weixin", "mqqapi", "http", "https"};
    for (const char* declared : kDeclared) {
        if (scheme == declared) {
            return true;
        }
    }
    return false;
}

} // namespace vz

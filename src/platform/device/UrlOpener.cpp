#include "platform/device/UrlOpener.h"

#include <cctype>
#include <set>

namespace vz {

bool is_declared_scheme(const std::string& scheme) {
    static const std::set<std::string> declared{"alipay", "weixin", "mqqapi", "http", "https"};
    return declared.contains(scheme);
}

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

} // namespace vz

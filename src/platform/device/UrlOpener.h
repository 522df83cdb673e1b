#pragma once

#include <functional>
#include <string>

namespace vz {

// Hands URLs to other apps: a can-open check first, then open.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    [[nodiscard]] virtual bool can_open(const std::string& url) const = 0;
    // The completion tells whether an app took the URL.
    virtual void open(const std::string& url, std::function<void(bool)> completion = {}) = 0;
};

// The scheme of a URL in lower case, or the empty text when it has none.
[[nodiscard]] std::string url_scheme(const std::string& url);
// As on the platform, the app may only ask about the schemes it declares ("alipay", "weixin",
// "mqqapi", "http", "https"); any other scheme can never be opened.
[[nodiscard]] bool is_declared_url_scheme(const std::string& scheme);

} // namespace vz

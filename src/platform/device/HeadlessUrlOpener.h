#pragma once

#include "platform/device/UrlOpener.h"

#include <set>
#include <string>
#include <vector>

namespace vz {

// URL opening that a test scripts: which schemes have an app installed. As on the platform, the
// app may only ask about the schemes it declares ("alipay", "weixin", "mqqapi", "http", "https");
// any other scheme can never be opened. The web schemes are installed by default.
class HeadlessUrlOpener : public UrlOpener {
public:
    HeadlessUrlOpener();

    [[nodiscard]] bool can_open(const std::string& url) const override;
    void open(const std::string& url, std::function<void(bool)> completion = {}) override;

    void set_installed(const std::string& scheme, bool installed);
    [[nodiscard]] const std::vector<std::string>& opened() const { return m_opened; }

private:
    std::set<std::string> m_installed;
    std::vector<std::string> m_opened;
};

} // namespace vz

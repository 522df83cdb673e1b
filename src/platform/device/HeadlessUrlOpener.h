#pragma once

#include "platform/device/UrlOpener.h"

#include <set>
#include <string>
#include <vector>

namespace vz {

// URL opening that a test scripts: which schemes have an app installed. Only declared schemes
// can be opened (is_declared_url_scheme). The web schemes are installed by default.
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

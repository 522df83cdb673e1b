#pragma once

#include "platform/device/UrlOpener.h"

namespace vz {

// Hands URLs to the desktop's default handler of their scheme. Only declared schemes can be
// opened, as on the platform. Main loop only.
class DesktopUrlOpener : public UrlOpener {
public:
    [[nodiscard]] bool can_open(const std::string& url) const override;
    // The completion runs on the main loop once the handler started (or failed to).
    void open(const std::string& url, std::function<void(bool)> completion = {}) override;
};

} // namespace vz

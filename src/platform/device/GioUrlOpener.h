#pragma once

#include "platform/device/UrlOpener.h"

namespace vz {

// Hands URLs to the desktop's default application for their scheme, through GIO. As on a
// phone, only the schemes the app declares may be asked about ("alipay", "weixin", "mqqapi",
// "http", "https"); any other can never be opened.
class GioUrlOpener final : public UrlOpener {
public:
    [[nodiscard]] bool can_open(const std::string& url) const override;
    void open(const std::string& url, std::function<void(bool)> completion = {}) override;
};

} // namespace vz

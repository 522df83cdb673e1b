#pragma once

#include "platform/http/EmbeddedServer.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vz::service {

// Stands in for the mobile carriers' one-click gateway. GET "carrier/token" answers
// {"number": "138****0000", "token": "<kind>-<n>"}: a masked phone number and a one-time token
// whose kind ("ok", "new", "busy", "bad") picks what client/onekey_login will answer.
// Thread-safe.
class CarrierGateway {
public:
    // The kind of the tokens handed out from now on; "ok" at first.
    void set_token_kind(std::string kind);
    // This status and body instead of a token, until cleared with nothing.
    void set_canned_reply(std::optional<std::pair<int, std::string>> reply);
    // Holds every answer this long: a gateway that does not answer in time.
    void set_delay(std::chrono::milliseconds delay);

    [[nodiscard]] http::ServerResponse handle(const http::ServerRequest& request);

private:
    std::mutex m_mutex;
    std::string m_kind{"ok"};
    std::optional<std::pair<int, std::string>> m_canned;
    std::chrono::milliseconds m_delay{0};
    std::uint64_t m_issued{0};
};

} // namespace vz::service

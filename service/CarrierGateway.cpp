/*
 * Answers GET requests with a JSON body holding a fixed number and a token made of a settable kind
 * and a running count, or with a canned status and body while one is set; any other method gets
 * 405. The setters and handle share their state under one mutex. The delay is read under the lock
 * but slept after it is released, so a slow reply never blocks the setters, and every reply
 * carries Cache-Control: no-store.
 */
#include "CarrierGateway.h"

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"

#include <thread>

namespace vz::service {

void CarrierGateway::set_token_kind(std::string kind) {
    std::lock_guard lock(m_mutex);
    m_kind = std::move(kind);
}

void CarrierGateway::set_canned_reply(std::optional<std::pair<int, std::string>> reply) {
    std::lock_guard lock(m_mutex);
    m_canned = std::move(reply);
}

void CarrierGateway::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_mutex);
    m_delay = delay;
}

http::ServerResponse CarrierGateway::handle(const http::ServerRequest& request) {
    std::chrono::milliseconds delay{0};
    http::ServerResponse response;
    {
        std::lock_guard lock(m_mutex);
        delay = m_delay;
        if (request.method != "GET") {
            response = http::ServerResponse::text(405, "GET only");
        } else if (m_canned) {
            response = http::ServerResponse::text(m_canned->first, m_canned->second,
                                                  "application/json; charset=utf-8");
        } else {
            Json body;
            body["number"] = "138****0000";
            // The count grows only on generated replies, never on canned or 405 ones; with kind
            // "a" the tokens run "a-1", "a-2", and so on.
            body["token"] = strprintf("%s-%llu", m_kind.c_str(), static_cast<unsigned long long>(++m_issued));
            response = http::ServerResponse::text(200, body.dump(), "application/json; charset=utf-8");
        }
    }
    response.headers.emplace_back("Cache-Control", "no-store");
    if (delay.count() > 0) {
        std::this_thread::sleep_for(delay);
    }
    return response;
}

} // namespace vz::service

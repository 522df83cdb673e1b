#pragma once

#include "base/Json.h"
#include "platform/http/HttpClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vz {

// One reply of the service's JSON API as the pages read it.
struct ServiceReply {
    // Empty for a reply that arrived (status 200 to 299); else why the request failed.
    std::optional<std::string> error;
    // The body as text; empty when its bytes are not UTF-8.
    std::string text;
    // How many bytes the body had.
    std::size_t size{0};
    // The parsed body; nothing when it is no JSON object or list.
    std::optional<Json> json;

    // "code" read as an integer (a number or a numeric text), when there is one.
    [[nodiscard]] std::optional<std::int64_t> code() const;
    // "code" is 1.
    [[nodiscard]] bool succeeded() const { return code() == 1; }
    // "data", or null when the reply has none.
    [[nodiscard]] const Json& data() const;
};

// Calls the service's JSON API under main_host: form POSTs that carry "type" "ios" and "ver",
// and plain GETs, each with a 10 s time-out and replies of at most kMaxJsonTextBytes.
// Completions run on the main loop.
class ServiceClient {
public:
    using Completion = std::function<void(const ServiceReply& reply)>;

    ServiceClient(http::HttpClient& http, std::string main_host);

    // POSTs to main_host + endpoint ("client/splash") with the parameters and "type", "ver".
    http::TransferId post(const std::string& endpoint, std::map<std::string, std::string> parameters,
                          Completion completion);
    // POSTs exactly the given parameters, form-encoded.
    http::TransferId post_form(const std::string& endpoint, const std::map<std::string, std::string>& parameters,
                               Completion completion);
    http::TransferId get(const std::string& endpoint, Completion completion);
    void cancel(http::TransferId id) { m_http.cancel(id); }

    [[nodiscard]] http::HttpClient& http() const { return m_http; }
    [[nodiscard]] const std::string& main_host() const { return m_main_host; }

    // An integer from a JSON number or a numeric text; nothing for anything else.
    [[nodiscard]] static std::optional<std::int64_t> integer_value(const Json& value);

private:
    http::TransferId send(http::Request request, Completion completion);

    http::HttpClient& m_http;
    std::string m_main_host;
};

} // namespace vz

#pragma once

#include "base/Json.h"
#include "platform/http/EmbeddedServer.h"

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vz::service {

// One request as the service saw it.
struct RecordedRequest {
    std::string method;
    std::string path;
    http::Headers arguments;
    http::Headers headers;
    // The body parsed as a form (empty for other bodies), and as it came.
    std::map<std::string, std::string> form;
    std::string body;

    [[nodiscard]] Json to_json() const;
};

// Every request that reached the service's pages and API, oldest first, so that tests can
// assert exactly what a client sent. Keeps the newest kLimit. Thread-safe.
class RequestLog {
public:
    static constexpr std::size_t kLimit = 2000;

    void record(const http::ServerRequest& request);
    // The requests of one path ("/client/splash"), or all of them for an empty path.
    [[nodiscard]] std::vector<RecordedRequest> requests(const std::string& path = {}) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::deque<RecordedRequest> m_requests;
};

} // namespace vz::service

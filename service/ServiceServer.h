#pragma once

#include "base/Result.h"
#include "platform/http/EmbeddedServer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vz::service {

using http::ServerRequest;
using http::ServerResponse;
using RouteHandler = std::function<ServerResponse(const ServerRequest& request)>;

enum class Match {
    Exact,  // the path equals the route
    Prefix, // the path starts with the route
};

// The stand-in service: an HTTP server with a small route table. Add routes before start();
// handlers run on connection threads, several at a time.
class ServiceServer {
public:
    enum class Listen { Loopback, Any };

    ServiceServer();
    ~ServiceServer();
    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

    // An exact route wins over prefixes; among prefixes the longest wins.
    void add_handler(std::string path, Match match, RouteHandler handler);

    // Port 0 picks a free one.
    [[nodiscard]] Result<void> start(std::uint16_t port, Listen listen = Listen::Loopback);
    void stop();
    [[nodiscard]] std::uint16_t port() const;
    // "http://127.0.0.1:<port>/".
    [[nodiscard]] std::string base_url() const;
    // Connections accepted since start (a client that keeps its connection alive adds one).
    [[nodiscard]] int connections_accepted() const { return m_connections_accepted.load(); }

private:
    struct Route {
        std::string path;
        Match match;
        RouteHandler handler;
    };
    ServerResponse dispatch(const ServerRequest& request) const;

    std::vector<Route> m_routes;
    std::unique_ptr<http::EmbeddedServer> m_server;
    std::atomic<int> m_connections_accepted{0};
};

} // namespace vz::service

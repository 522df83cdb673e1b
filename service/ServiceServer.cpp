/*
 * Wraps an embedded HTTP server around a route list: start creates the server with dispatch as its
 * one handler and counts opened connections, stop destroys it, and the destructor stops too.
 * Handlers on connection threads read the routes without a lock, so add_handler belongs before
 * start.
 */
#include "ServiceServer.h"

#include "base/Log.h"

namespace vz::service {

ServiceServer::ServiceServer() = default;

ServiceServer::~ServiceServer() {
    stop();
}

void ServiceServer::add_handler(std::string path, Match match, RouteHandler handler) {
    m_routes.push_back(Route{std::move(path), match, std::move(handler)});
}

Result<void> ServiceServer::start(std::uint16_t port, Listen listen) {
    if (m_server) {
        // A second start fails without touching the running server.
        return Error{1, "already started"};
    }
    http::ServerOptions options;
    options.address =
        listen == Listen::Any ? http::ServerOptions::Address::Any : http::ServerOptions::Address::Loopback;
    options.backlog = 64;
    auto server = http::make_embedded_server(
        options, [this](const ServerRequest& request) { return dispatch(request); });
    server->on_connections_changed = [this](http::EmbeddedServer::ConnectionEvent event, int) {
        if (event == http::EmbeddedServer::ConnectionEvent::Opened) {
            ++m_connections_accepted;
        }
    };
    if (auto started = server->start(port); !started) {
        return started.error();
    }
    // The server is kept only once it has started; on failure it is destroyed here and port()
    // stays 0.
    m_server = std::move(server);
    return {};
}

void ServiceServer::stop() {
    // Resetting the pointer destroys the server, after which port() reports 0.
    m_server.reset();
}

std::uint16_t ServiceServer::port() const {
    return m_server ? m_server->port() : 0;
}

std::string ServiceServer::base_url() const {
    return strprintf("http://127.0.0.1:%u/", static_cast<unsigned>(port()));
}

ServerResponse ServiceServer::dispatch(const ServerRequest& request) const {
    const Route* best = nullptr;
    for (const auto& route : m_routes) {
        // An exact match returns at once, even after a prefix was chosen; prefixes keep scanning
        // for a longer one, so for "/client/x" a "/client/" route beats "/" whatever their order.
        if (route.match == Match::Exact && request.path == route.path) {
            best = &route;
            break;
        }
        if (route.match == Match::Prefix && request.path.starts_with(route.path) &&
            (best == nullptr || route.path.size() > best->path.size())) {
            best = &route;
        }
    }
    if (best == nullptr) {
        return ServerResponse::text(404, "Not Found");
    }
    return best->handler(request);
}

} // namespace vz::service

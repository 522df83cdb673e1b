#pragma once

#include "base/Result.h"
#include "platform/http/HttpClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vz::http {

// One request as an embedded server hands it to its handler.
struct ServerRequest {
    std::string method;
    // The decoded path, without the query.
    std::string path;
    Headers headers;
    // Query arguments in order of appearance.
    Headers arguments;
    // The request body (a form POST), at most kMaxRequestBody bytes.
    std::string body;
    // Numeric address of the peer ("127.0.0.1", "::1").
    std::string peer_address;
    // Whether the peer is on this host's loopback; only those are this host's own programs.
    bool peer_is_loopback{false};

    [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
        return find_header(headers, name);
    }
    [[nodiscard]] std::optional<std::string> argument(std::string_view name) const {
        return find_header(arguments, name);
    }

    static constexpr std::size_t kMaxRequestBody = 1 << 20;
};

// What one read of a streamed body gave.
struct BodyRead {
    enum class State { Data, End, Failed };
    State state{State::End};
    std::size_t size{0};

    static BodyRead data(std::size_t size) { return BodyRead{State::Data, size}; }
    static BodyRead end() { return BodyRead{State::End, 0}; }
    static BodyRead failed() { return BodyRead{State::Failed, 0}; }
};

// Produces a streamed body on the connection's own thread, one piece per call. A read may
// block (a slice fetch); Data always carries at least one byte. Failed cuts the connection,
// so the client sees fewer bytes than announced.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual BodyRead read(std::span<char> buffer) = 0;
};

struct ServerResponse {
    int status{200};
    // Headers to send; the server adds "Date" and "Content-Length" itself.
    Headers headers;
    // The whole body, unless source is set.
    std::string body;
    // A streamed body of content_length bytes (-1: unknown, sent chunked).
    std::unique_ptr<BodySource> source;
    std::int64_t content_length{-1};
    // Answer as an HTTP/1.0 server: a body of unknown length then ends when the connection closes.
    bool http_1_0{false};

    static ServerResponse text(int status, std::string body,
                               std::string content_type = "text/plain; charset=utf-8");
};

// Runs on a connection's thread, several at a time: must be thread-safe.
using RequestHandler = std::function<ServerResponse(const ServerRequest& request)>;

struct ServerOptions {
    enum class Address {
        Any,      // every IPv4 and IPv6 address (one dual-stack socket)
        Loopback, // 127.0.0.1 only
        Given,    // the numeric IPv4 address in given_address only
    };
    Address address{Address::Any};
    std::string given_address;
    int backlog{16};
    // Bytes a streamed body is asked for at a time (and buffered per response).
    std::size_t body_block_size{64 * 1024};
    // Connections served at once; further ones wait in the backlog. 0: no limit.
    unsigned connection_limit{0};
    // Connections from one client address at once; further ones are closed at once. 0: no limit.
    unsigned per_address_limit{0};
    // A connection on which nothing moves for this long before its response has begun is
    // closed. 0: never.
    std::chrono::seconds idle_timeout{0};
    // A streamed response whose client takes nothing for this long is ended. 0: never.
    std::chrono::seconds stalled_response_timeout{0};
};

// An HTTP/1.1 server with one thread per connection. Its handler and its connection
// callback run on the server's threads.
class EmbeddedServer {
public:
    virtual ~EmbeddedServer() = default;

    // Listens on the port (0: any free one). Fails when the port is taken: ports are never
    // shared with another listener.
    virtual Result<void> start(std::uint16_t port) = 0;
    // Stops listening and ends every connection, waiting for their threads.
    virtual void stop() = 0;
    [[nodiscard]] virtual bool running() const = 0;
    // The port listened on, 0 while stopped.
    [[nodiscard]] virtual std::uint16_t port() const = 0;
    [[nodiscard]] virtual int open_connections() const = 0;

    // Called on a server thread when a connection opens or closes, with the number then open.
    enum class ConnectionEvent { Opened, Closed };
    std::function<void(ConnectionEvent event, int open_connections)> on_connections_changed;
};

[[nodiscard]] std::unique_ptr<EmbeddedServer> make_embedded_server(ServerOptions options,
                                                                   RequestHandler handler);

} // namespace vz::http

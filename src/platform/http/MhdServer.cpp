/*
 * Adapts libmicrohttpd to EmbeddedServer. start() turns ServerOptions into a daemon option array
 * and runs the daemon with one thread per connection, handing `this` to every callback. For each
 * request, on_access is called several times: once for the headers, once per body chunk, and once
 * more after the body. On that final call it builds a ServerRequest, runs the handler, and queues
 * the converted response. A streamed body is handed to libmicrohttpd through read_body and
 * free_body, which then own the BodySource. on_completed frees the per-request state, and
 * on_connection keeps the open-connection count.
 */
#include "platform/http/MhdServer.h"

#include "base/Log.h"
#include "platform/http/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <cstring>
#include <vector>

namespace vz::http {

namespace {

// Per-request state between the calls of the access handler.
struct PendingRequest {
    std::string body;
    bool too_large{false};
};

// Deletes the source through its virtual destructor. It is noexcept because it runs from C
// callbacks and from failure paths.
struct SourceDeleter {
    void operator()(BodySource* source) const noexcept { std::default_delete<BodySource>()(source); }
};

// Appends each key and value to the Headers passed as user, turning a null key or value into an
// empty string. If the append throws, it returns MHD_NO, which ends the iteration early instead of
// letting the exception cross into C code.
MHD_Result collect_value(void* user, MHD_ValueKind, const char* key, const char* value) noexcept {
    try {
        static_cast<Headers*>(user)->emplace_back(key != nullptr ? key : "", value != nullptr ? value : "");
    } catch (...) {
        return MHD_NO;
    }
    return MHD_YES;
}

// Returns an empty string when libmicrohttpd gives no address, when the address family is neither
// IPv4 nor IPv6, or when formatting fails.
std::string peer_address(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) {
            return {};
        }
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) {
            return {};
        }
        // A v4 peer on a dual-stack socket shows as ::ffff:a.b.c.d.
        if (std::strncmp(text, "::ffff:", 7) == 0 && std::strchr(text + 7, '.') != nullptr) {
            return text + 7;
        }
    }
    return text;
}

// Judges the raw socket address rather than the formatted text, so this result does not depend on
// peer_address().
bool peer_is_loopback(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info != nullptr && is_loopback(info->client_addr);
}

// The offset argument is ignored because a BodySource only reads forward. Every outcome maps to a
// libmicrohttpd return code, and an exception never leaves this function; it ends the body with an
// error instead.
ssize_t read_body(void* user, std::uint64_t, char* buffer, std::size_t max) noexcept {
    try {
        const BodyRead piece = static_cast<BodySource*>(user)->read(std::span<char>(buffer, max));
        switch (piece.state) {
        case BodyRead::State::Data:
            // Data must carry between 1 and max bytes, as BodySource promises. Any other size ends
            // the body with an error and cuts the connection.
            if (piece.size > 0 && piece.size <= max) {
                return static_cast<ssize_t>(piece.size);
            }
            return MHD_CONTENT_READER_END_WITH_ERROR;
        case BodyRead::State::End:
            return MHD_CONTENT_READER_END_OF_STREAM;
        case BodyRead::State::Failed:
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
    } catch (...) {
        log_line("server: a body source threw");
    }
    return MHD_CONTENT_READER_END_WITH_ERROR;
}

// libmicrohttpd calls this when it releases the response, and from then on it owns the source.
void free_body(void* user) noexcept {
    SourceDeleter()(static_cast<BodySource*>(user));
}

// For a streamed body, ownership of the source passes to libmicrohttpd. If the response cannot be
// created, libmicrohttpd never took the source, so it is deleted here. A buffered body is copied,
// so response may be destroyed as soon as this function returns. A content_length of -1 becomes
// MHD_SIZE_UNKNOWN.
MHD_Response* make_mhd_response(ServerResponse& response, std::size_t block_size) {
    MHD_Response* made = nullptr;
    if (response.source) {
        const std::uint64_t size = response.content_length < 0
                                       ? MHD_SIZE_UNKNOWN
                                       : static_cast<std::uint64_t>(response.content_length);
        BodySource* source = response.source.release();
        made = MHD_create_response_from_callback(size, block_size, &read_body, source, &free_body);
        if (made == nullptr) {
            SourceDeleter()(source);
        }
    } else {
        made = MHD_create_response_from_buffer(response.body.size(), response.body.data(),
                                               MHD_RESPMEM_MUST_COPY);
    }
    if (made == nullptr) {
        return nullptr;
    }
    // A refused option or header is only logged, and the response is still sent without it.
    if (response.http_1_0 && MHD_set_response_options(made, MHD_RF_HTTP_1_0_SERVER, MHD_RO_END) != MHD_YES) {
        log_line("server: HTTP/1.0 answer refused");
    }
    for (const auto& [name, value] : response.headers) {
        if (MHD_add_response_header(made, name.c_str(), value.c_str()) != MHD_YES) {
            logf("server: header %s refused", name.c_str());
        }
    }
    return made;
}

// The default block size only matters for error texts, which never have a source.
// MHD_destroy_response drops this function's handle, and the queued response stays alive with the
// connection.
MHD_Result queue(MHD_Connection* connection, ServerResponse response, std::size_t block_size = 64 * 1024) {
    MHD_Response* made = make_mhd_response(response, block_size);
    if (made == nullptr) {
        return MHD_NO;
    }
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), made);
    MHD_destroy_response(made);
    return queued;
}

// Hosts without IPv6 cannot open a dual-stack socket; they listen on IPv4 alone.
bool ipv6_available() {
    // Opening an IPv6 socket is used as the test; if the socket can be created, IPv6 is available.
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    static_cast<void>(::close(probe)); // an unused probe: nothing to lose
    return true;
}

} // namespace

// Sets a single Content-Type header and buffers the body, with no source.
ServerResponse ServerResponse::text(int status, std::string body, std::string content_type) {
    ServerResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", std::move(content_type));
    return response;
}

// Stops listening and ends the connection threads, so stop() and the destructor return only after
// those threads are done.
void MhdServer::DaemonDeleter::operator()(MHD_Daemon* daemon) const noexcept {
    MHD_stop_daemon(daemon);
}

struct MhdServer::Callbacks {
    // Runs on the connection's own thread. The request_state slot keeps the PendingRequest across
    // the calls for one request.
    static MHD_Result on_access(void* user, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* upload_data, std::size_t* upload_data_size,
                                void** request_state) noexcept {
        auto& server = *static_cast<MhdServer*>(user);
        try {
            if (*request_state == nullptr) {
                // First call: headers only. Keep state for a body that may follow.
                auto pending = std::make_unique<PendingRequest>();
                *request_state = pending.release();
                return MHD_YES;
            }
            auto& pending = *static_cast<PendingRequest*>(*request_state);
            // libmicrohttpd needs upload_data_size set to 0 to mark the chunk as taken. Chunks
            // after the limit are thrown away but still taken, so the whole body is drained before
            // the 413 answer. Example: with the 1 MiB limit (1048576 bytes), a body of 1048577
            // bytes sets too_large.
            if (*upload_data_size > 0) {
                if (pending.body.size() + *upload_data_size > ServerRequest::kMaxRequestBody) {
                    pending.too_large = true;
                } else if (!pending.too_large) {
                    pending.body.append(upload_data, *upload_data_size);
                }
                *upload_data_size = 0;
                return MHD_YES;
            }
            if (pending.too_large) {
                return queue(connection, ServerResponse::text(413, "Request body too large"));
            }
            ServerRequest request;
            request.method = method != nullptr ? method : "";
            request.path = url != nullptr ? url : "";
            request.body = std::move(pending.body);
            request.peer_address = peer_address(connection);
            request.peer_is_loopback = peer_is_loopback(connection);
            // The headers and query arguments are gathered in the order libmicrohttpd gives them.
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect_value, &request.headers);
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collect_value, &request.arguments);
            ServerResponse response = server.m_handler(request);
            if (response.source) {
                // From here on the connection waits for its client to take the body, not to ask.
                const auto stall = static_cast<unsigned>(server.m_options.stalled_response_timeout.count());
                if (MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, stall) != MHD_YES) {
                    log_line("server: the response's time-out was refused");
                }
            }
            return queue(connection, std::move(response), server.m_options.body_block_size);
        } catch (const std::exception& error) {
            logf("server: handler failed: %s", error.what());
        } catch (...) {
            log_line("server: handler failed");
        }
        try {
            return queue(connection, ServerResponse::text(500, "Internal Server Error"));
        } catch (...) {
            // If even the 500 answer cannot be built, MHD_NO makes libmicrohttpd close the
            // connection.
            return MHD_NO;
        }
    }

    // Runs however the request ended, including on errors and after a 413. Setting the slot to
    // nullptr prevents a second delete.
    static void on_completed(void*, MHD_Connection*, void** request_state,
                             MHD_RequestTerminationCode) noexcept {
        if (request_state != nullptr && *request_state != nullptr) {
            std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(*request_state));
            *request_state = nullptr;
        }
    }

    static void on_connection(void* user, MHD_Connection*, void**,
                              MHD_ConnectionNotificationCode code) noexcept {
        auto& server = *static_cast<MhdServer*>(user);
        const bool opened = code == MHD_CONNECTION_NOTIFY_STARTED;
        // The count comes straight from the atomic step, so each listener call sees the number its
        // own event produced, even when several connection threads change it at once.
        const int open = opened ? ++server.m_open_connections : --server.m_open_connections;
        try {
            if (server.on_connections_changed) {
                server.on_connections_changed(opened ? ConnectionEvent::Opened : ConnectionEvent::Closed,
                                              open);
            }
        } catch (...) {
            // A throwing listener is only logged, so it never disturbs the connection thread.
            log_line("server: connection listener threw");
        }
    }
};

// Nothing listens until start() is called.
MhdServer::MhdServer(ServerOptions options, RequestHandler handler)
    : m_options(options), m_handler(std::move(handler)) {}

// The callbacks use `this`, so the daemon's threads must end here before the handler and options
// are destroyed.
MhdServer::~MhdServer() {
    stop();
}

Result<void> MhdServer::start(std::uint16_t port) {
    if (m_daemon) {
        return Error{1, "already listening"};
    }
    unsigned int flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD;
    // This address starts zeroed and is only used when the server does not listen on every
    // address.
    sockaddr_in bound{};
    std::vector<MHD_OptionItem> options;
    switch (m_options.address) {
    case ServerOptions::Address::Any:
        if (ipv6_available()) {
            flags |= MHD_USE_DUAL_STACK;
        }
        break;
    case ServerOptions::Address::Loopback:
        bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        break;
    case ServerOptions::Address::Given:
        if (inet_pton(AF_INET, m_options.given_address.c_str(), &bound.sin_addr) != 1) {
            return Error{1, "not an IPv4 address: " + m_options.given_address};
        }
        break;
    }
    // The port is written into the sockaddr too, because libmicrohttpd binds to this address when
    // MHD_OPTION_SOCK_ADDR is given.
    if (m_options.address != ServerOptions::Address::Any) {
        bound.sin_family = AF_INET;
        bound.sin_port = htons(port);
        options.push_back({MHD_OPTION_SOCK_ADDR, 0, &bound});
    }
    options.push_back({MHD_OPTION_LISTEN_BACKLOG_SIZE, static_cast<intptr_t>(m_options.backlog), nullptr});
    if (m_options.connection_limit > 0) {
        options.push_back(
            {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(m_options.connection_limit), nullptr});
    }
    if (m_options.per_address_limit > 0) {
        options.push_back({MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                           static_cast<intptr_t>(m_options.per_address_limit), nullptr});
    }
    if (m_options.idle_timeout.count() > 0) {
        options.push_back(
            {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(m_options.idle_timeout.count()), nullptr});
    }
    // The option array must end with MHD_OPTION_END, or libmicrohttpd would read past it.
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // MHD_OPTION_LISTENING_ADDRESS_REUSE stays at its default: SO_REUSEADDR only, never
    // SO_REUSEPORT, so a port that another program listens on really counts as busy.
    MHD_Daemon* daemon = MHD_start_daemon(flags, port, nullptr, nullptr, &Callbacks::on_access, this,
                                          MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::on_completed, this,
                                          MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::on_connection, this,
                                          MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    // This covers a busy port as well as a daemon that fails to start for another reason.
    if (daemon == nullptr) {
        return Error{1, strprintf("cannot listen on port %u", static_cast<unsigned>(port))};
    }
    m_daemon.reset(daemon);
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    // When port 0 was asked for, the daemon reports the port the system chose. If that report is
    // missing, the requested port is kept.
    m_port = info != nullptr && info->port != 0 ? info->port : port;
    return {};
}

// Resetting the daemon stops it and waits for its threads. Calling stop() when the server is
// already stopped does nothing.
void MhdServer::stop() {
    m_daemon.reset();
    m_port = 0;
}

std::unique_ptr<EmbeddedServer> make_embedded_server(ServerOptions options, RequestHandler handler) {
    return std::make_unique<MhdServer>(options, std::move(handler));
}

} // namespace vz::http

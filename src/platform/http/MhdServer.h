/*
 * Declares the libmicrohttpd server behind make_embedded_server(). The daemon handle owns the
 * listener and its connection threads, so start() and stop() only set or reset it.
 */
#pragma once

#include "platform/http/EmbeddedServer.h"

#include <atomic>
#include <memory>

struct MHD_Daemon;

namespace vz::http {

// EmbeddedServer on libmicrohttpd: one thread per connection, poll() based.
class MhdServer final : public EmbeddedServer {
public:
    MhdServer(ServerOptions options, RequestHandler handler);
    ~MhdServer() override;
    MhdServer(const MhdServer&) = delete;
    MhdServer& operator=(const MhdServer&) = delete;

    Result<void> start(std::uint16_t port) override;
    void stop() override;
    bool running() const override { return m_daemon != nullptr; }
    std::uint16_t port() const override { return m_port; }
    int open_connections() const override { return m_open_connections.load(); }

private:
    struct DaemonDeleter {
        void operator()(MHD_Daemon* daemon) const noexcept;
    };
    struct Callbacks;

    ServerOptions m_options;
    RequestHandler m_handler;
    std::unique_ptr<MHD_Daemon, DaemonDeleter> m_daemon;
    std::uint16_t m_port{0};
    // Changed on the connection threads and read by open_connections() from any thread.
    std::atomic<int> m_open_connections{0};
};

} // namespace vz::http

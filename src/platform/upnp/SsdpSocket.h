#pragma once

#include "base/Result.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace vz::upnp {

// The UDP socket of a renderer search: bound to the SSDP port on every address, joined to
// the SSDP group on one interface, with a receiving thread of its own.
class SsdpSocket {
public:
    // Runs on the socket's thread for every datagram, with the sender's IPv4 address. Datagrams
    // longer than kMaxDatagram are dropped whole.
    using DatagramHandler = std::function<void(std::string datagram, std::string sender)>;

    static constexpr std::string_view kGroup = "239.255.255.250";
    static constexpr std::uint16_t kPort = 1900;
    static constexpr std::size_t kMaxDatagram = 8192;

    explicit SsdpSocket(DatagramHandler handler);
    ~SsdpSocket();
    SsdpSocket(const SsdpSocket&) = delete;
    SsdpSocket& operator=(const SsdpSocket&) = delete;

    // Binds, joins the group on the interface with this address and starts receiving.
    [[nodiscard]] Result<void> open(const std::string& interface_address, std::uint16_t port = kPort);
    // Sends one datagram to the group.
    [[nodiscard]] Result<void> send_to_group(std::string_view bytes);
    // Stops the thread and closes the socket; no handler runs after it returns.
    void close();
    [[nodiscard]] bool is_open() const { return m_socket >= 0; }

private:
    void receive_loop() noexcept;

    DatagramHandler m_handler;
    std::uint16_t m_port{kPort};
    int m_socket{-1};
    int m_wake{-1};
    std::thread m_thread;
    // Dropped datagrams, counted on the socket's thread; one log line per hundred.
    std::uint64_t m_truncated{0};
    static constexpr std::uint64_t kTruncatedLogEvery = 100;
};

} // namespace vz::upnp

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vz::test {

// Two network namespaces joined by a veth pair, standing for this device and another one on
// its local network: the calling thread (and every thread it starts afterwards) moves into ours
// once the link is up. Both carry names unique to the process and are removed, with the link,
// on destruction.
class VethLink {
public:
    struct Options {
        // Namespace and interface names start with these, followed by the process id.
        std::string our_prefix;
        std::string peer_prefix;
        std::string our_address; // without the prefix length; the link is a /24
        std::string peer_address;
        // Turned off where a peer's stack would otherwise wait for IPv6 addresses.
        bool ipv6{true};
        // Routes 224.0.0.0/4 over the link on both sides.
        bool multicast{false};
    };

    explicit VethLink(Options options);
    ~VethLink();
    VethLink(const VethLink&) = delete;
    VethLink& operator=(const VethLink&) = delete;

    // Why the machine cannot make network namespaces; nothing when it can.
    [[nodiscard]] const std::optional<std::string>& impossible() const { return m_impossible; }
    // Why the link could not be set up otherwise; nothing when it is up.
    [[nodiscard]] const std::optional<std::string>& failure() const { return m_failure; }

    [[nodiscard]] const std::string& our_interface() const { return m_our_interface; }
    [[nodiscard]] const std::string& peer_interface() const { return m_peer_interface; }
    [[nodiscard]] const std::string& peer_namespace() const { return m_peer_namespace; }
    [[nodiscard]] const Options& options() const { return m_options; }

    // The command line that runs argv in the peer's namespace.
    [[nodiscard]] std::vector<std::string> in_peer(std::vector<std::string> argv) const;
    // The same as one shell command, each word quoted.
    [[nodiscard]] std::string in_peer_shell(const std::string& command) const;

private:
    void set_up();

    Options m_options;
    std::string m_our_namespace;
    std::string m_peer_namespace;
    std::string m_our_interface;
    std::string m_peer_interface;
    bool m_entered{false};
    std::optional<std::string> m_impossible;
    std::optional<std::string> m_failure;
};

} // namespace vz::test

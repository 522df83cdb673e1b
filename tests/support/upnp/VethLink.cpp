/*
 * Builds two named network namespaces joined by a veth pair by running ip commands, then moves the
 * calling thread into our side. set_up stops at the first failing command and records why in
 * m_impossible or m_failure. The destructor returns the thread and removes what was made.
 */
#include "upnp/VethLink.h"

#include "upnp/NetworkNamespace.h"

#include <unistd.h>

namespace vz::test {

VethLink::VethLink(Options options) : m_options(std::move(options)) {
    // The names end in the process id: prefixes vzc and vzr in process 4242 give vzc4242 and
    // vzr4242. Each interface is named after its namespace.
    const std::string suffix = std::to_string(::getpid());
    m_our_namespace = m_options.our_prefix + suffix;
    m_peer_namespace = m_options.peer_prefix + suffix;
    m_our_interface = m_our_namespace;
    m_peer_interface = m_peer_namespace;
    set_up();
}

void VethLink::set_up() {
    if (::geteuid() != 0) {
        m_impossible = "network namespaces need root";
        return;
    }
    const std::string peer_cidr = m_options.peer_address + "/24";
    const std::string our_cidr = m_options.our_address + "/24";
    // Order matters here. Both namespaces must exist before the pair's ends can move into them,
    // and each end must sit in its namespace before the -n commands below can address it.
    std::vector<std::vector<std::string>> steps = {
        {"ip", "netns", "add", m_peer_namespace},
        {"ip", "netns", "add", m_our_namespace},
        {"ip", "link", "add", m_peer_interface, "type", "veth", "peer", "name", m_our_interface},
        {"ip", "link", "set", m_peer_interface, "netns", m_peer_namespace},
        {"ip", "link", "set", m_our_interface, "netns", m_our_namespace},
    };
    if (!m_options.ipv6) {
        steps.push_back(
            {"ip", "netns", "exec", m_peer_namespace, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"});
        steps.push_back(
            {"ip", "netns", "exec", m_our_namespace, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"});
    }
    const std::vector<std::vector<std::string>> addresses = {
        {"ip", "-n", m_peer_namespace, "addr", "add", peer_cidr, "dev", m_peer_interface},
        {"ip", "-n", m_our_namespace, "addr", "add", our_cidr, "dev", m_our_interface},
        {"ip", "-n", m_peer_namespace, "link", "set", "lo", "up"},
        {"ip", "-n", m_our_namespace, "link", "set", "lo", "up"},
        {"ip", "-n", m_peer_namespace, "link", "set", m_peer_interface, "up"},
        {"ip", "-n", m_our_namespace, "link", "set", m_our_interface, "up"},
    };
    steps.insert(steps.end(), addresses.begin(), addresses.end());
    if (m_options.multicast) {
        steps.push_back(
            {"ip", "-n", m_peer_namespace, "route", "add", "224.0.0.0/4", "dev", m_peer_interface});
        steps.push_back({"ip", "-n", m_our_namespace, "route", "add", "224.0.0.0/4", "dev", m_our_interface});
    }
    // The first failure ends set_up. The message quotes the command's second and third words,
    // which for the -n steps are -n and the namespace name.
    for (const auto& step : steps) {
        if (run_program(step) != 0) {
            const std::string what =
                "network namespaces are not available (" + step[1] + " " + step[2] + " failed)";
            // Only a failed namespace add means the machine cannot make namespaces; a failure at
            // any later step is an ordinary one.
            if (step[1] == "netns" && step[2] == "add") {
                m_impossible = what;
            } else {
                m_failure = what;
            }
            return;
        }
    }
    // The thread enters our namespace only after every command has succeeded. m_entered tells the
    // destructor to bring it back.
    if (auto entered = enter_named_namespace(m_our_namespace)) {
        m_failure = *entered;
        return;
    }
    m_entered = true;
}

std::vector<std::string> VethLink::in_peer(std::vector<std::string> argv) const {
    std::vector<std::string> command = {"ip", "netns", "exec", m_peer_namespace};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::string VethLink::in_peer_shell(const std::string& command) const {
    // Only the namespace name is quoted; the command is appended as given.
    return "ip netns exec '" + m_peer_namespace + "' " + command;
}

// Returns the thread to the starting namespace, if set_up moved it, before the names are removed.
// Results are ignored because set_up may have stopped before making some of these. Deleting the
// link covers a pair that was made but never moved into a namespace.
VethLink::~VethLink() {
    if (m_entered) {
        (void)enter_named_namespace("");
    }
    // Deleting the namespaces also removes the veth pair.
    (void)run_program({"ip", "netns", "del", m_peer_namespace});
    (void)run_program({"ip", "netns", "del", m_our_namespace});
    (void)run_program({"ip", "link", "del", m_peer_interface});
}

} // namespace vz::test

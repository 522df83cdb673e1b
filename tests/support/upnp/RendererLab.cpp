#include "upnp/RendererLab.h"

#include "upnp/NetworkNamespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace vz::test {

RendererLab::RendererLab(const std::string& friendly_name) {
    const std::string suffix = std::to_string(::getpid());
    m_renderer_namespace = "vzr" + suffix;
    m_our_namespace = "vzc" + suffix;
    m_renderer_interface = "vzr" + suffix;
    m_our_interface = "vzc" + suffix;
    set_up(friendly_name);
}

void RendererLab::set_up(const std::string& friendly_name) {
    if (::geteuid() != 0) {
        m_impossible = "network namespaces need root";
        return;
    }
    if (run_program({"gmediarender", "--version"}) != 0) {
        m_failure = "gmediarender is not installed";
        return;
    }
    const std::string renderer_cidr = std::string(kRendererAddress) + "/24";
    const std::string our_cidr = std::string(kOurAddress) + "/24";
    const std::vector<std::vector<std::string>> steps = {
        {"ip", "netns", "add", m_renderer_namespace},
        {"ip", "netns", "add", m_our_namespace},
        {"ip", "link", "add", m_renderer_interface, "type", "veth", "peer", "name", m_our_interface},
        {"ip", "link", "set", m_renderer_interface, "netns", m_renderer_namespace},
        {"ip", "link", "set", m_our_interface, "netns", m_our_namespace},
        // Without IPv6 the renderer's UPnP stack binds at once instead of waiting for an address.
        {"ip", "netns", "exec", m_renderer_namespace, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"},
        {"ip", "netns", "exec", m_our_namespace, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1"},
        {"ip", "-n", m_renderer_namespace, "addr", "add", renderer_cidr, "dev", m_renderer_interface},
        {"ip", "-n", m_our_namespace, "addr", "add", our_cidr, "dev", m_our_interface},
        {"ip", "-n", m_renderer_namespace, "link", "set", "lo", "up"},
        {"ip", "-n", m_our_namespace, "link", "set", "lo", "up"},
        {"ip", "-n", m_renderer_namespace, "link", "set", m_renderer_interface, "up"},
        {"ip", "-n", m_our_namespace, "link", "set", m_our_interface, "up"},
        {"ip", "-n", m_renderer_namespace, "route", "add", "224.0.0.0/4", "dev", m_renderer_interface},
        {"ip", "-n", m_our_namespace, "route", "add", "224.0.0.0/4", "dev", m_our_interface},
    };
    for (const auto& step : steps) {
        if (run_program(step) != 0) {
            const std::string what =
                "network namespaces are not available (" + step[1] + " " + step[2] + " failed)";
            if (step[1] == "netns" && step[2] == "add") {
                m_impossible = what;
            } else {
                m_failure = what;
            }
            return;
        }
    }
    if (auto entered = enter_named_namespace(m_our_namespace)) {
        m_failure = *entered;
        return;
    }
    m_entered = true;

    const std::string log_path = m_dir.file("gmediarender.log");
    std::vector<std::string> argv = {"setpriv",
                                     "--pdeathsig",
                                     "KILL",
                                     "ip",
                                     "netns",
                                     "exec",
                                     m_renderer_namespace,
                                     "gmediarender",
                                     "-I",
                                     m_renderer_interface,
                                     "-p",
                                     std::to_string(kRendererPort),
                                     "-f",
                                     friendly_name,
                                     "--logfile",
                                     "stdout",
                                     "--gstout-audiopipe=fakesink sync=true",
                                     "--gstout-videopipe=fakesink sync=true"};
    std::vector<char*> arguments;
    for (std::string& argument : argv) {
        arguments.push_back(argument.data());
    }
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = posix_spawnp(&m_renderer, "setpriv", &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_renderer = -1;
        m_failure = "cannot start gmediarender";
        return;
    }
    if (!wait_until_ready(std::chrono::seconds(15))) {
        m_failure = "gmediarender did not come up: " + renderer_log();
    }
}

bool RendererLab::wait_until_ready(std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kRendererPort);
    inet_pton(AF_INET, kRendererAddress, &address.sin_addr);
    while (std::chrono::steady_clock::now() < end) {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) {
            return false;
        }
        const bool connected =
            ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (connected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string RendererLab::renderer_log() const {
    return read_file(m_dir.file("gmediarender.log"));
}

void RendererLab::stop_renderer() {
    if (m_renderer <= 0) {
        return;
    }
    ::kill(m_renderer, SIGTERM);
    for (int waited = 0; waited < 200; ++waited) {
        int status = 0;
        const pid_t done = ::waitpid(m_renderer, &status, WNOHANG);
        if (done == m_renderer || (done < 0 && errno != EINTR)) {
            m_renderer = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(m_renderer, SIGKILL);
    int status = 0;
    (void)::waitpid(m_renderer, &status, 0);
    m_renderer = -1;
}

RendererLab::~RendererLab() {
    stop_renderer();
    if (m_entered) {
        (void)enter_named_namespace("");
    }
    // Deleting the namespaces also removes the veth pair.
    (void)run_program({"ip", "netns", "del", m_renderer_namespace});
    (void)run_program({"ip", "netns", "del", m_our_namespace});
    (void)run_program({"ip", "link", "del", m_renderer_interface});
}

} // namespace vz::test

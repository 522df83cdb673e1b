/*
 * Starts a media renderer in the peer namespace of a VethLink and keeps it running for a test. The
 * constructor runs set_up, which checks for root and the renderer program, builds the link (this
 * also moves the calling thread into our namespace), spawns the renderer with its output in a log
 * file, and polls its port. Problems are recorded in m_impossible or m_failure rather than thrown.
 */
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
    set_up(friendly_name);
}

const std::string& RendererLab::our_interface() const {
    // This is the empty string for labs whose set_up returned before the link was made (no root,
    // or the program missing).
    static const std::string none;
    return m_link ? m_link->our_interface() : none;
}

void RendererLab::set_up(const std::string& friendly_name) {
    if (::geteuid() != 0) {
        m_impossible = "network namespaces need root";
        return;
    }
    // run_program gives -1 when the program cannot start, so a missing binary and a failing
    // --version both end here.
    if (run_program({"gmediarender", "--version"}) != 0) {
        m_failure = "gmediarender is not installed";
        return;
    }
    // Without IPv6 the renderer's UPnP stack binds at once instead of waiting for an address.
    m_link = std::make_unique<VethLink>(
        VethLink::Options{"vzc", "vzr", kOurAddress, kRendererAddress, false, true});
    if (m_link->impossible() || m_link->failure()) {
        m_impossible = m_link->impossible();
        m_failure = m_link->failure();
        return;
    }

    const std::string log_path = m_dir.file("gmediarender.log");
    // setpriv sets a KILL parent-death signal before running the rest of the line, so the renderer
    // cannot outlive a test process that dies. The --logfile stdout option sends its log into the
    // file opened below.
    std::vector<std::string> argv = {"setpriv",
                                     "--pdeathsig",
                                     "KILL",
                                     "ip",
                                     "netns",
                                     "exec",
                                     m_link->peer_namespace(),
                                     "gmediarender",
                                     "-I",
                                     m_link->peer_interface(),
                                     "-p",
                                     std::to_string(kRendererPort),
                                     "-f",
                                     friendly_name,
                                     "--logfile",
                                     "stdout",
                                     "--gstout-audiopipe=fakesink sync=true",
                                     "--gstout-videopipe=fakesink sync=true"};
    // These pointers point into argv's strings, so argv must stay alive until posix_spawnp has
    // run.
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
    // The renderer counts as ready once it accepts a TCP connection on its port. The log goes into
    // the failure to show why it did not.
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
    // This makes one connection attempt every 50 ms, so the 15 s deadline allows at most about 300
    // tries. A refused connect means not yet, but failing to create a socket ends the wait at
    // once.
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
    // Up to 200 polls, 50 ms apart, give the renderer about ten seconds to exit on SIGTERM. If
    // waitpid returns 0, the process still runs; any error other than EINTR counts as gone.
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
    // The renderer stops while the link still exists, so its goodbye can go out; the link then
    // removes both namespaces.
    stop_renderer();
    m_link.reset();
}

} // namespace vz::test

/*
 * Moves threads between Linux network namespaces and runs the helper programs that set them up.
 * run_program spawns a command and waits for its exit status; enter_loopback_namespace uses it to
 * configure a fresh namespace once per process, and enter_named_namespace switches the calling
 * thread with setns. Both depend on a descriptor for the starting namespace that is opened on
 * first use, so a thread can return to it.
 */
#include "upnp/NetworkNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace vz::test {

namespace {

// The namespace the process started in, kept open so that a thread can go back to it.
int original_namespace() {
    // As a function-local static, this is opened once, on the first call, and every later call
    // returns the same descriptor (or -1 if the open failed). O_CLOEXEC keeps it out of spawned
    // programs.
    static const int descriptor = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    return descriptor;
}

} // namespace

int run_program(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return -1;
    }
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    // A signal during the wait gives EINTR, and the wait is repeated. Any other error loses the
    // child's status, so the call reports -1.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child killed by a signal has no exit status and counts as -1, so it never passes for
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> enter_loopback_namespace() {
    static std::once_flag once;
    static std::optional<std::string> outcome;
    std::call_once(once, [] {
        (void)original_namespace();
        if (::unshare(CLONE_NEWNET) != 0) {
            outcome = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return;
        }
        // The loopback link must be up before a route can point at it, and the || stops at the
        // first failing command.
        if (run_program({"ip", "link", "set", "lo", "up", "multicast", "on"}) != 0 ||
            run_program({"ip", "route", "add", "224.0.0.0/4", "dev", "lo"}) != 0) {
            outcome = "cannot set up loopback multicast in the namespace (is iproute2 installed?)";
        }
    });
    return outcome;
}

std::optional<std::string> enter_named_namespace(const std::string& name) {
    const int back = original_namespace();
    if (name.empty()) {
        if (back < 0 || ::setns(back, CLONE_NEWNET) != 0) {
            return std::string("cannot go back to the first namespace: ") + std::strerror(errno);
        }
        return std::nullopt;
    }
    const std::string path = "/var/run/netns/" + name;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return "cannot open " + path + ": " + std::strerror(errno);
    }
    const int entered = ::setns(descriptor, CLONE_NEWNET);
    // errno is saved first because close may overwrite it.
    const int saved = errno;
    ::close(descriptor);
    if (entered != 0) {
        return std::string("cannot enter ") + name + ": " + std::strerror(saved);
    }
    return std::nullopt;
}

} // namespace vz::test

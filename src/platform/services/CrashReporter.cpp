#include "platform/services/CrashReporter.h"

#include "base/AppFolders.h"
#include "base/Log.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace vz {
namespace {

constexpr std::size_t kMaxText = 1024;
// Room for the handler, backtrace() and its unwinder when the thread's own stack is used up.
constexpr std::size_t kAlternateStackSize = 256 * 1024;

// Filled before any handler is installed; the handler only reads them.
std::array<char, kMaxText> g_report_path{};
std::array<char, 128> g_app_id{};

void write_text(int fd, const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t put = ::write(fd, text, length);
        if (put <= 0) {
            return;
        }
        text += put;
        length -= static_cast<std::size_t>(put);
    }
}

void write_number(int fd, long value) {
    char digits[24];
    int at = static_cast<int>(sizeof digits) - 1;
    digits[at] = '\0';
    const bool negative = value < 0;
    unsigned long magnitude =
        negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && at > 1);
    if (negative) {
        digits[--at] = '-';
    }
    write_text(fd, digits + at);
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalSlots = 65;

// What was installed for a signal before take_back_signals() put ours back in front: faults
// go there first. Written on the main thread while the signals still reach that handler.
std::array<struct sigaction, kSignalSlots> g_foreign{};
std::array<volatile sig_atomic_t, kSignalSlots> g_has_foreign{};
volatile sig_atomic_t g_started = 0;

// Set while a fault is offered to the foreign handler; a call of ours inside means that the
// handler passed the fault on because it is not one of its own.
thread_local volatile sig_atomic_t t_offering = 0;
thread_local volatile sig_atomic_t t_declined = 0;

void on_fatal_signal(int signal_number, siginfo_t* info, void* context) noexcept;

bool is_ours(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &on_fatal_signal;
}

bool is_handler(const struct sigaction& action) {
    if ((action.sa_flags & SA_SIGINFO) != 0) {
        return action.sa_sigaction != nullptr;
    }
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN && action.sa_handler != nullptr;
}

// Only async-signal-safe calls from here on.
void write_report(int signal_number) {
    const int fd = ::open(g_report_path.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    write_text(fd, "app: ");
    write_text(fd, g_app_id.data());
    write_text(fd, "\nsignal: ");
    write_number(fd, signal_number);
    write_text(fd, "\npid: ");
    write_number(fd, static_cast<long>(::getpid()));
    write_text(fd, "\nbacktrace:\n");
    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, depth, fd);
    ::close(fd);
}

// Offers the fault to the handler that was there before ours; true when that handler dealt
// with it, so that the faulting code may go on.
bool foreign_handler_took(int signal_number, siginfo_t* info, void* context) {
    if (signal_number <= 0 || signal_number >= kSignalSlots || g_has_foreign[signal_number] == 0) {
        return false;
    }
    const struct sigaction& foreign = g_foreign[signal_number];
    t_declined = 0;
    t_offering = 1;
    if ((foreign.sa_flags & SA_SIGINFO) != 0) {
        foreign.sa_sigaction(signal_number, info, context);
    } else {
        foreign.sa_handler(signal_number);
    }
    t_offering = 0;
    // A handler that gives up either calls the one it replaced (ours) or restores the default.
    struct sigaction now {};
    const bool still_ours = ::sigaction(signal_number, nullptr, &now) == 0 && is_ours(now);
    return t_declined == 0 && still_ours;
}

void on_fatal_signal(int signal_number, siginfo_t* info, void* context) noexcept {
    if (t_offering != 0) {
        // The foreign handler passed the fault back: the outer call reports it.
        t_declined = 1;
        return;
    }
    if (foreign_handler_took(signal_number, info, context)) {
        return;
    }
    write_report(signal_number);
    // Let the default action end the process, so the exit status still tells the signal.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void install_handlers() {
    struct sigaction action {};
    action.sa_sigaction = &on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (const int signal_number : kFatalSignals) {
        if (::sigaction(signal_number, &action, nullptr) != 0) {
            logf("crash reporter: cannot handle signal %d", signal_number);
        }
    }
}

// The handler runs here: after a stack overflow the thread's own stack has no room left for it.
void use_alternate_stack() {
    static std::array<char, kAlternateStackSize> alternate_stack;
    stack_t stack{};
    stack.ss_sp = alternate_stack.data();
    stack.ss_size = alternate_stack.size();
    if (::sigaltstack(&stack, nullptr) != 0) {
        log_line("crash reporter: no alternate signal stack");
    }
}

void copy_into(std::array<char, kMaxText>& target, const std::string& text) {
    std::snprintf(target.data(), target.size(), "%s", text.c_str());
}

} // namespace

std::string CrashReporter::report_path(const std::string& folder) {
    return folder + "/crash-report.txt";
}

void CrashReporter::start(const std::string& app_id, std::optional<std::string> folder) {
    const std::string base = folder ? *folder : AppFolders::current().library;
    const std::string path = report_path(base);
    if (::access(path.c_str(), F_OK) == 0) {
        const std::string kept = base + "/crash-report.previous.txt";
        logf("crash report from the last run: %s", kept.c_str());
        if (std::rename(path.c_str(), kept.c_str()) != 0) {
            logf("crash report could not be moved aside: %s", path.c_str());
        }
    }
    copy_into(g_report_path, path);
    std::snprintf(g_app_id.data(), g_app_id.size(), "%s", app_id.c_str());
    // backtrace() loads its unwinder on first use; do that now, outside any handler.
    void* warm_up[1];
    (void)::backtrace(warm_up, 1);

    use_alternate_stack();
    install_handlers();
    g_started = 1;
}

void CrashReporter::take_back_signals() {
    if (g_started == 0) {
        return;
    }
    bool changed = false;
    for (const int signal_number : kFatalSignals) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0 || is_ours(current)) {
            continue;
        }
        // Faults reach the handler found here until ours is back, so it can be replaced freely.
        g_has_foreign[signal_number] = 0;
        if (is_handler(current)) {
            g_foreign[signal_number] = current;
            g_has_foreign[signal_number] = 1;
        }
        changed = true;
    }
    if (changed) {
        install_handlers();
        log_line("crash reporter: signal handlers taken back");
    }
}

} // namespace vz

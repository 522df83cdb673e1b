/*
 * Checks the crash reporter from forked children, because each case really ends its process. The
 * first test crashes a child with a raised SIGSEGV and with a stack overflow. It expects the child
 * still to die by SIGSEGV and to leave a report naming the app key, the signal number and a
 * backtrace. It then expects the next start in the parent to log that report and empty the file.
 * The second test lets an engine-like handler displace the reporter's SIGSEGV handler and calls
 * take_back_signals; faults the engine owns must go on without a report, while all others still
 * kill the child and report.
 */
#include "platform/services/CrashReporter.h"

#include "base/Log.h"

#include "StackOverflow.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace vz {
namespace {

TEST(CrashReporter, FatalSignalLeavesAReportThatTheNextStartLogs) {
    test::TempDir dir;
    struct Case {
        std::string name;
        void (*crash)();
    };
    const std::vector<Case> cases{
        {"segmentation fault",
         [] {
             ::raise(SIGSEGV);
         }},
        {"stack overflow",
         [] {
             (void)test::overflow_stack();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)std::remove(CrashReporter::report_path(dir.path()).c_str()); // the last case's report
        // Each case runs in a child because the crash ends the process; the child leaves only by
        // _exit so the forked copy never returns into the test runner.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CrashReporter::start("8b7e4a6c90", dir.path());
            // If the crash fails to end the child, _exit(0) makes it exit normally, and the
            // WIFSIGNALED check below fails.
            c.crash();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The reporter must not swallow the signal: after writing its report the child still dies
        // of SIGSEGV, which the stack overflow raises too.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);

        const std::string report = test::read_file(CrashReporter::report_path(dir.path()));
        EXPECT_NE(report.find("app: 8b7e4a6c90"), std::string::npos);
        // The report gives the signal as a number, here SIGSEGV's 11 on Linux.
        EXPECT_NE(report.find("signal: 11"), std::string::npos);
        EXPECT_NE(report.find("backtrace:"), std::string::npos);
    }

    LogCapture capture;
    // This start runs in the test process itself and finds the report left by the last case.
    CrashReporter::start("8b7e4a6c90", dir.path());
    EXPECT_TRUE(capture.contains("crash report from the last run"));
    // Logging the old report also empties the file, so a later start cannot report the same crash
    // twice; the default dispositions restored next keep whatever start set up in this process out
    // of later tests.
    EXPECT_TRUE(test::read_file(CrashReporter::report_path(dir.path())).empty());
    ::signal(SIGSEGV, SIG_DFL);
    ::signal(SIGABRT, SIG_DFL);
    ::signal(SIGBUS, SIG_DFL);
    ::signal(SIGILL, SIG_DFL);
    ::signal(SIGFPE, SIG_DFL);
}

// A library that takes SIGSEGV after the crash reporter has started, as a script engine does:
// without the alternate stack, handling the faults it owns and passing the others on.
enum class EngineGivesUp { ToTheHandlerItReplaced, ByRestoringTheDefault };
// Chooses how engine_handler gives up on a fault it does not own; install_engine sets it before
// the handler can run.
EngineGivesUp g_gives_up = EngineGivesUp::ToTheHandlerItReplaced;
// A case sets this just before raising, to mark the next SIGSEGV as the engine's own; the handler
// clears it, so only that one fault is taken.
volatile sig_atomic_t g_engine_owns_fault = 0;
// Counts the faults the engine handled; it is volatile sig_atomic_t because the signal handler
// writes it and normal code reads it afterwards.
volatile sig_atomic_t g_engine_handled = 0;
// Holds the action the engine displaced, which is the reporter's because start runs first; the
// handler forwards to it.
struct sigaction g_replaced {};

void engine_handler(int signal_number, siginfo_t* info, void* context) {
    if (g_engine_owns_fault != 0) {
        g_engine_owns_fault = 0;
        g_engine_handled = g_engine_handled + 1;
        return;
    }
    // Returning after this ends the delivery of a raised signal, yet these cases still expect a
    // report and a SIGSEGV death.
    if (g_gives_up == EngineGivesUp::ByRestoringTheDefault) {
        ::signal(signal_number, SIG_DFL);
        return;
    }
    // Forwards in the form the displaced action was installed with; a default or ignored action
    // has no function to call, so it is skipped.
    if ((g_replaced.sa_flags & SA_SIGINFO) != 0) {
        g_replaced.sa_sigaction(signal_number, info, context);
    } else if (g_replaced.sa_handler != SIG_DFL && g_replaced.sa_handler != SIG_IGN) {
        g_replaced.sa_handler(signal_number);
    }
}

void install_engine(EngineGivesUp gives_up) {
    g_gives_up = gives_up;
    struct sigaction action {};
    action.sa_sigaction = &engine_handler;
    sigemptyset(&action.sa_mask);
    // With only SA_SIGINFO set the engine's handler gets no alternate stack, so after a stack
    // overflow it has no stack left to run on.
    action.sa_flags = SA_SIGINFO;
    (void)::sigaction(SIGSEGV, &action, &g_replaced);
}

TEST(CrashReporter, TakesItsSignalsBackAndLeavesALibraryItsOwnFaults) {
    test::TempDir dir;
    struct Case {
        std::string name;
        EngineGivesUp gives_up;
        void (*fault)();
        bool reported;
    };
    const std::vector<Case> cases{
        {"the engine's own fault", EngineGivesUp::ToTheHandlerItReplaced,
         [] {
             // The exit code shows both that the raise came back and that the engine saw the fault
             // exactly once.
             g_engine_owns_fault = 1;
             ::raise(SIGSEGV);
             // The engine dealt with it: the process goes on.
             ::_exit(g_engine_handled == 1 ? 0 : 3);
         },
         false},
        {"a fault the engine passes on", EngineGivesUp::ToTheHandlerItReplaced, [] { ::raise(SIGSEGV); },
         true},
        {"a fault for which the engine restores the default", EngineGivesUp::ByRestoringTheDefault,
         [] { ::raise(SIGSEGV); }, true},
        {"a stack overflow", EngineGivesUp::ToTheHandlerItReplaced, [] { (void)test::overflow_stack(); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)std::remove(CrashReporter::report_path(dir.path()).c_str());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CrashReporter::start("8b7e4a6c90", dir.path());
            // The engine installs after start so that it displaces the reporter; take_back_signals
            // then runs with the engine's handler in place.
            install_engine(c.gives_up);
            CrashReporter::take_back_signals();
            // Reported cases never come back from the fault; if one does, exit code 4 shows it.
            c.fault();
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string report = test::read_file(CrashReporter::report_path(dir.path()));
        // A fault the engine owns must end in a clean exit and leave the report file empty.
        if (!c.reported) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(report.empty());
            continue;
        }
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        EXPECT_NE(report.find("signal: 11"), std::string::npos);
    }
}

} // namespace
} // namespace vz

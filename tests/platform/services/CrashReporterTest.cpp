#include "platform/services/CrashReporter.h"

#include "base/Log.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace vz {
namespace {

volatile bool g_recurse = true;

// Uses up the stack a frame at a time.
int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (g_recurse) {
        return recurse(depth + 1) + frame[0];
    }
    return frame[0];
}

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
             const rlimit small{1024 * 1024, 1024 * 1024};
             (void)::setrlimit(RLIMIT_STACK, &small); // a smaller stack only makes the test quicker
             (void)recurse(0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)std::remove(CrashReporter::report_path(dir.path()).c_str()); // the last case's report
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CrashReporter::start("8b7e4a6c90", dir.path());
            c.crash();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);

        const std::string report = test::read_file(CrashReporter::report_path(dir.path()));
        EXPECT_NE(report.find("app: 8b7e4a6c90"), std::string::npos);
        EXPECT_NE(report.find("signal: 11"), std::string::npos);
        EXPECT_NE(report.find("backtrace:"), std::string::npos);
    }

    LogCapture capture;
    CrashReporter::start("8b7e4a6c90", dir.path());
    EXPECT_TRUE(capture.contains("crash report from the last run"));
    EXPECT_TRUE(test::read_file(CrashReporter::report_path(dir.path())).empty());
    ::signal(SIGSEGV, SIG_DFL);
    ::signal(SIGABRT, SIG_DFL);
    ::signal(SIGBUS, SIG_DFL);
    ::signal(SIGILL, SIG_DFL);
    ::signal(SIGFPE, SIG_DFL);
}

} // namespace
} // namespace vz

#include "platform/services/CrashReporter.h"

#include "base/Log.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace vz {
namespace {

TEST(CrashReporter, FatalSignalLeavesAReportThatTheNextStartLogs) {
    test::TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CrashReporter::start("8b7e4a6c90", dir.path());
        ::raise(SIGSEGV);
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

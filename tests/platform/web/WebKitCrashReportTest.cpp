#include "TempDir.h"
#include "platform/services/CrashReporter.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vz {
namespace {

// The web engine takes SIGSEGV for its own faults once it runs in the process; a stack overflow
// on the main thread must still leave a report.
TEST(WebKitCrashReport, AMainThreadStackOverflowIsReportedWhileWebViewsRun) {
    test::TempDir reports;
    test::TempDir library;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(VEREZOD_CRASH_REPORT_CHILD, VEREZOD_CRASH_REPORT_CHILD, reports.path().c_str(),
                library.path().c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status)
                                     << " before its overflow";
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string report = test::read_file(CrashReporter::report_path(reports.path()));
    EXPECT_NE(report.find("app: 8b7e4a6c90"), std::string::npos);
    EXPECT_NE(report.find("signal: 11"), std::string::npos);
    EXPECT_NE(report.find("backtrace:"), std::string::npos);
}

} // namespace
} // namespace vz

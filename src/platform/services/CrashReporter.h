#pragma once

#include <optional>
#include <string>

namespace vz {

// Writes a short report with a backtrace to the library folder when the process dies of a
// fatal signal. The next start logs that a report exists. Nothing is sent anywhere.
class CrashReporter {
public:
    // Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, run on an
    // alternate stack of the calling (main) thread so that a stack overflow is reported too.
    // Reports go to <folder>/crash-report.txt; the folder defaults to the library folder.
    static void start(const std::string& app_id, std::optional<std::string> folder = std::nullopt);
    // Puts the handlers back in front of any that a library installed since (the web engine
    // takes SIGSEGV and SIGBUS for its own faults, without the alternate stack). Each signal is
    // offered to that library's handler first; only what it does not handle is reported.
    // Does nothing before start(). Main thread only.
    static void take_back_signals();
    // Where the report of the given folder lies.
    [[nodiscard]] static std::string report_path(const std::string& folder);
};

} // namespace vz

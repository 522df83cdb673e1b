#include "Origin.h"
#include "TempDir.h"
#include "downloads/bigFileData.h"
#include "downloads/downloadData.h"
#include "upnp/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef VEREZOD_RELEASE_DIR
#error "VEREZOD_RELEASE_DIR names the build folder of the release app"
#endif

namespace vz {
namespace {

using namespace std::chrono_literals;

// A program started for the test, its output in a file, stopped and reaped at the end.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::string& output_path) {
        m_pid = ::fork();
        if (m_pid == 0) {
            const int output = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (output >= 0) {
                ::dup2(output, STDOUT_FILENO);
                ::dup2(output, STDERR_FILENO);
            }
            for (const auto& entry : environment) {
                ::putenv(const_cast<char*>(entry.c_str()));
            }
            // As a program started from a terminal: no signal blocked, Ctrl-C not ignored.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            std::vector<char*> args;
            for (const auto& arg : argv) {
                args.push_back(const_cast<char*>(arg.c_str()));
            }
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~ChildProcess() {
        if (running()) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            static_cast<void>(::waitpid(m_pid, &status, 0)); // how it ended does not matter now
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False once the program has ended.
    bool running() {
        if (m_pid <= 0 || m_status) {
            return false;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            return true;
        }
        m_status = status;
        return false;
    }

    void send(int signal_number) {
        if (running()) {
            ::kill(m_pid, signal_number);
        }
    }

    // How the program ended (a waitpid status), once it has; nothing while it runs.
    [[nodiscard]] std::optional<int> status() {
        static_cast<void>(running());
        return m_status;
    }

private:
    pid_t m_pid{-1};
    std::optional<int> m_status;
};

// A part file of the given size that is mostly a hole, with random blocks at its ends and every
// few MiB, so that it is quick to make and read but any misplaced byte changes its MD5.
void write_sparse_part(const std::string& path, std::int64_t size, std::mt19937_64& random) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    std::string block(4096, '\0');
    std::vector<std::int64_t> offsets{0, size - static_cast<std::int64_t>(block.size())};
    for (std::int64_t offset = 3 << 20; offset + 4096 < size; offset += 5 << 20) {
        offsets.push_back(offset + static_cast<std::int64_t>(random() % 4096));
    }
    for (const std::int64_t offset : offsets) {
        for (char& c : block) {
            c = static_cast<char>(random());
        }
        ASSERT_EQ(::pwrite(fd, block.data(), block.size(), offset), static_cast<ssize_t>(block.size()));
    }
    ASSERT_EQ(::close(fd), 0);
}

std::string md5_of_command(const std::string& command) {
    std::string output;
    EXPECT_EQ(test::run_command(command + " | md5sum", &output), 0) << command;
    return output.substr(0, output.find(' '));
}

// The app as users get it (the optimised build that ./run starts), against the stand-in service
// of the same build, in a network namespace of the test's own so that their fixed ports are free.
class ReleaseAppEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string release_dir = VEREZOD_RELEASE_DIR;
        ASSERT_TRUE(std::filesystem::exists(app) && std::filesystem::exists(service))
            << "no release build in " << release_dir << "; ./test builds it";
        if (auto impossible = test::enter_loopback_namespace()) {
            GTEST_SKIP() << *impossible;
        }
    }

    // No session bus: the app runs alone rather than hand over to another instance on this machine.
    std::unique_ptr<ChildProcess> launch(const std::string& home, const std::string& log) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{app},
            std::vector<std::string>{"VEREZOD_HOME=" + home, "SDL_AUDIODRIVER=dummy",
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + logs.file("no-bus")},
            log);
    }

    const std::string app = std::string(VEREZOD_RELEASE_DIR) + "/src/app/verezod";
    const std::string service = std::string(VEREZOD_RELEASE_DIR) + "/service/verezod-service";
    test::TempDir logs;
};

TEST_F(ReleaseAppEndToEnd, ServesAOneGibibyteBigFileThroughTheReleaseApp) {

    constexpr int kParts = 4;
    constexpr std::int64_t kPartSize = std::int64_t{256} << 20;
    constexpr std::int64_t kTotal = kParts * kPartSize;
    test::TempDir media;
    std::mt19937_64 random(12);
    std::vector<partFileData> parts;
    std::string part_paths;
    for (int index = 0; index < kParts; ++index) {
        const std::string name = "big." + std::to_string(index);
        write_sparse_part(media.file(name), kPartSize, random);
        parts.push_back(partFileData::initWithUrl("http://127.0.0.1:7080/media/" + name, "", kPartSize));
        part_paths += " '" + media.file(name) + "'";
    }

    // The download list and the big file's record, as an earlier launch left them.
    test::ScopedAppFolders folders;
    const auto big_file = bigFileData::initWithFullSize(kTotal, parts, true);
    const std::string url = "http://127.0.0.1:7100/" + big_file.key();
    {
        auto list = downloadData::init_();
        ASSERT_TRUE(list->add("1", url, "", "big.mp4", kTotal));
    }
    const std::string home = folders.folders().library.substr(0, folders.folders().library.rfind('/'));

    ChildProcess origin({service, "--port", "7080", "--media", media.path()}, {}, logs.file("service.log"));
    const auto launched = launch(home, logs.file("app.log"));

    // The app registers the big file once its download page has loaded and restored the list.
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    std::string status;
    while (status != "200" && std::chrono::steady_clock::now() < deadline && launched->running()) {
        status.clear();
        static_cast<void>(
            test::run_command("curl -s -o /dev/null -I -w '%{http_code}' '" + url + "'", &status));
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(status, "200") << "the app never served the big file; its log:\n"
                             << test::read_file(logs.file("app.log")).substr(0, 20000);

    EXPECT_EQ(md5_of_command("curl -s --fail '" + url + "'"), md5_of_command("cat" + part_paths));
    // A range across a part boundary comes from both parts.
    const std::int64_t first = kPartSize - 1000;
    EXPECT_EQ(
        md5_of_command("curl -s --fail -r " + std::to_string(first) + "-" + std::to_string(first + 1999) +
                       " '" + url + "'"),
        md5_of_command("cat" + part_paths + " | tail -c +" + std::to_string(first + 1) + " | head -c 2000"));
}

// Ctrl-C in the terminal that ran ./run, or a kill, ends the app as closing its window does.
TEST_F(ReleaseAppEndToEnd, EndsCleanlyOnSigintAndSigterm) {
    test::TempDir media;
    ChildProcess origin({service, "--port", "7080", "--media", media.path()}, {}, logs.file("service.log"));
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        test::ScopedAppFolders folders;
        const std::string home = folders.folders().library.substr(0, folders.folders().library.rfind('/'));
        const std::string log = logs.file("app-" + std::to_string(signal_number) + ".log");
        const auto launched = launch(home, log);
        // Running: its local server answers.
        auto deadline = std::chrono::steady_clock::now() + 90s;
        std::string status;
        while (status != "404" && std::chrono::steady_clock::now() < deadline && launched->running()) {
            status.clear();
            static_cast<void>(test::run_command(
                "curl -s -o /dev/null -w '%{http_code}' 'http://127.0.0.1:7100/nothing-here'", &status));
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_EQ(status, "404") << "the app never started; its log:\n"
                                 << test::read_file(log).substr(0, 20000);

        launched->send(signal_number);
        deadline = std::chrono::steady_clock::now() + 60s;
        while (launched->running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
        }
        const auto ended = launched->status();
        ASSERT_TRUE(ended) << "the app goes on running after the signal";
        EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0)
            << (WIFSIGNALED(*ended) ? "ended by signal " + std::to_string(WTERMSIG(*ended))
                                    : "exit status " + std::to_string(WEXITSTATUS(*ended)));
        EXPECT_NE(test::read_file(log).find("quitting on a signal"), std::string::npos);
    }
}

} // namespace
} // namespace vz

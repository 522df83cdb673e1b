/*
 * Sets up the in-process test service, plus helpers the tests share. The constructor installs the
 * media library's routes, then any extra routes, before starting the server, so every route is in
 * place before the first request. The destructor lets held media responses go before stopping the
 * server. The free functions pump a loop until a condition holds, run shell commands with their
 * output captured, and make a short test video with ffmpeg.
 */
#include "Origin.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <thread>
#include <sys/wait.h>

namespace vz::test {

Origin::Origin(const std::function<void(service::ServiceServer&)>& extra_routes,
               service::ServiceServer::Listen listen) {
    m_media.install(m_server);
    if (extra_routes) {
        extra_routes(m_server);
    }
    auto started = m_server.start(0, listen);
    if (!started) {
        // A failed start is recorded as a non-fatal test failure, so the test goes on against a
        // server that did not start.
        ADD_FAILURE() << "origin did not start: " << started.error().message;
    }
}

Origin::~Origin() {
    m_media.release_held();
    m_server.stop();
}

std::string Origin::url(const std::string& path) const {
    return url_on("127.0.0.1", path);
}

std::string Origin::url_on(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(m_server.port()) + "/" +
           (path.starts_with("/") ? path.substr(1) : path);
}

bool poll_until(ManualLoop& loop, const std::function<bool()>& condition,
                std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // Posted work runs before each check, so a condition that posted work makes true is seen
        // without a wait.
        loop.run_until_idle();
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        // The 1 ms sleep keeps the poll from spinning while other threads do the work.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int run_command(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::array<char, 4096> buffer{};
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        if (output != nullptr) {
            output->append(buffer.data(), count);
        }
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal, or a failed pclose, gives -1 rather than an exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool make_test_video(const std::string& path, int seconds) {
    // -shortest stops at the end of the shorter stream, and 2>&1 sends ffmpeg's error messages
    // into the captured output for the failure message.
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi "
        "-i sine=frequency=440:sample_rate=44100 -t " +
        std::to_string(seconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" +
        path + "' 2>&1";
    std::string output;
    const int status = run_command(command, &output);
    if (status != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << output;
        return false;
    }
    return true;
}

} // namespace vz::test

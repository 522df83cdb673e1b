#pragma once

#include "MediaLibrary.h"
#include "ServiceServer.h"
#include "base/ManualLoop.h"

#include <chrono>
#include <functional>
#include <string>

namespace vz::test {

// The stand-in service running in-process on a free loopback port, for one test.
class Origin {
public:
    // extra_routes may add handlers before the server starts. Listen::Any also makes it
    // reachable on the host's other addresses (see url_on()).
    explicit Origin(const std::function<void(service::ServiceServer&)>& extra_routes = {},
                    service::ServiceServer::Listen listen = service::ServiceServer::Listen::Loopback);
    ~Origin();
    Origin(const Origin&) = delete;
    Origin& operator=(const Origin&) = delete;

    [[nodiscard]] service::ServiceServer& server() { return m_server; }
    [[nodiscard]] service::MediaLibrary& media() { return m_media; }
    // The absolute URL of a path ("/media/x" or "media/x").
    [[nodiscard]] std::string url(const std::string& path) const;
    // The same URL through another host name or address ("localhost", "[::1]", "10.0.0.2").
    [[nodiscard]] std::string url_on(const std::string& host, const std::string& path) const;

private:
    service::ServiceServer m_server;
    service::MediaLibrary m_media;
};

// Polls a condition that other threads make true, running the loop's posted work between
// looks; false at the deadline. (pump_until only looks again when work is posted.)
[[nodiscard]] bool poll_until(ManualLoop& loop, const std::function<bool()>& condition,
                              std::chrono::milliseconds deadline = ManualLoop::kSafetyNet);

// Makes a short MP4 (H.264 and AAC) with the ffmpeg program; false when that fails.
[[nodiscard]] bool make_test_video(const std::string& path, int seconds);

// Runs a shell command with its output captured; returns the exit status.
int run_command(const std::string& command, std::string* output = nullptr);

} // namespace vz::test

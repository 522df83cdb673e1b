#pragma once

#include "base/Clock.h"
#include "base/Json.h"
#include "platform/http/EmbeddedServer.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vz::service {

// The service's JSON API under "client/": splash, server time, one-click login, update check,
// last position, video length and watch time. Every reply is an object with "code" (1 is
// success), "msg" and, where there is one, "data". Thread-safe.
class ClientApi {
public:
    struct Options {
        // The newest app version; check_update offers go_url to older ones.
        std::string latest_version{"3.0"};
        std::string update_message{"修复了已知问题，提升了下载速度"};
        std::string update_url{"https://example.com/verezod/download"};
        // Seconds that the splash shows.
        int splash_wait_sec{3};
        // Lifetime of a sign-in cookie.
        std::int64_t cookie_lifetime_sec{30LL * 24 * 3600};
    };

    explicit ClientApi(Options options, const Clock& clock = system_clock());

    // Answers "/client/<name>"; base_url is the service's address as the client reached it.
    [[nodiscard]] http::ServerResponse handle(const http::ServerRequest& request,
                                              const std::string& base_url);

    // Replaces the answer of one path ("/client/splash") with this status and body until
    // cleared with nothing; for clients' failure paths.
    void set_canned_reply(const std::string& path, std::optional<std::pair<int, std::string>> reply);

    // The last watch position reported for a play session.
    [[nodiscard]] std::optional<std::int64_t> watch_time(const std::string& play_session) const;
    [[nodiscard]] std::optional<std::int64_t> video_length(const std::string& play_session) const;

private:
    Json splash(const std::string& base_url) const;
    Json onekey_login(const std::map<std::string, std::string>& form, const http::ServerRequest& request,
                      const std::string& base_url) const;
    Json check_update(const std::map<std::string, std::string>& form) const;
    Json get_watch_time(const std::map<std::string, std::string>& form) const;
    Json log_number(const std::map<std::string, std::string>& form, const char* field,
                    std::map<std::string, std::int64_t>& into);

    Options m_options;
    const Clock& m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, std::pair<int, std::string>> m_canned;
    std::map<std::string, std::int64_t> m_watch_times;
    std::map<std::string, std::int64_t> m_video_lengths;
};

// Compares dotted version texts by their numbers: "3.0" < "3.0.1" < "3.10".
[[nodiscard]] int compare_versions(const std::string& left, const std::string& right);

} // namespace vz::service

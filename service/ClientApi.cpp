/*
 * Routes "/client/" requests to the JSON endpoints. A canned reply set for the exact path wins
 * before anything else is read. Otherwise the body is parsed as a form and the endpoint builds a
 * reply envelope, which json_response sends with "no-store". Watch times and video lengths are
 * kept per play session in two maps. Those maps and the canned replies share one mutex, which each
 * method takes only around its own map access.
 */
#include "ClientApi.h"

#include "FormData.h"

#include "base/Log.h"
#include "base/Md5.h"
#include "base/Text.h"

#include <charconv>

namespace vz::service {
namespace {

// The envelope of every endpoint: "code" and "msg". Only the three-argument form below adds
// "data".
Json reply(int code, const std::string& message) {
    Json object;
    object["code"] = code;
    object["msg"] = message;
    return object;
}

Json reply(int code, const std::string& message, Json data) {
    Json object = reply(code, message);
    object["data"] = std::move(data);
    return object;
}

// "no-store" tells clients and caches not to keep answers such as the server time.
http::ServerResponse json_response(int status, const Json& body) {
    auto response = http::ServerResponse::text(status, body.dump(), "application/json; charset=utf-8");
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// Nothing unless the whole text is a decimal integer. from_chars rejects a leading "+" or blank
// and out-of-range values, the stop check rejects trailing text such as "12x", and empty text is
// refused explicitly. "-5" is accepted.
std::optional<std::int64_t> parse_int64(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// A missing key and an empty value both give "", so callers treat them the same.
std::string field(const std::map<std::string, std::string>& form, const std::string& key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
}

// The host part of a "Host" header, without the port.
std::string host_only(const std::string& host) {
    // Bracketed IPv6 hosts: "[::1]:8080" gives "::1". Without a closing bracket the header comes
    // back whole. Other hosts are cut at the first colon, so "localhost:8080" gives "localhost"
    // and a host with no colon is kept whole.
    if (host.starts_with("[")) {
        const std::size_t close = host.find(']');
        return close == std::string::npos ? host : host.substr(1, close - 1);
    }
    return host.substr(0, host.find(':'));
}

} // namespace

// Parts are compared as numbers, not text, and a missing part counts as 0. "3.9" vs "3.10"
// compares 9 with 10 and gives -1. "3.0" vs "3.0.1" compares 0 with 1 in the third part and gives
// -1. "3" and "3.0" are equal. The result is always -1, 0 or 1.
int compare_versions(const std::string& left, const std::string& right) {
    const auto left_parts = split(left, ".");
    const auto right_parts = split(right, ".");
    const std::size_t count = std::max(left_parts.size(), right_parts.size());
    for (std::size_t i = 0; i < count; ++i) {
        const long long a = i < left_parts.size() ? leading_int64(left_parts[i]) : 0;
        const long long b = i < right_parts.size() ? leading_int64(right_parts[i]) : 0;
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return 0;
}

ClientApi::ClientApi(Options options, const Clock& clock) : m_options(std::move(options)), m_clock(clock) {}

// The lock covers only the canned lookup and is released before dispatch, because endpoints such
// as log_number take the same non-recursive mutex themselves.
http::ServerResponse ClientApi::handle(const http::ServerRequest& request, const std::string& base_url) {
    {
        std::lock_guard lock(m_mutex);
        if (auto canned = m_canned.find(request.path); canned != m_canned.end()) {
            auto response = http::ServerResponse::text(canned->second.first, canned->second.second,
                                                       "application/json; charset=utf-8");
            response.headers.emplace_back("Cache-Control", "no-store");
            return response;
        }
    }
    const auto form = parse_form(request.body);
    const std::string& path = request.path;
    if (path == "/client/get_time") {
        // Whole seconds, truncated, sent as a bare number in "data".
        return json_response(200, reply(1, "ok", m_clock.now_ms() / 1000));
    }
    if (path == "/client/splash") {
        return json_response(200, splash(base_url));
    }
    if (path == "/client/onekey_login") {
        return json_response(200, onekey_login(form, request, base_url));
    }
    if (path == "/client/check_update") {
        return json_response(200, check_update(form));
    }
    if (path == "/client/get_watch_time") {
        return json_response(200, get_watch_time(form));
    }
    if (path == "/client/log_vl") {
        return json_response(200, log_number(form, "l", m_video_lengths));
    }
    if (path == "/client/log_watch_time") {
        return json_response(200, log_number(form, "t", m_watch_times));
    }
    // An unknown path gets HTTP 404 with code 0 in the usual envelope.
    return json_response(404, reply(0, "unknown endpoint"));
}

// An empty optional removes the path's canned reply; a new reply replaces any earlier one.
void ClientApi::set_canned_reply(const std::string& path, std::optional<std::pair<int, std::string>> reply) {
    std::lock_guard lock(m_mutex);
    if (reply) {
        m_canned[path] = std::move(*reply);
    } else {
        m_canned.erase(path);
    }
}

std::optional<std::int64_t> ClientApi::watch_time(const std::string& play_session) const {
    std::lock_guard lock(m_mutex);
    auto it = m_watch_times.find(play_session);
    return it == m_watch_times.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

std::optional<std::int64_t> ClientApi::video_length(const std::string& play_session) const {
    std::lock_guard lock(m_mutex);
    auto it = m_video_lengths.find(play_session);
    return it == m_video_lengths.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

// Each URL is base_url followed directly by a relative path, so base_url must end with "/".
Json ClientApi::splash(const std::string& base_url) const {
    Json data;
    data["pic"] = base_url + "media/splash.png";
    data["url"] = base_url + "xy";
    data["wait_sec"] = m_options.splash_wait_sec;
    return reply(1, "ok", std::move(data));
}

// The carrier's token decides the outcome, so that every branch of the client can be reached:
// "busy..." asks to try again, "bad..." is refused, "new..." has no account yet (sign-up on the
// web), anything else signs in.
Json ClientApi::onekey_login(const std::map<std::string, std::string>& form,
                             const http::ServerRequest& request, const std::string& base_url) const {
    // Checks run in order: an empty token or one starting with "bad" gets code 0, then "busy" gets
    // code 2, then "new" gets code 1 without an account. Any other token signs in.
    const std::string token = field(form, "token");
    if (token.empty() || token.starts_with("bad")) {
        return reply(0, "登录失败");
    }
    if (token.starts_with("busy")) {
        return reply(2, "操作太频繁，请稍后再试");
    }
    Json data;
    if (token.starts_with("new")) {
        data["mobile_created"] = false;
        data["next_url"] = base_url + "reg";
        return reply(1, "ok", std::move(data));
    }
    data["mobile_created"] = true;
    // The user id is a cookie text, "user_id=u" followed by the first 15 hex digits of the token's
    // MD5, so the same token always signs in as the same user.
    data["user_id"] = "user_id=u" + md5_hex(token).substr(0, 15);
    // Without a Host header the cookie host falls back to 127.0.0.1.
    data["ck_host"] = host_only(request.header("Host").value_or("127.0.0.1"));
    data["expire_time"] = m_options.cookie_lifetime_sec;
    data["next_url"] = "";
    return reply(1, "ok", std::move(data));
}

Json ClientApi::check_update(const std::map<std::string, std::string>& form) const {
    const std::string version = field(form, "ver");
    // An empty "ver" or one not older than latest_version gets code 0. With latest_version "3.0",
    // "2.9" compares as -1 and is offered the update, while "3.0.0" compares as 0 and is not.
    if (version.empty() || compare_versions(version, m_options.latest_version) >= 0) {
        return reply(0, "当前已是最新版本");
    }
    Json data;
    data["msg"] = m_options.update_message;
    data["go_url"] = m_options.update_url;
    return reply(1, "ok", std::move(data));
}

// An unknown session reports time 0 rather than an error. watch_time locks on its own, so this
// method must not hold m_mutex.
Json ClientApi::get_watch_time(const std::map<std::string, std::string>& form) const {
    const std::string session = field(form, "play_session");
    if (session.empty()) {
        return reply(0, "no play session");
    }
    Json data;
    data["time"] = watch_time(session).value_or(0);
    return reply(1, "ok", std::move(data));
}

// name picks the form field ("l" or "t") and into is the member map that stores it. Parsing
// happens before locking, and the lock guards only the write. A later report for a session
// overwrites the earlier one. A missing session, or a value that is not an integer, gets code 0.
Json ClientApi::log_number(const std::map<std::string, std::string>& form, const char* name,
                           std::map<std::string, std::int64_t>& into) {
    const std::string session = field(form, "play_session");
    const auto value = parse_int64(field(form, name));
    if (session.empty() || !value) {
        return reply(0, strprintf("play_session and %s are needed", name));
    }
    std::lock_guard lock(m_mutex);
    into[session] = *value;
    return reply(1, "ok");
}

} // namespace vz::service

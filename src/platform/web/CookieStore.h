#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vz::web {

// The last second a cookie's expiry can name: 9999-12-31 23:59:59 UTC.
inline constexpr std::int64_t kLatestCookieExpiry = 253402300799;

// An HTTP cookie as the web cookie store keeps it.
struct HttpCookie {
    std::string name;
    std::string value;
    // A host ("example.com" matches that host only) or a leading-dot domain (".example.com").
    std::string domain;
    std::string path{"/"};
    // Seconds since 1970 (UTC); a cookie without it ends with the session.
    std::optional<std::int64_t> expires;
    bool secure{false};
    bool http_only{false};

    bool operator==(const HttpCookie&) const = default;
};

// The cookie store that every web view of the app shares. Main loop only; completions run on
// the main loop, never inside the call that started them.
class CookieStore {
public:
    virtual ~CookieStore() = default;

    using CookiesCompletion = std::function<void(std::vector<HttpCookie> cookies)>;
    using Completion = std::function<void()>;

    // Every cookie of the store, in the store's order.
    virtual void get_all_cookies(CookiesCompletion completion) = 0;
    // Stores a cookie, replacing the one with the same name, domain and path.
    virtual void set_cookie(const HttpCookie& cookie, Completion completion = {}) = 0;
    // Removes the cookie with the same name, domain and path.
    virtual void delete_cookie(const HttpCookie& cookie, Completion completion = {}) = 0;
};

} // namespace vz::web

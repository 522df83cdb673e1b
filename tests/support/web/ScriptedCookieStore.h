#pragma once

#include "base/EventLoop.h"
#include "platform/web/CookieStore.h"

#include <vector>

namespace vz::test {

// A cookie store in memory that keeps cookies in insertion order; a cookie stored again under the
// same name, domain and path moves to the end. Completions are posted to the loop.
class ScriptedCookieStore final : public web::CookieStore {
public:
    explicit ScriptedCookieStore(EventLoop& loop) : m_loop(loop) {}

    void get_all_cookies(CookiesCompletion completion) override;
    void set_cookie(const web::HttpCookie& cookie, Completion completion = {}) override;
    void delete_cookie(const web::HttpCookie& cookie, Completion completion = {}) override;

    // The cookies now, without waiting for the loop.
    [[nodiscard]] const std::vector<web::HttpCookie>& cookies() const { return m_cookies; }
    // Puts a cookie in at once, as a page's own response would.
    void insert(const web::HttpCookie& cookie);

private:
    void erase_matching(const web::HttpCookie& cookie);

    EventLoop& m_loop;
    std::vector<web::HttpCookie> m_cookies;
};

} // namespace vz::test

/*
 * Implements the cookie store over a vector: changes apply at once, and completions run later from
 * the event loop.
 */
#include "web/ScriptedCookieStore.h"

#include <algorithm>
#include <utility>

namespace vz::test {

void ScriptedCookieStore::get_all_cookies(CookiesCompletion completion) {
    // The cookies are copied now, so changes made before the loop runs this task do not show in
    // its answer.
    m_loop.post([cookies = m_cookies, completion = std::move(completion)]() mutable {
        if (completion) {
            completion(std::move(cookies));
        }
    });
}

void ScriptedCookieStore::set_cookie(const web::HttpCookie& cookie, Completion completion) {
    insert(cookie);
    m_loop.post([completion = std::move(completion)] {
        if (completion) {
            completion();
        }
    });
}

void ScriptedCookieStore::delete_cookie(const web::HttpCookie& cookie, Completion completion) {
    erase_matching(cookie);
    m_loop.post([completion = std::move(completion)] {
        if (completion) {
            completion();
        }
    });
}

void ScriptedCookieStore::insert(const web::HttpCookie& cookie) {
    erase_matching(cookie);
    m_cookies.push_back(cookie);
}

void ScriptedCookieStore::erase_matching(const web::HttpCookie& cookie) {
    std::erase_if(m_cookies, [&](const web::HttpCookie& kept) {
        // A cookie's identity is its name, domain and path; other fields such as the value play no
        // part in a match.
        return kept.name == cookie.name && kept.domain == cookie.domain && kept.path == cookie.path;
    });
}

} // namespace vz::test

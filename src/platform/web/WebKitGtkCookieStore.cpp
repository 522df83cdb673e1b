/*
 * Adapts WebKit's asynchronous cookie manager to the CookieStore interface and converts between
 * HttpCookie and libsoup cookies in both directions. Each public method moves its completion onto
 * the heap and passes the raw pointer to WebKit as user data. The matching GLib callback takes
 * that pointer back into a unique_ptr, so the completion is freed when the callback ends, whether
 * or not it was empty. The callbacks log any GError and catch every exception, because they are
 * noexcept and are called from GLib's C code. Pending callbacks use only their own completion,
 * never the store.
 */
#include "platform/web/WebKitGtkCookieStore.h"

#include "base/Log.h"

#include <webkit/webkit.h>

#include <utility>

namespace vz::web {
namespace {

// Lets a unique_ptr own a SoupCookie and free it with soup_cookie_free when the handle goes out of
// scope.
struct SoupCookieFree {
    void operator()(SoupCookie* cookie) const noexcept { soup_cookie_free(cookie); }
};
using SoupCookieHandle = std::unique_ptr<SoupCookie, SoupCookieFree>;

// libsoup returns null for unset fields, and building a std::string from null is undefined, so
// null becomes an empty string.
std::string text_or_empty(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

// Copies the fields out of the cookie, and the caller keeps ownership of soup. A cookie with no
// expiry date (a session cookie) leaves expires empty; any other cookie gets its expiry as Unix
// seconds.
HttpCookie from_soup(SoupCookie* soup) {
    HttpCookie cookie;
    cookie.name = text_or_empty(soup_cookie_get_name(soup));
    cookie.value = text_or_empty(soup_cookie_get_value(soup));
    cookie.domain = text_or_empty(soup_cookie_get_domain(soup));
    cookie.path = text_or_empty(soup_cookie_get_path(soup));
    if (GDateTime* expires = soup_cookie_get_expires(soup)) {
        cookie.expires = g_date_time_to_unix(expires);
    }
    cookie.secure = soup_cookie_get_secure(soup) != FALSE;
    cookie.http_only = soup_cookie_get_http_only(soup) != FALSE;
    return cookie;
}

// Returns a new cookie owned by the handle. A max-age of -1 makes it a session cookie unless an
// expiry is set below.
SoupCookieHandle to_soup(const HttpCookie& cookie) {
    SoupCookieHandle soup(soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                          cookie.path.c_str(), -1));
    if (cookie.expires) {
        // For seconds out of GDateTime's range this returns null, and the cookie then stays
        // without an expiry date.
        GDateTime* expires = g_date_time_new_from_unix_utc(*cookie.expires);
        if (expires != nullptr) {
            soup_cookie_set_expires(soup.get(), expires);
            g_date_time_unref(expires);
        }
    }
    soup_cookie_set_secure(soup.get(), cookie.secure ? TRUE : FALSE);
    soup_cookie_set_http_only(soup.get(), cookie.http_only ? TRUE : FALSE);
    return soup;
}

// Does nothing for a null error, so callers can pass the error after a successful call too.
void log_error(const char* operation, GError* error) {
    if (error != nullptr) {
        logf("cookie store: %s failed: %s", operation, error->message);
        g_error_free(error);
    }
}

// Completion of get_all_cookies. The pointer released by get_all_cookies becomes owned again here.
void on_all_cookies(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<CookieStore::CookiesCompletion> completion(
        static_cast<CookieStore::CookiesCompletion*>(data));
    try {
        GError* error = nullptr;
        GList* list =
            webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        // A failed read yields no list, so the completion still runs, with an empty vector.
        log_error("reading cookies", error);
        std::vector<HttpCookie> cookies;
        for (GList* item = list; item != nullptr; item = item->next) {
            cookies.push_back(from_soup(static_cast<SoupCookie*>(item->data)));
        }
        // After finish, the list and every cookie in it belong to the caller, so both are freed
        // here, once from_soup has copied them.
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        // An empty std::function is allowed, and then the result is simply dropped.
        if (*completion) {
            (*completion)(std::move(cookies));
        }
    } catch (const std::exception& e) {
        logf("cookie store: completion failed: %s", e.what());
    } catch (...) {
        log_line("cookie store: completion failed");
    }
}

// One callback serves both adding and deleting, chosen by the finish function given as template
// argument. A failure is only logged and the completion still runs, so callers learn that the call
// ended but not whether it succeeded.
template <gboolean (*Finish)(WebKitCookieManager*, GAsyncResult*, GError**)>
void on_changed(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<CookieStore::Completion> completion(static_cast<CookieStore::Completion*>(data));
    try {
        GError* error = nullptr;
        if (!Finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
            log_error("changing a cookie", error);
        }
        if (*completion) {
            (*completion)();
        }
    } catch (const std::exception& e) {
        logf("cookie store: completion failed: %s", e.what());
    } catch (...) {
        log_line("cookie store: completion failed");
    }
}

} // namespace

// m_manager holds a reference of its own to the manager, apart from the caller's.
WebKitGtkCookieStore::WebKitGtkCookieStore(WebKitCookieManager* manager)
    : m_manager(WEBKIT_COOKIE_MANAGER(g_object_ref(manager))) {}

// The completion is released to WebKit here and reclaimed in on_all_cookies.
void WebKitGtkCookieStore::get_all_cookies(CookiesCompletion completion) {
    auto pending = std::make_unique<CookiesCompletion>(std::move(completion));
    webkit_cookie_manager_get_all_cookies(m_manager.get(), nullptr, on_all_cookies, pending.release());
}

void WebKitGtkCookieStore::set_cookie(const HttpCookie& cookie, Completion completion) {
    // The libsoup cookie is freed when this method returns, after it has been handed to WebKit.
    SoupCookieHandle soup = to_soup(cookie);
    auto pending = std::make_unique<Completion>(std::move(completion));
    webkit_cookie_manager_add_cookie(m_manager.get(), soup.get(), nullptr,
                                     on_changed<webkit_cookie_manager_add_cookie_finish>, pending.release());
}

void WebKitGtkCookieStore::delete_cookie(const HttpCookie& cookie, Completion completion) {
    SoupCookieHandle soup = to_soup(cookie);
    auto pending = std::make_unique<Completion>(std::move(completion));
    webkit_cookie_manager_delete_cookie(m_manager.get(), soup.get(), nullptr,
                                        on_changed<webkit_cookie_manager_delete_cookie_finish>,
                                        pending.release());
}

} // namespace vz::web

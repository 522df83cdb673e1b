/*
 * Checks and opens URLs through GIO. can_open requires both a declared scheme and a registered
 * default handler for it. open launches that handler asynchronously, carrying the completion on
 * the heap into GIO's callback.
 */
#include "platform/desktop/DesktopUrlOpener.h"

#include "base/Log.h"

#include <gio/gio.h>

#include <memory>

namespace vz {

bool DesktopUrlOpener::can_open(const std::string& url) const {
    const std::string scheme = url_scheme(url);
    if (!is_declared_url_scheme(scheme)) {
        return false;
    }
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (handler == nullptr) {
        return false;
    }
    // The handler is only probed, so its reference is dropped at once.
    g_object_unref(handler);
    return true;
}

void DesktopUrlOpener::open(const std::string& url, std::function<void(bool)> completion) {
    if (!can_open(url)) {
        // A refused URL still gets its completion, called synchronously with false.
        if (completion) {
            completion(false);
        }
        return;
    }
    // The completion is boxed so that a raw pointer can travel as GIO's user data; the callback
    // takes ownership back and frees it however it ends.
    auto pending = std::make_unique<std::function<void(bool)>>(std::move(completion));
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) noexcept {
            const std::unique_ptr<std::function<void(bool)>> done(
                static_cast<std::function<void(bool)>*>(data));
            // The callback is noexcept and runs from C, so an exception thrown by the completion
            // is logged here instead of escaping.
            try {
                GError* error = nullptr;
                const bool opened = g_app_info_launch_default_for_uri_finish(result, &error) != FALSE;
                if (!opened) {
                    logf("desktop: no app opened the URL: %s",
                         error != nullptr ? error->message : "unknown error");
                    g_clear_error(&error);
                }
                if (*done) {
                    (*done)(opened);
                }
            } catch (...) {
                log_line("desktop: opening a URL failed");
            }
        },
        pending.release());
}

} // namespace vz

/*
 * Opens URLs through GIO only when their scheme is declared and the desktop has a default handler
 * for it.
 */
#include "platform/device/GioUrlOpener.h"

#include "base/Log.h"

#include <gio/gio.h>

namespace vz {

bool GioUrlOpener::can_open(const std::string& url) const {
    const std::string scheme = url_scheme(url);
    if (!is_declared_url_scheme(scheme)) {
        return false;
    }
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!handler) {
        return false;
    }
    // The handler was needed only to show that one exists.
    g_object_unref(handler);
    return true;
}

void GioUrlOpener::open(const std::string& url, std::function<void(bool)> completion) {
    bool opened = false;
    if (can_open(url)) {
        GError* error = nullptr;
        opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error) != FALSE;
        if (error) {
            logf("cannot open %s: %s", url.c_str(), error->message);
            g_error_free(error);
        }
    }
    // The completion runs before open returns, with false when the URL cannot be opened or the
    // launch fails.
    if (completion) {
        completion(opened);
    }
}

} // namespace vz

#include "platform/web/WebKitGtkProcessPool.h"

#include "base/GLibLoop.h"
#include "base/Log.h"
#include "platform/web/WebKitGtkView.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace vz::web {

Result<std::shared_ptr<WebKitGtkProcessPool>>
WebKitGtkProcessPool::create(GLibLoop& loop, const std::string& library_folder) {
    // WebKit dispatches its signals and completions on the thread-default main context.
    if (loop.context() != g_main_context_default() || !loop.is_main_thread()) {
        return Error{1, "web views need the GLib loop on the default main context, on its own thread"};
    }
    if (!gtk_is_initialized() && !gtk_init_check()) {
        return Error{2, "GTK could not open a display"};
    }
    return std::make_shared<WebKitGtkProcessPool>(Token{}, library_folder);
}

WebKitGtkProcessPool::WebKitGtkProcessPool(Token, const std::string& library_folder)
    : m_cookie_file(library_folder + "/" + kCookieFileName), m_context(webkit_web_context_new()) {
    const std::string data_directory = library_folder + "/WebKit/data";
    const std::string cache_directory = library_folder + "/WebKit/cache";
    m_session.reset(webkit_network_session_new(data_directory.c_str(), cache_directory.c_str()));
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(m_session.get());
    // The data directory alone keeps no cookies across launches: name the file explicitly.
    webkit_cookie_manager_set_persistent_storage(manager, m_cookie_file.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    m_cookie_store = std::make_unique<WebKitGtkCookieStore>(manager);
    logf("web: network session with cookies in %s", m_cookie_file.c_str());
}

WebKitGtkProcessPool::~WebKitGtkProcessPool() = default;

std::unique_ptr<WebView> WebKitGtkProcessPool::create_web_view(const WebViewConfiguration& configuration) {
    return std::make_unique<WebKitGtkView>(shared_from_this(), configuration);
}

CookieStore& WebKitGtkProcessPool::cookie_store() {
    return *m_cookie_store;
}

} // namespace vz::web

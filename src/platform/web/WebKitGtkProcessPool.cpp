#include "platform/web/WebKitGtkProcessPool.h"

#include "base/GLibLoop.h"
#include "base/Log.h"
#include "platform/services/CrashReporter.h"
#include "platform/web/ScriptBridge.h"
#include "platform/web/WebKitGtkView.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vz::web {
namespace {

// Files reach the disk only through the app's own downloader: whatever a page gets the engine
// to download is cancelled before it has a destination.
void cancel_download(WebKitNetworkSession*, WebKitDownload* download, gpointer) noexcept {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request == nullptr ? nullptr : webkit_uri_request_get_uri(request);
    logf("web: a download by the engine is cancelled: %s", log_excerpt(uri == nullptr ? "" : uri).c_str());
    webkit_download_cancel(download);
}

// The cookie store holds the sign-in cookie: it is readable by its owner alone, as the other
// files of the library folder are. The engine opens an existing file as it is.
void prepare_private_file(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        logf("web: cannot create %s: %s", path.c_str(), std::strerror(errno));
        return;
    }
    if (::fchmod(descriptor, 0600) != 0) {
        logf("web: cannot make %s private: %s", path.c_str(), std::strerror(errno));
    }
    if (::close(descriptor) != 0) {
        logf("web: closing %s failed: %s", path.c_str(), std::strerror(errno));
    }
}

// The JavaScript engine takes SIGSEGV and SIGBUS for faults of its own the first time it runs in
// this process, without the alternate stack on which a stack overflow can still be reported.
// It runs here, at a known moment, and the crash reporter then goes back in front of it,
// offering the engine every fault first.
void settle_fault_handlers() {
    JSCContext* context = jsc_context_new();
    g_object_unref(context);
    CrashReporter::take_back_signals();
}

} // namespace

Result<std::shared_ptr<WebKitGtkProcessPool>>
WebKitGtkProcessPool::create(GLibLoop& loop, const std::string& library_folder) {
    // WebKit dispatches its signals and completions on the thread-default main context.
    if (loop.context() != g_main_context_default() || !loop.is_main_thread()) {
        return Error{1, "web views need the GLib loop on the default main context, on its own thread"};
    }
    if (!gtk_is_initialized() && !gtk_init_check()) {
        return Error{2, "GTK could not open a display"};
    }
    auto pool = std::make_shared<WebKitGtkProcessPool>(Token{}, library_folder);
    // Only after the web context: WebKit sets the engine up as it needs before it first runs.
    settle_fault_handlers();
    return pool;
}

WebKitGtkProcessPool::WebKitGtkProcessPool(Token, const std::string& library_folder)
    : m_cookie_file(library_folder + "/" + kCookieFileName), m_context(webkit_web_context_new()) {
    const std::string data_directory = library_folder + "/WebKit/data";
    const std::string cache_directory = library_folder + "/WebKit/cache";
    m_session.reset(webkit_network_session_new(data_directory.c_str(), cache_directory.c_str()));
    g_signal_connect(m_session.get(), "download-started", G_CALLBACK(cancel_download), nullptr);
    prepare_private_file(m_cookie_file);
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

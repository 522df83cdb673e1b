#pragma once

#include "base/Result.h"
#include "platform/web/GObjectHandle.h"
#include "platform/web/WebKitGtkCookieStore.h"
#include "platform/web/WebView.h"

#include <memory>
#include <string>

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitWebContext WebKitWebContext;

namespace vz {
class GLibLoop;
}

namespace vz::web {

// The process pool on WebKitGTK 6.0: one web context and one network session that every web
// view of the app shares. The session keeps its cookies in a file in the library folder, so
// a cookie outlives the launch. Runs on the GLib loop's main context (the default one).
class WebKitGtkProcessPool final : public WebProcessPool,
                                   public std::enable_shared_from_this<WebKitGtkProcessPool> {
    struct Token {};

public:
    // Opens GTK on the current display (fails without one) and the shared session, whose data
    // lives under library_folder/WebKit and whose cookies in library_folder/cookies.sqlite.
    [[nodiscard]] static Result<std::shared_ptr<WebKitGtkProcessPool>>
    create(GLibLoop& loop, const std::string& library_folder);

    WebKitGtkProcessPool(Token, const std::string& library_folder);
    ~WebKitGtkProcessPool() override;
    WebKitGtkProcessPool(const WebKitGtkProcessPool&) = delete;
    WebKitGtkProcessPool& operator=(const WebKitGtkProcessPool&) = delete;

    std::unique_ptr<WebView> create_web_view(const WebViewConfiguration& configuration) override;
    CookieStore& cookie_store() override;

    [[nodiscard]] const std::string& cookie_file() const { return m_cookie_file; }
    [[nodiscard]] WebKitNetworkSession* network_session() const { return m_session.get(); }
    [[nodiscard]] WebKitWebContext* web_context() const { return m_context.get(); }

    static constexpr const char* kCookieFileName = "cookies.sqlite";

private:
    std::string m_cookie_file;
    GObjectHandle<WebKitWebContext> m_context;
    GObjectHandle<WebKitNetworkSession> m_session;
    std::unique_ptr<WebKitGtkCookieStore> m_cookie_store;
};

} // namespace vz::web

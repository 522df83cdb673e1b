#pragma once

#include "platform/web/GObjectHandle.h"
#include "platform/web/WebView.h"

#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace vz::web {

class WebKitGtkProcessPool;

// A web view on WebKitGTK 6.0. Until a host window takes widget(), the view lives in a window
// of its own that is never shown; pages load and run their scripts all the same.
class WebKitGtkView final : public WebView {
public:
    WebKitGtkView(std::shared_ptr<WebKitGtkProcessPool> pool, const WebViewConfiguration& configuration);
    ~WebKitGtkView() override;
    WebKitGtkView(const WebKitGtkView&) = delete;
    WebKitGtkView& operator=(const WebKitGtkView&) = delete;

    void set_delegate(std::weak_ptr<WebViewDelegate> delegate) override;
    void load(const std::string& url) override;
    void evaluate_script(const std::string& script) override;
    [[nodiscard]] std::string url() const override;
    [[nodiscard]] Rect frame() const override { return m_frame; }
    void set_frame(const Rect& frame) override;
    CookieStore& cookie_store() override;

    // The engine's widget. The view keeps its own reference to it.
    [[nodiscard]] GtkWidget* widget() const;
    // Takes the widget out of its unshown window, for a host window to show it.
    GtkWidget* take_widget();

private:
    struct MessageHandler {
        WebKitGtkView* view;
        std::string name;
    };
    struct WindowDestroy {
        void operator()(GtkWidget* window) const noexcept;
    };

    // The engine's signal handlers, in the implementation file.
    friend struct WebKitGtkViewSignals;

    std::shared_ptr<WebKitGtkProcessPool> m_pool;
    GObjectHandle<WebKitUserContentManager> m_content_manager;
    GObjectHandle<WebKitWebView> m_web_view;
    std::unique_ptr<GtkWidget, WindowDestroy> m_holder;
    std::vector<std::unique_ptr<MessageHandler>> m_handlers;
    std::weak_ptr<WebViewDelegate> m_delegate;
    Rect m_frame;
    bool m_load_failed{false};
};

} // namespace vz::web

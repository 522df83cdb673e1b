/*
 * Hosts a WebKitGTK web view behind the WebView interface, built on the pool's shared web context
 * and network session. The engine's signals go to the delegate, and page scripts reach native
 * message handlers through a separate script world. The handlers in WebKitGtkViewSignals are
 * friends of the view and read its delegate, pool and load-failure flag; each one is noexcept and
 * catches every exception. Response policy is decided here, while navigation policy is passed to
 * the delegate together with an answer it may give later. The destructor disconnects every handler
 * and defers the final release of the widget and the pool to an idle callback.
 */
#include "platform/web/WebKitGtkView.h"

#include "base/Log.h"
#include "platform/web/ScriptBridge.h"
#include "platform/web/ScriptText.h"
#include "platform/web/WebKitGtkProcessPool.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <utility>

namespace vz::web {
namespace {

// Cancellation by WebKit becomes kWebErrorCancelled, and every other code passes through
// unchanged. The text always keeps the domain and the original code, for example "<domain> <code>:
// <message>" for a cancelled load.
WebError to_web_error(const GError* error) {
    if (error == nullptr) {
        return WebError{0, "unknown error"};
    }
    int code = error->code;
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
        code = kWebErrorCancelled;
    }
    // Policy errors keep their codes: 102 is the interrupted frame load on every engine.
    return WebError{code,
                    strprintf("%s %d: %s", g_quark_to_string(error->domain), error->code, error->message)};
}

// Script message handlers live in a script world of their own, out of the pages' reach. Each
// frame's page world gets window.webkit.messageHandlers.<name>.postMessage as pages know it; it
// hands the body, as JSON, to the frame's private world through a DOM event, and the private
// world posts it on with the frame's own origin, which no script of the page can change.
constexpr const char* kBridgeWorld = "verezod-bridge";
// The DOM event that the page-world script dispatches and the bridge-world script listens for;
// both scripts embed this name, so they must agree.
constexpr const char* kBridgeEvent = "verezod-bridge-message";

// Each name is quoted through js_string_literal so that no name can break out of the array; for
// names a and b the array reads ["a","b"]. The body is JSON-encoded twice: once as text, and again
// inside the event detail together with the name. A body that JSON.stringify throws on, or turns
// into undefined, is sent as 'null'.
std::string page_world_script(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ",") + js_string_literal(name);
    }
    return std::string("(function () {"
                       "  var handlers = {};"
                       "  [") +
           list +
           "].forEach(function (name) {"
           "    handlers[name] = {postMessage: function (body) {"
           "      var text;"
           "      try { text = JSON.stringify(body); } catch (e) { text = 'null'; }"
           "      document.dispatchEvent(new CustomEvent('" +
           kBridgeEvent +
           "', {detail: JSON.stringify({name: name, body: text === undefined ? 'null' : text})}));"
           "    }};"
           "  });"
           "  Object.defineProperty(window, 'webkit',"
           "                        {value: {messageHandlers: handlers}, configurable: true});"
           "})();";
}

// The private world posts {origin, body}; a body too large for the bridge does not cross into
// the app at all: only its length does, as {origin, refused}.
std::string bridge_world_script() {
    // The listener runs in the capture phase. A detail that does not parse, lacks string name and
    // body, or names no registered handler is dropped without a trace. The length check counts
    // UTF-16 code units of the JSON text against kMaxScriptMessageBytes.
    return std::string("document.addEventListener('") + kBridgeEvent +
           "', function (event) {"
           "  var message;"
           "  try { message = JSON.parse(String(event.detail)); } catch (e) { return; }"
           "  if (!message || typeof message.name !== 'string' || typeof message.body !== 'string') return;"
           "  var handler = window.webkit.messageHandlers[message.name];"
           "  if (!handler || typeof handler.postMessage !== 'function') return;"
           "  if (message.body.length > " +
           std::to_string(kMaxScriptMessageBytes) +
           ")"
           "    handler.postMessage({origin: location.origin, refused: message.body.length});"
           "  else"
           "    handler.postMessage({origin: location.origin, body: message.body});"
           "}, true);";
}

// Injects into all frames at document start, so the handlers exist before any script of a page
// runs. A null world means the page's own world. Our reference to the script is dropped once the
// manager has it.
void add_user_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                               nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// Replies that the view could not show (attachments, types it has no viewer for) would become
// downloads of the engine's own; files reach the disk only through the app's downloader.
bool can_show(WebKitResponsePolicyDecision* decision) {
    // A MIME type that the engine cannot render is refused outright.
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) {
        return false;
    }
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    // A reply is shown when it has no headers or no Content-Disposition header.
    if (headers == nullptr) {
        return true;
    }
    char* disposition = nullptr;
    if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
        return true;
    }
    // Only the disposition "attachment", compared without regard to case, refuses the reply;
    // "inline" and any other value are shown.
    const bool attachment = disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return !attachment;
}

// A property of a script object, taken over.
GObjectHandle<JSCValue> property(JSCValue* object, const char* name) {
    // Returns an empty handle when the object is null, is not an object, or lacks the property, so
    // callers test the handle.
    if (object == nullptr || !jsc_value_is_object(object) || !jsc_value_object_has_property(object, name)) {
        return GObjectHandle<JSCValue>();
    }
    return GObjectHandle<JSCValue>(jsc_value_object_get_property(object, name));
}

// Only a string yields text: a number or an object under this name gives nullopt rather than its
// string form.
std::optional<std::string> text_property(JSCValue* object, const char* name) {
    const GObjectHandle<JSCValue> value = property(object, name);
    if (!value || !jsc_value_is_string(value.get())) {
        return std::nullopt;
    }
    char* text = jsc_value_to_string(value.get());
    if (text == nullptr) {
        return std::nullopt;
    }
    std::string copy(text);
    g_free(text);
    return copy;
}

} // namespace

// data is the view for the web view's signals, and a MessageHandler for script messages.
struct WebKitGtkViewSignals {
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) noexcept {
        auto* self = static_cast<WebKitGtkView*>(data);
        bool handed_over = false;
        try {
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                if (can_show(response_decision)) {
                    webkit_policy_decision_use(decision);
                } else {
                    WebKitURIResponse* response =
                        webkit_response_policy_decision_get_response(response_decision);
                    const char* uri = webkit_uri_response_get_uri(response);
                    const char* type_name = webkit_uri_response_get_mime_type(response);
                    logf("web: a reply that cannot be shown is refused: %s (%s)",
                         log_excerpt(uri == nullptr ? "" : uri).c_str(),
                         log_excerpt(type_name == nullptr ? "" : type_name).c_str());
                    webkit_policy_decision_ignore(decision);
                }
                // TRUE tells WebKit that the decision is settled here.
                return TRUE;
            }
            // Without a live delegate, FALSE leaves navigation decisions to WebKit's default.
            auto delegate = self->m_delegate.lock();
            if (!delegate) {
                return FALSE;
            }
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            const std::string url = uri == nullptr ? std::string() : std::string(uri);
            // The callback's copies share one reference to the decision, so the delegate may
            // answer after this signal has returned; the last copy drops the reference.
            auto held = std::shared_ptr<WebKitPolicyDecision>(WEBKIT_POLICY_DECISION(g_object_ref(decision)),
                                                              GObjectUnref{});
            PolicyDecision answer([held](NavigationPolicy policy) {
                if (policy == NavigationPolicy::Allow) {
                    webkit_policy_decision_use(held.get());
                } else {
                    webkit_policy_decision_ignore(held.get());
                }
            });
            // Set before the call: if the delegate throws after taking the answer, TRUE is still
            // returned, because the answer may still be given.
            handed_over = true;
            delegate->decide_policy(url, std::move(answer));
        } catch (const std::exception& e) {
            logf("web: policy decision failed: %s", e.what());
        } catch (...) {
            log_line("web: policy decision failed");
        }
        return handed_over ? TRUE : FALSE;
    }

    static void load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) noexcept {
        auto* self = static_cast<WebKitGtkView*>(data);
        try {
            // A replaced navigation may report its failure after the next one has started; once
            // that one commits, only its own failures count.
            if (load_event == WEBKIT_LOAD_STARTED || load_event == WEBKIT_LOAD_COMMITTED) {
                // Clears failures that belong to an earlier navigation.
                self->m_load_failed = false;
                return;
            }
            // The engine reports a failed load as finished too; only a clean one counts.
            if (load_event != WEBKIT_LOAD_FINISHED || self->m_load_failed) {
                return;
            }
            if (auto delegate = self->m_delegate.lock()) {
                delegate->did_finish_navigation();
            }
        } catch (const std::exception& e) {
            logf("web: load callback failed: %s", e.what());
        } catch (...) {
            log_line("web: load callback failed");
        }
    }

    static gboolean load_failed(WebKitWebView*, WebKitLoadEvent load_event, gchar*, GError* error,
                                gpointer data) noexcept {
        auto* self = static_cast<WebKitGtkView*>(data);
        try {
            // Stops the LOAD_FINISHED that follows this failure from being reported as a finished
            // navigation. A failure at WEBKIT_LOAD_STARTED comes before commit and is reported as
            // provisional.
            self->m_load_failed = true;
            if (auto delegate = self->m_delegate.lock()) {
                const WebError web_error = to_web_error(error);
                if (load_event == WEBKIT_LOAD_STARTED) {
                    delegate->did_fail_provisional_navigation(web_error);
                } else {
                    delegate->did_fail_navigation(web_error);
                }
            }
        } catch (const std::exception& e) {
            logf("web: load failure callback failed: %s", e.what());
        } catch (...) {
            log_line("web: load failure callback failed");
        }
        return TRUE; // no error page of the engine's own
    }

    // data is the MessageHandler for this signal's name and is owned by the view's m_handlers.
    // value has the form {origin, body} or {origin, refused}.
    static void script_message(WebKitUserContentManager*, JSCValue* value, gpointer data) noexcept {
        auto* handler = static_cast<WebKitGtkView::MessageHandler*>(data);
        try {
            // Only the bridge world's script posts here, always with the frame's origin.
            const std::optional<std::string> origin = text_property(value, "origin");
            if (!origin) {
                log_line("web: a script message without its origin is dropped");
                return;
            }
            // refused carries only the length of the body; the message is logged and never reaches
            // the delegate.
            if (const GObjectHandle<JSCValue> refused = property(value, "refused");
                refused && jsc_value_is_number(refused.get())) {
                logf("web: %s message of %.0f characters from %s refused: larger than %zu bytes",
                     handler->name.c_str(), jsc_value_to_double(refused.get()), log_excerpt(*origin).c_str(),
                     kMaxScriptMessageBytes);
                return;
            }
            std::optional<std::string> body = text_property(value, "body");
            if (!body) {
                log_line("web: a script message without its body is dropped");
                return;
            }
            const std::optional<ScriptMessage> message = web::script_message(
                handler->name, *origin, std::move(*body), handler->view->m_pool->bridge_address());
            // When web::script_message returns nothing, the message is dropped without telling the
            // delegate.
            if (!message) {
                return;
            }
            if (auto delegate = handler->view->m_delegate.lock()) {
                delegate->did_receive_script_message(*message);
            }
        } catch (const std::exception& e) {
            logf("web: script message failed: %s", e.what());
        } catch (...) {
            log_line("web: script message failed");
        }
    }

    // Alerts, confirmations and prompts are answered without showing anything.
    static gboolean script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) noexcept { return TRUE; }

    // Pages never get a new window.
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }
};

// m_web_view holds its own reference to the widget, so the widget outlives this window.
void WebKitGtkView::WindowDestroy::operator()(GtkWidget* window) const noexcept {
    gtk_window_destroy(GTK_WINDOW(window));
}

// The content manager is made first because the web view takes it at construction.
WebKitGtkView::WebKitGtkView(std::shared_ptr<WebKitGtkProcessPool> pool,
                             const WebViewConfiguration& configuration)
    : m_pool(std::move(pool)), m_content_manager(webkit_user_content_manager_new()) {
    WebKitSettings* settings = webkit_settings_new();
    if (!configuration.user_agent.empty()) {
        webkit_settings_set_user_agent(settings, configuration.user_agent.c_str());
    }
    webkit_settings_set_enable_back_forward_navigation_gestures(
        settings, configuration.allows_back_forward_navigation_gestures ? TRUE : FALSE);
    // Together with the create handler, which returns null, this keeps scripts from opening
    // windows.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    GObject* created =
        G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_pool->web_context(), "network-session",
                              m_pool->network_session(), "user-content-manager", m_content_manager.get(),
                              "settings", settings, nullptr));
    g_object_unref(settings);
    // Sinks the new widget's floating reference, so m_web_view holds a strong reference apart from
    // any parent.
    m_web_view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(created)));

    if (!configuration.script_message_handlers.empty()) {
        add_user_script(m_content_manager.get(), page_world_script(configuration.script_message_handlers),
                        nullptr);
        add_user_script(m_content_manager.get(), bridge_world_script(), kBridgeWorld);
    }
    for (const std::string& name : configuration.script_message_handlers) {
        // Handlers are registered only in kBridgeWorld. A name that fails here gets no
        // MessageHandler, yet the page world still offers postMessage for it; the bridge world
        // then finds no handler and drops the message.
        if (!webkit_user_content_manager_register_script_message_handler(m_content_manager.get(),
                                                                         name.c_str(), kBridgeWorld)) {
            logf("web: script message handler %s could not be registered", name.c_str());
            continue;
        }
        // Each handler lives on the heap so that its address, passed as signal data, stays fixed
        // while m_handlers grows. The detailed signal fires only for this name.
        auto handler = std::make_unique<MessageHandler>(MessageHandler{this, name});
        const std::string signal = "script-message-received::" + name;
        g_signal_connect(m_content_manager.get(), signal.c_str(),
                         G_CALLBACK(WebKitGtkViewSignals::script_message), handler.get());
        m_handlers.push_back(std::move(handler));
    }

    g_signal_connect(m_web_view.get(), "decide-policy", G_CALLBACK(WebKitGtkViewSignals::decide_policy),
                     this);
    g_signal_connect(m_web_view.get(), "load-changed", G_CALLBACK(WebKitGtkViewSignals::load_changed), this);
    g_signal_connect(m_web_view.get(), "load-failed", G_CALLBACK(WebKitGtkViewSignals::load_failed), this);
    g_signal_connect(m_web_view.get(), "script-dialog", G_CALLBACK(WebKitGtkViewSignals::script_dialog),
                     this);
    g_signal_connect(m_web_view.get(), "create", G_CALLBACK(WebKitGtkViewSignals::create), this);

    // The unshown holder window; the web view becomes its child until take_widget.
    m_holder.reset(gtk_window_new());
    gtk_window_set_child(GTK_WINDOW(m_holder.get()), GTK_WIDGET(m_web_view.get()));
}

WebKitGtkView::~WebKitGtkView() {
    // Cleared first, so that nothing during teardown reaches the delegate.
    m_delegate.reset();
    // Disconnecting by data means no engine signal can call into this view or its handlers after
    // they are freed.
    g_signal_handlers_disconnect_by_data(m_web_view.get(), this);
    for (const auto& handler : m_handlers) {
        g_signal_handlers_disconnect_by_data(m_content_manager.get(), handler.get());
        webkit_user_content_manager_unregister_script_message_handler(m_content_manager.get(),
                                                                      handler->name.c_str(), kBridgeWorld);
    }
    webkit_web_view_stop_loading(m_web_view.get());
    m_holder.reset();
    // A delegate may drop its page from inside one of the engine's signals: the engine still
    // holds on to the widget then, so the last reference goes once the loop is back. The pool's
    // context and session stay until then: the widget still uses them.
    struct DeferredRelease {
        std::shared_ptr<WebKitGtkProcessPool> pool;
        GObjectHandle<WebKitWebView> web_view; // released first
    };
    auto release = std::make_unique<DeferredRelease>(DeferredRelease{m_pool, std::move(m_web_view)});
    // The idle source runs once and returns G_SOURCE_REMOVE, and its destroy notify then deletes
    // the DeferredRelease, which drops the web view before the pool.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) noexcept -> gboolean { return G_SOURCE_REMOVE; },
        release.release(),
        [](gpointer data) noexcept {
            const std::unique_ptr<DeferredRelease> owned(static_cast<DeferredRelease*>(data));
        });
}

void WebKitGtkView::set_delegate(std::weak_ptr<WebViewDelegate> delegate) {
    m_delegate = std::move(delegate);
}

void WebKitGtkView::load(const std::string& url) {
    webkit_web_view_load_uri(m_web_view.get(), url.c_str());
}

void WebKitGtkView::evaluate_script(const std::string& script) {
    // There is no cancellable and no callback, so the script's result and any error it raises are
    // discarded. The length is passed explicitly.
    webkit_web_view_evaluate_javascript(m_web_view.get(), script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string WebKitGtkView::url() const {
    const char* uri = webkit_web_view_get_uri(m_web_view.get());
    return uri == nullptr ? std::string() : std::string(uri);
}

// The whole frame is stored, but only width and height, truncated to int, become the widget's size
// request; the origin is not applied.
void WebKitGtkView::set_frame(const Rect& frame) {
    m_frame = frame;
    gtk_widget_set_size_request(GTK_WIDGET(m_web_view.get()), static_cast<int>(frame.width),
                                static_cast<int>(frame.height));
}

CookieStore& WebKitGtkView::cookie_store() {
    return m_pool->cookie_store();
}

GtkWidget* WebKitGtkView::widget() const {
    return GTK_WIDGET(m_web_view.get());
}

// Removing the widget before the holder is destroyed keeps it out of the destroyed window, and the
// view's own reference keeps it alive. A second call finds no holder and only returns the widget.
GtkWidget* WebKitGtkView::take_widget() {
    if (m_holder) {
        gtk_window_set_child(GTK_WINDOW(m_holder.get()), nullptr);
        m_holder.reset();
    }
    return widget();
}

} // namespace vz::web

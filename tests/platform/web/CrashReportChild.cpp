// A process with the app's crash reporter and a real web view whose page has posted to the
// bridge, so that the web engine has run in this process; then its main thread's stack
// overflows. Arguments: the report folder and the library folder.
#include "ServiceServer.h"
#include "StackOverflow.h"
#include "base/GLibLoop.h"
#include "platform/services/CrashReporter.h"
#include "platform/web/WebKitGtkProcessPool.h"
#include "web/GLibPump.h"

#include <cstdio>
#include <memory>

namespace {

class Messages final : public vz::web::WebViewDelegate {
public:
    void did_receive_script_message(const vz::web::ScriptMessage&) override { ++received; }
    int received{0};
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s REPORT_FOLDER LIBRARY_FOLDER\n", argv[0]);
        return 2;
    }
    vz::CrashReporter::start("8b7e4a6c90", argv[1]);

    vz::service::ServiceServer site;
    site.add_handler("/page", vz::service::Match::Exact, [](const vz::http::ServerRequest&) {
        return vz::http::ServerResponse::text(
            200,
            "<html><body><script>window.webkit.messageHandlers.action.postMessage({action: 'ready'})"
            "</script></body></html>",
            "text/html; charset=utf-8");
    });
    if (!site.start(0)) {
        return 3;
    }
    vz::GLibLoop loop;
    auto pool = vz::web::WebKitGtkProcessPool::create(loop, argv[2]);
    if (!pool) {
        std::fprintf(stderr, "no web views: %s\n", pool.error().message.c_str());
        return 4;
    }
    (*pool)->set_bridge_address(site.base_url());
    vz::web::WebViewConfiguration configuration;
    configuration.script_message_handlers = {"action"};
    configuration.process_pool = *pool;
    auto view = vz::web::make_web_view(configuration);
    auto delegate = std::make_shared<Messages>();
    view->set_delegate(delegate);
    view->load(site.base_url() + "page");
    // The message reaches this process as a script value of the engine.
    if (!vz::test::pump_glib_until(loop, [&] { return delegate->received > 0; })) {
        return 5;
    }
    return vz::test::overflow_stack();
}

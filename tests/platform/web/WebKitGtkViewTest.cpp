#include "platform/web/WebKitGtkProcessPool.h"

#include "StandInService.h"
#include "TempDir.h"
#include "base/GLibLoop.h"
#include "base/Log.h"
#include "base/Text.h"
#include "downloads/tools.h"
#include "platform/web/ScriptBridge.h"
#include "platform/web/ScriptText.h"
#include "web/GLibPump.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace vz::web {
namespace {

// Every view sends this string, so the cookie test can compare it byte for byte with the
// User-Agent header the server received.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (x86_64; CPU iPhone OS 12_0 like Mac OS X) Verezod-Test verezod_ios_3.0";

// Records everything the view reports; cancels navigations whose address starts with a
// prefix in `cancelled`.
class RecordingDelegate final : public WebViewDelegate {
public:
    void decide_policy(const std::string& url, PolicyDecision decision) override {
        // Every asked address is kept, the page's own first load included, before the decision is
        // made. With an empty cancelled list every navigation is allowed.
        policy_urls.push_back(url);
        const bool cancel = std::any_of(cancelled.begin(), cancelled.end(),
                                        [&](const std::string& prefix) { return url.starts_with(prefix); });
        decision.decide(cancel ? NavigationPolicy::Cancel : NavigationPolicy::Allow);
    }
    void did_finish_navigation() override {
        // The count goes up before on_finish runs, so a callback that drops the view still leaves
        // a count that load_and_wait and the tests can see.
        ++finished;
        if (on_finish) {
            on_finish();
        }
    }
    void did_fail_navigation(const WebError& error) override { failures.push_back(error); }
    void did_fail_provisional_navigation(const WebError& error) override {
        provisional_failures.push_back(error);
    }
    void did_receive_script_message(const ScriptMessage& message) override {
        // The message is stored before on_message runs, so it is kept even when the callback
        // destroys the view.
        messages.push_back(message);
        if (on_message) {
            on_message();
        }
    }

    // The first message whose body is {"action": action, ...}.
    const ScriptMessage* find(const std::string& action) const {
        // Only object bodies are searched. The returned pointer points into messages, so clearing
        // the vector or adding to it makes the pointer invalid.
        for (const auto& message : messages) {
            if (message.body.is_object() && message.body.value("action", "") == action) {
                return &message;
            }
        }
        return nullptr;
    }

    std::function<void()> on_finish;
    std::function<void()> on_message;
    std::vector<std::string> cancelled;
    std::vector<std::string> policy_urls;
    int finished{0};
    std::vector<WebError> failures;
    std::vector<WebError> provisional_failures;
    std::vector<ScriptMessage> messages;
};

// Points HOME and the XDG folders of this test process at a folder of the test, before GLib
// first looks at them: whatever the engine would save lands there.
struct HomeOverride {
    explicit HomeOverride(const std::string& home) {
        // Downloads is created so that XDG_DOWNLOAD_DIR names a folder that exists. The last
        // setenv argument, 1, overwrites any value already set.
        const std::string downloads = home + "/Downloads";
        std::filesystem::create_directories(downloads);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    }
};

// Files under a folder whose names start with a prefix.
std::vector<std::string> files_named(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    std::error_code error;
    // The error_code overloads report errors instead of throwing, and the loop stops at the first
    // one, so a missing folder gives an empty list. Matches are found at any depth.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// A site beside the service, on its own port of 127.0.0.1. Under "localhost" the same server is
// another origin, which its pages frame.
class ProbeSite {
public:
    ProbeSite() {
        using service::Match;
        // A plain text reply marked as an attachment. RepliesThatCannotBeShownSaveNoFile expects
        // the view to refuse it without writing a file.
        m_server.add_handler("/attachment", Match::Exact, [](const http::ServerRequest&) {
            auto reply = http::ServerResponse::text(200, "saved without asking");
            reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"verezod-probe.txt\"");
            return reply;
        });
        m_server.add_handler("/verezod-probe.bin", Match::Exact, [](const http::ServerRequest&) {
            // The literal is split so that the hex escape ends after two digits; written together,
            // the letters after it would be read as more hex digits. The explicit length 4 keeps
            // the body at exactly four bytes.
            return http::ServerResponse::text(200,
                                              std::string("\x7f"
                                                          "ELF",
                                                          4),
                                              "application/octet-stream");
        });
        m_server.add_handler("/link", Match::Exact, [](const http::ServerRequest&) {
            // The anchor has a download attribute and is clicked as soon as the page runs, so the
            // engine starts a download itself.
            return html(
                "<a id='save' href='/verezod-probe-link.txt' download='verezod-probe-link.txt'>save</a>"
                "<script>document.getElementById('save').click()</script>");
        });
        m_server.add_handler("/verezod-probe-link.txt", Match::Exact, [](const http::ServerRequest&) {
            return http::ServerResponse::text(200, "linked");
        });
        m_server.add_handler("/framed", Match::Exact, [this](const http::ServerRequest&) {
            // The first iframe is served under "localhost", a different origin from the bridge's
            // 127.0.0.1. The second shares the bridge origin. Each frame learns which one it is
            // from its "from" query.
            return html("<iframe src='" + url("frame?from=other", "localhost") + "'></iframe>" +
                        "<iframe src='" + url("frame?from=same") + "'></iframe>");
        });
        // Posts through the bridge, also the way a page could forge its hand-over to the bridge.
        m_server.add_handler("/frame", Match::Exact, [](const http::ServerRequest&) {
            // location.search is "?from=other" or "?from=same", and substring(6) removes the six
            // characters "?from=" to leave the id. Each frame then posts once through the handler
            // and once by dispatching the bridge's hand-over event itself, with the action
            // "forged".
            return html(
                "<script>"
                "var from = location.search.substring(6);"
                "window.webkit.messageHandlers.action.postMessage({action: 'delete', data: {id: from}});"
                "document.dispatchEvent(new CustomEvent('verezod-bridge-message', {detail: JSON.stringify("
                "  {name: 'action', body: JSON.stringify({action: 'forged', data: {id: from}})})}));"
                "</script>");
        });
        // A failed start is only recorded with ADD_FAILURE. The constructor still returns, and the
        // test's later waits then fail.
        if (auto started = m_server.start(0); !started) {
            ADD_FAILURE() << "probe site did not start: " << started.error().message;
        }
    }
    ~ProbeSite() { m_server.stop(); }
    ProbeSite(const ProbeSite&) = delete;
    ProbeSite& operator=(const ProbeSite&) = delete;

    [[nodiscard]] std::uint16_t port() const { return m_server.port(); }
    [[nodiscard]] std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(m_server.port()) + "/" + path;
    }

private:
    static http::ServerResponse html(const std::string& body) {
        return http::ServerResponse::text(200, "<!DOCTYPE html><html><body>" + body + "</body></html>",
                                          "text/html; charset=utf-8");
    }

    service::ServiceServer m_server;
};

class WebKitGtkViewTest : public ::testing::Test {
protected:
    void SetUp() override { open_pool(); }

    void open_pool() {
        // Each call opens a pool on the same m_library folder. When the cookie test opens a second
        // pool after the first has expired, the new one reads back the same cookie file.
        auto pool = WebKitGtkProcessPool::create(m_loop, m_library.path());
        ASSERT_TRUE(pool.has_value()) << pool.error().message;
        m_pool = std::move(*pool);
        m_pool->set_bridge_address(m_service.base_url());
    }

    std::unique_ptr<WebView> make_view() {
        // Every view shares the fixture's pool and delegate, so delegate records and counters
        // build up across all views in one test.
        WebViewConfiguration configuration;
        configuration.script_message_handlers = {"action"};
        configuration.user_agent = kUserAgent;
        configuration.process_pool = m_pool;
        configuration.allows_back_forward_navigation_gestures = true;
        auto view = make_web_view(configuration);
        view->set_delegate(m_delegate);
        return view;
    }

    bool pump_until(const std::function<bool()>& condition) {
        return test::pump_glib_until(m_loop, condition);
    }

    bool load_and_wait(WebView& view, const std::string& url) {
        // The finish count is taken before the load, so earlier finishes cannot satisfy the wait.
        // A load that never finishes makes the wait return false.
        const int before = m_delegate->finished;
        view.load(url);
        return pump_until([&] { return m_delegate->finished > before; });
    }

    // Evaluates the expression in the page and returns String(value), sent back as a message.
    std::optional<std::string> probe(WebView& view, const std::string& expression) {
        // Only messages after this index are searched, so an earlier probe answer is never taken
        // for this one.
        const std::size_t before = m_delegate->messages.size();
        // The expression is pasted into the script text as it stands, so callers pass JavaScript,
        // such as the output of js_string_literal for a string.
        view.evaluate_script(
            "window.webkit.messageHandlers.action.postMessage({action: 'probe', data: String(" + expression +
            ")})");
        const bool arrived = pump_until([&] {
            for (std::size_t i = before; i < m_delegate->messages.size(); ++i) {
                if (m_delegate->messages[i].body.value("action", "") == "probe") {
                    return true;
                }
            }
            return false;
        });
        if (!arrived) {
            return std::nullopt;
        }
        // Once the answer has arrived, the same search runs again to fetch its data. A body with
        // no "data" field gives an empty string.
        for (std::size_t i = before; i < m_delegate->messages.size(); ++i) {
            if (m_delegate->messages[i].body.value("action", "") == "probe") {
                return m_delegate->messages[i].body.value("data", "");
            }
        }
        return std::nullopt;
    }

    test::TempDir m_home;
    // Members are built in declaration order, so HOME and the XDG variables are set before m_loop,
    // the pool and the service start.
    HomeOverride m_home_override{m_home.path()};
    GLibLoop m_loop;
    test::TempDir m_library;
    test::StandInService m_service;
    std::shared_ptr<WebKitGtkProcessPool> m_pool;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(WebKitGtkViewTest, DeliversActionMessagesWithEveryKindOfBody) {
    auto view = make_view();
    ASSERT_TRUE(load_and_wait(*view, m_service.base_url()));
    EXPECT_EQ(view->url(), m_service.base_url());

    // The home page hands its configuration over as soon as it runs.
    ASSERT_TRUE(pump_until([&] { return m_delegate->find("update_config") != nullptr; }));
    EXPECT_TRUE(m_delegate->find("update_config")->body["data"].is_string());

    // Its Download button posts the big file's transfer record.
    view->evaluate_script("document.querySelector('.file_parts .download').click()");
    ASSERT_TRUE(pump_until([&] { return m_delegate->find("download") != nullptr; }));
    const ScriptMessage& download = *m_delegate->find("download");
    EXPECT_EQ(download.name, "action");
    // The record's data is hex-encoded text. Decoded, it splits on "||" into four fields, of which
    // the name, the comma list and the per-part cookies are checked.
    const auto record = tools::stringFromHexString(download.body["data"].get<std::string>());
    ASSERT_TRUE(record.has_value());
    const auto fields = split(*record, "||");
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "分段视频.mp4");
    EXPECT_EQ(split(fields[1], ",").size(), 4u); // the total, then three parts
    EXPECT_EQ(fields[3], "vz_part=p0,vz_part=p1,vz_part=p2");

    m_delegate->messages.clear();
    view->evaluate_script(
        "const post = (body) => window.webkit.messageHandlers.action.postMessage(body);"
        "post('text'); post(42.5); post(true); post({id: '7', n: [1, 2]}); post(['a', 3]);");
    // Each JavaScript value comes through as the matching JSON kind: string, number, boolean,
    // object and array, in posting order.
    ASSERT_TRUE(pump_until([&] { return m_delegate->messages.size() == 5; }));
    EXPECT_EQ(m_delegate->messages[0].body, Json("text"));
    EXPECT_EQ(m_delegate->messages[1].body, Json(42.5));
    EXPECT_EQ(m_delegate->messages[2].body, Json(true));
    EXPECT_EQ(m_delegate->messages[3].body, Json::parse(R"({"id":"7","n":[1,2]})"));
    EXPECT_EQ(m_delegate->messages[4].body, Json::parse(R"(["a",3])"));
}

TEST_F(WebKitGtkViewTest, RefusesBodiesNestedTooDeeplyOrTooLargeAndKeepsTheBridge) {
    auto view = make_view();
    ASSERT_TRUE(load_and_wait(*view, m_service.url("download_home")));
    m_delegate->messages.clear();
    LogCapture log;
    // Three bodies below must be refused. The first is text nested 100000 levels deep. The second
    // is a string one character over kMaxScriptMessageBytes. The third is limit/2 copies of a
    // character that takes three bytes in UTF-8, about 1.5 times the limit in bytes while under it
    // in characters.
    const std::string limit = std::to_string(kMaxScriptMessageBytes);
    // A page can hand the bridge any JSON text, not only what JSON.stringify makes of a value.
    view->evaluate_script(
        "const post = (body) => window.webkit.messageHandlers.action.postMessage(body);"
        "const deep = '['.repeat(100000) + ']'.repeat(100000);"
        "document.dispatchEvent(new CustomEvent('verezod-bridge-message',"
        "                                       {detail: JSON.stringify({name: 'action', body: deep})}));"
        "post('x'.repeat(" +
        limit +
        " + 1));"
        "post('\u4e2d'.repeat(" +
        limit +
        " / 2));"
        "post({action: 'after'});");
    ASSERT_TRUE(pump_until([&] { return m_delegate->find("after") != nullptr; }));
    // Only the final "after" message is delivered, which shows the bridge keeps working after the
    // three refusals.
    EXPECT_EQ(m_delegate->messages.size(), 1u);
    EXPECT_EQ(log.count("message refused: JSON text nested too deeply"), 1u);
    EXPECT_EQ(log.count("characters from " + m_service.base_url().substr(0, m_service.base_url().size() - 1) +
                        " refused"),
              1u);
    EXPECT_EQ(log.count("bytes refused: larger than"), 1u);
}

TEST_F(WebKitGtkViewTest, StringLiteralsReachThePageByteExact) {
    auto view = make_view();
    ASSERT_TRUE(load_and_wait(*view, m_service.url("download_home")));
    // The cases cover quotes, backslashes, line breaks and tabs, the two separator characters,
    // non-ASCII text, a string that would close a literal and run code, and a closing script tag.
    const std::vector<std::string> texts{
        R"(say "hi" and 'bye')",      R"(C:\downloads\new\file.mp4)",
        "two\nlines\r\n\ttabbed",     "separators \xE2\x80\xA8 and \xE2\x80\xA9 inside",
        "中文文件名 — ünïcödé 😀.mkv", "\");window.injected=1;(\"",
        "</script><b>bold</b>",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Each literal goes into the page, is read back with String() and must equal the original
        // bytes.
        EXPECT_EQ(probe(*view, js_string_literal(text)), text);
    }
    // window.injected stays undefined, so the break-out text was evaluated as data and never as
    // code.
    EXPECT_EQ(probe(*view, "typeof window.injected"), "undefined");
}

TEST_F(WebKitGtkViewTest, DownloadPageListsTheRowsNativeCodeAdds) {
    auto view = make_view();
    ASSERT_TRUE(load_and_wait(*view, m_service.url("download_home")));
    const std::string name = "周末 \"电影\" 合集.mp4";
    // The name contains double quotes, so it must pass through js_string_literal intact to match
    // textContent below.
    view->evaluate_script("download_home.add_list(" + js_string_literal("1767225600000123456") + "," +
                          js_string_literal(name) + "," + js_string_literal("1.5M") + ")");
    view->evaluate_script("download_home.set_status(\"1767225600000123456\",\"2\",\"暂停中\")");
    view->evaluate_script("download_home.set_progress(\"1767225600000123456\",42)");

    EXPECT_EQ(probe(*view, "document.querySelectorAll('#list .item').length"), "1");
    EXPECT_EQ(probe(*view, "document.querySelector('#list .item').dataset.id"), "1767225600000123456");
    EXPECT_EQ(probe(*view, "document.querySelector('#list .item .name').textContent"), name);
    EXPECT_EQ(probe(*view, "document.querySelector('#list .item .status').textContent"), "暂停中");
    EXPECT_EQ(probe(*view, "document.querySelector('#list .item .progress').textContent"), "42%");

    // The row's buttons talk back through the bridge with the task id.
    view->evaluate_script("document.querySelector('#list .item .delete').click()");
    ASSERT_TRUE(pump_until([&] { return m_delegate->find("delete") != nullptr; }));
    // The delete button posts the task id as an object in data, the same id given to add_list.
    EXPECT_EQ(m_delegate->find("delete")->body["data"], Json::parse(R"({"id":"1767225600000123456"})"));

    // The tab switch script reaches the page's tabs.
    view->evaluate_script(tab_switch_script("done").value());
    // After switching to the "done" tab, the added row carries the hidden class.
    EXPECT_EQ(probe(*view, "document.querySelector('#list .item').classList.contains('hidden')"), "true");
}

TEST_F(WebKitGtkViewTest, DownloadPageStacksTheParseHistoryAndItsLinkWithoutOverlap) {
    auto view = make_view();
    ASSERT_TRUE(load_and_wait(*view, m_service.url("download_home")));
    // The label, the history and the link follow each other down the card, each below the last.
    const std::string stacked = R"((() => {
        const box = (node) => node.getBoundingClientRect();
        const history = document.getElementById('parse_history');
        const parts = [box(history.previousElementSibling), box(history),
                       box(document.getElementById('magnet_link'))];
        return parts.every((part, at) => at === 0 || parts[at - 1].bottom <= part.top);
    })())";
    const std::vector<std::pair<const char*, std::string>> cases{
        {"no history", "[]"},
        {"two entries", R"(["magnet:?xt=urn:btih:aa","magnet:?xt=urn:btih:bb"])"},
    };
    for (const auto& [name, history] : cases) {
        SCOPED_TRACE(name);
        // Each case replaces the history, so the second case starts from the list the first one
        // left empty.
        view->evaluate_script("download_home.update_parse_history(" + js_string_literal(history) + ")");
        EXPECT_EQ(probe(*view, "document.querySelectorAll('#parse_history .history').length"),
                  history == "[]" ? "0" : "2");
        EXPECT_EQ(probe(*view, stacked), "true");
    }
}

TEST_F(WebKitGtkViewTest, PolicyCancelsPaymentLinksAndThePageStays) {
    m_delegate->cancelled = {"alipay://"};
    auto view = make_view();
    const std::string home = m_service.base_url();
    ASSERT_TRUE(load_and_wait(*view, home));
    EXPECT_EQ(m_delegate->policy_urls.front(), home); // the page's own load is asked too

    const std::string payment = "alipay://platformapi/startapp?appId=20000067";
    // Assigning location.href raises a policy request. The wait is on that request, because a
    // cancelled navigation never finishes.
    view->evaluate_script("location.href = " + js_string_literal(payment));
    ASSERT_TRUE(pump_until([&] {
        return std::find(m_delegate->policy_urls.begin(), m_delegate->policy_urls.end(), payment) !=
               m_delegate->policy_urls.end();
    }));
    // The page's location and the view's address both stay at home, and a cancel is not reported
    // as a navigation failure.
    EXPECT_EQ(probe(*view, "location.href"), home);
    EXPECT_EQ(view->url(), home);
    EXPECT_TRUE(m_delegate->failures.empty());

    // An allowed link is followed.
    const int before = m_delegate->finished;
    // "xy" is relative, so it resolves against the home address to the service's xy path.
    view->evaluate_script("location.href = 'xy'");
    ASSERT_TRUE(pump_until([&] { return m_delegate->finished > before; }));
    EXPECT_EQ(view->url(), m_service.url("xy"));
}

TEST_F(WebKitGtkViewTest, APageMayDropItsViewFromInsideACallback) {
    auto view = make_view();
    m_delegate->on_finish = [&] {
        // The view is destroyed from inside did_finish_navigation. The wait below ends once the
        // unique_ptr is null, so the test checks that nothing touches the view afterwards.
        view.reset();
    };
    view->load(m_service.base_url());
    ASSERT_TRUE(pump_until([&] { return view == nullptr; }));

    m_delegate->on_finish = nullptr;
    view = make_view();
    ASSERT_TRUE(load_and_wait(*view, m_service.url("xy")));
    m_delegate->on_message = [&] {
        // This time the view is dropped from inside did_receive_script_message while the message
        // is being delivered.
        view.reset();
    };
    view->evaluate_script("window.webkit.messageHandlers.action.postMessage('close')");
    ASSERT_TRUE(pump_until([&] { return view == nullptr; }));

    // The loop goes on serving other views.
    m_delegate->on_message = nullptr;
    auto next = make_view();
    // A new view still loads on the same loop and pool after both drops.
    EXPECT_TRUE(load_and_wait(*next, m_service.url("xy")));
}

TEST_F(WebKitGtkViewTest, RefusedConnectionFailsBeforeTheLoadStarts) {
    // A port that nothing listens on.
    const int probe_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe_socket, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binding port 0 on loopback lets the system pick a free port, getsockname reads it back, and
    // closing the socket leaves that port with nothing listening.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(probe_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(probe_socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe_socket);

    auto view = make_view();
    view->load("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    ASSERT_TRUE(pump_until([&] { return !m_delegate->provisional_failures.empty(); }));
    // The code must differ from the interrupted code used when a reply is refused, so the failure
    // comes from the connection itself.
    EXPECT_NE(m_delegate->provisional_failures.front().code, kWebErrorFrameLoadInterrupted);
    // No navigation finished: the failure came before any load started.
    EXPECT_EQ(m_delegate->finished, 0);
}

TEST_F(WebKitGtkViewTest, CookiesAndUserAgentReachTheServerAndCookiesOutliveTheSession) {
    // The expiry is a day ahead in seconds since the epoch, which makes the cookie persistent
    // instead of lasting only for the session.
    const auto expires = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(24))
                             .count();
    const HttpCookie cookie{"user_id", "u5f2a9c", "127.0.0.1", "/", expires, false, false};
    bool stored = false;
    // The cookie is set on the pool's store before any view exists, and the test waits for its
    // completion so the first request already carries it.
    m_pool->cookie_store().set_cookie(cookie, [&] { stored = true; });
    ASSERT_TRUE(pump_until([&] { return stored; }));

    {
        auto view = make_view();
        ASSERT_TRUE(load_and_wait(*view, m_service.url("my_page")));
        const auto requests = m_service.requests("/my_page");
        ASSERT_EQ(requests.size(), 1u);
        const auto& headers = requests.front().headers;
        EXPECT_EQ(http::find_header(headers, "User-Agent"), kUserAgent);
        EXPECT_EQ(http::find_header(headers, "Cookie"), "user_id=u5f2a9c");
        EXPECT_EQ(probe(*view, "document.getElementById('user').textContent"), "u5f2a9c");
    }

    // A new session on the same library folder: the cookie comes back from the file, which only
    // its owner may read.
    EXPECT_NE(test::read_file(m_pool->cookie_file()).find("u5f2a9c"), std::string::npos);
    struct stat cookie_file {};
    ASSERT_EQ(::stat(m_pool->cookie_file().c_str(), &cookie_file), 0);
    // Masking with 0777 keeps only the permission bits, and 0600 is read and write for the owner
    // alone.
    EXPECT_EQ(cookie_file.st_mode & 0777, 0600u);
    // The engine lets go of a dropped view's widget once the loop is back; its session stays
    // open until then.
    std::weak_ptr<WebKitGtkProcessPool> old_pool = m_pool;
    m_pool.reset();
    // Right after reset the old pool is still held, because a view's widget is not yet released.
    // The loop is pumped until the pool expires, and only then does open_pool run on the same
    // library folder.
    EXPECT_FALSE(old_pool.expired());
    ASSERT_TRUE(pump_until([&] { return old_pool.expired(); }));
    open_pool();
    std::optional<std::vector<HttpCookie>> cookies;
    m_pool->cookie_store().get_all_cookies([&](std::vector<HttpCookie> all) { cookies = std::move(all); });
    ASSERT_TRUE(pump_until([&] { return cookies.has_value(); }));
    ASSERT_EQ(cookies->size(), 1u);
    EXPECT_EQ(cookies->front().name, "user_id");
    EXPECT_EQ(cookies->front().value, "u5f2a9c");
    // The engine keeps the cookie's lifetime, not its date: read back, the date may move by the
    // second that passed meanwhile.
    ASSERT_TRUE(cookies->front().expires.has_value());
    EXPECT_NEAR(static_cast<double>(*cookies->front().expires), static_cast<double>(expires), 1.0);

    auto view = make_view();
    ASSERT_TRUE(load_and_wait(*view, m_service.url("my_page")));
    // The cookie read back from disk is sent again by a view of the new pool.
    EXPECT_EQ(http::find_header(m_service.requests("/my_page").back().headers, "Cookie"), "user_id=u5f2a9c");

    // Deleting it signs the next request out.
    bool deleted = false;
    // The cookie deleted is the one read back from the store, not the one first built.
    m_pool->cookie_store().delete_cookie(cookies->front(), [&] { deleted = true; });
    ASSERT_TRUE(pump_until([&] { return deleted; }));
    ASSERT_TRUE(load_and_wait(*view, m_service.url("my_page")));
    // With the cookie gone, the request carries no Cookie header at all.
    EXPECT_EQ(http::find_header(m_service.requests("/my_page").back().headers, "Cookie"), std::nullopt);
}

TEST_F(WebKitGtkViewTest, RepliesThatCannotBeShownSaveNoFile) {
    LogCapture log;
    ProbeSite site;
    auto view = make_view();
    for (const std::string path : {"attachment", "verezod-probe.bin"}) {
        SCOPED_TRACE(path);
        // The failure count is taken for each path, so each wait is for that path's own refusal.
        const std::size_t before = m_delegate->provisional_failures.size();
        view->load(site.url(path));
        ASSERT_TRUE(pump_until([&] { return m_delegate->provisional_failures.size() > before; }));
        // A refused reply ends as a provisional failure with the interrupted code, and the refusal
        // is logged with the full address.
        EXPECT_EQ(m_delegate->provisional_failures.back().code, kWebErrorFrameLoadInterrupted);
        EXPECT_TRUE(log.contains("web: a reply that cannot be shown is refused: " + site.url(path)));
    }
    // A link that asks for a download gets one started by the engine itself.
    ASSERT_TRUE(load_and_wait(*view, site.url("link")));
    // The link page does finish loading, and the engine's own download is then cancelled and
    // logged.
    ASSERT_TRUE(pump_until([&] { return log.contains("web: a download by the engine is cancelled"); }));
    ASSERT_TRUE(load_and_wait(*view, m_service.url("xy")));

    // No file whose name starts with "verezod-probe" may exist under the test home (Downloads
    // included), the library folder or the working directory.
    EXPECT_EQ(files_named(m_home.path(), "verezod-probe"), std::vector<std::string>{});
    EXPECT_EQ(files_named(m_library.path(), "verezod-probe"), std::vector<std::string>{});
    EXPECT_EQ(files_named(std::filesystem::current_path().string(), "verezod-probe"),
              std::vector<std::string>{});
}

TEST_F(WebKitGtkViewTest, OnlyFramesOfTheBridgeOriginReachThePage) {
    LogCapture log;
    ProbeSite site;
    m_pool->set_bridge_address(site.url(""));
    const std::string own_origin = "http://127.0.0.1:" + std::to_string(site.port());
    const std::string other_origin = "http://localhost:" + std::to_string(site.port());
    auto view = make_view();
    ASSERT_TRUE(load_and_wait(*view, site.url("framed")));
    // Each frame posts twice: through the handler, and through the hand-over it could forge.
    ASSERT_TRUE(pump_until([&] {
        return m_delegate->messages.size() >= 2 &&
               log.count("message from " + other_origin + " dropped") >= 2;
    }));
    // The main frame is also of the bridge origin and can still post. Its probe answer joins the
    // messages checked below.
    EXPECT_EQ(probe(*view, "'main frame'"), "main frame");

    std::vector<Json> bodies;
    for (const auto& message : m_delegate->messages) {
        // Every delivered message, the main frame's probe included, carries the bridge origin.
        EXPECT_EQ(message.origin, own_origin);
        bodies.push_back(message.body);
    }
    for (const char* expected :
         {R"({"action":"delete","data":{"id":"same"}})", R"({"action":"forged","data":{"id":"same"}})"}) {
        // Both of the same-origin frame's posts arrive, the one through the handler and the forged
        // hand-over.
        EXPECT_NE(std::find(bodies.begin(), bodies.end(), Json::parse(expected)), bodies.end()) << expected;
    }
    // No delivered body mentions "other", the id of the localhost frame, so none of its posts got
    // through.
    for (const Json& body : bodies) {
        EXPECT_EQ(body.dump().find("other"), std::string::npos) << body.dump();
    }
}

} // namespace
} // namespace vz::web

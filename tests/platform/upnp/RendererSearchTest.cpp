#include "platform/upnp/DlnaControlPoint.h"

#include "base/Log.h"
#include "SilentServer.h"
#include "base/ManualLoop.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/upnp/SsdpMessage.h"
#include "upnp/FakeRenderer.h"
#include "upnp/FakeSsdpResponder.h"
#include "upnp/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vz::upnp {
namespace {

std::string usn_of(const std::string& name, int version = 1) {
    return "uuid:" + name + "::urn:schemas-upnp-org:service:AVTransport:" + std::to_string(version);
}

const std::string kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";

std::size_t open_descriptors() {
    std::size_t count = 0;
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(listing)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(listing);
    }
    return count;
}

class SearchListener final : public DlnaListener {
public:
    void on_renderers(const std::vector<RendererDescription>& renderers) override {
        reports.push_back(renderers);
    }
    void on_search_end() override { ++ends; }

    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> listed;
        if (!reports.empty()) {
            for (const auto& renderer : reports.back()) {
                listed.push_back(renderer.friendly_name);
            }
        }
        std::sort(listed.begin(), listed.end());
        return listed;
    }

    std::vector<std::vector<RendererDescription>> reports;
    int ends{0};
};

// A search on loopback inside a network namespace of the test's own, with a scripted SSDP
// peer and renderer answering on 127.0.0.1.
class RendererSearchTest : public testing::Test {
protected:
    void SetUp() override {
        if (auto impossible = test::enter_loopback_namespace()) {
            GTEST_SKIP() << "network namespaces are impossible here: " << *impossible;
        }
        ASSERT_EQ(::setenv("VEREZOD_WIFI_IFACE", "lo", 1), 0);
        responder = std::make_unique<test::FakeSsdpResponder>();
        ASSERT_TRUE(responder->ready());
        renderer = std::make_unique<test::FakeRenderer>();
        http = std::make_unique<http::CurlHttpClient>(loop);
        // The app's own time-out: long enough for a description on loopback however busy the
        // machine, so that only renderers that never answer time out.
        use_description_timeout(RendererSearch::Options{}.description_timeout);
    }

    // A new control point whose description fetches time out after this long.
    void use_description_timeout(std::chrono::milliseconds timeout) {
        DlnaControlPoint::Options options;
        options.search.description_timeout = timeout;
        control = std::make_shared<DlnaControlPoint>(loop, *http, options);
        control->set_listener(listener);
    }

    void TearDown() override { ::unsetenv("VEREZOD_WIFI_IFACE"); }

    void serve(const std::string& path, const std::string& body, int status = 200) {
        test::FakeRenderer::Reply reply;
        reply.status = status;
        reply.body = body;
        renderer->set_reply(path, reply);
    }
    void answer(const std::string& usn, const std::string& path, const std::string& host = "127.0.0.1") {
        responder->add_answer(test::FakeSsdpResponder::answer(usn, renderer->url(path, host)));
    }
    bool listed(const std::vector<std::string>& names) {
        return pump_within_window([&] { return listener->names() == names; });
    }
    // For lines that the socket's thread writes: nothing wakes the loop for them.
    bool logged(const LogCapture& log, const std::string& text) {
        return pump_within_window([&] { return log.contains(text); });
    }
    // Runs the loop until the condition holds. Virtual time follows real time, so that reports
    // held back for the interval come, but stops a second short of the window's end: however
    // slow the machine, what the test waits for comes within the search.
    bool pump_within_window(const std::function<bool()>& condition) {
        const auto until = std::chrono::steady_clock::now() + ManualLoop::kSafetyNet;
        while (std::chrono::steady_clock::now() < until) {
            const bool time_left =
                loop.now_ms() - search_started_ms < RendererSearch::Options{}.window_ms - 1000;
            if (time_left ? loop.pump_with_time_until(condition, 10, std::chrono::milliseconds(50))
                          : loop.pump_until(condition, std::chrono::milliseconds(50))) {
                return true;
            }
        }
        return condition();
    }
    void search() {
        control->search();
        search_started_ms = loop.now_ms();
    }
    // Moves virtual time to this long after the latest search started.
    void advance_to(std::int64_t ms_after_search) {
        loop.advance(search_started_ms + ms_after_search - loop.now_ms());
    }

    ManualLoop loop;
    std::unique_ptr<test::FakeSsdpResponder> responder;
    std::unique_ptr<test::FakeRenderer> renderer;
    std::unique_ptr<http::CurlHttpClient> http;
    std::shared_ptr<SearchListener> listener = std::make_shared<SearchListener>();
    std::shared_ptr<DlnaControlPoint> control;
    std::int64_t search_started_ms{0};
};

TEST_F(RendererSearchTest, FindsEachRendererOnceAndEndsAfterFiveSeconds) {
    serve("/tv1.xml", test::FakeRenderer::description("Living Room"));
    serve("/tv2.xml", test::FakeRenderer::description("Bedroom"));
    answer(usn_of("tv1"), "/tv1.xml");
    answer(usn_of("tv1"), "/tv1.xml");

    search();
    ASSERT_TRUE(listed({"Living Room"}));
    ASSERT_FALSE(listener->reports.empty());
    EXPECT_TRUE(listener->reports.front().empty());
    const auto searches = responder->searches();
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0], SsdpMessage::search_request("Linux/6 UPnP/1.0 Verezod/3.0"));

    // An announcement of a known USN fetches nothing; a new one is described.
    responder->announce(test::FakeSsdpResponder::notify(kAvTransport, "ssdp:alive", usn_of("tv1"),
                                                        renderer->url("/tv1.xml")));
    responder->announce(test::FakeSsdpResponder::notify(kAvTransport, "ssdp:alive", usn_of("tv2"),
                                                        renderer->url("/tv2.xml")));
    ASSERT_TRUE(listed({"Bedroom", "Living Room"}));
    EXPECT_EQ(renderer->count("/tv1.xml"), 1u);
    const RendererDescription& found = listener->reports.back().front();
    EXPECT_EQ(found.location, renderer->url(found.friendly_name == "Bedroom" ? "/tv2.xml" : "/tv1.xml"));
    EXPECT_EQ(found.av_transport_control_url, renderer->url(test::FakeRenderer::kAvTransportPath));

    EXPECT_EQ(listener->ends, 0);
    advance_to(4999);
    EXPECT_EQ(listener->ends, 0);
    advance_to(5000);
    EXPECT_EQ(listener->ends, 1);
    loop.advance(10000);
    EXPECT_EQ(listener->ends, 1);
}

TEST_F(RendererSearchTest, LeavesOutRenderersWhoseDescriptionCannotBeTrusted) {
    LogCapture log;
    std::string billion_laughs = "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\">";
    for (char level = 'b'; level <= 'j'; ++level) {
        const std::string previous(1, static_cast<char>(level - 1));
        billion_laughs += std::string("<!ENTITY ") + level + " \"";
        for (int i = 0; i < 10; ++i) {
            billion_laughs += "&" + previous + ";";
        }
        billion_laughs += "\">";
    }
    billion_laughs += "]><root><device><friendlyName>&j;</friendlyName></device></root>";
    std::string huge = test::FakeRenderer::description("Huge");
    huge.insert(huge.find("<root"), "<!--" + std::string(300 * 1024, 'x') + "-->");

    serve("/good.xml", test::FakeRenderer::description("Good TV"));
    serve("/missing.xml", "gone", 404);
    serve("/xxe.xml", "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                      "<root><device><friendlyName>&x;</friendlyName><serviceList><service><serviceType>"
                      "urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>/c</controlURL>"
                      "</service></serviceList></device></root>");
    serve("/laughs.xml", billion_laughs);
    serve("/huge.xml", huge);
    serve("/speaker.xml", "<root><device><friendlyName>Speaker</friendlyName></device></root>");
    serve("/other.xml", test::FakeRenderer::description("Other Host"));
    test::FakeRenderer::Reply slow;
    slow.body = test::FakeRenderer::description("Slow TV");
    slow.held = true;
    renderer->set_reply("/slow.xml", slow);
    test::FakeRenderer::Reply redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", renderer->url("/good.xml", "127.0.0.2")}};
    renderer->set_reply("/redirect.xml", redirect);

    answer(usn_of("good"), "/good.xml");
    for (const std::string name : {"missing", "xxe", "laughs", "huge", "speaker", "slow", "redirect"}) {
        answer(usn_of(name), "/" + name + ".xml");
    }
    // The address names a host other than the one that answered.
    answer(usn_of("other"), "/other.xml", "127.0.0.2");
    answer("uuid:root::upnp:rootdevice", "/good.xml");

    search();
    ASSERT_TRUE(loop.pump_until([&] { return log.count("DLNA: description") >= 8; }))
        << log.count("DLNA: description");
    EXPECT_EQ(renderer->count("/other.xml"), 0u);
    EXPECT_TRUE(log.contains("description address " + renderer->url("/other.xml", "127.0.0.2") +
                             " from 127.0.0.1 refused"));
    EXPECT_TRUE(log.contains("/missing.xml not read: status 404"));
    EXPECT_TRUE(log.contains("/huge.xml not read: description larger than 262144 bytes"));
    EXPECT_TRUE(log.contains("/redirect.xml not read"));
    EXPECT_TRUE(log.contains("/xxe.xml refused: document with a DOCTYPE refused"));
    EXPECT_TRUE(log.contains("/laughs.xml refused: document with a DOCTYPE refused"));
    EXPECT_TRUE(log.contains("/speaker.xml refused"));
    EXPECT_TRUE(log.contains("/slow.xml not read"));

    // The failures ended the search early on the listener's side; the window still ends it.
    // The list comes once the report interval has passed.
    advance_to(4999);
    EXPECT_EQ(listener->names(), std::vector<std::string>{"Good TV"});
    const int early_ends = listener->ends;
    EXPECT_GE(early_ends, 1);
    advance_to(5000);
    EXPECT_EQ(listener->ends, early_ends + 1);
    EXPECT_EQ(listener->names(), std::vector<std::string>{"Good TV"});
}

TEST_F(RendererSearchTest, ADescriptionThatCannotBeReadEndsTheSearchEarlyWhileItGoesOn) {
    serve("/missing.xml", "gone", 404);
    test::FakeRenderer::Reply slow;
    slow.body = test::FakeRenderer::description("Slow TV");
    slow.held = true;
    renderer->set_reply("/slow.xml", slow);
    std::string huge = test::FakeRenderer::description("Huge");
    huge.insert(huge.find("<root"), "<!--" + std::string(300 * 1024, 'x') + "-->");
    serve("/huge.xml", huge);
    test::FakeRenderer::Reply redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", renderer->url("/good.xml", "127.0.0.2")}};
    renderer->set_reply("/redirect.xml", redirect);
    serve("/good.xml", test::FakeRenderer::description("Good TV"));

    struct Case {
        std::string name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"not found", "/missing.xml"},
        {"timed out", "/slow.xml"},
        {"too large", "/huge.xml"},
        {"redirected", "/redirect.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener->ends = 0;
        search();
        responder->announce(test::FakeSsdpResponder::notify(kAvTransport, "ssdp:alive", usn_of(c.name),
                                                            renderer->url(c.path)));
        ASSERT_TRUE(loop.pump_until([&] { return listener->ends == 1; }));
        // The search goes on: a renderer that answers now is still listed, and the window still ends.
        responder->announce(test::FakeSsdpResponder::notify(kAvTransport, "ssdp:alive", usn_of("good"),
                                                            renderer->url("/good.xml")));
        ASSERT_TRUE(listed({"Good TV"}));
        EXPECT_EQ(listener->ends, 1);
        advance_to(5000);
        EXPECT_EQ(listener->ends, 2);
    }

    // Failures that come close together end the search once per report interval.
    listener->ends = 0;
    LogCapture log;
    search();
    for (int i = 0; i < 6; ++i) {
        responder->announce(test::FakeSsdpResponder::notify(kAvTransport, "ssdp:alive",
                                                            usn_of("missing" + std::to_string(i)),
                                                            renderer->url("/missing.xml")));
    }
    ASSERT_TRUE(loop.pump_until([&] { return log.count("not read") >= 6; }));
    loop.run_until_idle();
    EXPECT_EQ(listener->ends, 1);
    advance_to(100);
    EXPECT_EQ(listener->ends, 2);
    advance_to(5000);
    EXPECT_EQ(listener->ends, 3);
}

TEST_F(RendererSearchTest, AnnouncementsAddVersionTwoRenderersAndByebyeRemovesWithoutLocation) {
    const std::string v2_type = "urn:schemas-upnp-org:service:AVTransport:2";
    serve("/v2.xml", test::FakeRenderer::description("New TV", 2));
    serve("/root.xml", test::FakeRenderer::description("Root"));
    search();
    responder->announce(test::FakeSsdpResponder::notify(
        "upnp:rootdevice", "ssdp:alive", "uuid:v2::upnp:rootdevice", renderer->url("/root.xml")));
    responder->announce(
        test::FakeSsdpResponder::notify(v2_type, "ssdp:alive", usn_of("v2", 2), renderer->url("/v2.xml")));
    ASSERT_TRUE(listed({"New TV"}));
    EXPECT_EQ(listener->reports.back().front().av_transport_type, v2_type);
    EXPECT_EQ(renderer->count("/root.xml"), 0u);

    responder->announce(test::FakeSsdpResponder::notify(v2_type, "ssdp:byebye", usn_of("v2", 2), ""));
    ASSERT_TRUE(listed({}));
    advance_to(5000);
    EXPECT_EQ(listener->ends, 1);
}

TEST_F(RendererSearchTest, SearchingAgainStartsOverWithOneEnd) {
    serve("/tv1.xml", test::FakeRenderer::description("Living Room"));
    answer(usn_of("tv1"), "/tv1.xml");
    search();
    ASSERT_TRUE(listed({"Living Room"}));
    advance_to(3000);

    const std::size_t reports_before = listener->reports.size();
    search();
    loop.run_until_idle();
    ASSERT_GT(listener->reports.size(), reports_before);
    EXPECT_TRUE(listener->reports[reports_before].empty());
    ASSERT_TRUE(listed({"Living Room"}));
    EXPECT_EQ(responder->searches().size(), 2u);
    EXPECT_EQ(renderer->count("/tv1.xml"), 2u);

    advance_to(3000);
    EXPECT_EQ(listener->ends, 0);
    advance_to(5000);
    EXPECT_EQ(listener->ends, 1);
}

TEST_F(RendererSearchTest, AFloodOfAnnouncementsHoldsFewDescriptorsOpen) {
    LogCapture log;
    test::SilentServer silent(test::SilentServer::Accept::Never);
    ASSERT_TRUE(silent.ready());
    // Nothing answers here, so a short time-out only makes the rounds quicker.
    use_description_timeout(std::chrono::milliseconds(500));
    search();
    const std::size_t before = open_descriptors();
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "flood" + std::to_string(i);
        responder->announce(test::FakeSsdpResponder::notify(kAvTransport, "ssdp:alive", usn_of(name),
                                                            silent.url("/" + name + ".xml")));
    }
    // Two rounds of fetches time out, so every place of the pool was taken twice meanwhile.
    std::size_t most = before;
    ASSERT_TRUE(loop.pump_until([&] {
        most = std::max(most, open_descriptors());
        return log.count("not read") >= 8;
    }));
    EXPECT_LE(most, before + 8);
    const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(file, 0);
    if (file >= 0) {
        ::close(file);
    }
    // However many fail, their ends come at most once per report interval.
    const int early_ends = listener->ends;
    EXPECT_LE(early_ends, 1 + static_cast<int>(loop.now_ms() - search_started_ms) / 100);
    advance_to(5000);
    EXPECT_LE(listener->ends, 1 + 5000 / 100 + 1);
    const int ends = listener->ends;
    loop.advance(5000);
    EXPECT_EQ(listener->ends, ends);
}

TEST_F(RendererSearchTest, ManyRenderersStayWithinTheCapsAndComeInFewReports) {
    LogCapture log;
    serve("/d.xml", test::FakeRenderer::description("TV"));
    search();
    for (int i = 0; i < 200; ++i) {
        for (int host = 1; host <= 10; ++host) {
            const std::string address = "127.0.0." + std::to_string(host);
            responder->announce_from(
                address, test::FakeSsdpResponder::notify(kAvTransport, "ssdp:alive",
                                                         usn_of(address + "-" + std::to_string(i)),
                                                         renderer->url("/d.xml", address)));
        }
    }
    ASSERT_TRUE(loop.pump_until([&] { return log.count("DLNA: found renderer") >= 64; }));
    advance_to(5000);
    ASSERT_EQ(listener->ends, 1);
    // The empty list of the start, the first renderer at once, then the rest together.
    EXPECT_EQ(listener->reports.size(), 3u);
    const auto& last = listener->reports.back();
    EXPECT_EQ(last.size(), 64u);
    std::map<std::string, int> per_host;
    for (const RendererDescription& found : last) {
        ++per_host[found.location.substr(0, found.location.rfind(':'))];
    }
    for (const auto& [host, count] : per_host) {
        SCOPED_TRACE(host);
        EXPECT_LE(count, 8);
    }
    EXPECT_EQ(log.count("DLNA: found renderer"), 64u);
}

TEST_F(RendererSearchTest, AnotherHostCanNeitherHideNorRemoveARenderer) {
    LogCapture log;
    serve("/tv.xml", test::FakeRenderer::description("Living Room"));
    search();
    const std::string alive =
        test::FakeSsdpResponder::notify(kAvTransport, "ssdp:alive", usn_of("tv"), renderer->url("/tv.xml"));
    const std::string byebye = test::FakeSsdpResponder::notify(kAvTransport, "ssdp:byebye", usn_of("tv"), "");

    // A forged announcement of the TV's USN, refused for its address, does not stand in its way.
    responder->announce_from("127.0.0.2", alive);
    ASSERT_TRUE(logged(log, "from 127.0.0.2 refused"));
    responder->announce(alive);
    ASSERT_TRUE(listed({"Living Room"}));

    responder->announce_from("127.0.0.2", byebye);
    ASSERT_TRUE(logged(log, "byebye of " + usn_of("tv") + " from 127.0.0.2 ignored"));
    EXPECT_EQ(listener->names(), std::vector<std::string>{"Living Room"});
    responder->announce(byebye);
    ASSERT_TRUE(listed({}));
}

TEST_F(RendererSearchTest, DropsDatagramsTooLongToReadWhole) {
    LogCapture log;
    serve("/cut.xml", test::FakeRenderer::description("Cut"));
    serve("/whole.xml", test::FakeRenderer::description("Whole"));
    search();
    // Its first 8 KiB alone would read as a complete announcement.
    std::string padded =
        test::FakeSsdpResponder::notify(kAvTransport, "ssdp:alive", usn_of("cut"), renderer->url("/cut.xml"));
    padded.insert(padded.size() - 2, "X-PADDING: " + std::string(9 * 1024, 'x') + "\r\n");
    responder->announce(padded);
    ASSERT_TRUE(logged(log, "longer than 8192 bytes dropped"));
    responder->announce(test::FakeSsdpResponder::notify(kAvTransport, "ssdp:alive", usn_of("whole"),
                                                        renderer->url("/whole.xml")));
    ASSERT_TRUE(listed({"Whole"}));
    EXPECT_EQ(renderer->count("/cut.xml"), 0u);
}

TEST_F(RendererSearchTest, ASearchThatCannotRunStillEndsOnTheLoop) {
    LogCapture log;
    ASSERT_EQ(::setenv("VEREZOD_WIFI_IFACE", "nosuch0", 1), 0);
    control->search();
    EXPECT_EQ(listener->ends, 0);
    loop.run_until_idle();
    EXPECT_EQ(listener->ends, 1);
    ASSERT_EQ(listener->reports.size(), 1u);
    EXPECT_TRUE(listener->reports[0].empty());
    EXPECT_TRUE(log.contains("DLNA: search failed: no network interface"));
    loop.advance(5000);
    EXPECT_EQ(listener->ends, 1);
}

} // namespace
} // namespace vz::upnp

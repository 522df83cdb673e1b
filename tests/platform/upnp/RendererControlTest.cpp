/*
 * Tests the renderer control of the DLNA control point at two levels. RendererControlTest gives it
 * a ScriptedHttpClient whose requests the test answers by hand, with a SOAP response, a fault or a
 * time-out, and then reads back the SOAP actions sent. That lets it check request shape, the order
 * of the start sequence, which requests wait for an outstanding new URI, jump and volume
 * arithmetic, delivery to the listener and logging. RendererControlOverHttpTest sends the same
 * control point through curl to a FakeRenderer on loopback, checking the sequence end to end and
 * that positions reach the listener off the main thread.
 */
#include "platform/upnp/DlnaControlPoint.h"

#include "base/Log.h"
#include "base/ManualLoop.h"
#include "downloader/ScriptedHttpClient.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/upnp/SoapMessage.h"
#include "upnp/CountingHttpClient.h"
#include "upnp/FakeRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz::upnp {
namespace {

constexpr const char* kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char* kRenderingControl = "urn:schemas-upnp-org:service:RenderingControl:1";

// Builds a description whose service types carry the given version and whose control URLs are the
// FakeRenderer paths under origin. A version 2 description therefore gets its actions addressed to
// the :2 service types.
RendererDescription renderer_at(const std::string& origin, int version = 1) {
    const std::string v = std::to_string(version);
    RendererDescription renderer;
    renderer.friendly_name = "TV";
    renderer.usn = "uuid:tv::urn:schemas-upnp-org:service:AVTransport:" + v;
    renderer.location = origin + "/description.xml";
    renderer.av_transport_type = "urn:schemas-upnp-org:service:AVTransport:" + v;
    renderer.av_transport_control_url = origin + test::FakeRenderer::kAvTransportPath;
    renderer.rendering_control_type = "urn:schemas-upnp-org:service:RenderingControl:" + v;
    renderer.rendering_control_control_url = origin + test::FakeRenderer::kRenderingControlPath;
    return renderer;
}

// Keeps every position and volume reported, under a mutex because answers may arrive on a
// background thread, and notes for each position whether it came on the loop's main thread. The
// getters return copies, so the test reads a snapshot.
class RecordingListener final : public DlnaListener {
public:
    struct Position {
        long rel_time;
        long track_duration;
        std::string track_uri;
        bool on_main_thread;
    };

    explicit RecordingListener(const EventLoop& loop) : m_loop(loop) {}

    void on_position(long rel_time, long track_duration, const std::string& track_uri) override {
        const std::lock_guard lock(m_mutex);
        m_positions.push_back({rel_time, track_duration, track_uri, m_loop.is_main_thread()});
    }
    void on_volume(const std::string& current_volume) override {
        const std::lock_guard lock(m_mutex);
        m_volumes.push_back(current_volume);
    }

    std::vector<Position> positions() const {
        const std::lock_guard lock(m_mutex);
        return m_positions;
    }
    std::vector<std::string> volumes() const {
        const std::lock_guard lock(m_mutex);
        return m_volumes;
    }

private:
    const EventLoop& m_loop;
    mutable std::mutex m_mutex;
    std::vector<Position> m_positions;
    std::vector<std::string> m_volumes;
};

// The control point against a client whose answers the test writes by hand.
class RendererControlTest : public testing::Test {
protected:
    void SetUp() override {
        control->set_listener(listener);
        control->control().choose_renderer(renderer_at("http://10.0.0.5:49494"));
    }

    // The SOAP action name of a request.
    std::string action_of(http::TransferId id) const {
        // SOAPAction is a quoted service#action. The text after '#', minus the closing quote, is
        // the action, so a header ending in #Play gives Play. A header without '#' gives an empty
        // name.
        const std::string header = http.request_header(id, "SOAPAction");
        const auto hash = header.find('#');
        return hash == std::string::npos ? "" : header.substr(hash + 1, header.size() - hash - 2);
    }
    std::string body_of(http::TransferId id) const { return http.stream_of(id).request.body; }

    // Delivers status, body and end, then runs the loop until idle. By the time it returns, the
    // control point has reacted, including sending any request that follows.
    void answer(http::TransferId id, long status, const std::string& body) {
        http.respond(id, status);
        http.send(id, body);
        http.complete(id);
        loop.run_until_idle();
    }
    void answer_ok(http::TransferId id, const std::vector<std::pair<std::string, std::string>>& values = {}) {
        // The service type is the header text between the opening quote and '#', so the answer is
        // built for the same service and action that were asked.
        const std::string header = http.request_header(id, "SOAPAction");
        answer(id, 200,
               test::FakeRenderer::action_response(header.substr(1, header.find('#') - 1), action_of(id),
                                                   values));
    }
    // Names of the requests sent since the given id.
    std::vector<std::string> actions_after(http::TransferId first) const {
        // Ids are consecutive, so this lists first through last_id in send order. If nothing has
        // been sent since first, the list is empty.
        std::vector<std::string> names;
        for (http::TransferId id = first; id <= http.last_id(); ++id) {
            names.push_back(action_of(id));
        }
        return names;
    }

    ManualLoop loop;
    test::ScriptedHttpClient http;
    std::shared_ptr<DlnaControlPoint> control = std::make_shared<DlnaControlPoint>(loop, http);
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>(loop);
};

// Each operation makes exactly one POST to its service's control URL, with a 3 s timeout, a quoted
// SOAPAction and instance 0. Seek 65 becomes target 00:01:05, and a step of 5 from a fresh base of
// 0 asks for volume 5.
TEST_F(RendererControlTest, SendsEachOperationAsASoapPostWithInstanceZero) {
    struct Case {
        std::string name;
        std::function<void()> operation;
        std::string url_path;
        std::string soap_action;
        std::string arguments;
    };
    const std::vector<Case> cases = {
        {"play", [&] { control->control().play(); }, test::FakeRenderer::kAvTransportPath,
         std::string(kAvTransport) + "#Play", "<InstanceID>0</InstanceID><Speed>1</Speed>"},
        {"pause", [&] { control->control().pause(); }, test::FakeRenderer::kAvTransportPath,
         std::string(kAvTransport) + "#Pause", "<InstanceID>0</InstanceID></u:Pause>"},
        {"stop", [&] { control->control().stop(); }, test::FakeRenderer::kAvTransportPath,
         std::string(kAvTransport) + "#Stop", "<InstanceID>0</InstanceID></u:Stop>"},
        {"seek 65.9 s", [&] { control->control().seek(65); }, test::FakeRenderer::kAvTransportPath,
         std::string(kAvTransport) + "#Seek",
         "<InstanceID>0</InstanceID><Unit>REL_TIME</Unit><Target>00:01:05</Target>"},
        {"volume step", [&] { control->control().step_volume(5); }, test::FakeRenderer::kRenderingControlPath,
         std::string(kRenderingControl) + "#SetVolume",
         "<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredVolume>5</DesiredVolume>"},
        {"get volume", [&] { control->control().get_volume(); }, test::FakeRenderer::kRenderingControlPath,
         std::string(kRenderingControl) + "#GetVolume",
         "<InstanceID>0</InstanceID><Channel>Master</Channel>"},
        {"get position", [&] { control->control().get_position_info(); },
         test::FakeRenderer::kAvTransportPath, std::string(kAvTransport) + "#GetPositionInfo",
         "<InstanceID>0</InstanceID></u:GetPositionInfo>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = http.stream_count();
        c.operation();
        ASSERT_EQ(http.stream_count(), before + 1);
        const http::TransferId id = http.last_id();
        const http::Request& request = http.stream_of(id).request;
        EXPECT_EQ(request.method, http::Method::Post);
        EXPECT_EQ(request.url, "http://10.0.0.5:49494" + c.url_path);
        EXPECT_EQ(request.content_type, "text/xml");
        EXPECT_EQ(request.timeout, std::chrono::milliseconds(3000));
        EXPECT_EQ(http.request_header(id, "SOAPAction"), "\"" + c.soap_action + "\"");
        EXPECT_NE(request.body.find(c.arguments), std::string::npos) << request.body;
    }
}

// Each case runs one start and settles its Stop by an answer, a 500 fault or a time-out; every
// outcome still leads to SetAVTransportURI. Once the URI is answered, Play and GetTransportInfo
// leave together. A second Play follows only when the reported state is neither PLAYING nor
// TRANSITIONING, so STOPPED, PAUSED_PLAYBACK and an empty state all get one.
TEST_F(RendererControlTest, StartStopsThenSetsTheUriThenPlaysAndPlaysAgainUnlessTheRendererRuns) {
    const auto answered = [&](http::TransferId id) {
        answer_ok(id);
    };
    // A renderer with nothing to stop may refuse the Stop or not answer it: the URI goes all the same.
    const auto refused = [&](http::TransferId id) {
        answer(id, 500, test::FakeRenderer::fault(701, "Transition not available").body);
    };
    const auto timed_out = [&](http::TransferId id) {
        http.complete(id, Error{http::kErrorTimeout, "time-out"});
        loop.run_until_idle();
    };
    struct Case {
        std::string state;
        std::function<void(http::TransferId)> settle_stop;
        bool second_play;
    };
    const std::vector<Case> cases = {
        {"PLAYING", answered, false}, {"TRANSITIONING", answered, false},
        {"STOPPED", answered, true},  {"PAUSED_PLAYBACK", answered, true},
        {"", answered, true},         {"PLAYING", refused, false},
        {"STOPPED", timed_out, true},
    };
    control->control().set_play_url("http://10.0.0.2:7100/0123456789abcdef0123456789abcdef");
    control->control().set_media_type("2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Ids keep rising across cases on the one scripted client, so each case counts from the id
        // after the last one sent.
        const http::TransferId first = http.last_id() + 1;
        control->control().start();
        // Some renderers go on playing what they play when a new URI comes, and Play then does nothing.
        ASSERT_EQ(actions_after(first), std::vector<std::string>{"Stop"});
        EXPECT_NE(body_of(first).find("<InstanceID>0</InstanceID></u:Stop>"), std::string::npos);
        c.settle_stop(first);
        ASSERT_EQ(actions_after(first), (std::vector<std::string>{"Stop", "SetAVTransportURI"}));
        // Some renderers fetch the address before they answer it; only the address waits that long.
        EXPECT_EQ(http.stream_of(first).request.timeout, std::chrono::seconds(3));
        EXPECT_EQ(http.stream_of(first + 1).request.timeout, std::chrono::seconds(30));
        const std::string body = body_of(first + 1);
        EXPECT_NE(body.find("<InstanceID>0</InstanceID><CurrentURI>http://10.0.0.2:7100/"
                            "0123456789abcdef0123456789abcdef</CurrentURI><CurrentURIMetaData>&lt;DIDL-Lite"),
                  std::string::npos);
        EXPECT_NE(body.find("object.item.videoItem"), std::string::npos);

        answer_ok(first + 1);
        ASSERT_EQ(actions_after(first),
                  (std::vector<std::string>{"Stop", "SetAVTransportURI", "Play", "GetTransportInfo"}));
        EXPECT_EQ(http.stream_of(first + 2).request.timeout, std::chrono::seconds(3));
        answer_ok(first + 2);
        // first + 2 is the Play and first + 3 is GetTransportInfo, and only the state answer
        // decides whether a second Play is sent.
        answer_ok(first + 3, {{"CurrentTransportState", c.state}, {"CurrentTransportStatus", "OK"}});
        std::vector<std::string> expected{"Stop", "SetAVTransportURI", "Play", "GetTransportInfo"};
        if (c.second_play) {
            expected.push_back("Play");
        }
        EXPECT_EQ(actions_after(first), expected);
    }
}

// While a start's Stop or SetAVTransportURI is outstanding, transport requests are held back but
// RenderingControl's GetVolume is not. The three position polls collapse into one held
// GetPositionInfo. When the URI is answered, the held Play and poll go out, followed by the
// start's own Play and state query. When the URI is refused or times out, only the held Play and
// poll go, and the start ends there.
TEST_F(RendererControlTest, TransportRequestsWaitForTheAnswerToANewUri) {
    struct Case {
        std::string name;
        std::function<void(http::TransferId)> settle;
        std::vector<std::string> then_sent;
    };
    const std::vector<Case> cases = {
        {"answered",
         [&](http::TransferId id) { answer_ok(id); },
         {"Play", "GetPositionInfo", "Play", "GetTransportInfo"}},
        {"refused",
         [&](http::TransferId id) { answer(id, 500, test::FakeRenderer::fault(716, "No").body); },
         {"Play", "GetPositionInfo"}},
        {"timed out",
         [&](http::TransferId id) {
             http.complete(id, Error{http::kErrorTimeout, "time-out"});
             loop.run_until_idle();
         },
         {"Play", "GetPositionInfo"}},
    };
    control->control().set_play_url("http://10.0.0.2:7100/0123456789abcdef0123456789abcdef");
    control->control().set_media_type("2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const http::TransferId first = http.last_id() + 1;
        control->control().start();
        control->control().play();
        control->control().get_volume();
        // Polled while the renderer takes its time over the URI: one question waits for it.
        for (int poll = 0; poll < 3; ++poll) {
            control->control().get_position_info();
        }
        // A Play that overtook the new URI would start the renderer's previous one again.
        ASSERT_EQ(actions_after(first), (std::vector<std::string>{"Stop", "GetVolume"}));
        answer_ok(first);
        ASSERT_EQ(actions_after(first), (std::vector<std::string>{"Stop", "GetVolume", "SetAVTransportURI"}));
        // first + 2 is the SetAVTransportURI, because first + 1 went to GetVolume.
        c.settle(first + 2);
        std::vector<std::string> expected{"Stop", "GetVolume", "SetAVTransportURI"};
        expected.insert(expected.end(), c.then_sent.begin(), c.then_sent.end());
        EXPECT_EQ(actions_after(first), expected);
    }

    // A second start waits for the first, and what follows it waits for the second.
    const http::TransferId first = http.last_id() + 1;
    control->control().start();
    control->control().start();
    control->control().pause();
    const std::vector<std::string> steps{"Stop", "SetAVTransportURI", "Stop", "SetAVTransportURI", "Pause"};
    // Each step is refused with a fault, and the next request appears only once the previous one
    // is settled. The second start's Stop waits for the first start's refused URI, and Pause waits
    // for the second URI.
    for (std::size_t sent = 1; sent < steps.size(); ++sent) {
        ASSERT_EQ(actions_after(first), std::vector<std::string>(steps.begin(), steps.begin() + sent));
        answer(first + sent - 1, 500, test::FakeRenderer::fault(716, "No").body);
    }
    EXPECT_EQ(actions_after(first), steps);

    // A word that waited for a URI is overruled by a start after it: the start's own Stop goes out,
    // not a Play that could reach the renderer after that Stop.
    const http::TransferId again = http.last_id() + 1;
    control->control().start();
    answer_ok(again);
    control->control().play();
    control->control().start();
    // Refusing the first start's URI releases the second start's Stop, and the Play asked in
    // between is dropped rather than sent.
    answer(again + 1, 500, test::FakeRenderer::fault(716, "No").body);
    EXPECT_EQ(actions_after(again), (std::vector<std::string>{"Stop", "SetAVTransportURI", "Stop"}));
}

// Rows give what is asked at two moments of a start and what follows. Words asked while the URI is
// held collapse so that the last one counts: a last Stop or Pause replaces the start's Play and
// state query, while a last Play adds one Play to them. A Stop or Pause asked after the URI is
// answered goes out at once and cancels the second Play that the STOPPED answer would bring.
TEST_F(RendererControlTest, WhatTheCallerAskedLastWinsOverTheStartsPlays) {
    struct Case {
        std::string name;
        // Asked while the new URI is unanswered.
        std::vector<std::string> while_held;
        // Sent once the URI is answered, before the state query's answer.
        std::vector<std::string> released;
        // Asked once the URI is answered, before the state query's answer.
        std::string before_state;
        // Sent after the state query's answer (STOPPED).
        std::vector<std::string> after_state;
    };
    const std::vector<Case> cases = {
        {"nothing asked", {}, {"Play", "GetTransportInfo"}, "", {"Play"}},
        {"play", {"Play"}, {"Play", "Play", "GetTransportInfo"}, "", {"Play"}},
        {"stop", {"Stop"}, {"Stop"}, "", {}},
        {"pause", {"Pause"}, {"Pause"}, "", {}},
        {"play then stop", {"Play", "Stop"}, {"Stop"}, "", {}},
        {"play then pause", {"Play", "Pause"}, {"Pause"}, "", {}},
        {"stop then play", {"Stop", "Play"}, {"Play", "Play", "GetTransportInfo"}, "", {"Play"}},
        {"stop while the state is asked", {}, {"Play", "GetTransportInfo"}, "Stop", {"Stop"}},
        {"pause while the state is asked", {}, {"Play", "GetTransportInfo"}, "Pause", {"Pause"}},
    };
    const std::map<std::string, std::function<void()>> ask = {
        {"Play",
         [&] {
             control->control().play();
         }},
        {"Pause",
         [&] {
             control->control().pause();
         }},
        {"Stop",
         [&] {
             control->control().stop();
         }},
    };
    control->control().set_play_url("http://10.0.0.2:7100/0123456789abcdef0123456789abcdef");
    control->control().set_media_type("2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const http::TransferId stop = http.last_id() + 1;
        control->control().start();
        for (const std::string& word : c.while_held) {
            ask.at(word)();
        }
        ASSERT_EQ(actions_after(stop), std::vector<std::string>{"Stop"});
        answer_ok(stop);
        const http::TransferId uri = stop + 1;
        ASSERT_EQ(actions_after(uri), std::vector<std::string>{"SetAVTransportURI"});
        answer_ok(uri);
        ASSERT_EQ(actions_after(uri + 1), c.released);
        const http::TransferId next = http.last_id() + 1;
        if (!c.before_state.empty()) {
            ask.at(c.before_state)();
        }
        // Answers every state query in the released batch with STOPPED, which on its own would
        // earn the start its second Play.
        for (http::TransferId id = uri + 1; id < next; ++id) {
            if (action_of(id) == "GetTransportInfo") {
                answer_ok(id, {{"CurrentTransportState", "STOPPED"}});
            }
        }
        EXPECT_EQ(actions_after(next), c.after_state);
    }
}

// A 716 fault on the new URI ends the start after two requests, and the log line carries the
// status, fault code and text. A start with an empty play URL sends nothing, so the count stays at
// 2.
TEST_F(RendererControlTest, StartGoesNoFurtherWhenTheUriIsRefused) {
    LogCapture log;
    control->control().set_play_url("http://10.0.0.2:7100/key");
    control->control().set_media_type("2");
    control->control().start();
    answer_ok(http.last_id());
    const http::TransferId id = http.last_id();
    const auto fault = test::FakeRenderer::fault(716, "Resource not found");
    answer(id, 500, fault.body);
    EXPECT_EQ(actions_after(1), (std::vector<std::string>{"Stop", "SetAVTransportURI"}));
    EXPECT_TRUE(log.contains("SetAVTransportURI answered 500 716 Resource not found"));

    // Without a play URL nothing is sent at all.
    control->control().set_play_url("");
    control->control().start();
    EXPECT_EQ(http.stream_count(), 2u);
}

// Jump asks GetPositionInfo, then seeks to the reported time plus the jump, never below zero and
// with any fraction dropped. So 0:00:04 - 10 gives 00:00:00, 1:59:55 + 10 gives 02:00:05 past the
// 2:00:00 duration, and 66.017 + 10 gives 00:01:16. A time that cannot be read, such as
// NOT_IMPLEMENTED, an empty string or the two-part 1:05, counts as 0.
TEST_F(RendererControlTest, JumpSeeksFromTheNextPositionOnce) {
    struct Case {
        std::string name;
        std::string rel_time;
        int jump;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"back from 4 s", "0:00:04", -10, "00:00:00"},
        {"forward near two hours", "1:59:55", 10, "02:00:05"},
        {"forward with a fraction", "0:01:06.017", 10, "00:01:16"},
        // A renderer that cannot tell its position jumps from the start of the track.
        {"forward from a position not implemented", "NOT_IMPLEMENTED", 10, "00:00:10"},
        {"back from no position", "", -10, "00:00:00"},
        {"forward from a position of two parts", "1:05", 10, "00:00:10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const http::TransferId first = http.last_id() + 1;
        control->control().jump(c.jump);
        ASSERT_EQ(actions_after(first), std::vector<std::string>{"GetPositionInfo"});
        answer_ok(first, {{"RelTime", c.rel_time}, {"TrackDuration", "2:00:00"}});
        ASSERT_EQ(actions_after(first), (std::vector<std::string>{"GetPositionInfo", "Seek"}));
        EXPECT_NE(body_of(first + 1).find("<Unit>REL_TIME</Unit><Target>" + c.target + "</Target>"),
                  std::string::npos);
        // The jump is forgotten: the next position answer seeks nothing.
        control->control().get_position_info();
        answer_ok(http.last_id(), {{"RelTime", "0:00:30"}, {"TrackDuration", "2:00:00"}});
        EXPECT_EQ(actions_after(first).back(), "GetPositionInfo");
    }

    // The poll's answer may come first; the jump goes from it, and a failed answer is none.
    const http::TransferId poll = http.last_id() + 1;
    control->control().get_position_info();
    control->control().jump(10);
    http.complete(poll, Error{http::kErrorTimeout, "time-out"});
    loop.run_until_idle();
    EXPECT_EQ(actions_after(poll), (std::vector<std::string>{"GetPositionInfo", "GetPositionInfo"}));
    answer_ok(poll + 1, {{"RelTime", "0:00:20"}, {"TrackDuration", "0:10:00"}});
    ASSERT_EQ(actions_after(poll).back(), "Seek");
    EXPECT_NE(body_of(http.last_id()).find("<Target>00:00:30</Target>"), std::string::npos);
}

// Each step sends base plus step, clamped to 0..100, and makes that value the new base. So 98 + 5
// sends 100, 3 - 5 sends 0, and 100 + 5 stays at 100.
TEST_F(RendererControlTest, VolumeStepsFromTheBaseWithinZeroToHundred) {
    struct Case {
        int base;
        int step;
        std::string desired;
    };
    const std::vector<Case> cases = {{30, 5, "35"}, {98, 5, "100"}, {3, -5, "0"}, {100, 5, "100"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desired);
        control->control().set_volume_base(c.base);
        control->control().step_volume(c.step);
        EXPECT_NE(body_of(http.last_id()).find("<DesiredVolume>" + c.desired + "</DesiredVolume>"),
                  std::string::npos);
        EXPECT_EQ(control->control().volume_base(), std::stoi(c.desired));
    }

    // In a new control point the base is 0 until the listener sets one; a failed GetVolume leaves it.
    auto fresh = std::make_shared<DlnaControlPoint>(loop, http);
    // Steps go out without waiting for answers. From base 0, +5 sends 5, -5 sends 0, and the next
    // -5 is clamped to 0 again.
    fresh->control().choose_renderer(renderer_at("http://10.0.0.5:49494"));
    fresh->control().get_volume();
    http.complete(http.last_id(), Error{http::kErrorTimeout, "time-out"});
    fresh->control().step_volume(5);
    EXPECT_NE(body_of(http.last_id()).find("<DesiredVolume>5</DesiredVolume>"), std::string::npos);
    fresh->control().step_volume(-5);
    fresh->control().step_volume(-5);
    EXPECT_NE(body_of(http.last_id()).find("<DesiredVolume>0</DesiredVolume>"), std::string::npos);
}

// Times are read as h:mm:ss with any fraction dropped, so 0:01:06.017 is 66 s and 0:02:00 is 120
// s. NOT_IMPLEMENTED and the two-part 0:00 both become -1, and a missing TrackURI arrives as an
// empty string. Only successful answers reach the listener.
TEST_F(RendererControlTest, AnswersReachTheListenerAndFailuresOnlyTheLog) {
    control->control().get_position_info();
    answer_ok(
        http.last_id(),
        {{"RelTime", "0:01:06.017"}, {"TrackDuration", "0:02:00"}, {"TrackURI", "http://10.0.0.2:7100/key"}});
    control->control().get_position_info();
    answer_ok(http.last_id(), {{"RelTime", "NOT_IMPLEMENTED"}, {"TrackDuration", "0:00"}});
    control->control().get_volume();
    answer_ok(http.last_id(), {{"CurrentVolume", "30"}});
    const auto positions = listener->positions();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].rel_time, 66);
    EXPECT_EQ(positions[0].track_duration, 120);
    EXPECT_EQ(positions[0].track_uri, "http://10.0.0.2:7100/key");
    EXPECT_EQ(positions[1].rel_time, -1);
    EXPECT_EQ(positions[1].track_duration, -1);
    EXPECT_EQ(positions[1].track_uri, "");
    EXPECT_EQ(listener->volumes(), std::vector<std::string>{"30"});

    LogCapture log;
    struct Failure {
        std::string name;
        std::function<void(http::TransferId)> answer;
        std::string logged;
    };
    // Each kind of failure leaves its own log line and makes no listener call. In the last case
    // the client's send refuses a 300 KiB body, and the transfer then ends as aborted.
    const std::vector<Failure> failures = {
        {"time-out",
         [&](http::TransferId id) {
             http.complete(id, Error{http::kErrorTimeout, "timed out"});
         },
         "GetVolume failed: timed out"},
        {"fault",
         [&](http::TransferId id) { answer(id, 500, test::FakeRenderer::fault(402, "Invalid Args").body); },
         "GetVolume answered 500 402 Invalid Args"},
        {"bad XML", [&](http::TransferId id) { answer(id, 200, "<s:Envelope><s:Body>"); },
         "GetVolume answer not read"},
        {"answer without the value",
         [&](http::TransferId id) {
             answer(id, 200, test::FakeRenderer::action_response(kRenderingControl, "GetVolume", {}));
         },
         "GetVolume answer without CurrentVolume"},
        {"answer too large",
         [&](http::TransferId id) {
             http.respond(id, 200);
             EXPECT_FALSE(http.send(id, std::string(300 * 1024, ' ')));
             http.complete(id, Error{http::kErrorAborted, "stopped"});
         },
         "GetVolume answer too large"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        control->control().get_volume();
        failure.answer(http.last_id());
        loop.run_until_idle();
        EXPECT_TRUE(log.contains(failure.logged));
    }
    EXPECT_EQ(listener->volumes(), std::vector<std::string>{"30"});
}

// The replacement is set before the first listener is released, and the answer to the earlier
// request reaches the replacement. Once the replacement is released too, the next answer has to be
// dropped quietly.
TEST_F(RendererControlTest, AGoneListenerIsNotCalledAndAReplacementIs) {
    control->control().get_volume();
    const http::TransferId first = http.last_id();
    auto panel = std::make_shared<RecordingListener>(loop);
    control->set_listener(panel);
    listener.reset();
    answer_ok(first, {{"CurrentVolume", "12"}});
    EXPECT_EQ(panel->volumes(), std::vector<std::string>{"12"});

    control->control().get_volume();
    panel.reset();
    answer_ok(http.last_id(), {{"CurrentVolume", "13"}}); // nobody left to call; must not crash
}

// With no renderer chosen, requests are dropped rather than queued: nothing goes out, even after a
// renderer is chosen later. A renderer without RenderingControl takes transport actions but
// ignores volume steps.
TEST_F(RendererControlTest, SendsNothingWithoutARendererOrTheService) {
    auto lonely = std::make_shared<DlnaControlPoint>(loop, http);
    lonely->control().play();
    lonely->control().get_volume();
    EXPECT_EQ(http.stream_count(), 0u);
    EXPECT_FALSE(lonely->control().renderer().has_value());

    RendererDescription speakerless = renderer_at("http://10.0.0.5:49494", 2);
    speakerless.rendering_control_type.clear();
    speakerless.rendering_control_control_url.clear();
    lonely->control().choose_renderer(speakerless);
    lonely->control().step_volume(5);
    EXPECT_EQ(http.stream_count(), 0u);
    lonely->control().pause();
    ASSERT_EQ(http.stream_count(), 1u);
    // A version 2 renderer is spoken to in its own service type.
    EXPECT_EQ(http.request_header(http.last_id(), "SOAPAction"),
              "\"urn:schemas-upnp-org:service:AVTransport:2#Pause\"");
}

// Calls from another thread are handed to the loop, so nothing is sent until run_until_idle. The
// calls then go out in order, and set_volume_base has taken effect before the step, so 40 + 5 asks
// for 45.
TEST_F(RendererControlTest, OperationsFromOtherThreadsLeaveFromTheMainLoop) {
    std::thread other([&] {
        control->control().set_volume_base(40);
        control->control().play();
        control->control().step_volume(5);
    });
    other.join();
    EXPECT_EQ(http.stream_count(), 0u);
    loop.run_until_idle();
    EXPECT_EQ(actions_after(1), (std::vector<std::string>{"Play", "SetVolume"}));
    EXPECT_NE(body_of(2).find("<DesiredVolume>45</DesiredVolume>"), std::string::npos);
}

// The same control point against a renderer over real HTTP on loopback.
class RendererControlOverHttpTest : public testing::Test {
protected:
    void SetUp() override {
        control->set_listener(listener);
        control->control().choose_renderer(renderer_at(renderer.url("")));
    }

    // Builds default options, changing only the control request timeout.
    static DlnaControlPoint::Options timing_out_after(std::chrono::milliseconds timeout) {
        DlnaControlPoint::Options options;
        options.control.timeout = timeout;
        return options;
    }

    test::FakeRenderer renderer;
    ManualLoop loop;
    http::CurlHttpClient curl{loop};
    // Wraps curl so that a test can wait until no transfer is unfinished.
    test::CountingHttpClient http{loop, curl};
    // Answers on loopback come within this however busy the machine is.
    std::shared_ptr<DlnaControlPoint> control =
        std::make_shared<DlnaControlPoint>(loop, http, timing_out_after(std::chrono::minutes(1)));
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>(loop);
};

// With the state query answered STOPPED, a start makes five actions: Stop, the URI, Play and the
// state query, then the second Play. jump(-10) from RelTime 0:00:04 adds GetPositionInfo and a
// Seek to 00:00:00, seven actions in all. The position answer reaches the listener as 4 s of 120
// s, off the main thread.
TEST_F(RendererControlOverHttpTest, StartsPlaysAndDeliversPositionsOnABackgroundThread) {
    test::FakeRenderer::Reply stopped;
    stopped.body = test::FakeRenderer::action_response(kAvTransport, "GetTransportInfo",
                                                       {{"CurrentTransportState", "STOPPED"}});
    renderer.set_action_reply("GetTransportInfo", stopped);
    test::FakeRenderer::Reply position;
    position.body = test::FakeRenderer::action_response(
        kAvTransport, "GetPositionInfo", {{"TrackDuration", "0:02:00"}, {"RelTime", "0:00:04"}});
    renderer.set_action_reply("GetPositionInfo", position);

    control->control().set_play_url("http://10.0.0.2:7100/key");
    control->control().set_media_type("2");
    control->control().start();
    ASSERT_TRUE(loop.pump_with_time_until([&] { return renderer.actions().size() == 5; }));
    // Play and the state query leave together, so they may arrive in either order.
    auto actions = renderer.actions();
    ASSERT_EQ(actions.size(), 5U);
    // Only indices 2 and 3 are sorted, so the check ignores which of Play and GetTransportInfo
    // arrived first while keeping the order of the rest.
    std::sort(actions.begin() + 2, actions.begin() + 4);
    EXPECT_EQ(actions,
              (std::vector<std::string>{"Stop", "SetAVTransportURI", "GetTransportInfo", "Play", "Play"}));
    const auto uri = renderer.requests()[1];
    EXPECT_EQ(uri.method, "POST");
    EXPECT_EQ(uri.content_type, "text/xml");
    EXPECT_EQ(uri.soap_action, "\"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\"");

    control->control().jump(-10);
    ASSERT_TRUE(loop.pump_with_time_until([&] { return renderer.actions().size() == 7; }));
    EXPECT_EQ(renderer.actions().back(), "Seek");
    EXPECT_NE(renderer.requests().back().body.find("<Target>00:00:00</Target>"), std::string::npos);
    ASSERT_TRUE(loop.pump_with_time_until([&] { return !listener->positions().empty(); }));
    EXPECT_EQ(listener->positions()[0].rel_time, 4);
    EXPECT_EQ(listener->positions()[0].track_duration, 120);
    EXPECT_FALSE(listener->positions()[0].on_main_thread);
}

// Each case seeds the fake renderer's transport and runs a start with a URL named after the case.
// It then waits for the state query and for every transfer to finish, and expects the renderer to
// be PLAYING the new URL, whether it was playing, paused, stopped or had no media.
TEST_F(RendererControlOverHttpTest, ANewStartReplacesWhatTheRendererPlaysOrHasPaused) {
    struct Case {
        std::string name;
        test::FakeRenderer::Transport from;
    };
    const std::vector<Case> cases = {
        {"playing", {"PLAYING", "http://10.0.0.2:7100/previous", "http://10.0.0.2:7100/previous"}},
        {"paused", {"PAUSED_PLAYBACK", "http://10.0.0.2:7100/previous", "http://10.0.0.2:7100/previous"}},
        {"stopped", {"STOPPED", "http://10.0.0.2:7100/previous", ""}},
        // It refuses the Stop.
        {"without media", {}},
    };
    control->control().set_media_type("2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer.keep_transport(c.from);
        const std::size_t before = renderer.actions().size();
        control->control().set_play_url("http://10.0.0.2:7100/" + c.name);
        control->control().start();
        ASSERT_TRUE(loop.pump_with_time_until([&] {
            const auto actions = renderer.actions();
            // Counts only the state queries made since this case began, so queries from earlier
            // cases are left out.
            return std::count(actions.begin() + static_cast<std::ptrdiff_t>(before), actions.end(),
                              "GetTransportInfo") == 1;
        }));
        // Wait for the answer to the state query too, which could ask for one more Play.
        ASSERT_TRUE(loop.pump_with_time_until([&] { return http.unfinished() == 0; }));
        const auto transport = renderer.transport();
        EXPECT_EQ(transport.state, "PLAYING");
        EXPECT_EQ(transport.playing_uri, "http://10.0.0.2:7100/" + c.name);
    }
}

// Pause gets a 701 fault, and the renderer holds GetVolume without answering. The fault and the
// 300 ms time-out are only logged: no volume reaches the listener, and neither control point's
// volume base moves from 0.
TEST_F(RendererControlOverHttpTest, FaultsAndTimeOutsAreLoggedAndChangeNothing) {
    LogCapture log;
    renderer.set_action_reply("Pause", test::FakeRenderer::fault(701, "Transition not available"));
    test::FakeRenderer::Reply never;
    never.held = true;
    never.body =
        test::FakeRenderer::action_response(kRenderingControl, "GetVolume", {{"CurrentVolume", "50"}});
    renderer.set_action_reply("GetVolume", never);
    control->control().pause();
    // The renderer never answers this one, so a short time-out passes whatever the machine's pace.
    auto hasty =
        std::make_shared<DlnaControlPoint>(loop, http, timing_out_after(std::chrono::milliseconds(300)));
    hasty->set_listener(listener);
    hasty->control().choose_renderer(renderer_at(renderer.url("")));
    hasty->control().get_volume();
    ASSERT_TRUE(loop.pump_with_time_until([&] {
        return log.contains("Pause answered 500 701 Transition not available") &&
               log.contains("GetVolume failed: ");
    }));
    EXPECT_TRUE(listener->volumes().empty());
    EXPECT_EQ(control->control().volume_base(), 0);
    EXPECT_EQ(hasty->control().volume_base(), 0);
}

} // namespace
} // namespace vz::upnp

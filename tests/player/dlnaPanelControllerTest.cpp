/*
 * Drives dlnaPanelController through CastStage: a player playing clip.mp4 opens the panel for the
 * renderer TestTV from its cast entry, the panel sends SOAP actions to a scripted renderer, and a
 * local server gives the cast address the renderer fetches. The tests control ordering by holding
 * renderer replies and releasing them later, and trigger position polls by advancing the loop's
 * clock one kPollMs. They read back the actions the renderer received, with their bodies and
 * arrival times, along with the panel's labels, images and frames and the local server's replies.
 * Some tests build the panel directly and call startDlnaByUrl to look only at the address and its
 * content type.
 */
#include "player/dlnaPanelController.h"

#include "CastStage.h"
#include "Origin.h"
#include "TempDir.h"
#include "player/CastPanelControls.h"
#include "base/Log.h"
#include "downloads/bigFileData.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "player/PlayerControlVC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vz {
namespace {

using Strings = std::vector<std::string>;

// Service types for building the renderer's action responses: transport actions answer under
// AVTransport and GetVolume under RenderingControl.
constexpr const char* kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char* kRenderingControl = "urn:schemas-upnp-org:service:RenderingControl:1";

std::string image_name(const Button& button) {
    // Name of the button's current image, or "none" when it has none, so image checks compare
    // plain strings.
    const auto image = button.current_image();
    return image ? image->name() : "none";
}

test::FakeRenderer::Reply position_reply(const std::string& rel_time, const std::string& duration,
                                         const std::string& track_uri = "") {
    // A GetPositionInfo answer for track 1; with track_uri empty the renderer names no track
    // address.
    test::FakeRenderer::Reply reply;
    reply.body = test::FakeRenderer::action_response(
        kAvTransport, "GetPositionInfo",
        {{"Track", "1"}, {"TrackDuration", duration}, {"TrackURI", track_uri}, {"RelTime", rel_time}});
    return reply;
}

test::FakeRenderer::Reply volume_reply(const std::string& volume) {
    test::FakeRenderer::Reply reply;
    reply.body =
        test::FakeRenderer::action_response(kRenderingControl, "GetVolume", {{"CurrentVolume", volume}});
    return reply;
}

// What the local server answers a client, a renderer, for the address.
Result<http::Response> ask_local_server(test::CastStage& stage, const std::string& url, http::Method method) {
    // Sends one request through the stage's HTTP client and pumps the loop until the reply is
    // stored, for up to 10 s; on time-out it returns an error with the message no answer, which
    // callers print when their assertion fails.
    std::optional<Result<http::Response>> reply;
    http::Request request;
    request.method = method;
    request.url = url;
    stage.http->fetch(request, [&](Result<http::Response> response) { reply = std::move(response); });
    if (!stage.bed.loop.pump_until([&] { return reply.has_value(); }, std::chrono::seconds(10))) {
        return Error{0, "no answer"};
    }
    return std::move(*reply);
}

// The size of a text on one line, in the toolkit's measure.
Size text_size(const std::string& text, double font_size) {
    // Measures with an unbounded size so the text never wraps and the result is its single-line
    // extent.
    Label probe;
    probe.set_font_size(font_size);
    probe.set_text(text);
    return probe.size_that_fits(Size{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()});
}

// Every control of the panel inside the window, none over another, and every text whole.
void expect_laid_out_in(dlnaPanelController& panel, Window& window) {
    // Frames are compared in window coordinates, taken with a null target. Each control is checked
    // against every one placed before it, so any overlapping pair fails. Labels need their text's
    // size, and buttons need the larger of their title's and image's size in each direction; other
    // views need nothing.
    const Rect screen = window.bounds();
    std::vector<Rect> placed;
    for (const test::CastPanelControl& item : test::cast_panel_controls(panel)) {
        SCOPED_TRACE(item.name);
        ASSERT_EQ(item.view->window(), &window);
        EXPECT_FALSE(item.view->effectively_hidden());
        const Rect frame = item.view->convert_rect_to(item.view->bounds(), nullptr);
        EXPECT_FALSE(frame.empty()) << to_string(frame);
        EXPECT_TRUE(frame.x() >= 0 && frame.y() >= 0 && frame.max_x() <= screen.width() &&
                    frame.max_y() <= screen.height())
            << to_string(frame) << " in " << to_string(screen);
        for (const Rect& other : placed) {
            EXPECT_TRUE(frame.intersection(other).empty())
                << to_string(frame) << " over " << to_string(other);
        }
        placed.push_back(frame);
        Size needed;
        if (auto* label = dynamic_cast<Label*>(item.view)) {
            needed = text_size(label->text(), label->font_size());
        } else if (auto* button = dynamic_cast<Button*>(item.view)) {
            needed = text_size(button->current_title(), button->font_size());
            if (const auto image = button->current_image()) {
                needed = Size{std::max(needed.width, image->size().width),
                              std::max(needed.height, image->size().height)};
            }
        }
        EXPECT_LE(needed.width, frame.width()) << "text or image cut";
        EXPECT_LE(needed.height, frame.height()) << "text or image cut";
    }
}

// A tap on one of the panel's buttons.
std::function<void(dlnaPanelController&)> tap(Button& (dlnaPanelController::*button)() const) {
    // Turns a panel button getter into a press, so cases can store which button to tap and apply
    // it to the panel of their own stage.
    return [button](dlnaPanelController& panel) {
        (panel.*button)().send_actions(ControlEvent::TouchUpInside);
    };
}

// The player playing a stream, and the cast panel opened from it the way the renderer search's
// choice opens it.
struct PanelStage : test::CastStage {
    // Defaults to a phone and to patient_control() options; one test passes default options
    // instead to run the app's own time-outs.
    explicit PanelStage(bool isIpad = false,
                        const upnp::DlnaControlPoint::Options& control = patient_control())
        : CastStage(isIpad, 1000, "lo", true, control) {}

    dlnaPanelController& open_panel() {
        // Opens the player playing, asks its cast entry for the panel on TestTV and finishes the
        // push, so the returned panel is the top screen.
        open(MediaPlaybackState::Playing);
        controls().castEntry().loadDlnaPanelView("TestTV");
        finish_transition();
        auto top = panel();
        EXPECT_TRUE(top);
        return *top;
    }
    // Runs answers that have come back, and the position poll when time is moved on.
    void pump_replies(const std::function<bool()>& done) { EXPECT_TRUE(bed.loop.pump_until(done)); }
};

TEST(dlnaPanelControllerTest, ComesOnScreenStartingPlayAndVolumeWithoutWaitingThenToggles) {
    PanelStage stage;
    // SetAVTransportURI is held so that the panel has to come up and show its state before the
    // renderer accepts the address.
    test::FakeRenderer::Reply held;
    held.body = test::FakeRenderer::action_response(kAvTransport, "SetAVTransportURI", {});
    held.held = true;
    stage.renderer.set_action_reply("SetAVTransportURI", held);
    dlnaPanelController& panel = stage.open_panel();

    ASSERT_TRUE(stage.received("SetAVTransportURI"));
    ASSERT_TRUE(stage.received("GetVolume"));
    // Read before the held reply is let go, so a Play that waited behind the URI must arrive no
    // earlier than this.
    const auto released = std::chrono::steady_clock::now();
    stage.renderer.release_held();
    // The panel does not wait; the toggle's Play waits in the control point for the new URI.
    EXPECT_EQ(panel.status(), "playing");
    EXPECT_EQ(image_name(panel.btnPlayPause()), "button_dlna_pause");
    EXPECT_TRUE(stage.received("Play", 2)) << "the start's Play and the toggle's";
    // Arrival time of the first request whose SOAPAction ends in #action and a quote; the
    // time_point maximum stands for none.
    const auto arrival = [&](const std::string& action) {
        for (const auto& request : stage.renderer.requests()) {
            if (request.soap_action.find("#" + action + "\"") != std::string::npos) {
                return request.received;
            }
        }
        return std::chrono::steady_clock::time_point::max();
    };
    EXPECT_GE(arrival("Play"), released) << "Play overtook the held URI";
    EXPECT_EQ(panel.videoNameLabel().text(), "clip.mp4");
    EXPECT_EQ(panel.tvNameLabel().text(), "TestTV");
    EXPECT_FALSE(panel.should_autorotate());
    EXPECT_EQ(panel.supported_interface_orientations(), OrientationMasks::Portrait);

    // The renderer fetches the local server's Wi-Fi address, described as a video.
    const std::string set_uri = stage.last_body("SetAVTransportURI");
    ASSERT_FALSE(panel.castUrl().empty());
    EXPECT_NE(set_uri.find("<CurrentURI>" + panel.castUrl() + "</CurrentURI>"), std::string::npos) << set_uri;
    EXPECT_NE(set_uri.find("object.item.videoItem"), std::string::npos);
    EXPECT_EQ(panel.castUrl().find("http://127.0.0.1:"), 0u);

    const struct {
        const char* action;
        const char* image;
        const char* status;
    } taps[] = {{"Pause", "button_dlna_play", "paused"}, {"Play", "button_dlna_pause", "playing"}};
    // Starting from playing, each tap sends one more Pause or Play and flips both the status and
    // the button image.
    for (const auto& tap : taps) {
        SCOPED_TRACE(tap.action);
        const std::size_t before = stage.count(tap.action);
        panel.btnPlayPause().send_actions(ControlEvent::TouchUpInside);
        EXPECT_TRUE(stage.received(tap.action, before + 1));
        EXPECT_EQ(panel.status(), tap.status);
        EXPECT_EQ(image_name(panel.btnPlayPause()), tap.image);
    }
}

TEST(dlnaPanelControllerTest, JumpsSeekFromTheNextPositionAndTheSliderSeeksOnRelease) {
    struct Case {
        const char* rel_time;
        bool forward;
        const char* target;
    };
    // Jumps are 10 s from the polled position: 4 s back clamps at 00:00:00, 1:59:55 forward
    // crosses the hour to 02:00:05, and 10:00.500 back drops the fraction to 00:09:50. Targets are
    // printed with two-digit hours.
    const std::vector<Case> cases{
        {"0:00:04", false, "00:00:00"},
        {"1:59:55", true, "02:00:05"},
        {"0:10:00.500", false, "00:09:50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel_time);
        PanelStage stage;
        // The renderer answers every GetPositionInfo with this case's position and a three-hour
        // duration.
        stage.renderer.set_action_reply("GetPositionInfo", position_reply(c.rel_time, "3:00:00"));
        dlnaPanelController& panel = stage.open_panel();
        ASSERT_TRUE(stage.received("GetVolume"));
        const std::string status = panel.status();
        const std::size_t plays = stage.count("Play");
        (c.forward ? panel.btnVideoGo() : panel.btnVideoBack()).send_actions(ControlEvent::TouchUpInside);
        ASSERT_TRUE(stage.received("Seek"));
        const std::string seek = stage.last_body("Seek");
        EXPECT_NE(seek.find("<Target>" + std::string(c.target) + "</Target>"), std::string::npos) << seek;
        EXPECT_NE(seek.find("<Unit>REL_TIME</Unit>"), std::string::npos);
        // A jump also sends another Play, yet leaves the toggle's status as it was.
        EXPECT_GT(stage.count("Play"), plays);
        EXPECT_EQ(panel.status(), status) << "a jump leaves the toggle alone";
    }

    PanelStage stage;
    dlnaPanelController& panel = stage.open_panel();
    // With a 5400 s maximum and the slider at 65.9, the seek goes to 00:01:05 because the fraction
    // is dropped.
    panel.progressBar().set_maximum_value(5400);
    panel.progressBar().set_value(65.9F);
    panel.progressBar().send_actions(ControlEvent::ValueChanged);
    ASSERT_TRUE(stage.received("Seek"));
    EXPECT_NE(stage.last_body("Seek").find("<Target>00:01:05</Target>"), std::string::npos);
    EXPECT_FALSE(panel.progressBar().continuous()) << "the seek goes out on release";
}

TEST(dlnaPanelControllerTest, StepsTheVolumeFromTheReportedBase) {
    struct Case {
        const char* reported;
        bool plus;
        const char* asked;
    };
    // The leading number counts, a fraction dropped, within 0..100; without one the base stays 0.
    const std::vector<Case> cases{
        {"30", true, "35"},   {"98", true, "100"},   {"3", false, "0"},
        {"30.0", true, "35"}, {"30.9", false, "25"}, {"30 ", true, "35"},
        {" 30", true, "35"},  {"30x", true, "35"},   {"150", false, "95"},
        {"-5", true, "5"},    {"+40", true, "45"},   {"x", true, "5"},
        {"", true, "5"},      {".5", true, "5"},     {"99999999999999999999", false, "95"},
    };
    // Traces with a step of 5 inside 0..100: 98 plus gives 100, 3 minus gives 0, and 30.9 minus
    // reads 30 and gives 25. 150 minus is first held to 100 and gives 95, -5 plus is held to 0 and
    // gives 5, and a number past any integer's range reads as above 100 and gives 95.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        PanelStage stage;
        stage.renderer.set_action_reply("GetVolume", volume_reply(c.reported));
        dlnaPanelController& panel = stage.open_panel();
        ASSERT_TRUE(stage.received("GetVolume"));
        // The volume answer asks for the position once, right away.
        ASSERT_TRUE(stage.received("GetPositionInfo"));
        (c.plus ? panel.btnVolumePlus() : panel.btnVolumeDecrease())
            .send_actions(ControlEvent::TouchUpInside);
        // The asked volume is looked for in the request body as DesiredVolume text.
        ASSERT_TRUE(stage.received("SetVolume"));
        EXPECT_NE(
            stage.last_body("SetVolume").find("<DesiredVolume>" + std::string(c.asked) + "</DesiredVolume>"),
            std::string::npos)
            << stage.last_body("SetVolume");
    }
}

TEST(dlnaPanelControllerTest, TakesTheSliderMaximumOnceTheRendererHasTakenTheAddressAndLabelsFollowThePoll) {
    enum class Track { Ours, Previous, Unnamed };
    struct Step {
        const char* rel_time;
        const char* duration;
        Track track;
        float maximum;
        float value;
        const char* time_text;
        const char* duration_text;
    };
    struct Case {
        const char* name;
        bool address_refused;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"address taken",
         false,
         {
             {"0:00:07", "0:00:00", Track::Ours, 0, 0, "00:07", "00:00"},
             // Some renderers leave the track's address empty.
             {"0:00:09", "1:00:00", Track::Unnamed, 3600, 9, "00:09", "1:00:00"},
             // A renderer that learns the length better as it plays is followed.
             {"0:01:05", "1:30:00", Track::Ours, 5400, 65, "01:05", "1:30:00"},
             // Once it has taken our address, its track is ours whatever it calls it.
             {"0:01:06", "1:31:40", Track::Previous, 5500, 66, "01:06", "1:31:40"},
             {"bad", "bad", Track::Ours, 5500, 0, "00:00", "00:00"},
         }},
        // Until it takes our address the renderer may answer for the video it played before.
        {"address refused",
         true,
         {
             {"0:12:00", "1:00:00", Track::Previous, 0, 0, "12:00", "1:00:00"},
             {"0:00:09", "0:10:00", Track::Unnamed, 600, 9, "00:09", "10:00"},
             {"0:00:10", "0:20:00", Track::Ours, 1200, 10, "00:10", "20:00"},
             {"0:12:01", "1:00:00", Track::Previous, 1200, 721, "12:01", "1:00:00"},
         }},
    };
    // Each step sets the renderer's next answer, moves the clock one poll, waits for that poll to
    // go out and for both labels to show the step's text, then checks the slider. Durations under
    // an hour show as minutes and seconds and longer ones with an hour field, while positions show
    // as two-digit minutes and seconds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelStage stage;
        if (c.address_refused) {
            stage.renderer.set_action_reply("SetAVTransportURI",
                                            test::FakeRenderer::fault(716, "Resource not found"));
        }
        dlnaPanelController& panel = stage.open_panel();
        ASSERT_FALSE(panel.castUrl().empty());
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.rel_time);
            // The answer's TrackURI is the panel's own cast address, another address on the
            // network, or none.
            const std::string uri = step.track == Track::Ours       ? panel.castUrl()
                                    : step.track == Track::Previous ? "http://10.0.0.9:7100/previous"
                                                                    : "";
            stage.renderer.set_action_reply("GetPositionInfo",
                                            position_reply(step.rel_time, step.duration, uri));
            const std::size_t polls = stage.count("GetPositionInfo");
            // The poll timer runs on the loop's clock, so one kPollMs brings one new
            // GetPositionInfo.
            stage.bed.advance(dlnaPanelController::kPollMs);
            ASSERT_TRUE(stage.received("GetPositionInfo", polls + 1));
            stage.pump_replies([&] {
                return panel.videoTimeLabel().text() == step.time_text &&
                       panel.videoDurationLabel().text() == step.duration_text;
            });
            // In the taken case a zero duration leaves the maximum at 0, and an unreadable answer
            // resets labels and value to zero but keeps the 5500 maximum. In the refused case the
            // previous video's one-hour answers never set the maximum, which stays 0 and later
            // 1200, while its 12:01 position still moves the value to 721.
            EXPECT_EQ(panel.progressBar().maximum_value(), step.maximum);
            EXPECT_EQ(panel.progressBar().value(), step.value);
        }
    }
}

TEST(dlnaPanelControllerTest, StopOrPauseBeforeTheRendererTakesTheAddressIsWhatTheRendererLastHears) {
    struct Case {
        const char* name;
        std::function<void(dlnaPanelController&)> press;
        Strings heard;
    };
    // The renderer's state does not say PLAYING here, so the start plays once more after asking.
    const std::vector<Case> cases{
        {"stop", tap(&dlnaPanelController::btnStopDlna), {"Stop", "SetAVTransportURI", "Stop"}},
        {"pause", tap(&dlnaPanelController::btnPlayPause), {"Stop", "SetAVTransportURI", "Pause"}},
        {"back",
         tap(&dlnaPanelController::btnBackView),
         {"Stop", "SetAVTransportURI", "GetTransportInfo", "Play", "Play", "Play"}},
        {"pause and play again",
         [&](dlnaPanelController& panel) {
             // Two taps pause and play again, so this case ends the same way back does.
             tap (&dlnaPanelController::btnPlayPause)(panel);
             tap (&dlnaPanelController::btnPlayPause)(panel);
         },
         {"Stop", "SetAVTransportURI", "GetTransportInfo", "Play", "Play", "Play"}},
    };
    // A stop or a pause made while the address is held is the last transport action the renderer
    // hears after it; back, or pausing and playing again, leads to GetTransportInfo and three
    // Plays instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelStage stage;
        test::FakeRenderer::Reply late;
        late.body = test::FakeRenderer::action_response(kAvTransport, "SetAVTransportURI", {});
        // The address is answered only once the presses are made.
        late.held = true;
        stage.renderer.set_action_reply("SetAVTransportURI", late);
        dlnaPanelController& panel = stage.open_panel();
        // The press happens while SetAVTransportURI is still held, before the renderer has
        // accepted the address.
        c.press(panel);
        stage.finish_transition();
        ASSERT_TRUE(stage.received("SetAVTransportURI"));
        stage.renderer.release_held();
        // Keeps only the transport actions, in the order the renderer received them.
        const auto transport_actions = [&] {
            Strings heard;
            for (const std::string& action : stage.renderer.actions()) {
                if (action == "SetAVTransportURI" || action == "Play" || action == "Pause" ||
                    action == "Stop" || action == "GetTransportInfo") {
                    heard.push_back(action);
                }
            }
            return heard;
        };
        // Each answer sends the start's next request, so nothing in flight does not yet mean
        // that the start is through: wait for as many requests as the case expects.
        ASSERT_TRUE(stage.bed.loop.pump_until([&] {
            return transport_actions().size() >= c.heard.size() && stage.control_http.unfinished() == 0;
        })) << transport_actions().size();
        // Requests that leave together may arrive in either order; the start's Stop and the address
        // come first.
        Strings heard = transport_actions();
        ASSERT_GE(heard.size(), 2u);
        // Only the tail past Stop and SetAVTransportURI is sorted, so the later actions compare as
        // a set while the first two keep their order.
        std::sort(heard.begin() + 2, heard.end());
        EXPECT_EQ(heard, c.heard);
    }
}

TEST(dlnaPanelControllerTest, ARendererThatTakesFiveSecondsToTakeTheAddressPlaysUnlessToldOtherwise) {
    struct Case {
        const char* name;
        // Pressed 4 s into the wait, past the time-out of other actions.
        std::function<void(dlnaPanelController&)> press;
        const char* state;
    };
    const std::vector<Case> cases{
        {"nothing pressed", {}, "PLAYING"},
        {"pause", tap(&dlnaPanelController::btnPlayPause), "STOPPED"},
        {"stop", tap(&dlnaPanelController::btnStopDlna), "STOPPED"},
        // Back leaves the renderer to the start.
        {"back", tap(&dlnaPanelController::btnBackView), "PLAYING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The app's own time-outs, run on the loop's clock.
        PanelStage stage(false, upnp::DlnaControlPoint::Options{});
        stage.control_http.time_out_on_loop_clock();
        // A TV that has played nothing and fetches the address before it answers; a Play before
        // then finds no media and is refused.
        stage.renderer.keep_transport({});
        test::FakeRenderer::Reply slow;
        slow.body = test::FakeRenderer::action_response(kAvTransport, "SetAVTransportURI", {});
        slow.held = true;
        slow.acts_when_answering = true;
        stage.renderer.set_action_reply("SetAVTransportURI", slow);
        dlnaPanelController& panel = stage.open_panel();
        const std::string url = panel.castUrl();
        ASSERT_TRUE(stage.received("SetAVTransportURI"));
        // Whatever has gone out but the address has been answered.
        const auto only_the_address_waits = [&] {
            // Pumps until at most one request is unfinished, the held SetAVTransportURI, so every
            // other request has been answered or has timed out.
            return stage.bed.loop.pump_until([&] { return stage.control_http.unfinished() <= 1; });
        };
        ASSERT_TRUE(stage.received("GetVolume"));
        ASSERT_TRUE(only_the_address_waits());

        stage.bed.advance(4000);
        ASSERT_TRUE(only_the_address_waits());
        EXPECT_EQ(stage.count("Play"), 0u) << "the Play went out before the TV answered";
        if (c.press) {
            c.press(panel);
            stage.finish_transition();
        }
        // Another second brings the wait to 5 s in all before the answer is released.
        stage.bed.advance(1000);
        ASSERT_TRUE(only_the_address_waits());
        const auto answered = std::chrono::steady_clock::now();
        stage.renderer.release_held();
        ASSERT_TRUE(stage.bed.loop.pump_until([&] { return stage.control_http.unfinished() == 0; }));

        // Nothing pressed and back leave the TV playing the cast address; pause and stop leave it
        // stopped. The address stays current in every case, and no Play may arrive before the
        // release.
        const test::FakeRenderer::Transport transport = stage.renderer.transport();
        EXPECT_EQ(transport.state, c.state);
        EXPECT_EQ(transport.current_uri, url);
        if (transport.state == "PLAYING") {
            EXPECT_EQ(transport.playing_uri, url);
        }
        for (const auto& request : stage.renderer.requests()) {
            if (request.soap_action.find("#Play\"") != std::string::npos) {
                EXPECT_GE(request.received, answered) << "a Play before the TV answered";
            }
        }
    }
}

TEST(dlnaPanelControllerTest, LaysItsControlsOutInsideTheWindowItIsInAndFollowsAResize) {
    PanelStage stage;
    // The player runs in landscape; the window turns to portrait only after the panel has loaded.
    stage.bed.window().set_size(Size{844, 390});
    stage.bed.settle();
    dlnaPanelController& panel = stage.open_panel();
    EXPECT_EQ(stage.codes.back(), "1 PlayerControlVC");
    ASSERT_TRUE(stage.received("GetVolume"));
    // The position answer names the cast address and a two-hour length, so the duration label
    // takes its longest form, 2:00:00, before the window sizes are tried.
    stage.renderer.set_action_reply("GetPositionInfo", position_reply("1:02:03", "2:00:00", panel.castUrl()));
    stage.bed.advance(dlnaPanelController::kPollMs);
    stage.pump_replies([&] { return panel.videoDurationLabel().text() == "2:00:00"; });
    struct Case {
        const char* name;
        Size window;
        EdgeInsets safe_area;
    };
    const std::vector<Case> cases{
        {"turned to portrait", {390, 844}, {}},
        {"with a notch and a home bar", {390, 844}, {47, 0, 34, 0}},
        {"a small phone", {320, 568}, {20, 0, 0, 0}},
        {"a large phone", {430, 932}, {}},
        {"a tablet", {820, 1180}, {}},
        {"a short window", {390, 420}, {}},
    };
    // For each size and safe area the panel's view fills the window and the texts stay, and every
    // control passes the bounds, overlap and fit checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stage.bed.window().set_size(c.window);
        stage.bed.window().set_safe_area_insets(c.safe_area);
        stage.bed.settle();
        EXPECT_EQ(panel.view().frame().size, c.window);
        EXPECT_EQ(panel.videoNameLabel().text(), "clip.mp4");
        EXPECT_EQ(panel.tvNameLabel().text(), "TestTV");
        expect_laid_out_in(panel, stage.bed.window());
        // What is drawn is what takes the finger.
        const Rect back = panel.btnBackView().convert_rect_to(panel.btnBackView().bounds(), nullptr);
        EXPECT_EQ(stage.bed.window().hit_test(back.center()), &panel.btnBackView());
    }
}

TEST(dlnaPanelControllerTest, ShowsItsWholeLayoutFromTheFirstFrameAndNoControlMovesWhenTheRendererAnswers) {
    PanelStage stage;
    stage.renderer.set_action_reply("GetPositionInfo", position_reply("0:00:07", "0:01:40"));
    // Opened by hand instead of through open_panel, so the push's transition is still pending when
    // the panel is first checked.
    stage.open(MediaPlaybackState::Playing);
    stage.controls().castEntry().loadDlnaPanelView("TestTV");
    // The panel is pushed and in the window, where it is drawn while the push's transition runs.
    stage.bed.settle();
    auto panel = stage.panel();
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->view().window(), &stage.bed.window());
    ASSERT_TRUE(stage.bed.ui.transition_pending());
    EXPECT_EQ(panel->videoNameLabel().text(), "clip.mp4");
    EXPECT_EQ(panel->tvNameLabel().text(), "TestTV");
    // Before any answer the time and duration read 00:00 and the toggle already shows pause.
    EXPECT_EQ(panel->videoTimeLabel().text(), "00:00");
    EXPECT_EQ(panel->videoDurationLabel().text(), "00:00");
    EXPECT_EQ(image_name(panel->btnPlayPause()), "button_dlna_pause") << "the TV is about to play";
    expect_laid_out_in(*panel, stage.bed.window());
    // The named frame of every control on the first frame, kept to compare after the renderer's
    // first answer.
    const auto first = test::cast_panel_frames(*panel);

    stage.finish_transition();
    stage.bed.advance(dlnaPanelController::kPollMs);
    // The reply names no track address; the wait ends when the time label shows 00:07, and the
    // duration then reads 01:40.
    stage.pump_replies([&] { return panel->videoTimeLabel().text() == "00:07"; });
    stage.bed.settle();
    EXPECT_EQ(panel->videoDurationLabel().text(), "01:40");
    EXPECT_EQ(image_name(panel->btnPlayPause()), "button_dlna_pause");
    const auto answered = test::cast_panel_frames(*panel);
    // Compared pair by pair in the helper's order, as text so that a mismatch prints both frames.
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(to_string(answered[i].second), to_string(first[i].second)) << first[i].first << " moved";
    }
}

TEST(dlnaPanelControllerTest, BackAndStopPopOnlyThePanelAndCallTheControlsBack) {
    struct Case {
        bool isIpad;
        bool stop;
        Strings codes;
    };
    // A phone gives the same two codes for back and for stop; the tablet stop case records none.
    const std::vector<Case> cases{
        {false, false, {"4 PlayerControlVC", "4 PlayerControlVC"}},
        {false, true, {"4 PlayerControlVC", "4 PlayerControlVC"}},
        {true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.isIpad ? "tablet" : "phone") << (c.stop ? " stop" : " back"));
        PanelStage stage(c.isIpad);
        dlnaPanelController& panel = stage.open_panel();
        ASSERT_TRUE(stage.received("Play"));
        // The panel forces portrait only on a phone, and closing it lifts that again.
        EXPECT_EQ(stage.controls().castEntry().isForcePortrait(), !c.isIpad);
        // The loading animation is started here so the test can show that closing the panel stops
        // it.
        stage.controls().startLoadingAnimation();
        stage.codes.clear();
        // The start's own Stop, before its address.
        const std::size_t stops = stage.count("Stop");
        EXPECT_EQ(stops, 1u);
        Button& button = c.stop ? panel.btnStopDlna() : panel.btnBackView();
        // A double tap closes the panel once and leaves the player where it is.
        button.send_actions(ControlEvent::TouchUpInside);
        button.send_actions(ControlEvent::TouchUpInside);
        // Polling stops at the tap, before the pop transition finishes.
        EXPECT_FALSE(panel.polling());
        stage.finish_transition();
        EXPECT_EQ(stage.navigation->top_screen(), stage.player.get());
        EXPECT_EQ(stage.codes, c.codes) << "the panel's 4, then the player's own on coming back";
        EXPECT_FALSE(stage.controls().castEntry().isForcePortrait());
        EXPECT_FALSE(stage.controls().loadingView().animating());
        if (c.stop) {
            // Stop sends exactly one more Stop even after two taps; back sends none within 200 ms
            // of real pumping.
            EXPECT_TRUE(stage.received("Stop", stops + 1));
            EXPECT_EQ(stage.count("Stop"), stops + 1);
        } else {
            stage.bed.loop.pump_until([] { return false; }, std::chrono::milliseconds(200));
            EXPECT_EQ(stage.count("Stop"), stops);
        }
    }
}

TEST(dlnaPanelControllerTest, PollEndsWhenThePlayerTakesThePanelAlongAndLateRepliesChangeNothing) {
    PanelStage stage;
    test::FakeRenderer::Reply late = position_reply("0:00:30", "0:10:00");
    late.held = true;
    // The first poll's answer is held so that it is still in flight when the panel goes.
    stage.renderer.set_action_reply("GetPositionInfo", late);
    stage.open_panel();
    std::weak_ptr<dlnaPanelController> panel = stage.panel();
    stage.bed.advance(dlnaPanelController::kPollMs);
    ASSERT_TRUE(stage.received("GetPositionInfo"));
    // The player closes (its video ended) with the panel still on top of it.
    stage.navigation->pop_screen(*stage.player, true);
    stage.finish_transition();
    // Only the root screen is left, so the player and the panel above it are both popped.
    EXPECT_EQ(stage.navigation->stack().size(), 1u);
    EXPECT_TRUE(panel.expired()) << "nothing keeps the panel alive";
    const std::size_t polls = stage.count("GetPositionInfo");
    // The held answer arrives after the panel is gone.
    stage.renderer.release_held();
    ASSERT_TRUE(stage.bed.loop.pump_until([&] { return stage.control_http.unfinished() == 0; }));
    // Five poll intervals and 200 ms of real pumping bring no new poll, so the late answer started
    // nothing again.
    stage.bed.advance(5 * dlnaPanelController::kPollMs);
    stage.bed.loop.pump_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(stage.count("GetPositionInfo"), polls);
}

TEST(dlnaPanelControllerTest, HandsTheRendererTheLocalServersAddressWithTheVideoType) {
    struct Case {
        bool local;
        const char* title;
        const char* type;
    };
    // The type follows the title's extension, so film.MKV in upper case still gives Matroska, and
    // an unknown extension gives the octet-stream type.
    const std::vector<Case> cases{
        {true, "film.MKV", "video/x-matroska"},
        {false, "clip.mp4", "video/mp4"},
        {false, "clip.webm", "video/webm"},
        {false, "notes.txt", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        test::CastStage stage(false);
        std::string url = "http://127.0.0.1:9/remote/" + std::string(c.title);
        // The key a remote URL of 1000 bytes is registered under, so the registration can be
        // looked up before and after.
        std::string key = bigFileData::key_for(1000, url);
        // A local case registers a one-part big file first and casts the address the server
        // returns for it.
        if (c.local) {
            auto big = bigFileData::initWithFullSize(
                1000, {partFileData::initWithUrl("http://127.0.0.1:9/p1", "a=1", 1000)}, true);
            key = big.key();
            url = stage.server->addBigFile(big);
        }
        const auto before = stage.server->getBigFileDataForKey(key);
        // Built directly, outside the player, so only the work of startDlnaByUrl is seen.
        auto panel = std::make_shared<dlnaPanelController>(
            stage.bed.ui, dlnaPanelController::Services{false, stage.server});
        panel->setDlnaManager(stage.dlna);
        panel->startDlnaByUrl(url, c.title, "sid=7", 1000);
        // In both cases the cast address is the server's public URL for the key.
        EXPECT_EQ(panel->castUrl(), stage.server->getPublicUrlByKey(key));
        const auto registered = stage.server->getBigFileDataForKey(key);
        ASSERT_TRUE(registered);
        if (c.local) {
            EXPECT_EQ(registered, before) << "a registered big file is not registered again";
        } else {
            // A remote stream is registered by startDlnaByUrl itself, as one part with the given
            // URL, sid=7 and the 1000-byte size, and with no record file on disk.
            EXPECT_FALSE(before);
            EXPECT_EQ(registered->fullSize(), 1000);
            EXPECT_EQ(registered->partFiles(), (std::vector<partFileData>{partFileData{url, "sid=7", 1000}}));
            EXPECT_FALSE(std::filesystem::exists(*bigFileData::record_path(key))) << "no record file";
        }
        // What the renderer is told when it asks for the headers.
        const auto head = ask_local_server(stage, panel->castUrl(), http::Method::Head);
        ASSERT_TRUE(head) << head.error().message;
        EXPECT_EQ(head->header("Content-Type"), c.type);
    }
}

TEST(dlnaPanelControllerTest, ServesAVideoWhoseTitleNamesNoTypeWithTheTypeOfItsFirstBytes) {
    test::TempDir dir;
    ASSERT_TRUE(test::make_test_video(dir.file("movie.mp4"), 1));
    test::Origin origin;
    origin.media().add_file("movie", dir.file("movie.mp4"));
    const std::int64_t size = origin.media().size("movie").value_or(0);
    ASSERT_GT(size, 0);
    // The whole test video as the origin serves it, which a GET through the local server must
    // return byte for byte.
    const std::string video = origin.media().read("movie", 0, size).value_or("");
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "a big file of the local server" : "a remote stream");
        test::CastStage stage(false, size);
        std::string url = origin.url("/media/movie");
        if (local) {
            url = stage.server->addBigFile(
                bigFileData::initWithFullSize(size, {partFileData::initWithUrl(url, "", size)}, false));
        }
        auto panel = std::make_shared<dlnaPanelController>(
            stage.bed.ui, dlnaPanelController::Services{false, stage.server});
        panel->setDlnaManager(stage.dlna);
        // The title has no extension, so the type must come from the video's first bytes.
        panel->startDlnaByUrl(url, "My Movie", "", size);
        ASSERT_FALSE(panel->castUrl().empty());
        // A renderer asks for the headers first, then for the bytes.
        for (const http::Method method : {http::Method::Head, http::Method::Get}) {
            const auto reply = ask_local_server(stage, panel->castUrl(), method);
            ASSERT_TRUE(reply) << reply.error().message;
            EXPECT_EQ(reply->header("Content-Type"), "video/mp4");
            EXPECT_EQ(reply->body, method == http::Method::Get ? video : "");
        }
    }
}

TEST(dlnaPanelControllerTest, WithoutAWifiAddressSendsNothing) {
    // An interface name that does not exist leaves no Wi-Fi address, so no cast address is made.
    test::CastStage stage(false, 1000, "no-such-interface0");
    LogCapture log;
    stage.open(MediaPlaybackState::Playing);
    stage.controls().castEntry().loadDlnaPanelView("TestTV");
    stage.finish_transition();
    ASSERT_TRUE(stage.panel());
    EXPECT_TRUE(stage.panel()->castUrl().empty());
    EXPECT_TRUE(log.contains("dlna: no Wi-Fi address to cast clip.mp4"));
    // Three poll intervals and 200 ms of real pumping later the renderer has received no action at
    // all, not even a poll.
    stage.bed.advance(3 * dlnaPanelController::kPollMs);
    stage.bed.loop.pump_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(stage.renderer.actions().empty());
}

} // namespace
} // namespace vz

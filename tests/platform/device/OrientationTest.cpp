/*
 * Exercises HeadlessOrientation on a HeadlessDeviceScreen. Each case builds a fresh 390 by 844
 * portrait screen, installs the app's supported-orientation answer, runs one action, and then
 * checks four things: the interface orientation, whether an error was reported, the screen width,
 * and whether the change callback fired. A geometry request outside the app's mask, or one the
 * system refuses, keeps portrait and reports an error. A rotation attempt follows the device
 * orientation only when the mask admits the matching interface orientation. A second test checks
 * that screen brightness is clamped into the range from zero to one.
 */
#include "platform/device/HeadlessDeviceScreen.h"
#include "platform/device/HeadlessOrientation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vz {
namespace {

using ErrorSink = std::function<void(const Error&)>;

TEST(OrientationTest, GeometryRequestsAndRotationFollowTheAppWideAnswer) {
    struct Case {
        const char* name;
        OrientationMask app_answer;
        std::function<void(HeadlessOrientation&, const ErrorSink&)> act;
        InterfaceOrientation expected;
        bool error_expected;
    };
    std::vector<Case> cases{
        {"a landscape-right request turns the interface", OrientationMasks::LandscapeRight,
         [](HeadlessOrientation& o, const ErrorSink& e) {
             // The request lies inside the LandscapeRight mask, so the interface turns and the
             // sink is not called.
             o.request_geometry_update(OrientationMasks::LandscapeRight, e);
         },
         InterfaceOrientations::LandscapeRight, false},
        {"a request outside the app's answer is refused", OrientationMasks::Portrait,
         [](HeadlessOrientation& o, const ErrorSink& e) {
             // LandscapeLeft is not in a Portrait-only answer, so the request goes to the error
             // sink and portrait stays.
             o.request_geometry_update(OrientationMasks::LandscapeLeft, e);
         },
         InterfaceOrientations::Portrait, true},
        {"a request the system refuses keeps the interface", OrientationMasks::All,
         [](HeadlessOrientation& o, const ErrorSink& e) {
             // The refusal is armed before the request. Even with every orientation allowed,
             // LandscapeLeft then fails and portrait is kept.
             o.refuse_geometry_updates(Error{1, "busy"});
             o.request_geometry_update(OrientationMasks::LandscapeLeft, e);
         },
         InterfaceOrientations::Portrait, true},
        {"a rotation attempt follows the device when allowed", OrientationMasks::Landscape,
         [](HeadlessOrientation& o, const ErrorSink&) {
             // Device landscape-left corresponds to interface landscape-right, as the expected
             // value shows; the Landscape mask admits it.
             o.turn_device(DeviceOrientations::LandscapeLeft);
             o.attempt_rotation_to_device_orientation();
         },
         InterfaceOrientations::LandscapeRight, false},
        {"a device orientation value set by code turns the interface at the attempt", OrientationMasks::All,
         [](HeadlessOrientation& o, const ErrorSink&) {
             // Setting the value by code moves nothing yet. The interface turns only at the
             // attempt, and device landscape-right gives interface landscape-left.
             o.set_device_orientation(DeviceOrientations::LandscapeRight);
             o.attempt_rotation_to_device_orientation();
         },
         InterfaceOrientations::LandscapeLeft, false},
        {"a rotation attempt the app does not allow changes nothing", OrientationMasks::Portrait,
         [](HeadlessOrientation& o, const ErrorSink&) {
             // The device value changes, but the Portrait-only answer blocks the attempt. The
             // attempt takes no error sink, so no error is expected.
             o.set_device_orientation(DeviceOrientations::LandscapeRight);
             o.attempt_rotation_to_device_orientation();
         },
         InterfaceOrientations::Portrait, false},
        {"face up is no interface orientation", OrientationMasks::All,
         [](HeadlessOrientation& o, const ErrorSink&) {
             // FaceUp has no interface counterpart, so the attempt leaves portrait and fires no
             // callback.
             o.turn_device(DeviceOrientations::FaceUp);
             o.attempt_rotation_to_device_orientation();
         },
         InterfaceOrientations::Portrait, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessDeviceScreen screen({390, 844});
        HeadlessOrientation orientation(&screen);
        // The provider captures the case by reference and is consulted when a request or attempt
        // runs, not when it is installed.
        orientation.set_supported_orientations_provider([&] { return c.app_answer; });
        std::vector<InterfaceOrientation> turns;
        orientation.on_interface_orientation_changed = [&](InterfaceOrientation o) {
            turns.push_back(o);
        };
        bool errored = false;
        c.act(orientation, [&](const Error&) { errored = true; });
        EXPECT_EQ(orientation.interface_orientation(), c.expected);
        EXPECT_EQ(errored, c.error_expected);
        // Bounds follow the interface orientation: in landscape the 844 height becomes the width.
        EXPECT_EQ(screen.bounds().width(), is_landscape(c.expected) ? 844 : 390);
        // Every case starts in portrait. So the callback list is empty exactly when the expected
        // orientation is still portrait.
        EXPECT_EQ(turns.empty(), c.expected == InterfaceOrientations::Portrait);
    }
}

TEST(OrientationTest, BrightnessStaysBetweenZeroAndOne) {
    HeadlessDeviceScreen screen;
    // 0.3 is kept as set, 1.7 is clamped to 1.0, and -0.2 is clamped to 0.0.
    for (auto [set, expected] : std::vector<std::pair<double, double>>{{0.3, 0.3}, {1.7, 1.0}, {-0.2, 0.0}}) {
        screen.set_brightness(set);
        EXPECT_EQ(screen.brightness(), expected);
    }
}

} // namespace
} // namespace vz

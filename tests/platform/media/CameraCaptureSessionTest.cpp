/*
 * Drives CameraCaptureSession through a ManualLoop against a generated clip file or a device path.
 * Each session is opened, given its input and QR output, and started, and CameraStage collects the
 * metadata reports that the loop delivers. The tests check the order and bounds of the decoded
 * codes, and that stopping or destroying the session silences reports already posted. They also
 * check that a session without the output reports nothing, and that a camera that cannot be opened
 * fails every later step.
 */
#include "platform/media/CameraCaptureSession.h"

#include "TempDir.h"
#include "base/ManualLoop.h"
#include "media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vz {
namespace {

// One metadata callback: the codes seen and the generation of the run that produced them.
struct Report {
    std::vector<MetadataObject> objects;
    std::uint64_t generation;
};

struct CameraStage {
    ManualLoop loop;
    test::TempDir dir;
    std::vector<Report> reports;

    std::unique_ptr<CameraCaptureSession> open(const std::string& camera) {
        auto session = std::make_unique<CameraCaptureSession>(loop, camera);
        // The callback captures the stage, so the stage must outlive the session; each test
        // declares the stage first, so it is destroyed after the session.
        session->on_metadata = [this](const std::vector<MetadataObject>& objects, std::uint64_t generation) {
            reports.push_back({objects, generation});
        };
        return session;
    }
};

TEST(CameraCaptureSessionTest, ReadsEveryCodeInViewInReadingOrderFromWebcamPictures) {
    CameraStage s;
    // Two codes side by side in one picture; the test expects the left one first.
    const std::string clip = test::make_qr_clip(s.dir.path(), "two", {"left code", "right code"}, true);
    auto session = s.open(clip);
    ASSERT_TRUE(session->open_input());
    ASSERT_TRUE(session->add_input());
    ASSERT_TRUE(session->add_qr_output());
    session->start_running();
    ASSERT_TRUE(s.loop.pump_until([&] { return !s.reports.empty(); }));

    const auto& objects = s.reports.front().objects;
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].stringValue, "left code");
    EXPECT_EQ(objects[1].stringValue, "right code");
    // Each code fills most of its half of the picture and stays inside it.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const MediaRect& b = objects[i].bounds;
        // Bounds are fractions of the picture, so code i must lie between i*0.5 and (i+1)*0.5
        // across; for example, the right code lies between 0.5 and 1.0.
        EXPECT_GE(b.x, i * 0.5);
        EXPECT_LE(b.x + b.width, (i + 1) * 0.5);
        EXPECT_GT(b.width, 0.3);
        EXPECT_GT(b.height, 0.6);
        EXPECT_LE(b.y + b.height, 1.0);
    }
    EXPECT_TRUE(session->preview()->latest_frame());
    EXPECT_EQ(session->preview()->scaling_mode(), MediaScalingMode::Fill);

    // Nothing of a stopped run reaches the listener, even what was already posted.
    session->stop_running();
    const std::size_t before = s.reports.size();
    // The timed pump returns false when 600 ms pass with no new report.
    EXPECT_FALSE(s.loop.pump_until([&] { return s.reports.size() > before; }, std::chrono::milliseconds(600)));

    // A new run reports again, under a new generation.
    session->start_running();
    ASSERT_TRUE(s.loop.pump_until([&] { return s.reports.size() > before; }));
    // Reports from the second run carry a larger generation than those of the first.
    EXPECT_GT(s.reports.back().generation, s.reports.front().generation);
}

TEST(CameraCaptureSessionTest, ReportsNothingBeforeTheOutputIsAddedOrAfterTheSessionIsGone) {
    CameraStage s;
    const std::string clip = test::make_qr_clip(s.dir.path(), "one", {"code"});
    auto session = s.open(clip);
    ASSERT_TRUE(session->open_input());
    ASSERT_TRUE(session->add_input());
    session->start_running();
    // The preview runs without the output; no code is looked for.
    ASSERT_TRUE(s.loop.pump_until([&] { return session->preview()->latest_frame() != nullptr; }));
    // For 400 ms frames keep reaching the preview, yet no report may arrive.
    EXPECT_FALSE(s.loop.pump_until([&] { return !s.reports.empty(); }, std::chrono::milliseconds(400)));

    ASSERT_TRUE(session->add_qr_output());
    ASSERT_TRUE(s.loop.pump_until([&] { return !s.reports.empty(); }));
    // Destroyed while running: the worker stops and posted reports find nobody.
    session.reset();
    const std::size_t before = s.reports.size();
    // Draining the loop delivers anything the worker queued before the reset; the count must not
    // grow.
    s.loop.run_until_idle();
    EXPECT_EQ(s.reports.size(), before);
}

TEST(CameraCaptureSessionTest, NoCameraFailsToOpenAndNeverRuns) {
    CameraStage s;
    test::write_file(s.dir.file("notes.txt"), "not a picture at all");
    struct Case {
        const char* name;
        std::string camera;
    };
    const std::vector<Case> cases{
        {"no such device", "/dev/video-verezod-none"},
        {"no such file", s.dir.file("missing.mp4")},
        {"a file without pictures", s.dir.file("notes.txt")},
    };
    // Each case fails at open_input with a non-empty message; add_input and add_qr_output then
    // refuse, start_running does nothing, and no frame reaches the preview.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = s.open(c.camera);
        const auto opened = session->open_input();
        ASSERT_FALSE(opened);
        EXPECT_FALSE(opened.error().message.empty());
        EXPECT_FALSE(session->add_input());
        EXPECT_FALSE(session->add_qr_output());
        session->start_running();
        EXPECT_FALSE(session->is_running());
        EXPECT_FALSE(session->preview()->latest_frame());
    }
}

} // namespace
} // namespace vz

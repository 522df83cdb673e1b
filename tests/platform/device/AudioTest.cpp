/*
 * Checks the headless audio player and session against a test bed whose loop time only moves when
 * the test advances it. A one-second WAV from the test resources is opened once and reused by
 * every playback case; each case stops it, sets a loop count, starts it, optionally acts on it,
 * advances the clock and then checks whether it still plays. Unreadable files must fail to open,
 * and the session must keep the category it was given and report an injected failure.
 */
#include "TempDir.h"
#include "UiTestBed.h"
#include "platform/device/HeadlessAudioPlayer.h"
#include "platform/device/HeadlessAudioSession.h"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(AudioPlayerTest, TheKeepAliveSoundLoopsUntilStoppedOrInterrupted) {
    test::UiTestBed bed;
    auto path = bed.ui.resources().path_for("JM.wav");
    ASSERT_TRUE(path);
    auto opened = HeadlessAudioPlayer::open(bed.loop, *path);
    ASSERT_TRUE(opened) << opened.error().message;
    auto& player = **opened;
    // The file lasts 1000 ms, so every wait below is measured against that length.
    EXPECT_EQ(player.duration_ms(), 1000);

    struct Case {
        const char* name;
        int loops;
        std::function<void(HeadlessAudioPlayer&)> after_start;
        std::int64_t wait_ms;
        bool playing;
    };
    // Loops -1 plays without end; 0 plays once, so it has stopped after 1000 ms; 2 plays three
    // times for 3000 ms in total, so it still plays at 2999 ms. In the last case the pause and the
    // play happen before any time passes, and the player still plays 999 ms later.
    std::vector<Case> cases{
        {"endless loops go on", -1, nullptr, 60000, true},
        {"one play ends after the file's length", 0, nullptr, 1000, false},
        {"two loops play three times", 2, nullptr, 2999, true},
        {"an interruption stops it", -1, [](HeadlessAudioPlayer& p) { p.interrupt(); }, 0, false},
        {"a pause keeps the position", 0,
         [](HeadlessAudioPlayer& p) {
             p.pause();
             (void)p.play();
         },
         999, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stopping first ends whatever the previous case left playing, so each case starts from a
        // stopped player.
        player.stop();
        player.set_number_of_loops(c.loops);
        ASSERT_TRUE(player.prepare_to_play());
        ASSERT_TRUE(player.play());
        if (c.after_start) {
            c.after_start(player);
        }
        bed.advance(c.wait_ms);
        EXPECT_EQ(player.is_playing(), c.playing);
    }
}

TEST(AudioPlayerTest, RefusesFilesThatAreNoPcmWav) {
    test::TempDir dir;
    test::UiTestBed bed;
    std::string missing = dir.file("missing.wav");
    std::string text = dir.file("text.wav");
    // Only header-like text and no format data, so this file fails like the missing one.
    test::write_file(text, "RIFF....WAVEjunk");
    for (const auto& path : {missing, text}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(HeadlessAudioPlayer::open(bed.loop, path));
    }
}

TEST(AudioSessionTest, RemembersCategoryAndReportsFailures) {
    HeadlessAudioSession session;
    ASSERT_TRUE(session.set_category(AudioCategory::Playback, AudioCategoryOption::MixWithOthers));
    EXPECT_EQ(session.category(), AudioCategory::Playback);
    EXPECT_EQ(session.options(), AudioCategoryOption::MixWithOthers);
    // After the injected error, activation fails and the session stays inactive.
    session.fail_with(Error{1, "busy"});
    EXPECT_FALSE(session.set_active(true));
    EXPECT_FALSE(session.active());
}

} // namespace
} // namespace vz

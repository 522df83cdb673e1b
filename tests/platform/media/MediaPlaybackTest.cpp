/*
 * Serves a fast-start MP4 from a local origin that trickles the bytes, and checks that
 * MediaPlayback's one-second prepare_deadline ends the open. The open must end with a Failed note
 * and no Prepared note. The flags are atomics, and the callback wakes the loop so poll_until sees
 * each change promptly.
 */
#include "platform/media/MediaPlayback.h"

#include "Origin.h"
#include "TempDir.h"
#include "base/ManualLoop.h"
#include "media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace vz {
namespace {

using namespace std::chrono_literals;

TEST(MediaPlaybackTest, AnOpenThatTricklesFailsAtTheDeadline) {
    test::TempDir folder;
    test::TestMedia media(folder.path(), 2);
    test::Origin origin;
    origin.media().add_file("slow.mp4", media.mp4_faststart());
    origin.media().set_fault("/media/slow.mp4", service::Fault::trickle(20));

    ManualLoop loop;
    std::atomic<bool> prepared{false};
    std::atomic<bool> failed{false};
    PlaybackSetup setup;
    setup.url = origin.url("/media/slow.mp4");
    setup.paced = false;
    setup.prepare_deadline = 1s;
    MediaPlayback playback(std::move(setup), std::make_shared<MediaRenderView>(), [&](PlaybackNote note) {
        // Each flag only latches to true, so a later note cannot clear it.
        prepared = prepared || note.kind == PlaybackNote::Kind::Prepared;
        failed = failed || note.kind == PlaybackNote::Kind::Failed;
        loop.wake();
    });
    playback.start();
    // Bytes keep coming, so no single read times out: only the deadline ends the wait.
    ASSERT_TRUE(test::poll_until(
        loop, [&] { return failed.load(); }, 20s));
    EXPECT_FALSE(prepared.load());
}

} // namespace
} // namespace vz

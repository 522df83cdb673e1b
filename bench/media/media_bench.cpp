// Decoding throughput of the player engine, flat out, against `ffmpeg -f null` at ffmpeg's own
// default threads (the engine, too, decodes on one thread per core), and the time to the first
// picture from a loopback URL.

#include "MediaLibrary.h"
#include "ServiceServer.h"
#include "base/Log.h"
#include "base/ManualLoop.h"
#include "downloads/webServer.h"
#include "platform/media/MediaPlayback.h"
#include "platform/media/MediaPlayer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Wall time on the steady clock.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// True only when the command exits with status 0.
bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Decodes the whole file with the engine's threads and no clock; seconds taken, or -1.
double engine_decode_seconds(const std::string& path) {
    // The flags are atomics and each note wakes the loop, so pump_until rechecks them whenever a
    // note arrives. The start time is taken before the playback is built, so setup counts toward
    // the total.
    vz::ManualLoop loop;
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    vz::PlaybackSetup setup;
    setup.url = "file:" + path;
    // Unpaced, the engine decodes as fast as it can instead of following the media clock.
    setup.paced = false;
    const auto start = Clock::now();
    vz::MediaPlayback playback(std::move(setup), std::make_shared<vz::MediaRenderView>(),
                               [&](vz::PlaybackNote note) {
                                   if (note.kind == vz::PlaybackNote::Kind::Ended) {
                                       done = true;
                                   } else if (note.kind == vz::PlaybackNote::Kind::Failed) {
                                       failed = true;
                                   }
                                   loop.wake();
                               });
    playback.set_running(true);
    playback.start();
    // A 10 minute limit or a Failed note both give -1.
    if (!loop.pump_until([&] { return done.load() || failed.load(); }, std::chrono::minutes(10)) ||
        failed.load()) {
        return -1;
    }
    return seconds_since(start);
}

// Seconds from prepare to the first rendered picture, or -1.
double first_frame_seconds(vz::ManualLoop& loop, const std::string& url) {
    // Construction happens before the clock starts; only prepareToPlay through the first rendered
    // picture is timed.
    vz::MediaPlayer player(loop, url);
    bool shown = false;
    bool finished = false;
    player.on_event = [&](const vz::MediaEvent& event) {
        shown = shown || event.kind == vz::MediaEventKind::FirstFrameRendered;
        finished = finished || event.kind == vz::MediaEventKind::Finished;
    };
    player.set_autoplay(true);
    const auto start = Clock::now();
    player.prepareToPlay();
    // Finishing without a picture, or 30 s passing, both give -1.
    if (!loop.pump_until([&] { return shown || finished; }, std::chrono::seconds(30)) || !shown) {
        return -1;
    }
    return seconds_since(start);
}

} // namespace

int main(int argc, char** argv) {
    // Work folder from the first argument, otherwise the system temp directory. Test files already
    // there are reused, so only the first run pays for encoding them.
    const std::string work = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const std::string big = work + "/bench-1080p-60s.mp4";
    const std::string small = work + "/bench-720p-10s.mp4";
    const std::string make = "ffmpeg -nostdin -loglevel error -y ";
    // 60 s of 1080p at 30 fps with a 440 Hz tone; -g 60 puts a keyframe every 2 s.
    if (!std::filesystem::exists(big) &&
        !run(
            make +
            "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000:duration=60 -c:v libx264 -threads 3 -preset veryfast -g 60 "
            "-pix_fmt yuv420p -c:a aac '" +
            big + "'")) {
        std::fprintf(stderr, "cannot make the test file\n");
        return 1;
    }
    // +faststart moves the index to the front of the file, so playback from a URL can begin
    // without fetching the file's end first.
    if (!std::filesystem::exists(small) &&
        !run(
            make +
            "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=10 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 -threads 3 -preset veryfast -g 60 "
            "-pix_fmt yuv420p -c:a aac -movflags +faststart '" +
            small + "'")) {
        std::fprintf(stderr, "cannot make the test file\n");
        return 1;
    }

    auto start = Clock::now();
    // ffmpeg's time is wall time for the whole process, startup included.
    if (!run("ffmpeg -nostdin -loglevel error -i '" + big + "' -f null -")) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    const double ffmpeg_seconds = seconds_since(start);
    const double engine_seconds = engine_decode_seconds(big);
    if (engine_seconds <= 0) {
        std::fprintf(stderr, "the engine did not decode the file\n");
        return 1;
    }
    // A speed above 1 means the engine finished faster than ffmpeg.
    std::printf("decode 1080p H.264/AAC 60 s: ffmpeg (default threads) %.2f s, engine %.2f s, engine speed %.2fx "
                "ffmpeg (goal >= 0.9x)\n",
                ffmpeg_seconds, engine_seconds, ffmpeg_seconds / engine_seconds);

    vz::service::ServiceServer server;
    vz::service::MediaLibrary media;
    media.add_file("bench.mp4", small);
    media.install(server);
    if (auto started = server.start(0); !started) {
        std::fprintf(stderr, "server did not start: %s\n", started.error().message.c_str());
        return 1;
    }
    // The same file as three parts behind the local server.
    auto parts = media.split_even("bench.mp4", 3);
    if (!parts) {
        std::fprintf(stderr, "cannot split the file: %s\n", parts.error().message.c_str());
        return 1;
    }
    std::vector<vz::partFileData> records;
    std::int64_t total = 0;
    for (const auto& part : *parts) {
        // base_url() ends with a slash, as "media/..." shows, so the part path's leading slash is
        // dropped to avoid doubling it.
        records.push_back(
            vz::partFileData::initWithUrl(server.base_url() + part.path.substr(1), "", part.size));
        // The big file's size is the sum of the parts.
        total += part.size;
    }
    vz::ManualLoop loop;
    vz::webServer::Options options;
    options.first_port = 0;
    auto local_server = vz::webServer::init(loop, options);
    const std::string big_file_url =
        local_server->addBigFile(vz::bigFileData::initWithFullSize(total, std::move(records), false));

    (void)first_frame_seconds(loop, small); // warms up the sound device and the decoders
    // The same small file three ways: from disk, from the origin URL, and through the local server
    // joining three parts.
    const double file_first = first_frame_seconds(loop, small);
    const double url_first = first_frame_seconds(loop, server.base_url() + "media/bench.mp4");
    const double local_first = first_frame_seconds(loop, big_file_url);
    std::printf(
        "time to first frame (720p): file %.1f ms, loopback URL %.1f ms, local server (3 parts) %.1f ms\n",
        file_first * 1000, url_first * 1000, local_first * 1000);
    // The local server goes first, then the origin its parts come from.
    local_server.reset();
    server.stop();
    return 0;
}

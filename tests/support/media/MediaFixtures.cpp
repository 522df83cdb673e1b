#include "media/MediaFixtures.h"

#include <cstdlib>
#include <stdexcept>

namespace vz::test {
namespace {

void run_ffmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments;
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg failed: " + command);
    }
}

} // namespace

TestMedia make_test_media(const std::string& folder, int seconds) {
    TestMedia media{folder + "/pattern.mp4", folder + "/pattern-faststart.mp4", folder + "/pattern.webm",
                    folder + "/pattern.h264"};
    const std::string sources =
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=" + std::to_string(seconds) +
        " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds);
    run_ffmpeg(sources + " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k '" +
               media.mp4 + "'");
    run_ffmpeg("-i '" + media.mp4 + "' -c copy -movflags +faststart '" + media.mp4_faststart + "'");
    run_ffmpeg(sources + " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 -b:v 200k -c:a libopus '" +
               media.webm + "'");
    run_ffmpeg("-i '" + media.mp4 + "' -an -c:v copy -bsf:v h264_mp4toannexb -f h264 '" + media.h264 + "'");
    return media;
}

} // namespace vz::test

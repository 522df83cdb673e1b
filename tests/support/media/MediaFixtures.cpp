#include "media/MediaFixtures.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vz::test {
namespace {

// Makes `path` with ffmpeg unless it is there already.
std::string make(const std::string& path, const std::string& arguments) {
    if (std::filesystem::exists(path)) {
        return path;
    }
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + path + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg failed: " + command);
    }
    return path;
}

} // namespace

std::string TestMedia::sources() const {
    return "-f lavfi -i testsrc=size=320x240:rate=25:duration=" + std::to_string(m_seconds) +
           " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(m_seconds);
}

std::string TestMedia::mp4() {
    return make(m_folder + "/pattern.mp4",
                sources() + " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k");
}

std::string TestMedia::mp4_faststart() {
    return make(m_folder + "/pattern-faststart.mp4", "-i '" + mp4() + "' -c copy -movflags +faststart");
}

std::string TestMedia::webm() {
    return make(m_folder + "/pattern.webm",
                sources() + " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 -b:v 200k -c:a libopus");
}

std::string TestMedia::h264() {
    return make(m_folder + "/pattern.h264",
                "-i '" + mp4() + "' -an -c:v copy -bsf:v h264_mp4toannexb -f h264");
}

} // namespace vz::test

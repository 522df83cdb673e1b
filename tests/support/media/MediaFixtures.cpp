#include "media/MediaFixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

} // namespace

std::string make_qr_clip(const std::string& folder, const std::string& name, const std::vector<std::string>& texts,
                         bool packed, int seconds) {
    std::string inputs;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The text goes through a file, so that no byte of it meets the shell.
        const std::string base = folder + "/" + name + "-" + std::to_string(i);
        std::ofstream(base + ".txt", std::ios::binary) << texts[i];
        run("qrencode -8 -s 6 -m 4 -r '" + base + ".txt' -o '" + base + ".png'");
        inputs += " -loop 1 -framerate 5 -i '" + base + ".png'";
    }
    std::string filter;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        filter += "[" + std::to_string(i) + ":v]";
    }
    filter += texts.size() > 1 ? "hstack=inputs=" + std::to_string(texts.size()) + "," : "null,";
    filter += "pad=ceil(iw/2)*2+32:ceil(ih/2)*2+32:16:16:color=white";
    const std::string path = folder + "/" + name + (packed ? ".nut" : ".mp4");
    const std::string codec =
        packed ? "-c:v rawvideo -pix_fmt yuyv422" : "-c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    run("ffmpeg -nostdin -loglevel error -y" + inputs + " -filter_complex '" + filter + "' -t " +
        std::to_string(seconds) + " -r 5 " + codec + " '" + path + "'");
    return path;
}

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

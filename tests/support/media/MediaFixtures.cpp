/*
 * Builds test media by running ffmpeg and qrencode through the shell, writing into the caller's
 * folder. Each TestMedia method names a fixed file and passes its ffmpeg arguments to make(),
 * which skips the run when the file is already there, so later calls cost nothing. Files derived
 * from another, such as the faststart MP4 and the raw H.264 stream, call mp4() first so that their
 * source exists. make_qr_clip rebuilds its clip on every call. A non-zero exit from either tool
 * throws std::runtime_error.
 */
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
    // -nostdin keeps ffmpeg from reading the test's standard input, and -y lets it overwrite
    // without asking.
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

std::string make_qr_clip(const std::string& folder, const std::string& name,
                         const std::vector<std::string>& texts, bool packed, int seconds) {
    std::string inputs;
    // Each text becomes one looped still-image input, numbered in order, so input i is the QR code
    // of texts[i].
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The text goes through a file, so that no byte of it meets the shell.
        const std::string base = folder + "/" + name + "-" + std::to_string(i);
        std::ofstream(base + ".txt", std::ios::binary) << texts[i];
        // -8 encodes the text as 8-bit data, -s 6 makes each module 6 pixels, -m 4 adds a 4-module
        // margin, and -r reads the text from the file.
        run("qrencode -8 -s 6 -m 4 -r '" + base + ".txt' -o '" + base + ".png'");
        // -loop 1 repeats the single picture so the input lasts as long as -t asks; 5 frames a
        // second matches the output rate.
        inputs += " -loop 1 -framerate 5 -i '" + base + ".png'";
    }
    std::string filter;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        filter += "[" + std::to_string(i) + ":v]";
    }
    // With two texts the graph is "[0:v][1:v]hstack=inputs=2,pad=..."; with one, the null filter
    // passes the only input through, so the pad step follows either way.
    filter += texts.size() > 1 ? "hstack=inputs=" + std::to_string(texts.size()) + "," : "null,";
    // The pad rounds each side up to an even size and adds a 16-pixel white border on every side:
    // a 201x201 code becomes 202+32 = 234 pixels square.
    filter += "pad=ceil(iw/2)*2+32:ceil(ih/2)*2+32:16:16:color=white";
    const std::string path = folder + "/" + name + (packed ? ".nut" : ".mp4");
    const std::string codec =
        packed ? "-c:v rawvideo -pix_fmt yuyv422" : "-c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    run("ffmpeg -nostdin -loglevel error -y" + inputs + " -filter_complex '" + filter + "' -t " +
        std::to_string(seconds) + " -r 5 " + codec + " '" + path + "'");
    return path;
}

std::string TestMedia::sources() const {
    // Both lavfi sources run for m_seconds, so the video and sound streams end together.
    return "-f lavfi -i testsrc=size=320x240:rate=25:duration=" + std::to_string(m_seconds) +
           " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(m_seconds);
}

std::string TestMedia::mp4() {
    return make(m_folder + "/pattern.mp4",
                sources() + " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k");
}

std::string TestMedia::mp4_faststart() {
    // -c copy remuxes without re-encoding; +faststart moves the MP4 index ahead of the media data.
    return make(m_folder + "/pattern-faststart.mp4", "-i '" + mp4() + "' -c copy -movflags +faststart");
}

std::string TestMedia::webm() {
    return make(m_folder + "/pattern.webm",
                sources() + " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 -b:v 200k -c:a libopus");
}

std::string TestMedia::h264() {
    // h264_mp4toannexb turns the MP4's length-prefixed units into the start-code form a bare .h264
    // stream uses, and -an drops the sound.
    return make(m_folder + "/pattern.h264",
                "-i '" + mp4() + "' -an -c:v copy -bsf:v h264_mp4toannexb -f h264");
}

std::string TestMedia::m4a() {
    return make(m_folder + "/tone.m4a",
                "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(m_seconds) +
                    " -c:a aac -b:a 64k -movflags +faststart");
}

std::string TestMedia::narrowband_mp3() {
    // The length is a fixed 4.18 s and does not follow m_seconds.
    return make(
        m_folder + "/tone-8k.mp3",
        "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=4.18 -ac 1 -c:a libmp3lame -b:a 32k");
}

namespace {

const std::string kSmallPattern = "-f lavfi -i testsrc=size=160x120:rate=25:duration=4 ";
const std::string kSmallPatternCodec = " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p";

} // namespace

std::string TestMedia::tone_with_gap() {
    // asetpts moves every sample from 1 s on 2 s later. The first second of tone stays at 0 to 1
    // s, the second second lands at 3 to 4 s, and nothing fills 1 to 3 s.
    return make(m_folder + "/tone-gap.mkv",
                kSmallPattern +
                    "-f lavfi -i \"sine=frequency=1000:sample_rate=48000:duration=2,"
                    "asetpts='if(gte(T,1),PTS+2/TB,PTS)'\"" +
                    kSmallPatternCodec + " -c:a pcm_s16le");
}

std::string TestMedia::late_tone() {
    // -itsoffset applies only to the input after it, so the tone's timestamps start at 2 s while
    // the pattern starts at 0.
    return make(m_folder + "/tone-late.mkv",
                kSmallPattern + "-itsoffset 2 -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=2" +
                    kSmallPatternCodec + " -c:a pcm_s16le");
}

std::string TestMedia::long_video_short_sound() {
    // Noise keeps the bitrate up, so that the file takes a while to come over a slow link.
    return make(m_folder + "/long-video-short-sound.mp4",
                "-f lavfi -i testsrc=size=160x120:rate=25:duration=20,noise=alls=60:allf=t "
                "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4" +
                    kSmallPatternCodec + " -b:v 400k -c:a aac -b:a 64k -movflags +faststart");
}

std::string TestMedia::quadrants() {
    // vstack sets the 32x16 red above the 32x16 green to make a 32x32 left half, then hstack puts
    // the 32x32 blue beside it, giving 64x32 with no sound.
    return make(m_folder + "/quadrants.mp4",
                "-f lavfi -i color=c=red:s=32x16:d=1 -f lavfi -i color=c=green:s=32x16:d=1 "
                "-f lavfi -i color=c=blue:s=32x32:d=1 "
                "-filter_complex \"[0][1]vstack[left];[left][2]hstack\"" +
                    kSmallPatternCodec);
}

} // namespace vz::test

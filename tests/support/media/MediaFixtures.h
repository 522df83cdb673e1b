#pragma once

#include <string>

namespace vz::test {

// Test media made with the ffmpeg command-line tool: a 320x240 test pattern at 25 frames per
// second with a key frame every second, and a sine tone.
struct TestMedia {
    std::string mp4;           // H.264/AAC, index at the end
    std::string mp4_faststart; // the same with the index first
    std::string webm;          // VP9/Opus
    std::string h264;          // a raw H.264 stream: no container, no duration
};

// Makes the files in `folder`; the seconds apply to every file. Throws when ffmpeg fails.
[[nodiscard]] TestMedia make_test_media(const std::string& folder, int seconds);

} // namespace vz::test

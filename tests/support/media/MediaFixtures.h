#pragma once

#include <string>
#include <vector>

namespace vz::test {

// Test media made on first use with the ffmpeg command-line tool, in a folder of the caller's:
// a 320x240 test pattern at 25 frames per second with a key frame every second, and a sine
// tone. Throws when ffmpeg fails.
class TestMedia {
public:
    TestMedia(std::string folder, int seconds) : m_folder(std::move(folder)), m_seconds(seconds) {}

    // H.264/AAC, index at the end.
    [[nodiscard]] std::string mp4();
    // The same with the index first.
    [[nodiscard]] std::string mp4_faststart();
    // VP9/Opus.
    [[nodiscard]] std::string webm();
    // A raw H.264 stream: no container, no duration.
    [[nodiscard]] std::string h264();
    // Sound alone: AAC in MP4, index first.
    [[nodiscard]] std::string m4a();
    // Sound alone at telephone quality: 4.18 s of a tone, 8 kHz mono MP3.
    [[nodiscard]] std::string narrowband_mp3();

    // Matroska, 4 s of a small pattern with PCM sound of a 1 kHz tone (amplitude 1/8) that has
    // no samples between 1 s and 3 s.
    [[nodiscard]] std::string tone_with_gap();
    // The same pattern with 2 s of the tone from 2 s on, nothing before.
    [[nodiscard]] std::string late_tone();
    // MP4, index first: 20 s of a small busy picture at a high bitrate, with 4 s of sound.
    [[nodiscard]] std::string long_video_short_sound();
    // MP4 without sound: a 64x32 picture whose left half is red above green and whose right half
    // is blue.
    [[nodiscard]] std::string quadrants();

private:
    [[nodiscard]] std::string sources() const;

    std::string m_folder;
    int m_seconds;
};

// A clip made with qrencode and ffmpeg that shows the QR codes of the texts side by side, left to
// right, on white, for `seconds` at 5 pictures a second. Packed YUYV pictures (as webcams
// give) in a NUT file when `packed`, else H.264 in MP4. Throws when a tool fails.
[[nodiscard]] std::string make_qr_clip(const std::string& folder, const std::string& name,
                                       const std::vector<std::string>& texts, bool packed = false,
                                       int seconds = 1);

} // namespace vz::test

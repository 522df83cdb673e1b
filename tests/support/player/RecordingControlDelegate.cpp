/*
 * Records each control call the player makes as a string in calls, with numbers as one decimal or
 * as whole integers, e.g. "seek 12.5" or "scale 2", so tests can check call order and arguments.
 * Queries answer from fields the test sets: realtimeVariable copies playable, position and speed,
 * and snapshot returns frame. download keeps its completion so the test decides when and how the
 * download ends.
 */
#include "player/RecordingControlDelegate.h"

#include "base/Log.h"

#include <algorithm>

namespace vz::test {

std::size_t RecordingControlDelegate::count(const std::string& call) const {
    // Counts exact matches only, so count("seek") is 0 after "seek 1.0"; calls_of matches by
    // prefix.
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

std::vector<std::string> RecordingControlDelegate::calls_of(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
        if (call.starts_with(prefix)) {
            found.push_back(call);
        }
    }
    return found;
}

void RecordingControlDelegate::play() {
    calls.push_back("play");
}

void RecordingControlDelegate::playPrevious() {
    calls.push_back("playPrevious");
}

void RecordingControlDelegate::playNext() {
    calls.push_back("playNext");
}

void RecordingControlDelegate::download(std::function<void(bool cancelled)> completion) {
    calls.push_back("download");
    // A second download replaces the completion kept from the first.
    download_completion = std::move(completion);
}

void RecordingControlDelegate::seek(double seconds) {
    // %.1f rounds to one decimal, so seek(12.46) is recorded as "seek 12.5".
    calls.push_back(strprintf("seek %.1f", seconds));
}

void RecordingControlDelegate::render(double seconds) {
    calls.push_back(strprintf("render %.1f", seconds));
}

void RecordingControlDelegate::realtimeVariable(double& playable_out, double& position_out, double& speed_out) {
    playable_out = playable;
    position_out = position;
    speed_out = speed;
}

void RecordingControlDelegate::scale(std::int64_t mode) {
    // The cast to long long matches %lld whatever type std::int64_t is.
    calls.push_back(strprintf("scale %lld", static_cast<long long>(mode)));
}

void RecordingControlDelegate::playbackRate(float rate) {
    calls.push_back(strprintf("playbackRate %.1f", static_cast<double>(rate)));
}

void RecordingControlDelegate::changeBitrate(std::int64_t index) {
    calls.push_back(strprintf("changeBitrate %lld", static_cast<long long>(index)));
}

std::optional<MediaImage> RecordingControlDelegate::snapshot() {
    calls.push_back("snapshot");
    // snapshot is logged before the stored frame is returned, so it shows in calls even when frame
    // is empty.
    return frame;
}

void RecordingControlDelegate::controlStop() {
    calls.push_back("controlStop");
}

void RecordingControlDelegate::playIfNotPlaying() {
    calls.push_back("playIfNotPlaying");
}

} // namespace vz::test

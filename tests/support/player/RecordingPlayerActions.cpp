/*
 * Turns each player action into one text line in calls, so a test can compare the exact sequence
 * the player asked of its screen; appendVideoLog text goes to video_log instead. Arguments print
 * in fixed formats: booleans as 1 or 0, durations and positions with one decimal, and sizes as
 * whole numbers.
 */
#include "player/RecordingPlayerActions.h"

#include "base/Log.h"

#include <algorithm>

namespace vz::test {

// Counts whole-line matches only: "updatePosition" does not match "updatePosition 3.0".
std::size_t RecordingPlayerActions::count(const std::string& call) const {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

void RecordingPlayerActions::updateTitle(const std::string& title) {
    calls.push_back("updateTitle " + title);
}

void RecordingPlayerActions::startLoadingAnimation() {
    calls.push_back("startLoadingAnimation");
}

void RecordingPlayerActions::stopLoadingAnimation() {
    calls.push_back("stopLoadingAnimation");
}

void RecordingPlayerActions::updateDownoadable(bool downloadable) {
    // True records as "updateDownoadable 1".
    calls.push_back(strprintf("updateDownoadable %d", downloadable ? 1 : 0));
}

void RecordingPlayerActions::updatePreviousState(bool enabled) {
    calls.push_back(strprintf("updatePreviousState %d", enabled ? 1 : 0));
}

void RecordingPlayerActions::updateNextState(bool enabled) {
    calls.push_back(strprintf("updateNextState %d", enabled ? 1 : 0));
}

void RecordingPlayerActions::popPlayer() {
    calls.push_back("popPlayer");
}

void RecordingPlayerActions::updatePlayerState(std::int64_t state) {
    calls.push_back(strprintf("updatePlayerState %lld", static_cast<long long>(state)));
}

void RecordingPlayerActions::updateDuration(double seconds) {
    // 12.34 seconds records as "updateDuration 12.3".
    calls.push_back(strprintf("updateDuration %.1f", seconds));
}

void RecordingPlayerActions::updateResolution(double width, double height) {
    // A 1920 by 1080 size records as "updateResolution 1920x1080".
    calls.push_back(strprintf("updateResolution %.0fx%.0f", width, height));
}

void RecordingPlayerActions::updateBitrateList(const std::optional<std::vector<PlayerMediaItem>>& items,
                                               std::int64_t index) {
    // Records the list's length, not its entries: three items at index 1 give "updateBitrateList 3
    // 1", and no list gives "updateBitrateList none 1".
    calls.push_back(strprintf("updateBitrateList %s %lld", items ? std::to_string(items->size()).c_str() : "none",
                              static_cast<long long>(index)));
}

void RecordingPlayerActions::updatePosition(double seconds) {
    calls.push_back(strprintf("updatePosition %.1f", seconds));
}

void RecordingPlayerActions::showStartChangeMedia() {
    calls.push_back("showStartChangeMedia");
}

void RecordingPlayerActions::showEndChangeMedia(bool success) {
    calls.push_back(strprintf("showEndChangeMedia %d", success ? 1 : 0));
}

void RecordingPlayerActions::appendVideoLog(const std::string& text) {
    // Stored unchanged, one entry per call.
    video_log.push_back(text);
}

void RecordingPlayerActions::show_video_tip(const std::string& text) {
    calls.push_back("show_video_tip " + text);
}

} // namespace vz::test

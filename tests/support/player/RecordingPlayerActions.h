/*
 * Declares a PlayerActions double whose overrides append to public logs instead of touching any
 * screen. Tests read those logs directly, and count tells how often an exact line was recorded.
 */
#pragma once

#include "player/PlayerActions.h"

#include <string>
#include <vector>

namespace vz::test {

// PlayerActions that record each call as a line: "updateTitle clip.mp4", "popPlayer".
// Debug timing lines are kept apart, as they carry times.
class RecordingPlayerActions : public PlayerActions {
public:
    // One line per action except appendVideoLog, in the order the calls arrived.
    std::vector<std::string> calls;
    // Each appendVideoLog text, as given.
    std::vector<std::string> video_log;

    // Compares whole lines, so the argument must be part of the string asked for.
    [[nodiscard]] std::size_t count(const std::string& call) const;

    void updateTitle(const std::string& title) override;
    void startLoadingAnimation() override;
    void stopLoadingAnimation() override;
    void updateDownoadable(bool downloadable) override;
    void updatePreviousState(bool enabled) override;
    void updateNextState(bool enabled) override;
    void popPlayer() override;
    void updatePlayerState(std::int64_t state) override;
    void updateDuration(double seconds) override;
    void updateResolution(double width, double height) override;
    void updateBitrateList(const std::optional<std::vector<PlayerMediaItem>>& items, std::int64_t index) override;
    void updatePosition(double seconds) override;
    void showStartChangeMedia() override;
    void showEndChangeMedia(bool success) override;
    void appendVideoLog(const std::string& text) override;
    void show_video_tip(const std::string& text) override;
};

} // namespace vz::test

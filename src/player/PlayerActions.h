/*
 * Declares the calls by which the player view model drives the on-screen controls, and the media
 * item it hands over for bitrate lists. The media item compares equal only when both content and
 * bitrate match.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vz {

// One media item of a stream, as the engine lists them.
struct PlayerMediaItem {
    std::string content;
    std::int64_t bitrate{0};

    bool operator==(const PlayerMediaItem&) const = default;
};

// The player view model's calls on the controls.
class PlayerActions {
public:
    virtual ~PlayerActions() = default;

    virtual void updateTitle(const std::string& title) = 0;
    virtual void startLoadingAnimation() = 0;
    virtual void stopLoadingAnimation() = 0;
    virtual void updateDownoadable(bool downloadable) = 0;
    virtual void updatePreviousState(bool enabled) = 0;
    virtual void updateNextState(bool enabled) = 0;
    // Closes the player screen.
    virtual void popPlayer() = 0;
    // In PlayerControlVC, states 1 and 2 enable seeking and scaling; states 0 and 3 enable only
    // the action button.
    virtual void updatePlayerState(std::int64_t state) = 0;
    virtual void updateDuration(double seconds) = 0;
    virtual void updateResolution(double width, double height) = 0;
    // In PlayerControlVC, a null list or a single item hides the resolution choice, and index -1
    // is read as 0.
    virtual void updateBitrateList(const std::optional<std::vector<PlayerMediaItem>>& items,
                                   std::int64_t index) = 0;
    virtual void updatePosition(double seconds) = 0;
    virtual void showStartChangeMedia() = 0;
    virtual void showEndChangeMedia(bool success) = 0;
    virtual void appendVideoLog(const std::string& text) = 0;
    virtual void show_video_tip(const std::string& text) = 0;
};

} // namespace vz

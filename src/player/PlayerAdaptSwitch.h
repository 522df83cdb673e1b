/*
 * Declares the bitrate switcher. It keeps references to the event loop and the player facility,
 * which must outlive it, and it owns the adaptive control and the prediction timer.
 */
#pragma once

#include "base/EventLoop.h"
#include "player/PlayerActions.h"
#include "player/PlayerFacilities.h"
#include "player/VideoItem.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vz {

// Switching between the bitrates of one video, by hand or by the engine's predictor.
class PlayerAdaptSwitch {
public:
    // The cache ceiling given to both the player and the adaptive control.
    static constexpr double kMaxCacheSeconds = 10.0;
    // The period of the repeating prediction timer.
    static constexpr std::int64_t kPredictMs = 500;

    PlayerAdaptSwitch(EventLoop& loop, BitrateFacility& player, std::int64_t inputType,
                      const std::vector<VideoInput>& mediaList, bool adaptive);
    ~PlayerAdaptSwitch();

    [[nodiscard]] std::int64_t currentPlayIndex() const { return m_player.media_item_index(); }
    [[nodiscard]] std::vector<PlayerMediaItem> getSupportedBitrates() const;
    void changeBitrate(std::int64_t index);
    void onPrepared();
    void onStreamChangeStart();
    void onStreamChagneEnd();
    void onTCPLoadSize(std::int64_t bytes);
    void changePredict();
    void startTimer();
    void stopTimer();

    [[nodiscard]] bool isSwitching() const { return m_isSwitching; }
    // Null when not adaptive or when the player made no control; ownership stays with the
    // switcher.
    [[nodiscard]] AdaptiveControl* adaptiveControl() const { return m_adaptiveControl.get(); }

private:
    void player(std::int64_t inputType, const std::vector<VideoInput>& mediaList);
    void adaptiveControlWithInputType(const std::vector<VideoInput>& mediaList);

    EventLoop& m_loop;
    BitrateFacility& m_player;
    std::unique_ptr<AdaptiveControl> m_adaptiveControl;
    std::int64_t m_inputType{0};
    // True between the stream-change start and end callbacks; predictions are skipped meanwhile.
    bool m_isSwitching{false};
    Timer m_timer;
};

} // namespace vz

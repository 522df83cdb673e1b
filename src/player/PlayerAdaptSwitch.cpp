/*
 * Drives bitrate switching for one video over a BitrateFacility. Construction hands the URLs to
 * the player. When adaptive, it also builds an AdaptiveControl from the same list and starts a
 * repeating 500 ms prediction timer. The player's callbacks feed the control: load sizes with
 * download speed, the buffer ahead of the position, and the index reached after a switch ends.
 * Each timer tick applies the control's predicted index unless a switch is still under way.
 */
#include "player/PlayerAdaptSwitch.h"

#include "platform/media/MediaTypes.h"

namespace vz {

PlayerAdaptSwitch::PlayerAdaptSwitch(EventLoop& loop, BitrateFacility& player, std::int64_t inputType,
                                     const std::vector<VideoInput>& mediaList, bool adaptive)
    : m_loop(loop), m_player(player), m_inputType(inputType) {
    // this-> selects the private member function, since the constructor's parameter is also named
    // player.
    this->player(inputType, mediaList);
    if (adaptive) {
        adaptiveControlWithInputType(mediaList);
        startTimer();
    }
}

PlayerAdaptSwitch::~PlayerAdaptSwitch() {
    stopTimer();
}

void PlayerAdaptSwitch::player(std::int64_t inputType, const std::vector<VideoInput>& mediaList) {
    m_player.set_media_items_input_type(inputType);
    // With an empty list, only the input type is set; no items, cache limit or index are given.
    if (mediaList.empty()) {
        return;
    }
    std::vector<std::string> urls;
    urls.reserve(mediaList.size());
    for (const VideoInput& input : mediaList) {
        urls.push_back(input.url);
    }
    m_player.set_media_items(urls);
    m_player.set_max_cache_duration(kMaxCacheSeconds);
    m_player.set_int_option(kMediaOptionGroupFormat, "smooth_switch_seek_flag", 1);
    m_player.set_media_item_index(0);
}

void PlayerAdaptSwitch::adaptiveControlWithInputType(const std::vector<VideoInput>& mediaList) {
    m_adaptiveControl = m_player.make_adaptive_control();
    if (!m_adaptiveControl) {
        return;
    }
    std::vector<AdaptiveItem> items;
    items.reserve(mediaList.size());
    for (const VideoInput& input : mediaList) {
        // kbps is scaled to bits per second: 800 kbps becomes 800000.
        items.push_back(AdaptiveItem{input.url, input.kbps * 1000});
    }
    m_adaptiveControl->set_items(std::move(items));
    m_adaptiveControl->set_max_cache_duration(kMaxCacheSeconds);
    m_adaptiveControl->set_current_index(0);
}

std::vector<PlayerMediaItem> PlayerAdaptSwitch::getSupportedBitrates() const {
    std::vector<PlayerMediaItem> items;
    for (const auto& [content, bitrate] : m_player.media_items()) {
        items.push_back(PlayerMediaItem{content, bitrate});
    }
    return items;
}

void PlayerAdaptSwitch::changeBitrate(std::int64_t index) {
    m_player.set_media_item_index(index);
}

void PlayerAdaptSwitch::onPrepared() {
    // Only input type 2 replaces the control's items with the list the player reports after
    // preparing.
    if (m_inputType != 2 || !m_adaptiveControl) {
        return;
    }
    std::vector<AdaptiveItem> items;
    for (const auto& [content, bitrate] : m_player.media_items()) {
        items.push_back(AdaptiveItem{content, bitrate});
    }
    m_adaptiveControl->set_items(std::move(items));
}

void PlayerAdaptSwitch::onStreamChangeStart() {
    m_isSwitching = true;
}

void PlayerAdaptSwitch::onStreamChagneEnd() {
    m_isSwitching = false;
    if (m_adaptiveControl) {
        m_adaptiveControl->set_current_index(m_player.media_item_index());
    }
}

void PlayerAdaptSwitch::onTCPLoadSize(std::int64_t bytes) {
    if (!m_adaptiveControl) {
        return;
    }
    const double bits = m_player.download_speed() * 8.0;
    // Bytes per second times 8 gives bits per second. Values at or above about 9.2e18 (near the
    // int64 limit), non-positive values and NaN all pass as 0, so the cast cannot overflow.
    m_adaptiveControl->add_load_size(bytes, bits > 0 && bits < 9.2e18 ? static_cast<std::int64_t>(bits) : 0);
    // This is the buffer ahead of playback: 30 s playable at position 12 s gives 18 s.
    m_adaptiveControl->set_current_cache_duration(m_player.playable_duration() - m_player.current_position());
}

void PlayerAdaptSwitch::changePredict() {
    if (!m_adaptiveControl || m_isSwitching) {
        return;
    }
    // With no prediction, the player falls back to index 0.
    m_player.set_media_item_index(m_adaptiveControl->predicted_media_index().value_or(0));
}

void PlayerAdaptSwitch::startTimer() {
    // The timer captures this; the destructor cancels it so that no tick reaches a destroyed
    // switch.
    m_timer = Timer(m_loop, kPredictMs, Repeat::Yes, [this] { changePredict(); });
}

void PlayerAdaptSwitch::stopTimer() {
    m_timer.cancel();
}

} // namespace vz

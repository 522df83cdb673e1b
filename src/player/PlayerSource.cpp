/*
 * Registers one engine id with the media-source facility and logs when that engine's play-open
 * event arrives. Downloads go through the same facility and log only failures. Observation is
 * guarded by a shared flag, and each registered callback checks a weak copy of it, so resetting
 * the flag silences every earlier callback without unregistering it.
 */
#include "player/PlayerSource.h"

#include "base/Log.h"

namespace vz {

PlayerSource::PlayerSource(MediaSourceFacility& facility) : m_facility(facility) {}

PlayerSource::~PlayerSource() {
    removeObserver();
}

PlayerSource& PlayerSource::defaultModel(MediaSourceFacility& facility) {
    // The function-local static is built once, with the first facility; later calls ignore their
    // argument.
    static PlayerSource instance(facility);
    return instance;
}

void PlayerSource::enablePlayer(std::uint64_t engine_id) {
    m_engine_id = engine_id;
    m_facility.become_proxy_of(engine_id);
    addObserver();
}

void PlayerSource::downLoad(const std::string& url, std::int64_t size) {
    m_facility.download(url, size, [](bool success, const std::string& error) {
        if (!success && !error.empty()) {
            logf("media source download fail = %s", error.c_str());
        }
    });
}

void PlayerSource::addObserver() {
    removeObserver();
    m_observing = std::make_shared<bool>(true);
    std::weak_ptr<bool> observing = m_observing;
    m_facility.observe_play_open([this, observing](std::uint64_t sender) {
        if (!observing.expired()) {
            onMediaSourcePlayOpen(sender);
        }
    });
}

void PlayerSource::removeObserver() {
    m_observing.reset();
}

void PlayerSource::onMediaSourcePlayOpen(std::uint64_t sender) {
    if (sender == m_engine_id) {
        log_line("media source play open");
    }
}

} // namespace vz

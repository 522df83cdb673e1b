#pragma once

#include "player/PlayerFacilities.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vz {

// Media-source preloading for one engine at a time, through the process-wide media-source manager.
class PlayerSource {
public:
    explicit PlayerSource(MediaSourceFacility& facility);
    ~PlayerSource();
    PlayerSource(const PlayerSource&) = delete;
    PlayerSource& operator=(const PlayerSource&) = delete;

    // The one instance, made on first use with the facility given then.
    static PlayerSource& defaultModel(MediaSourceFacility& facility);

    void enablePlayer(std::uint64_t engine_id);
    void downLoad(const std::string& url, std::int64_t size);
    void addObserver();
    void removeObserver();
    void onMediaSourcePlayOpen(std::uint64_t sender);

private:
    MediaSourceFacility& m_facility;
    std::uint64_t m_engine_id{0};
    // Observations check it, so that a removed observer stays quiet.
    std::shared_ptr<bool> m_observing;
};

} // namespace vz

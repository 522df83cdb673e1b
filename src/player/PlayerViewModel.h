#pragma once

#include "player/PlayerModel.h"

#include <cstdint>
#include <string>

namespace vz {

// What the player screen plays: the inputs a presenter hands over while it prepares its segue.
class PlayerViewModel {
public:
    PlayerViewModel(std::string url, std::string title, bool downloadable, std::string cookie,
                    std::string play_session, std::int64_t size);

    [[nodiscard]] const PlayerModel& model() const { return m_model; }

private:
    PlayerModel m_model;
};

} // namespace vz

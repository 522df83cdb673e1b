#include "player/PlayerViewModel.h"

#include <utility>

namespace vz {

PlayerViewModel::PlayerViewModel(std::string url, std::string title, bool downloadable, std::string cookie,
                                 std::string play_session, std::int64_t size)
    : m_model{std::move(url),    std::move(title),        downloadable,
              std::move(cookie), std::move(play_session), size} {}

} // namespace vz

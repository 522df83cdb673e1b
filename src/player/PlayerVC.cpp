#include "player/PlayerVC.h"

#include "base/Log.h"

namespace vz {

PlayerVC::PlayerVC(UiContext& ui) : Screen(ui, kClassName) {}

void PlayerVC::setViewModel(std::unique_ptr<PlayerViewModel> viewModel) {
    m_viewModel = std::move(viewModel);
}

void PlayerVC::view_did_load() {
    if (m_viewModel) {
        const PlayerModel& model = m_viewModel->model();
        logf("player: %s (%s)", model.title.c_str(), model.url.c_str());
    } else {
        log_line("player: nothing to play");
    }
}

} // namespace vz

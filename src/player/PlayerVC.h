#pragma once

#include "platform/ui/Screen.h"
#include "player/PlayerViewModel.h"

#include <memory>

namespace vz {

// The player screen. For now it only keeps the view model that its presenter gives it and
// logs what it would play.
class PlayerVC : public Screen {
public:
    static constexpr const char* kClassName = "PlayerVC";

    explicit PlayerVC(UiContext& ui);

    // Set by the presenter before the view loads.
    void setViewModel(std::unique_ptr<PlayerViewModel> viewModel);
    [[nodiscard]] const PlayerViewModel* viewModel() const { return m_viewModel.get(); }

    void view_did_load() override;

private:
    std::unique_ptr<PlayerViewModel> m_viewModel;
};

} // namespace vz

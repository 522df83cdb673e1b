#pragma once

#include "platform/ui/Screen.h"
#include "player/PlayerControlVC.h"
#include "player/PlayerViewModel.h"

#include <functional>
#include <memory>
#include <string>

namespace vz {

// The player screen: owns the view model, embeds the controls, lays out the video behind them
// and starts playback each time it comes on screen.
class PlayerVC : public Screen {
public:
    static constexpr const char* kClassName = "PlayerVC";

    struct Services {
        EventLoop& loop;
        http::HttpClient& http;
        std::string main_host;
        PlayerEngineFactory make_engine;
        // isIpad, the orientation requests and the device services.
        PlayerControlVC::Services controls;
    };

    PlayerVC(UiContext& ui, Services services);
    ~PlayerVC() override;

    // Set by the presenter before the view loads: the six inputs of the video.
    void setViewModel(std::string url, std::string title, bool downloadable, std::string cookie,
                      std::string play_session, std::int64_t size);
    void setViewModel(std::shared_ptr<PlayerViewModel> viewModel);
    [[nodiscard]] PlayerViewModel* viewModel() const { return m_viewModel.get(); }
    [[nodiscard]] PlayerControlVC* controlVC() const { return m_controlVC.get(); }

    void add_child(std::shared_ptr<Screen> child) override;

    void load_view() override;
    void view_will_appear(bool animated) override;
    void view_did_appear(bool animated) override;
    void view_will_disappear(bool animated) override;
    void view_will_layout_subviews() override;
    // The controls' back button.
    bool back_action() override {
        if (!m_controlVC) {
            return false;
        }
        m_controlVC->onBack();
        return true;
    }

    [[nodiscard]] bool should_autorotate() const override;
    [[nodiscard]] OrientationMask supported_interface_orientations() const override;
    [[nodiscard]] bool prefers_status_bar_hidden() const override { return true; }
    [[nodiscard]] bool prefers_home_indicator_auto_hidden() const override { return true; }

private:
    Services m_services;
    std::shared_ptr<PlayerViewModel> m_viewModel;
    std::shared_ptr<PlayerControlVC> m_controlVC;
};

// A screen of its own that only logs "player" when its view loads; nothing opens it.
class playerController : public Screen {
public:
    explicit playerController(UiContext& ui);
    void view_did_load() override;
};

} // namespace vz

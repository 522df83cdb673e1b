/*
 * Builds the player screen: a black root view with the control screen as a full-size child, and
 * the view model's render view placed behind it on each layout. The view model must be set before
 * the view loads, because add_child links the controls and the view model to each other only if a
 * model exists at that point. Every appearance hands the model to the controls and starts
 * playback. Disappearance keeps the navigation bar hidden.
 */
#include "player/PlayerVC.h"

#include "base/Log.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "player/TouchOptimizationView.h"

namespace vz {

PlayerVC::PlayerVC(UiContext& ui, Services services) : Screen(ui, kClassName), m_services(std::move(services)) {}

PlayerVC::~PlayerVC() = default;

void PlayerVC::setViewModel(std::string url, std::string title, bool downloadable, std::string cookie,
                            std::string play_session, std::int64_t size) {
    // Only the four services the view model needs are passed on; the control services stay here.
    setViewModel(std::make_shared<PlayerViewModel>(
        PlayerViewModel::Services{m_services.loop, m_services.http, m_services.main_host, m_services.make_engine},
        std::move(url), std::move(title), downloadable, std::move(cookie), std::move(play_session), size));
}

void PlayerVC::setViewModel(std::shared_ptr<PlayerViewModel> viewModel) {
    m_viewModel = std::move(viewModel);
}

void PlayerVC::add_child(std::shared_ptr<Screen> child) {
    Screen::add_child(child);
    auto controls = std::dynamic_pointer_cast<PlayerControlVC>(child);
    if (!controls) {
        return;
    }
    m_controlVC = controls;
    if (m_viewModel) {
        // Both links are weak, so neither side keeps the other alive; this screen holds the owning
        // pointers.
        controls->setDelegate(std::weak_ptr<PlayerControlDelegate>(m_viewModel));
        m_viewModel->setActions(std::weak_ptr<PlayerActions>(controls));
    }
}

void PlayerVC::load_view() {
    auto root = std::make_shared<View>(ui().window().bounds());
    root->set_background_color(Color::black());
    set_view(root);
    auto controls = std::make_shared<PlayerControlVC>(ui(), m_services.controls);
    add_child(controls);
    controls->view().set_frame(root->bounds());
    root->add_subview(controls->view_ptr());
}

void PlayerVC::view_will_layout_subviews() {
    if (m_controlVC) {
        m_controlVC->view().set_frame(view().bounds());
    }
    if (m_viewModel) {
        // Puts the render view at the back of the root and gives it the root's bounds.
        m_viewModel->layout(view());
    }
}

void PlayerVC::view_will_appear(bool animated) {
    if (NavigationScreen* navigation = navigation_screen()) {
        navigation->set_bar_hidden(true, animated);
    }
    if (!m_viewModel || !m_controlVC) {
        log_line("player: nothing to play");
        return;
    }
    if (!m_services.controls.isIpad) {
        // Phones only; on iPad the screen autorotates instead.
        m_controlVC->forceOrientationSet(4);
    }
    m_controlVC->setModel(m_viewModel);
    m_viewModel->start();
}

void PlayerVC::view_did_appear(bool) {
    log_line("playerDidAppear");
}

void PlayerVC::view_will_disappear(bool) {
    if (NavigationScreen* navigation = navigation_screen()) {
        navigation->set_bar_hidden(true, false);
    }
    // Logs 0 when no controls exist.
    logf("playerDisappear:%d", m_controlVC ? static_cast<int>(m_controlVC->playerState()) : 0);
}

bool PlayerVC::should_autorotate() const {
    return m_services.controls.isIpad;
}

OrientationMask PlayerVC::supported_interface_orientations() const {
    return OrientationMasks::Landscape;
}

playerController::playerController(UiContext& ui) : Screen(ui, "playerController") {}

void playerController::view_did_load() {
    log_line("player");
}

} // namespace vz

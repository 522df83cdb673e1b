/*
 * Root navigation stack: view_did_load marks the first launch, and the first view_did_appear after
 * it clears the mark and performs the "go_splash" segue, once.
 */
#include "shell/navigationViewController.h"

#include "base/Log.h"

namespace vz {

navigationViewController::navigationViewController(UiContext& ui, std::shared_ptr<Screen> root)
    : NavigationScreen(ui, kClassName, std::move(root)) {}

void navigationViewController::view_did_load() {
    NavigationScreen::view_did_load();
    m_is_first_launch = true;
    log_line("navigationViewController");
}

void navigationViewController::view_did_appear(bool animated) {
    NavigationScreen::view_did_appear(animated);
    if (m_is_first_launch) {
        m_is_first_launch = false;
        perform_segue("go_splash", this);
    }
}

} // namespace vz

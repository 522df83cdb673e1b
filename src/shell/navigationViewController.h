#pragma once

#include "platform/ui/NavigationScreen.h"

#include <memory>

namespace vz {

// The root navigation stack, holding the tab shell. Its first appearance pushes the splash page.
class navigationViewController : public NavigationScreen {
public:
    static constexpr const char* kClassName = "navigationViewController";

    navigationViewController(UiContext& ui, std::shared_ptr<Screen> root);

    [[nodiscard]] bool is_first_launch() const { return m_is_first_launch; }

    // Screen
    void view_did_load() override;
    void view_did_appear(bool animated) override;
    // The screen on top (the player, say) decides whether the home indicator hides.
    [[nodiscard]] Screen* child_for_home_indicator_auto_hidden() const override { return top_screen(); }

private:
    bool m_is_first_launch{false};
};

} // namespace vz

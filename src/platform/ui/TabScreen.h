#pragma once

#include "platform/ui/Screen.h"

#include <memory>
#include <vector>

namespace vz {

class Button;

// Child screens by index, one of them selected, with a tab bar along the bottom whose buttons
// select them. Only the selected child's view is in the tree.
class TabScreen : public Screen {
public:
    static constexpr double kTabBarHeight = 49;

    TabScreen(UiContext& ui, std::string class_name);

    // Replaces the children; the first one becomes the selected one.
    void set_screens(std::vector<std::shared_ptr<Screen>> screens);
    [[nodiscard]] const std::vector<std::shared_ptr<Screen>>& screens() const { return m_screens; }
    [[nodiscard]] std::shared_ptr<Screen> screen_at(std::size_t index) const;
    [[nodiscard]] std::size_t selected_index() const { return m_selected; }
    // Selecting moves the appearance from the old child to the new one. An index out of range
    // changes nothing.
    void set_selected_index(std::size_t index);
    [[nodiscard]] Screen* selected_screen() const;
    [[nodiscard]] double tab_bar_height() const { return kTabBarHeight; }
    [[nodiscard]] View& tab_bar();

    void load_view() override;

protected:
    [[nodiscard]] std::vector<Screen*> children_for_appearance() const override;

private:
    friend class Screen;

    void install_selected();
    void layout_children();
    void update_tab_bar();

    std::vector<std::shared_ptr<Screen>> m_screens;
    std::size_t m_selected{0};
    std::shared_ptr<View> m_tab_bar;
    std::vector<std::shared_ptr<Button>> m_tab_buttons;
};

} // namespace vz

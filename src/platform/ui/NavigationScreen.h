#pragma once

#include "platform/ui/Screen.h"

#include <memory>
#include <vector>

namespace vz {

class Label;

// A stack of screens with a bar on top. Only the top screen's view is in the tree; pushes and
// pops run the appearance callbacks of the screen leaving and the screen arriving.
class NavigationScreen : public Screen {
public:
    static constexpr double kBarHeight = 44;

    NavigationScreen(UiContext& ui, std::string class_name, std::shared_ptr<Screen> root);

    void push(std::shared_ptr<Screen> screen, bool animated);
    // Pops the top screen (not the root); returns it.
    std::shared_ptr<Screen> pop(bool animated);
    void pop_to_root(bool animated);
    // Pops the given screen and everything above it. A screen that is no longer on the stack (or
    // the root) leaves the stack as it is.
    void pop_screen(const Screen& screen, bool animated);

    [[nodiscard]] const std::vector<std::shared_ptr<Screen>>& stack() const { return m_stack; }
    [[nodiscard]] Screen* top_screen() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    // The top screen, or what is presented over the stack (an alert counts).
    [[nodiscard]] Screen* visible_screen() const;

    [[nodiscard]] bool bar_hidden() const { return m_bar_hidden; }
    void set_bar_hidden(bool hidden, bool animated);
    // The bar view, with the top screen's title and its right item.
    [[nodiscard]] View& bar();

    void load_view() override;

protected:
    [[nodiscard]] std::vector<Screen*> children_for_appearance() const override;

private:
    friend class Screen;

    void pop_to_index(std::size_t keep, bool animated);
    void transition(std::shared_ptr<Screen> leaving, std::shared_ptr<Screen> arriving, bool animated);
    void layout_children();
    void update_bar();
    static void swap_bar_item(View& bar, std::shared_ptr<View>& shown, std::shared_ptr<View> item);

    std::vector<std::shared_ptr<Screen>> m_stack;
    bool m_bar_hidden{false};
    std::shared_ptr<View> m_bar;
    std::shared_ptr<Label> m_bar_title;
    std::shared_ptr<View> m_shown_bar_item;
    std::shared_ptr<View> m_shown_left_item;
};

} // namespace vz

/*
 * Holds child screens and a selected index, and inserts only the selected child's view into the
 * container, beneath a bar with one button per child. set_screens reparents the children and
 * resets the selection to 0. load_view builds the bar and installs the selected child.
 * set_selected_index swaps the installed child and, while this screen is shown, wraps the swap in
 * appearance transitions. layout_children fits the installed child above the bar and divides the
 * bar among the buttons.
 */
#include "platform/ui/TabScreen.h"

#include "platform/ui/Button.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"

namespace vz {

TabScreen::TabScreen(UiContext& ui, std::string class_name) : Screen(ui, std::move(class_name)) {}

void TabScreen::set_screens(std::vector<std::shared_ptr<Screen>> screens) {
    // Old children lose their views (only if loaded, so no view is created just to remove it) and
    // their parent link before the new list takes over.
    for (auto& old : m_screens) {
        if (old->is_view_loaded()) {
            old->view().remove_from_superview();
        }
        old->remove_from_parent();
    }
    m_screens = std::move(screens);
    for (auto& screen : m_screens) {
        add_child(screen);
    }
    m_selected = 0;
    // Before the view exists there is no bar to rebuild; load_view does this work later.
    if (is_view_loaded()) {
        update_tab_bar();
        install_selected();
    }
}

std::shared_ptr<Screen> TabScreen::screen_at(std::size_t index) const {
    return index < m_screens.size() ? m_screens[index] : nullptr;
}

Screen* TabScreen::selected_screen() const {
    return m_selected < m_screens.size() ? m_screens[m_selected].get() : nullptr;
}

View& TabScreen::tab_bar() {
    // Loading first ensures m_tab_bar is set before it is dereferenced.
    load_view_if_needed();
    return *m_tab_bar;
}

void TabScreen::load_view() {
    // The container calls back into layout_children whenever it lays out, so children and buttons
    // track size changes.
    auto view = make_container_view([this] { layout_children(); });
    m_tab_bar = std::make_shared<View>();
    m_tab_bar->set_class_name("TabBar");
    m_tab_bar->set_background_color(Color{0.97, 0.97, 0.97, 1});
    view->add_subview(m_tab_bar);
    update_tab_bar();
    install_selected();
}

void TabScreen::install_selected() {
    Screen* selected = selected_screen();
    if (!selected) {
        return;
    }
    // Under the tab bar, so that the bar stays on top.
    view().insert_subview(selected->view_ptr(), 0);
    // The newly inserted view gets the content frame now rather than waiting for the next layout
    // pass.
    layout_children();
}

void TabScreen::layout_children() {
    if (!is_view_loaded()) {
        return;
    }
    Rect bounds = view().bounds();
    Rect content{0, 0, bounds.width(), bounds.height() - kTabBarHeight};
    for (auto& screen : m_screens) {
        // Only children whose view sits in this container get a frame. The content area leaves
        // kTabBarHeight free: a 600-high view gives children 551.
        if (screen->is_view_loaded() && screen->view().superview() == &view()) {
            screen->view().set_frame(content);
        }
    }
    m_tab_bar->set_frame({0, bounds.height() - kTabBarHeight, bounds.width(), kTabBarHeight});
    // Buttons share the width equally: 3 buttons in 375 points are 125 wide, at x 0, 125 and 250.
    // With no buttons the width stays 0 and nothing is divided.
    double width = m_tab_buttons.empty() ? 0 : bounds.width() / static_cast<double>(m_tab_buttons.size());
    for (std::size_t i = 0; i < m_tab_buttons.size(); ++i) {
        m_tab_buttons[i]->set_frame({width * static_cast<double>(i), 0, width, kTabBarHeight});
    }
}

void TabScreen::update_tab_bar() {
    // There is no bar before load_view; the buttons are built then.
    if (!m_tab_bar) {
        return;
    }
    for (auto& button : m_tab_buttons) {
        button->remove_from_superview();
    }
    m_tab_buttons.clear();
    for (std::size_t i = 0; i < m_screens.size(); ++i) {
        auto button = std::make_shared<Button>(ButtonType::System);
        button->set_title(m_screens[i]->title());
        // The selected tab's title takes the tint; the others are grey.
        button->set_title_color(Color{0.56, 0.56, 0.58, 1});
        button->set_title_color(Color{0, 0.48, 1, 1}, ControlStates::Selected);
        button->set_selected(i == m_selected);
        // The action holds only a weak reference, so a button that outlives this screen does
        // nothing instead of calling into it.
        std::weak_ptr<Screen> weak_self = weak_from_this();
        button->add_target(this, "select_tab", ControlEvent::TouchUpInside, [this, weak_self, i](Control&) {
            if (auto self = weak_self.lock()) {
                set_selected_index(i);
            }
        });
        m_tab_bar->add_subview(button);
        m_tab_buttons.push_back(std::move(button));
    }
    layout_children();
}

std::vector<Screen*> TabScreen::children_for_appearance() const {
    if (Screen* selected = selected_screen()) {
        return {selected};
    }
    return {};
}

void TabScreen::set_selected_index(std::size_t index) {
    if (index >= m_screens.size() || index == m_selected) {
        return;
    }
    // Holds a strong reference for the rest of the call, so callbacks run by the transitions
    // cannot destroy this screen midway.
    auto protector = shared_from_this();
    auto leaving = m_screens[m_selected];
    auto arriving = m_screens[index];
    m_selected = index;
    for (std::size_t i = 0; i < m_tab_buttons.size(); ++i) {
        m_tab_buttons[i]->set_selected(i == m_selected);
    }
    // Without a view, only the index and button states change; load_view installs the selected
    // child later.
    if (!is_view_loaded()) {
        return;
    }
    arriving->load_view_if_needed();
    // Transitions are sent only while this screen is appearing or has appeared; otherwise the swap
    // happens silently.
    bool shown = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    if (shown) {
        // Both transitions begin before the views are swapped and end after, so each child sees
        // the whole change bracketed.
        leaving->begin_appearance_transition(false, false);
        arriving->begin_appearance_transition(true, false);
    }
    if (leaving->is_view_loaded()) {
        leaving->view().remove_from_superview();
    }
    install_selected();
    if (shown) {
        leaving->end_appearance_transition();
        arriving->end_appearance_transition();
    }
}

} // namespace vz

/*
 * Keeps the child screens in a vector, with the root at the front and the top at the back, and
 * lays a bar over them. push and the pop family change the vector first, then call transition.
 * transition adds or inserts the arriving view, refreshes the bar and starts the appearance
 * callbacks when the container is shown. When the run ends, it removes the leaving view and drops
 * a popped screen from its parent. layout_children and update_bar act only once the view is
 * loaded.
 */
#include "platform/ui/NavigationScreen.h"

#include "base/Log.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace vz {

NavigationScreen::NavigationScreen(UiContext& ui, std::string class_name, std::shared_ptr<Screen> root)
    : Screen(ui, std::move(class_name)) {
    // A null root leaves the stack empty, and top_screen then returns null.
    if (root) {
        add_child(root);
        m_stack.push_back(std::move(root));
    }
}

void NavigationScreen::load_view() {
    auto view = make_container_view([this] { layout_children(); });
    m_bar = std::make_shared<View>();
    m_bar->set_class_name("NavigationBar");
    m_bar->set_background_color(Color{0.97, 0.97, 0.97, 1});
    m_bar_title = std::make_shared<Label>();
    m_bar_title->set_alignment(TextAlignment::Center);
    m_bar->add_subview(m_bar_title);
    // A hidden state set before the view loaded is applied here; set_bar_hidden only records it
    // while there is no bar.
    m_bar->set_hidden(m_bar_hidden);
    // Only the top screen's view goes in; the others join when they become the top.
    if (auto* top = top_screen()) {
        view->add_subview(top->view_ptr());
    }
    // The bar is added after the content, so it sits above it.
    view->add_subview(m_bar);
    update_bar();
    layout_children();
}

View& NavigationScreen::bar() {
    load_view_if_needed();
    return *m_bar;
}

void NavigationScreen::layout_children() {
    if (!is_view_loaded()) {
        return;
    }
    Rect bounds = view().bounds();
    for (auto& screen : m_stack) {
        // Only stack screens whose views are still in this container get the full bounds. A view
        // that has left, or was never loaded, is not touched; the bar overlaps the content.
        if (screen->is_view_loaded() && screen->view().superview() == &view()) {
            screen->view().set_frame(bounds);
        }
    }
    Rect safe = view().safe_area_layout_frame();
    // The bar spans the full width at the top of the safe area.
    m_bar->set_frame({0, safe.y(), bounds.width(), kBarHeight});
    m_bar_title->set_frame({0, 0, bounds.width(), kBarHeight});
    // An item keeps its width; one taller than the bar gets the bar's height, so that it neither
    // reaches above the bar nor takes the taps meant for the content under it.
    if (m_shown_bar_item) {
        const Rect item = m_shown_bar_item->frame();
        const double height = std::min(item.height(), kBarHeight);
        // For example, with a width of 800, a 60x60 item becomes {740, 0, 60, 44}, and a 30x30
        // item becomes {770, 7, 30, 30}.
        m_shown_bar_item->set_frame(
            {bounds.width() - item.width(), (kBarHeight - height) / 2, item.width(), height});
    }
    if (m_shown_left_item) {
        const Rect item = m_shown_left_item->frame();
        const double height = std::min(item.height(), kBarHeight);
        m_shown_left_item->set_frame({0, (kBarHeight - height) / 2, item.width(), height});
    }
}

void NavigationScreen::swap_bar_item(View& bar, std::shared_ptr<View>& shown, std::shared_ptr<View> item) {
    // The same item, or null for both, changes nothing, so a shown item is not removed and added
    // again.
    if (item == shown) {
        return;
    }
    if (shown) {
        shown->remove_from_superview();
    }
    shown = std::move(item);
    if (shown) {
        bar.add_subview(shown);
    }
}

void NavigationScreen::update_bar() {
    // Before load_view there is no bar; load_view calls this itself once the bar exists.
    if (!m_bar) {
        return;
    }
    Screen* top = top_screen();
    m_bar_title->set_text(top ? top->title() : std::string());
    // With no top screen, both items are removed and the title is cleared.
    swap_bar_item(*m_bar, m_shown_bar_item, top ? top->right_bar_item() : nullptr);
    swap_bar_item(*m_bar, m_shown_left_item, top ? top->left_bar_item() : nullptr);
    // The bar stays above the screens.
    view().bring_subview_to_front(*m_bar);
    // Both are relaid, so new items get their frames from layout_children.
    m_bar->set_needs_layout();
    view().set_needs_layout();
}

void NavigationScreen::set_bar_hidden(bool hidden, bool animated) {
    // The value is recorded first, so load_view can apply it if the bar does not exist yet.
    m_bar_hidden = hidden;
    if (!m_bar) {
        return;
    }
    // The model takes the final value at once; the renderer may fade.
    ui().animate(animated ? 0.2 : 0, [&] { m_bar->set_hidden(hidden); });
}

Screen* NavigationScreen::visible_screen() const {
    if (Screen* presented = presented_screen()) {
        // Follows the chain of presentations to the last one.
        while (presented->presented_screen()) {
            presented = presented->presented_screen();
        }
        return presented;
    }
    return top_screen();
}

std::vector<Screen*> NavigationScreen::children_for_appearance() const {
    // Only the top screen hears appearance changes passed down from the container.
    if (Screen* top = top_screen()) {
        return {top};
    }
    return {};
}

void NavigationScreen::push(std::shared_ptr<Screen> screen, bool animated) {
    // A null screen, or one already on the stack, is refused with a log line.
    if (!screen || std::find(m_stack.begin(), m_stack.end(), screen) != m_stack.end()) {
        logf("%s is already on the navigation stack", screen ? screen->class_name().c_str() : "nothing");
        return;
    }
    // On an empty stack, leaving is null, and transition treats that as a push.
    std::shared_ptr<Screen> leaving = m_stack.empty() ? nullptr : m_stack.back();
    add_child(screen);
    m_stack.push_back(screen);
    transition(leaving, screen, animated);
}

std::shared_ptr<Screen> NavigationScreen::pop(bool animated) {
    // The root is never popped, so a stack of one or none returns null.
    if (m_stack.size() <= 1) {
        return nullptr;
    }
    auto top = m_stack.back();
    // Keeps everything up to the screen below the top: for a stack of 3, keep is 1.
    pop_to_index(m_stack.size() - 2, animated);
    return top;
}

void NavigationScreen::pop_to_root(bool animated) {
    pop_to_index(0, animated);
}

void NavigationScreen::pop_screen(const Screen& screen, bool animated) {
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [&](auto& s) { return s.get() == &screen; });
    // Neither the root nor an absent screen changes anything.
    if (it == m_stack.end() || it == m_stack.begin()) {
        return;
    }
    // Keeps the screen just below the given one. For a screen at index 2, keep is 1, so indices 2
    // and up go.
    pop_to_index(static_cast<std::size_t>(it - m_stack.begin()) - 1, animated);
}

void NavigationScreen::pop_to_index(std::size_t keep, bool animated) {
    // Nothing changes when the kept index is already the top or past it, including on an empty
    // stack.
    if (keep + 1 >= m_stack.size()) {
        return;
    }
    // Holds a strong reference to this screen for the rest of the call.
    auto protector = shared_from_this();
    auto leaving = m_stack.back();
    // Screens between the kept one and the top never come on screen again.
    for (std::size_t i = keep + 1; i + 1 < m_stack.size(); ++i) {
        m_stack[i]->remove_from_parent();
    }
    // The top is dropped from the vector but stays a child through leaving; the transition's end
    // removes it from the parent.
    m_stack.resize(keep + 1);
    transition(leaving, m_stack.back(), animated);
}

void NavigationScreen::transition(std::shared_ptr<Screen> leaving, std::shared_ptr<Screen> arriving,
                                  bool animated) {
    ui().finish_pending_transition();
    // By now the stack has already changed. A leaving screen still on the stack means a push, and
    // one no longer on it means a pop.
    bool pushing = !leaving || std::find(m_stack.begin(), m_stack.end(), leaving) != m_stack.end();
    if (is_view_loaded()) {
        auto arriving_view = arriving->view_ptr();
        arriving_view->set_frame(view().bounds());
        // A push puts the arriving view on top. A pop inserts it just under the leaving view,
        // which stays in front until the transition ends.
        if (pushing || !leaving || !leaving->is_view_loaded()) {
            view().add_subview(arriving_view);
        } else {
            auto& layers = view().subviews();
            auto at = std::find_if(layers.begin(), layers.end(),
                                   [&](auto& v) { return v.get() == &leaving->view(); });
            view().insert_subview(arriving_view, static_cast<std::size_t>(at - layers.begin()));
        }
        update_bar();
    }
    // Appearance callbacks run only while the container is shown or appearing; the end callbacks
    // below pair with these begins.
    bool shown = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    if (shown) {
        if (leaving) {
            leaving->begin_appearance_transition(false, animated);
        }
        arriving->begin_appearance_transition(true, animated);
    }
    // The completion may outlive the container. It calls top_screen only after self has been
    // locked, and it drops a popped screen from its parent only while self lives.
    std::weak_ptr<Screen> weak_self = weak_from_this();
    ui().run_transition(animated, [this, weak_self, leaving, arriving, pushing, shown] {
        auto self = weak_self.lock();
        // The leaving view is removed unless its screen has become the top again by the time the
        // run ends.
        if (self && leaving && leaving->is_view_loaded() && top_screen() != leaving.get()) {
            leaving->view().remove_from_superview();
        }
        // After a push, the leaving screen stays a child with its view out of the tree. Only a
        // popped screen leaves its parent.
        if (!pushing && leaving && self) {
            leaving->remove_from_parent();
        }
        if (shown) {
            if (leaving) {
                leaving->end_appearance_transition();
            }
            arriving->end_appearance_transition();
        }
    });
}

} // namespace vz

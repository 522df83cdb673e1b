/*
 * Runs a screen's lifecycle: lazy view loading, the parent and child tree, will and did appearance
 * pairs, and modal presentation. Screens point up to their parent and presenter with raw pointers
 * and hold their children and presented screen with shared pointers, so the destructor resets the
 * back pointers it leaves behind. begin_appearance_transition sets Appearing or Disappearing and
 * recurses into the children whose views lie in this view tree; end_appearance_transition settles
 * the state and passes the end to all children. present and dismiss work from the outermost screen
 * of a tree, finish any pending transition first, and run the closing half of each appearance pair
 * in the UiContext transition callback.
 */
#include "platform/ui/Screen.h"

#include "base/Log.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/TabScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace vz {

Screen::Screen(UiContext& ui, std::string class_name) : m_ui(ui), m_class_name(std::move(class_name)) {}

Screen::~Screen() {
    // The view's owner link is cleared only while it still names this screen, since the view may
    // have been handed to another screen by then.
    if (m_view && m_view->m_owning_screen == this) {
        m_view->m_owning_screen = nullptr;
    }
    for (auto& child : m_children) {
        child->m_parent = nullptr;
    }
    if (m_presented) {
        m_presented->m_presenting = nullptr;
    }
}

void Screen::set_title(std::string title) {
    m_title = std::move(title);
    // A title shows in both a navigation bar and a tab bar, so each enclosing container found up
    // the parents is refreshed.
    if (auto* navigation = navigation_screen()) {
        navigation->update_bar();
    }
    if (auto* tabs = tab_screen()) {
        tabs->update_tab_bar();
    }
}

void Screen::set_right_bar_item(std::shared_ptr<View> item) {
    m_right_bar_item = std::move(item);
    if (auto* navigation = navigation_screen()) {
        navigation->update_bar();
    }
}

void Screen::set_left_bar_item(std::shared_ptr<View> item) {
    m_left_bar_item = std::move(item);
    if (auto* navigation = navigation_screen()) {
        navigation->update_bar();
    }
}

View& Screen::view() {
    load_view_if_needed();
    return *m_view;
}

std::shared_ptr<View> Screen::view_ptr() {
    load_view_if_needed();
    return m_view;
}

void Screen::load_view_if_needed() {
    if (m_view) {
        return;
    }
    // load_view and view_did_load are overridable and may drop other holds on this screen;
    // shared_from_this also requires the screen to be owned by a std::shared_ptr.
    auto protector = shared_from_this();
    load_view();
    // An override that sets no view falls back to the base white, window-sized view, so m_view is
    // set before view_did_load runs.
    if (!m_view) {
        Screen::load_view();
    }
    view_did_load();
}

void Screen::load_view() {
    auto view = std::make_shared<View>(m_ui.window().bounds());
    view->set_background_color(Color::white());
    set_view(std::move(view));
}

std::shared_ptr<View> Screen::make_container_view(std::function<void()> layout) {
    auto view = std::make_shared<LayoutView>(m_ui.window().bounds());
    view->set_background_color(Color::white());
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // The closure holds the screen weakly, so a view that outlives its screen runs no layout for
    // it, and the lock keeps the screen alive while layout runs.
    view->on_layout_subviews = [weak_self, layout = std::move(layout)] {
        if (auto self = weak_self.lock()) {
            layout();
        }
    };
    set_view(view);
    return view;
}

void Screen::set_view(std::shared_ptr<View> view) {
    if (m_view && m_view->m_owning_screen == this) {
        m_view->m_owning_screen = nullptr;
    }
    m_view = std::move(view);
    if (m_view) {
        m_view->m_owning_screen = this;
    }
}

void Screen::add_child(std::shared_ptr<Screen> child) {
    // Null and self are ignored, and a child of another parent is taken from that parent first.
    if (!child || child.get() == this) {
        return;
    }
    if (child->m_parent) {
        child->remove_from_parent();
    }
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void Screen::remove_from_parent() {
    if (!m_parent) {
        return;
    }
    // Erasing from the parent's vector may release the last shared pointer to this screen, so it
    // is held until the function returns.
    auto protector = shared_from_this();
    auto& siblings = m_parent->m_children;
    std::erase_if(siblings, [&](auto& s) { return s.get() == this; });
    m_parent = nullptr;
}

NavigationScreen* Screen::navigation_screen() const {
    // The walk starts at the parent, so a NavigationScreen finds an enclosing stack here, not
    // itself; own_or_enclosing_navigation checks itself first.
    for (Screen* s = m_parent; s; s = s->m_parent) {
        if (auto* navigation = dynamic_cast<NavigationScreen*>(s)) {
            return navigation;
        }
    }
    return nullptr;
}

TabScreen* Screen::tab_screen() const {
    for (Screen* s = m_parent; s; s = s->m_parent) {
        if (auto* tabs = dynamic_cast<TabScreen*>(s)) {
            return tabs;
        }
    }
    return nullptr;
}

NavigationScreen* Screen::own_or_enclosing_navigation() {
    if (auto* navigation = dynamic_cast<NavigationScreen*>(this)) {
        return navigation;
    }
    return navigation_screen();
}

Screen* Screen::outermost() {
    Screen* s = this;
    while (s->m_parent) {
        s = s->m_parent;
    }
    return s;
}

std::vector<Screen*> Screen::children_for_appearance() const {
    std::vector<Screen*> shown;
    for (const auto& child : m_children) {
        // A child counts only when both views are loaded and the child's view sits inside this
        // screen's view tree.
        if (child->m_view && m_view && child->m_view->is_descendant_of(*m_view)) {
            shown.push_back(child.get());
        }
    }
    return shown;
}

void Screen::begin_appearance_transition(bool appearing, bool animated) {
    auto protector = shared_from_this();
    if (appearing) {
        // A repeat call in the same direction is ignored, so several drivers cannot deliver a
        // second will callback.
        if (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing) {
            return;
        }
        // The view is loaded before view_will_appear so the hook can use it.
        load_view_if_needed();
        m_appearance = Appearance::Appearing;
        m_transition_animated = animated;
        view_will_appear(animated);
    } else {
        if (m_appearance == Appearance::Disappeared || m_appearance == Appearance::Disappearing) {
            return;
        }
        m_appearance = Appearance::Disappearing;
        m_transition_animated = animated;
        view_will_disappear(animated);
    }
    for (Screen* child : children_for_appearance()) {
        child->begin_appearance_transition(appearing, animated);
    }
}

void Screen::end_appearance_transition() {
    auto protector = shared_from_this();
    // Only a screen mid-transition settles and passes the end on; a settled screen returns without
    // touching its children.
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        view_did_appear(m_transition_animated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        view_did_disappear(m_transition_animated);
    } else {
        return;
    }
    // A copy is iterated because a did hook may add or remove children; each child gets the call,
    // and those not mid-transition ignore it.
    auto children = m_children;
    for (auto& child : children) {
        child->end_appearance_transition();
    }
}

OrientationMask Screen::supported_interface_orientations() const {
    return OrientationMasks::AllButUpsideDown;
}

bool Screen::home_indicator_auto_hidden() const {
    // The designated child is asked in turn, so the last screen of that chain decides.
    if (Screen* child = child_for_home_indicator_auto_hidden()) {
        return child->home_indicator_auto_hidden();
    }
    return prefers_home_indicator_auto_hidden();
}

void Screen::present(std::shared_ptr<Screen> screen, bool animated, Task completion) {
    if (!screen) {
        return;
    }
    // Finishing a pending transition below may drop the last other hold on this screen, as when
    // it is the one leaving the navigation stack.
    auto protector = shared_from_this();
    // Presentation hangs off the outermost ancestor, so a screen nested in containers presents
    // from the top of its tree.
    Screen* host = outermost();
    if (host->m_presented) {
        logf("%s already presents %s; %s is not shown", host->class_name().c_str(),
             host->m_presented->class_name().c_str(), screen->class_name().c_str());
        return;
    }
    // A screen that is already presented, already a child, or the host itself is refused.
    if (screen->m_presenting || screen->m_parent || screen.get() == host) {
        logf("%s is already on screen elsewhere and is not presented", screen->class_name().c_str());
        return;
    }
    m_ui.finish_pending_transition();
    Window& window = m_ui.window();
    host->m_presented = screen;
    screen->m_presenting = host;
    auto presented_view = screen->view_ptr();
    presented_view->set_frame(window.bounds());
    window.add_subview(presented_view);

    // Only FullScreen makes the host disappear; Sheet and OverFullScreen leave the host's view and
    // appearance as they are.
    bool covers = screen->m_presentation_style == PresentationStyle::FullScreen;
    bool host_shown =
        host->m_appearance == Appearance::Appeared || host->m_appearance == Appearance::Appearing;
    // The host is told to disappear only if it was showing, so a hidden host gets no callbacks.
    if (covers && host_shown) {
        host->begin_appearance_transition(false, animated);
    }
    screen->begin_appearance_transition(true, animated);
    std::weak_ptr<Screen> weak_host = host->weak_from_this();
    m_ui.run_transition(animated, [weak_host, screen, covers, completion = std::move(completion)] {
        auto host = weak_host.lock();
        // The host's view comes off the window only if the host still lives and still presents
        // this screen when the transition ends; a dismissal in between keeps it.
        if (covers && host && screen->m_presenting == host.get()) {
            if (host->m_view) {
                host->m_view->remove_from_superview();
            }
            host->end_appearance_transition();
        }
        screen->end_appearance_transition();
        if (completion) {
            completion();
        }
    });
}

void Screen::dismiss(bool animated, Task completion) {
    // Three cases in order: dismiss what this screen presents; else find the nearest screen up the
    // parents that is presented and dismiss it from its presenter; else dismiss whatever the
    // outermost screen presents.
    if (m_presented) {
        dismiss_presented(animated, std::move(completion));
        return;
    }
    for (Screen* s = this; s; s = s->m_parent) {
        if (s->m_presenting) {
            s->m_presenting->dismiss_presented(animated, std::move(completion));
            return;
        }
    }
    if (Screen* host = outermost(); host->m_presented) {
        host->dismiss_presented(animated, std::move(completion));
    }
}

void Screen::dismiss_presented(bool animated, Task completion) {
    auto presented = m_presented;
    if (!presented) {
        return;
    }
    auto protector = shared_from_this();
    m_ui.finish_pending_transition();
    // Everything presented above it goes too.
    std::vector<std::shared_ptr<Screen>> chain;
    // When this screen presents B and B presents C, the chain is [B, C].
    for (auto s = presented; s; s = s->m_presented) {
        chain.push_back(s);
    }
    // Unlinked at once, so a new present from this screen is accepted while the closing transition
    // runs.
    m_presented.reset();
    bool uncovers = presented->m_presentation_style == PresentationStyle::FullScreen;
    // The topmost screen is told first: C, then B.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->begin_appearance_transition(false, animated);
    }
    Window& window = m_ui.window();
    // A FullScreen presentation had taken this view off the window; it goes back in at the
    // presented view's index, just below that view.
    if (uncovers && m_view && m_view->superview() != &window) {
        auto& layers = window.subviews();
        auto at = std::find_if(layers.begin(), layers.end(),
                               [&](auto& v) { return v.get() == presented->m_view.get(); });
        m_view->set_frame(window.bounds());
        window.insert_subview(m_view, static_cast<std::size_t>(at - layers.begin()));
    }
    // Only a root screen whose view is in a window gets the will-appear callback again.
    if (uncovers && (m_parent == nullptr) && m_view && m_view->window()) {
        begin_appearance_transition(true, animated);
    }
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_ui.run_transition(animated, [weak_self, chain, completion = std::move(completion)] {
        // Top down again, each dismissed screen loses its view and its links, then ends its
        // disappearance; this screen ends its own transition last, if it still lives.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            Screen& gone = **it;
            if (gone.m_view) {
                gone.m_view->remove_from_superview();
            }
            gone.m_presenting = nullptr;
            gone.m_presented.reset();
            gone.end_appearance_transition();
        }
        // After a Sheet this screen began no transition, so this call does nothing.
        if (auto self = weak_self.lock()) {
            self->end_appearance_transition();
        }
        if (completion) {
            completion();
        }
    });
}

bool Screen::perform_segue(const std::string& identifier, const void* sender) {
    // Segues are looked up by this screen's class name, so every instance of a class shares them.
    const SegueDefinition* definition = m_ui.screens().find_segue(m_class_name, identifier);
    if (!definition) {
        logf("%s has no segue named %s", m_class_name.c_str(), identifier.c_str());
        return false;
    }
    auto destination = m_ui.screens().instantiate(definition->destination);
    if (!destination) {
        return false;
    }
    auto protector = shared_from_this();
    // The segue holds this screen and the destination; prepare_for_segue gets it by reference
    // before the kind is read, so the hook can change segue.kind.
    Segue segue{identifier, protector, destination, definition->kind};
    prepare_for_segue(segue, sender);
    switch (segue.kind) {
    case SegueKind::Push:
        // Push uses this screen if it is a navigation stack, else the nearest enclosing one; with
        // none, the new destination is dropped and false returned.
        if (auto* navigation = own_or_enclosing_navigation()) {
            navigation->push(destination, true);
            return true;
        }
        logf("segue %s needs a navigation stack around %s", identifier.c_str(), m_class_name.c_str());
        return false;
    case SegueKind::Present:
        // Present and Sheet overwrite any style the destination or prepare_for_segue set.
        destination->set_presentation_style(PresentationStyle::FullScreen);
        present(destination, true);
        return true;
    case SegueKind::Sheet:
        destination->set_presentation_style(PresentationStyle::Sheet);
        present(destination, true);
        return true;
    }
    // Reached only for a kind outside the three named cases.
    return false;
}

} // namespace vz

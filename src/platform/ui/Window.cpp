/*
 * Roots the view tree and routes touches through it. A touch sequence starts with a hit test,
 * fixes the hit view and the gesture recognizers of it and its ancestors, and then sends every
 * phase to those recognizers before the view. Floating views are tracked by weak pointer and
 * pushed back to the top whenever another subview arrives. Layout requests from any view in the
 * tree are merged into one posted pass, guarded by a shared flag so a pass posted before the
 * window dies does nothing.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabScreen.h"

#include <algorithm>

namespace vz {

Window::Window(EventLoop& loop, Size size) : View({{0, 0}, size}), m_loop(loop) {
    set_class_name("Window");
    set_background_color(Color::black());
}

// Posted layout tasks hold only a weak pointer to this flag; once the window's shared_ptr goes,
// they see it expired and skip.
Window::~Window() {
    *m_alive = false;
}

// The touch state goes first, so no later delivery reaches a view that is being removed.
void Window::teardown() {
    m_touch_view.reset();
    m_touch_recognizers.clear();
    m_floating.clear();
    // The root screen is moved into a local, so it stays alive until its view and the others have
    // been removed, and it is released at the end.
    auto root = std::move(m_root_screen);
    while (!subviews().empty()) {
        // Removes from the top down until none are left; remove_from_superview shrinks the list
        // each time.
        subviews().back()->remove_from_superview();
    }
}

void Window::set_root_screen(std::shared_ptr<Screen> screen) {
    // The old root gets a disappearance transition with its view removed in between; its view is
    // removed only if loaded, so nothing is loaded just to be removed.
    if (m_root_screen) {
        m_root_screen->begin_appearance_transition(false, false);
        if (m_root_screen->is_view_loaded()) {
            m_root_screen->view().remove_from_superview();
        }
        m_root_screen->end_appearance_transition();
    }
    m_root_screen = std::move(screen);
    if (!m_root_screen) {
        return;
    }
    auto view = m_root_screen->view_ptr();
    // Inserting at index 0 puts the root screen's view below presented views and floating views.
    view->set_frame(bounds());
    insert_subview(view, 0);
    m_root_screen->begin_appearance_transition(true, false);
    m_root_screen->end_appearance_transition();
}

Screen* Window::visible_screen() const {
    if (!m_root_screen) {
        return nullptr;
    }
    // A navigation root answers for itself; other roots follow their chain of presented screens to
    // the last one.
    if (auto* navigation = dynamic_cast<NavigationScreen*>(m_root_screen.get())) {
        return navigation->visible_screen();
    }
    Screen* screen = m_root_screen.get();
    while (screen->presented_screen()) {
        screen = screen->presented_screen();
    }
    return screen;
}

bool Window::go_back() {
    Screen* screen = m_root_screen.get();
    // Descends through what is on top at each level: a presented screen first, then a navigation
    // stack's top, then a tab screen's selection, until a screen has none of these.
    while (screen != nullptr) {
        if (Screen* presented = screen->presented_screen()) {
            screen = presented;
        } else if (auto* navigation = dynamic_cast<NavigationScreen*>(screen)) {
            screen = navigation->top_screen();
        } else if (auto* tabs = dynamic_cast<TabScreen*>(screen)) {
            screen = tabs->selected_screen();
        } else {
            break;
        }
    }
    if (screen == nullptr) {
        return false;
    }
    // The action may close the screen and let it go.
    auto protector = screen->shared_from_this();
    return screen->back_action();
}

void Window::set_size(Size size) {
    set_frame({frame().origin, size});
}

void Window::set_safe_area_insets(const EdgeInsets& insets) {
    m_safe_area_insets = insets;
    // Every view's safe area may have changed.
    std::vector<View*> pending{this};
    while (!pending.empty()) {
        View* v = pending.back();
        pending.pop_back();
        v->set_needs_layout();
        for (auto& child : v->subviews()) {
            pending.push_back(child.get());
        }
    }
}

void Window::layout_subviews() {
    // Every screen's root view that sits directly in the window is sized to fill it.
    for (auto& child : subviews()) {
        if (child->owning_screen()) {
            child->set_frame(bounds());
        }
    }
    for (auto& weak : m_floating) {
        if (auto floating = weak.lock(); floating && floating->superview() == this) {
            floating->set_frame(bounds());
        }
    }
}

void Window::add_floating_subview(std::shared_ptr<View> view) {
    if (!view) {
        return;
    }
    view->set_frame(bounds());
    m_floating.push_back(view);
    add_subview(std::move(view));
}

void Window::did_add_subview(View& subview) {
    // Entries whose view is gone or has left the window are pruned first.
    std::erase_if(m_floating, [this](const std::weak_ptr<View>& weak) {
        auto floating = weak.lock();
        return !floating || floating->superview() != this;
    });
    // A floating view that was just added is already on top, so the others keep their order below
    // it.
    bool floats = std::any_of(m_floating.begin(), m_floating.end(),
                              [&](const std::weak_ptr<View>& weak) { return weak.lock().get() == &subview; });
    if (floats) {
        return;
    }
    // A screen's view came in: the floating views go back on top, in their order.
    for (auto& weak : m_floating) {
        if (auto floating = weak.lock()) {
            bring_subview_to_front(*floating);
        }
    }
}

void Window::schedule_layout() {
    // Coalesces requests: only one pass is posted until it runs.
    if (m_layout_posted) {
        return;
    }
    m_layout_posted = true;
    std::weak_ptr<bool> alive = m_alive;
    m_loop.post([this, alive] {
        if (alive.expired()) {
            return;
        }
        // The flag is cleared before layout, so a change made during the pass posts another one.
        m_layout_posted = false;
        layout_if_needed();
    });
}

bool Window::touch_began(Point point) {
    // Only one touch is followed; a second finger is refused until the first ends or is cancelled.
    if (m_touch_view) {
        return false;
    }
    View* hit = hit_test(point);
    if (!hit) {
        return false;
    }
    // A view that is not owned by a shared_ptr gives an empty pointer here, and the touch is
    // refused.
    m_touch_view = hit->weak_from_this().lock();
    if (!m_touch_view) {
        return false;
    }
    // The recognizers of the hit view and of every view around it. An enabled control keeps
    // the tap recognizers of the views around it out.
    auto* control = dynamic_cast<Control*>(hit);
    bool control_tracks = control && control->enabled();
    for (View* v = hit; v; v = v->superview()) {
        for (auto& recognizer : v->gesture_recognizers()) {
            if (!recognizer->enabled()) {
                continue;
            }
            // With an enabled control hit, recognizers on its ancestors that yield to controls are
            // skipped; the control's own recognizers are kept.
            if (control_tracks && v != hit && recognizer->yields_to_controls()) {
                continue;
            }
            // Each taking part is reset so that state left from an earlier sequence does not carry
            // over.
            recognizer->reset();
            m_touch_recognizers.push_back(recognizer);
        }
    }
    m_touch = Touch{point, point, TouchPhase::Began, hit, m_loop.now_ms()};
    deliver(TouchPhase::Began, point);
    return true;
}

bool Window::touch_moved(Point point) {
    if (!m_touch_view) {
        return false;
    }
    deliver(TouchPhase::Moved, point);
    return true;
}

bool Window::touch_ended(Point point) {
    if (!m_touch_view) {
        return false;
    }
    deliver(TouchPhase::Ended, point);
    end_sequence();
    return true;
}

bool Window::touch_cancelled() {
    if (!m_touch_view) {
        return false;
    }
    // A cancel has no new point, so it repeats the last known location.
    deliver(TouchPhase::Cancelled, m_touch.window_location);
    end_sequence();
    return true;
}

bool Window::tap(Point point) {
    // The end is sent only if the begin was accepted.
    return touch_began(point) && touch_ended(point);
}

void Window::deliver(TouchPhase phase, Point point) {
    // Hold everything involved: a handler may pop the screen that holds them.
    auto view = m_touch_view;
    auto recognizers = m_touch_recognizers;
    // At Began the previous location equals the current one; afterwards it is the last delivered
    // point.
    m_touch.previous_window_location = phase == TouchPhase::Began ? point : m_touch.window_location;
    m_touch.window_location = point;
    m_touch.phase = phase;
    m_touch.timestamp_ms = m_loop.now_ms();
    Touch touch = m_touch;
    // Recognizers see each phase before the view does.
    for (auto& recognizer : recognizers) {
        recognizer->deliver(touch);
    }
    switch (phase) {
    case TouchPhase::Began:
        view->touches_began(touch);
        break;
    case TouchPhase::Moved:
        view->touches_moved(touch);
        break;
    case TouchPhase::Ended:
        view->touches_ended(touch);
        break;
    case TouchPhase::Cancelled:
        view->touches_cancelled(touch);
        break;
    }
}

void Window::end_sequence() {
    // The list is moved out and then cleared, so it is empty no matter what the moved-from vector
    // holds, and a reset that starts a new sequence finds a fresh state.
    auto recognizers = std::move(m_touch_recognizers);
    m_touch_recognizers.clear();
    m_touch_view.reset();
    for (auto& recognizer : recognizers) {
        recognizer->reset();
    }
}

} // namespace vz

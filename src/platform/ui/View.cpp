/*
 * Builds and queries the view tree. Each child is owned through its superview's shared_ptr list
 * and points back with a raw pointer, and insertion refuses anything that would form a cycle.
 * Points move between views by way of root coordinates: each level adds its frame origin and
 * subtracts its bounds origin. Hit testing walks the subviews top-down with the same per-child
 * conversion. A layout request marks the view and reaches the window's scheduler only under a
 * Window; layout_if_needed then lays out top-down, wrapping each pass in the owning screen's
 * will/did callbacks.
 */
#include "platform/ui/View.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace vz {

// Converts from window coordinates with a null source; a null target leaves the window point
// unchanged.
Point Touch::location_in(const View* target) const {
    return target ? target->convert_point_from(window_location, nullptr) : window_location;
}

Point Touch::previous_location_in(const View* target) const {
    return target ? target->convert_point_from(previous_window_location, nullptr) : previous_window_location;
}

View::View(Rect frame) : m_frame(frame) {}

// Children and recognizers can outlive this view through other shared_ptrs, so their back pointers
// are cleared to keep them from dangling.
View::~View() {
    for (auto& child : m_subviews) {
        child->m_superview = nullptr;
    }
    for (auto& recognizer : m_recognizers) {
        recognizer->m_view = nullptr;
    }
}

void View::add_subview(std::shared_ptr<View> view) {
    insert_subview(std::move(view), m_subviews.size());
}

void View::insert_subview(std::shared_ptr<View> view, std::size_t index) {
    // Adding the view itself or one of its ancestors would make a cycle, so it is ignored;
    // is_descendant_of also counts this view as its own descendant.
    if (!view || view.get() == this || is_descendant_of(*view)) {
        return;
    }
    // The old parent drops its shared_ptr first, so each view appears in exactly one subview list;
    // the local view argument keeps it alive meanwhile.
    if (view->m_superview) {
        view->m_superview->detach_child(*view);
    }
    // An index of 5 with 2 subviews becomes 2, which adds on top.
    index = std::min(index, m_subviews.size());
    view->m_superview = this;
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    // Both are marked, because the child's frame may be set by this view's layout_subviews.
    view->set_needs_layout();
    set_needs_layout();
    view->did_move_to_superview();
    did_add_subview(*view);
}

void View::detach_child(View& child) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == &child; });
    if (it != m_subviews.end()) {
        child.m_superview = nullptr;
        m_subviews.erase(it);
    }
}

void View::remove_from_superview() {
    if (!m_superview) {
        return;
    }
    // The superview may hold the last reference.
    auto protector = weak_from_this().lock();
    m_superview->set_needs_layout();
    // did_move_to_superview runs after detaching, so the hook sees superview() as null.
    m_superview->detach_child(*this);
    did_move_to_superview();
}

void View::bring_subview_to_front(View& view) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == &view; });
    if (it == m_subviews.end()) {
        return;
    }
    // The shared_ptr is copied before erase so that the view is not destroyed between the erase
    // and the push_back.
    auto held = *it;
    m_subviews.erase(it);
    m_subviews.push_back(std::move(held));
}

bool View::is_descendant_of(const View& ancestor) const {
    for (const View* v = this; v; v = v->m_superview) {
        if (v == &ancestor) {
            return true;
        }
    }
    return false;
}

View* View::root() {
    View* v = this;
    while (v->m_superview) {
        v = v->m_superview;
    }
    return v;
}

Window* View::window() {
    return dynamic_cast<Window*>(root());
}

void View::set_frame(const Rect& frame) {
    bool resized = frame.size != m_frame.size;
    m_frame = frame;
    if (resized) {
        set_needs_layout();
    }
}

void View::set_center(Point center) {
    set_frame(
        {center.x - m_frame.width() / 2, center.y - m_frame.height() / 2, m_frame.width(), m_frame.height()});
}

void View::set_alpha(double alpha) {
    // Values outside 0..1 are clamped; 1.5 becomes 1.
    m_alpha = std::clamp(alpha, 0.0, 1.0);
}

std::optional<Color> View::tint_color() const {
    // The tint is inherited: the nearest ancestor, or this view, that has one set wins.
    for (const View* v = this; v; v = v->m_superview) {
        if (v->m_tint_color) {
            return v->m_tint_color;
        }
    }
    return std::nullopt;
}

void View::set_border(double width, std::optional<Color> color) {
    m_border_width = width;
    m_border_color = color;
}

bool View::effectively_hidden() const {
    for (const View* v = this; v; v = v->m_superview) {
        // An alpha at or below 0.01 counts as hidden, matching the cut-off hit_test uses.
        if (v->m_hidden || v->m_alpha <= 0.01) {
            return true;
        }
    }
    return false;
}

View* View::view_with_tag(int tag) {
    if (m_tag == tag) {
        return this;
    }
    for (auto& child : m_subviews) {
        if (View* found = child->view_with_tag(tag)) {
            return found;
        }
    }
    return nullptr;
}

View* View::find_by_class_name(const std::string& name) {
    if (m_class_name == name) {
        return this;
    }
    for (auto& child : m_subviews) {
        if (View* found = child->find_by_class_name(name)) {
            return found;
        }
    }
    return nullptr;
}

Point View::to_root(Point point) const {
    // The loop stops at the root, whose own frame is not applied. For example, with a view at
    // (10,20) inside a parent at (5,5) under the root and zero bounds origins, point (1,1) becomes
    // (11,21) and then (16,26).
    for (const View* v = this; v->m_superview; v = v->m_superview) {
        point = {v->m_frame.x() + point.x - v->m_bounds_origin.x,
                 v->m_frame.y() + point.y - v->m_bounds_origin.y};
    }
    return point;
}

Point View::from_root(Point point) const {
    // Recurses to the root first, then undoes each level's offset on the way back down, the
    // inverse of to_root.
    if (m_superview) {
        point = m_superview->from_root(point);
        point = {point.x - m_frame.x() + m_bounds_origin.x, point.y - m_frame.y() + m_bounds_origin.y};
    }
    return point;
}

Point View::convert_point_to(Point point, const View* target) const {
    Point in_root = to_root(point);
    return target ? target->from_root(in_root) : in_root;
}

Point View::convert_point_from(Point point, const View* source) const {
    // A null source means the point is already in root coordinates.
    return from_root(source ? source->to_root(point) : point);
}

Rect View::convert_rect_to(const Rect& rect, const View* target) const {
    // Only the origin is converted; the size is kept, since no scaling exists between views.
    return {convert_point_to(rect.origin, target), rect.size};
}

Rect View::convert_rect_from(const Rect& rect, const View* source) const {
    return {convert_point_from(rect.origin, source), rect.size};
}

View* View::hit_test(Point point) {
    if (m_hidden || !m_user_interaction_enabled || m_alpha <= 0.01 || !point_inside(point)) {
        return nullptr;
    }
    // A subview may leave the tree while it is asked; keep the list steady.
    auto children = m_subviews;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        View& child = **it;
        // Converts into the child's bounds coordinates: for a child framed at (10,10) with bounds
        // origin (0,50), point (15,15) becomes (5,55).
        Point in_child{point.x - child.m_frame.x() + child.m_bounds_origin.x,
                       point.y - child.m_frame.y() + child.m_bounds_origin.y};
        if (View* hit = child.hit_test(in_child)) {
            return hit;
        }
    }
    return this;
}

bool View::point_inside(Point point) const {
    return bounds().contains(point);
}

Rect View::safe_area_layout_frame() const {
    Rect own = bounds();
    const View* top = this;
    while (top->m_superview) {
        top = top->m_superview;
    }
    // A tree not rooted in a Window has no safe-area insets, so the full bounds are returned.
    auto* window = dynamic_cast<const Window*>(top);
    if (!window) {
        return own;
    }
    Rect safe_in_root = window->bounds().inset_by(window->safe_area_insets());
    // A null source converts from root coordinates, which are the window's because the root is
    // that window.
    Rect safe_here = convert_rect_from(safe_in_root, nullptr);
    return own.intersection(safe_here);
}

void View::set_needs_layout() {
    m_needs_layout = true;
    // Outside a window the flag stays set until the view joins one and layout_if_needed is called.
    if (Window* w = window()) {
        w->schedule_layout();
    }
}

void View::layout_if_needed() {
    // The screen callbacks or layout_subviews may remove this view, so a strong reference holds it
    // for the whole pass.
    auto protector = weak_from_this().lock();
    if (m_needs_layout) {
        m_needs_layout = false;
        // Only a screen's root view has an owning screen; it hears about its layout before and
        // after layout_subviews.
        if (m_owning_screen) {
            m_owning_screen->view_will_layout_subviews();
        }
        layout_subviews();
        if (m_owning_screen) {
            m_owning_screen->view_did_layout_subviews();
        }
    }
    // The list is copied so that a child's layout may add or remove siblings without invalidating
    // the loop.
    auto children = m_subviews;
    for (auto& child : children) {
        child->layout_if_needed();
    }
}

Size View::size_that_fits(Size) const {
    // The default fits the current size and ignores the limit, so size_to_fit leaves a plain view
    // unchanged.
    return m_frame.size;
}

void View::size_to_fit() {
    Size fitted = size_that_fits(m_frame.size);
    set_frame({m_frame.origin, fitted});
}

void View::add_gesture_recognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) {
        return;
    }
    // A recognizer is attached to at most one view; it is taken from its old view first, while the
    // local shared_ptr keeps it alive.
    if (recognizer->m_view && recognizer->m_view != this) {
        recognizer->m_view->remove_gesture_recognizer(*recognizer);
    }
    recognizer->m_view = this;
    m_recognizers.push_back(std::move(recognizer));
}

void View::remove_gesture_recognizer(const GestureRecognizer& recognizer) {
    auto it = std::find_if(m_recognizers.begin(), m_recognizers.end(),
                           [&](auto& r) { return r.get() == &recognizer; });
    if (it != m_recognizers.end()) {
        (*it)->m_view = nullptr;
        m_recognizers.erase(it);
    }
}

void View::touches_began(const Touch&) {}
void View::touches_moved(const Touch&) {}
void View::touches_ended(const Touch&) {}
void View::touches_cancelled(const Touch&) {}

} // namespace vz

/*
 * Turns touch callbacks into control events and runs the actions wired to them. Only an enabled
 * control starts tracking on touch-down. Moves and lifts then test the point against the bounds
 * grown by a slop, which decides drag inside or outside, enter or exit, and up inside or outside.
 * The highlight follows whether the finger is inside. Wiring entries keep their insertion order,
 * and send_actions runs over a copy of the list.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace vz {

namespace {
// The slop reaches 70 points past each edge. For a button 44 wide, touches from x = -70 to 114
// count as inside.
constexpr double kTouchSlop = 70.0;
}

Control::Control(Rect frame) : View(frame) {
    set_class_name("Control");
}

void Control::set_enabled(bool enabled) {
    m_enabled = enabled;
    // Disabling drops the highlight, so state() cannot report Highlighted together with Disabled.
    if (!enabled) {
        m_highlighted = false;
    }
}

ControlState Control::state() const {
    // The bits combine; for example, highlighted and selected gives 1 | 4 = 5.
    ControlState state = ControlStates::Normal;
    if (m_highlighted) {
        state |= ControlStates::Highlighted;
    }
    if (!m_enabled) {
        state |= ControlStates::Disabled;
    }
    if (m_selected) {
        state |= ControlStates::Selected;
    }
    return state;
}

void Control::add_target(const void* target, std::string action_name, ControlEvents events, Action action) {
    // A wiring with no action or no events is never stored.
    if (!action || events == 0) {
        return;
    }
    m_wiring.push_back({target, std::move(action_name), events, std::move(action)});
}

void Control::remove_target(const void* target, const std::string& action_name, ControlEvents events) {
    for (auto& wire : m_wiring) {
        // Only the given event bits are cleared, and an entry goes away once no bits remain. For
        // example, removing TouchDown from an entry wired to TouchDown | TouchUpInside keeps it
        // for TouchUpInside.
        if (wire.target == target && (action_name.empty() || wire.name == action_name)) {
            wire.events &= ~events;
        }
    }
    std::erase_if(m_wiring, [](const Wiring& wire) { return wire.events == 0; });
}

std::vector<std::string> Control::actions_for(const void* target, ControlEvents event) const {
    std::vector<std::string> names;
    for (const auto& wire : m_wiring) {
        if (wire.target == target && (wire.events & event) != 0) {
            names.push_back(wire.name);
        }
    }
    return names;
}

void Control::send_actions(ControlEvents events) {
    // An action may remove the control or rewire it.
    auto protector = weak_from_this().lock();
    // Actions run from a copy of the list, so actions added during the loop wait for the next
    // send. Actions removed during the loop still run this once.
    auto wiring = m_wiring;
    for (auto& wire : wiring) {
        if ((wire.events & events) != 0) {
            wire.action(*this);
        }
    }
}

bool Control::inside_for_touch(Point point) const {
    Rect grown = bounds().inset_by({-kTouchSlop, -kTouchSlop, -kTouchSlop, -kTouchSlop});
    return grown.contains(point);
}

void Control::touches_began(const Touch& touch) {
    if (!m_enabled) {
        return;
    }
    auto protector = weak_from_this().lock();
    Point at = touch.location_in(this);
    m_tracking = true;
    m_touch_inside = true;
    m_highlighted = true;
    begin_tracking(at);
    send_actions(ControlEvent::TouchDown);
}

void Control::touches_moved(const Touch& touch) {
    if (!m_tracking) {
        return;
    }
    auto protector = weak_from_this().lock();
    Point at = touch.location_in(this);
    bool inside = inside_for_touch(at);
    ControlEvents events = inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
    // Enter or exit is added only on the move that crosses the grown edge.
    if (inside != m_touch_inside) {
        events |= inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit;
    }
    m_touch_inside = inside;
    m_highlighted = inside;
    continue_tracking(at);
    send_actions(events);
}

void Control::touches_ended(const Touch& touch) {
    if (!m_tracking) {
        return;
    }
    auto protector = weak_from_this().lock();
    Point at = touch.location_in(this);
    bool inside = inside_for_touch(at);
    // Tracking and highlight are cleared before end_tracking and the actions run, so both see the
    // control at rest.
    m_tracking = false;
    m_highlighted = false;
    end_tracking(at);
    send_actions(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void Control::touches_cancelled(const Touch&) {
    if (!m_tracking) {
        return;
    }
    auto protector = weak_from_this().lock();
    // A cancel sends only TouchCancel, whatever the finger's last position was.
    m_tracking = false;
    m_highlighted = false;
    cancel_tracking();
    send_actions(ControlEvent::TouchCancel);
}

} // namespace vz

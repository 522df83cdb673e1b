#pragma once

#include "platform/ui/View.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vz {

using ControlEvents = unsigned;

// Event bits, with the platform's values so that "control event 64" means touch-up-inside.
struct ControlEvent {
    static constexpr ControlEvents TouchDown = 1u << 0;
    static constexpr ControlEvents TouchDownRepeat = 1u << 1;
    static constexpr ControlEvents TouchDragInside = 1u << 2;
    static constexpr ControlEvents TouchDragOutside = 1u << 3;
    static constexpr ControlEvents TouchDragEnter = 1u << 4;
    static constexpr ControlEvents TouchDragExit = 1u << 5;
    static constexpr ControlEvents TouchUpInside = 1u << 6;
    static constexpr ControlEvents TouchUpOutside = 1u << 7;
    static constexpr ControlEvents TouchCancel = 1u << 8;
    static constexpr ControlEvents ValueChanged = 1u << 12;
    // Every way a touch on a control can end: the slider's "released".
    static constexpr ControlEvents Released = TouchUpInside | TouchUpOutside | TouchCancel;
    static constexpr ControlEvents AllTouchEvents = 0x0FFFu;
    static constexpr ControlEvents AllEvents = 0xFFFFFFFFu;
};

using ControlState = unsigned;

struct ControlStates {
    static constexpr ControlState Normal = 0;
    static constexpr ControlState Highlighted = 1u << 0;
    static constexpr ControlState Disabled = 1u << 1;
    static constexpr ControlState Selected = 1u << 2;
};

// A view that tracks the touches that begin on it and sends actions for control events.
// An enabled control keeps its touches from the tap recognizers of the views around it.
class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    explicit Control(Rect frame = {});

    [[nodiscard]] bool enabled() const { return m_enabled; }
    void set_enabled(bool enabled);
    [[nodiscard]] bool selected() const { return m_selected; }
    void set_selected(bool selected) { m_selected = selected; }
    [[nodiscard]] bool highlighted() const { return m_highlighted; }
    void set_highlighted(bool highlighted) { m_highlighted = highlighted; }
    [[nodiscard]] bool tracking() const { return m_tracking; }
    [[nodiscard]] ControlState state() const;

    // Target/action wiring: the target only names the receiver, so that it can be removed again;
    // the action closure must not outlive what it captures (capture weak pointers).
    void add_target(const void* target, std::string action_name, ControlEvents events, Action action);
    // Removes the target's entries for those events; an empty name removes every action of the target.
    void remove_target(const void* target, const std::string& action_name, ControlEvents events);
    // The names wired for a target and event, in the order they were added.
    [[nodiscard]] std::vector<std::string> actions_for(const void* target, ControlEvents event) const;
    // Runs every action wired to one of the events, in the order they were added.
    void send_actions(ControlEvents events);

    void touches_began(const Touch& touch) override;
    void touches_moved(const Touch& touch) override;
    void touches_ended(const Touch& touch) override;
    void touches_cancelled(const Touch& touch) override;

protected:
    // Values kept per control state: the exact state first, then each of its parts (disabled,
    // selected, highlighted), then normal.
    template <typename T>
    static std::optional<T> value_for_state(const std::map<ControlState, T>& values, ControlState state);
    // Sets or (with nothing) clears one state's value.
    template <typename T>
    static void set_value_for_state(std::map<ControlState, T>& values, std::optional<T> value,
                                    ControlState state) {
        if (value) {
            values.insert_or_assign(state, std::move(*value));
        } else {
            values.erase(state);
        }
    }

    // Tracking hooks for subclasses; point in the control's coordinates.
    virtual void begin_tracking(Point) {}
    virtual void continue_tracking(Point) {}
    virtual void end_tracking(Point) {}
    virtual void cancel_tracking() {}

private:
    struct Wiring {
        const void* target;
        std::string name;
        ControlEvents events;
        Action action;
    };

    // Inside the bounds grown by the platform's slop, as a finger allows.
    [[nodiscard]] bool inside_for_touch(Point point) const;

    bool m_enabled{true};
    bool m_selected{false};
    bool m_highlighted{false};
    bool m_tracking{false};
    bool m_touch_inside{false};
    std::vector<Wiring> m_wiring;
};

template <typename T>
std::optional<T> Control::value_for_state(const std::map<ControlState, T>& values, ControlState state) {
    auto find = [&](ControlState key) -> std::optional<T> {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<T>(it->second);
    };
    if (auto exact = find(state)) {
        return exact;
    }
    for (ControlState part : {ControlStates::Disabled, ControlStates::Selected, ControlStates::Highlighted}) {
        if ((state & part) != 0) {
            if (auto value = find(part)) {
                return value;
            }
        }
    }
    return find(ControlStates::Normal);
}

} // namespace vz

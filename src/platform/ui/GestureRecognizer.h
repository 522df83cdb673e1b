#pragma once

#include "platform/ui/Touch.h"

#include <functional>

namespace vz {

class View;

enum class GestureState { Possible, Began, Changed, Recognized, Cancelled, Failed };

// Watches the touches that begin on its view or inside it. The window delivers each touch to the
// recognizers first and then to the view that was hit.
class GestureRecognizer {
public:
    virtual ~GestureRecognizer() = default;

    [[nodiscard]] View* view() const { return m_view; }
    [[nodiscard]] GestureState state() const { return m_state; }
    [[nodiscard]] bool enabled() const { return m_enabled; }
    // Disabling drops the touch sequence under way; the recognizer sees the next one again.
    void set_enabled(bool enabled);
    // Where the last touch was, in a view's coordinates (null: the window's).
    [[nodiscard]] Point location_in(const View* view) const { return m_last_touch.location_in(view); }

    // Runs when the recognizer recognizes (or begins, changes, ends and is cancelled, for
    // continuous ones).
    std::function<void(GestureRecognizer&)> on_action;

    // Whether an enabled control under the touch keeps this recognizer out: a control's own action
    // wins over a tap on the view around it.
    [[nodiscard]] virtual bool yields_to_controls() const { return false; }

    // Called by the window.
    void deliver(const Touch& touch);
    // Ready for the next sequence.
    void reset();
    [[nodiscard]] bool takes_touches() const {
        return m_enabled && m_state != GestureState::Failed && m_state != GestureState::Cancelled &&
               m_state != GestureState::Recognized;
    }

protected:
    virtual void touches_began(const Touch&) {}
    virtual void touches_moved(const Touch&) {}
    virtual void touches_ended(const Touch&) {}
    virtual void touches_cancelled(const Touch&) {}
    virtual void did_reset() {}
    // Moves the state; every state but Possible and Failed runs on_action.
    void set_state(GestureState state);

private:
    friend class View;

    View* m_view{nullptr};
    GestureState m_state{GestureState::Possible};
    bool m_enabled{true};
    Touch m_last_touch;
};

} // namespace vz

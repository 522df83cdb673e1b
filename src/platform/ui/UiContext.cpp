/*
 * Provides the context's timing. animate applies its changes at once and keeps only the
 * completion, as a one-shot timer stored by id in a map. run_transition keeps at most one pending
 * finish task, which runs from its own timer or earlier, when the next transition starts.
 */
#include "platform/ui/UiContext.h"

#include "platform/ui/Window.h"

#include <cmath>

namespace vz {

UiContext::UiContext(EventLoop& loop, Size window_size, std::string resources_root)
    : m_loop(loop), m_resources(std::move(resources_root)), m_screens(*this), m_delayed_calls(loop),
      m_window(std::make_shared<Window>(loop, window_size)) {}

// Timers and the pending finish are cleared before the window is torn down.
UiContext::~UiContext() {
    m_transition_timer.cancel();
    m_pending_finish = nullptr;
    m_animations.clear();
    m_window->teardown();
}

void UiContext::animate(double seconds, const Task& changes, std::function<void(bool finished)> completion) {
    if (changes) {
        changes();
    }
    if (!completion) {
        return;
    }
    // Negative durations become 0; for example, 0.35 s rounds to 350 ms.
    auto delay = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000));
    std::uint64_t id = m_next_animation++;
    // The timer erases its own map entry before calling completion, so the id is gone even if
    // completion starts another animation.
    m_animations.emplace(id, Timer(m_loop, delay, Repeat::No, [this, id, completion = std::move(completion)] {
                             m_animations.erase(id);
                             completion(true);
                         }));
}

void UiContext::run_transition(bool animated, Task finish) {
    finish_pending_transition();
    if (!animated) {
        finish();
        return;
    }
    m_pending_finish = std::move(finish);
    m_transition_timer = Timer(m_loop, kTransitionMs, Repeat::No, [this] { finish_pending_transition(); });
}

void UiContext::finish_pending_transition() {
    m_transition_timer.cancel();
    // exchange empties the slot before finish runs, so a finish that starts or finishes another
    // transition cannot run this task a second time.
    if (auto finish = std::exchange(m_pending_finish, nullptr)) {
        finish();
    }
}

} // namespace vz

#pragma once

#include "base/EventLoop.h"
#include "platform/ui/DelayedCalls.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ScreenRegistry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace vz {

class Window;

// The toolkit's shared parts for one app (or one test): the loop everything runs on, the window,
// the named resources, the screen and segue registry, delayed calls and animations. The app creates
// one and passes it down; nothing here is global.
class UiContext {
public:
    // How long an animated push, pop, presentation or dismissal takes, in loop time.
    static constexpr std::int64_t kTransitionMs = 350;

    UiContext(EventLoop& loop, Size window_size, std::string resources_root = Resources::default_root());
    ~UiContext();
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    [[nodiscard]] EventLoop& loop() { return m_loop; }
    [[nodiscard]] Window& window() { return *m_window; }
    [[nodiscard]] Resources& resources() { return m_resources; }
    [[nodiscard]] ScreenRegistry& screens() { return m_screens; }
    [[nodiscard]] DelayedCalls& delayed_calls() { return m_delayed_calls; }

    // Runs the changes at once (the model takes its final values), then the completion after the
    // duration on the loop, with true; a context that goes first runs no completion.
    void animate(double seconds, const Task& changes, std::function<void(bool finished)> completion = {});

    // Screen transitions: one runs at a time. Starting one while another is under way finishes the
    // earlier one first, so that appearance callbacks never interleave.
    void run_transition(bool animated, Task finish);
    void finish_pending_transition();
    [[nodiscard]] bool transition_pending() const { return static_cast<bool>(m_pending_finish); }

private:
    EventLoop& m_loop;
    Resources m_resources;
    ScreenRegistry m_screens;
    DelayedCalls m_delayed_calls;
    std::shared_ptr<Window> m_window;
    std::uint64_t m_next_animation{1};
    std::map<std::uint64_t, Timer> m_animations;
    Task m_pending_finish;
    Timer m_transition_timer;
};

} // namespace vz

#pragma once

#include "base/Clock.h"

#include <cstdint>
#include <functional>

namespace vz {

using Task = std::function<void()>;
using TimerId = std::uint64_t;

enum class Repeat { No, Yes };

// The one main loop. Every app object lives on it; only post() and wake() may be
// called from other threads.
class EventLoop : public Clock {
public:
    // Runs the task on the main loop, after the work already posted. Thread-safe.
    virtual void post(Task task) = 0;
    // Makes a loop that waits for work look again. Thread-safe.
    virtual void wake() = 0;

    // Main thread only. A repeating timer fires every delay_ms until cancelled.
    virtual TimerId add_timer(std::int64_t delay_ms, Repeat repeat, Task task) = 0;
    virtual void cancel_timer(TimerId id) = 0;
    [[nodiscard]] virtual bool timer_pending(TimerId id) const = 0;

    [[nodiscard]] virtual bool is_main_thread() const = 0;
};

// A timer owned by whoever holds it: destroying or reassigning it cancels it.
class Timer {
public:
    Timer() = default;
    Timer(EventLoop& loop, std::int64_t delay_ms, Repeat repeat, Task task);
    ~Timer();
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void cancel();
    // True while a one-shot timer has not fired yet, or a repeating one runs.
    [[nodiscard]] bool active() const;

private:
    EventLoop* m_loop{nullptr};
    TimerId m_id{0};
};

} // namespace vz

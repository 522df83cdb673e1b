#pragma once

#include "base/EventLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace vz {

// A loop for tests: time is virtual and moves only through advance().
// The thread that creates it is its main thread.
class ManualLoop final : public EventLoop {
public:
    // 2026-01-01T00:00:00Z, and 1000 s since boot.
    static constexpr std::int64_t kStartMs = 1767225600000;
    static constexpr double kStartMonotonic = 1000.0;

    ManualLoop();
    ~ManualLoop() override;

    void post(Task task) override;
    void wake() override;
    TimerId add_timer(std::int64_t delay_ms, Repeat repeat, Task task) override;
    void cancel_timer(TimerId id) override;
    bool timer_pending(TimerId id) const override;
    bool is_main_thread() const override;
    std::int64_t now_ms() const override { return m_now_ms; }
    double monotonic_seconds() const override;

    // Runs posted work and the timers due now until none is left.
    void run_until_idle();
    // Moves virtual time forward, running due timers in time order and posted work between them.
    void advance(std::int64_t ms);
    // The deadline of a wait for something that comes: it only keeps a broken test from hanging,
    // and a machine busy with other work never reaches it.
    static constexpr std::chrono::milliseconds kSafetyNet{std::chrono::minutes(2)};
    static constexpr std::chrono::milliseconds kRecheck{10};

    // Runs posted work (from other threads too) until the condition holds or the real-time
    // deadline passes; the condition is also looked at again every kRecheck without posted work.
    // Virtual time does not move. Returns whether the condition held.
    bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kSafetyNet);
    // Like pump_until, but also lets virtual time follow real time in steps of step_ms.
    bool pump_with_time_until(const std::function<bool()>& condition, std::int64_t step_ms = 50,
                              std::chrono::milliseconds deadline = kSafetyNet);

private:
    struct TimerEntry {
        std::int64_t due_ms;
        std::int64_t interval_ms;
        Repeat repeat;
        std::shared_ptr<Task> task;
    };

    bool run_posted();
    bool run_one_due_timer(std::int64_t up_to_ms);

    std::thread::id m_main_thread;
    // Advanced on the main thread; adapters' worker threads read it too.
    std::atomic<std::int64_t> m_now_ms{kStartMs};
    TimerId m_next_id{1};
    std::map<TimerId, TimerEntry> m_timers;

    mutable std::mutex m_mutex;
    std::condition_variable m_posted_cv;
    std::deque<Task> m_posted;
};

} // namespace vz

/*
 * A test event loop whose clock is a counter that moves only when advance() or
 * pump_with_time_until moves it. Posted tasks go into a deque guarded by the mutex, so any thread
 * may post, and a condition variable wakes the pumps; timers live in a map ordered by rising id
 * and are not guarded by the mutex. run_until_idle alternates draining posted work with firing one
 * timer due now. advance fires timers up to a target in due order, draining posted work after each
 * one.
 */
#include "base/ManualLoop.h"

#include <algorithm>
#include <utility>

namespace vz {

ManualLoop::ManualLoop() : m_main_thread(std::this_thread::get_id()) {}

ManualLoop::~ManualLoop() = default;

void ManualLoop::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(task));
    }
    // Notified after the lock is released, so a woken pump does not block at once on the mutex;
    // notify_all because both pump functions wait here.
    m_posted_cv.notify_all();
}

void ManualLoop::wake() {
    m_posted_cv.notify_all();
}

TimerId ManualLoop::add_timer(std::int64_t delay_ms, Repeat repeat, Task task) {
    const TimerId id = m_next_id++;
    // A negative delay counts as zero, so the timer is due at the current virtual time.
    const std::int64_t interval = delay_ms < 0 ? 0 : delay_ms;
    m_timers.emplace(
        id, TimerEntry{m_now_ms + interval, interval, repeat, std::make_shared<Task>(std::move(task))});
    return id;
}

void ManualLoop::cancel_timer(TimerId id) {
    m_timers.erase(id);
}

bool ManualLoop::timer_pending(TimerId id) const {
    return m_timers.count(id) != 0;
}

bool ManualLoop::is_main_thread() const {
    return std::this_thread::get_id() == m_main_thread;
}

double ManualLoop::monotonic_seconds() const {
    // Virtual seconds since boot follow the virtual clock: 1500 ms after the start reads as
    // 1001.5.
    return kStartMonotonic + static_cast<double>(m_now_ms - kStartMs) / 1000.0;
}

// Returns whether any task ran. The lock is dropped before each task runs, so a task may post more
// work, which this same loop picks up.
bool ManualLoop::run_posted() {
    bool ran = false;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty()) {
                return ran;
            }
            task = std::move(m_posted.front());
            m_posted.pop_front();
        }
        ran = true;
        // An empty task is still popped and counted as run, but not called.
        if (task) {
            task();
        }
    }
}

bool ManualLoop::run_one_due_timer(std::int64_t up_to_ms) {
    auto earliest = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        // Ties go to the timer created first, which has the lower id.
        if (it->second.due_ms <= up_to_ms &&
            (earliest == m_timers.end() || it->second.due_ms < earliest->second.due_ms)) {
            earliest = it;
        }
    }
    if (earliest == m_timers.end()) {
        return false;
    }
    // The clock never moves backward; it jumps forward to the due time, so the task sees now_ms
    // equal to its due time.
    if (earliest->second.due_ms > m_now_ms) {
        m_now_ms = earliest->second.due_ms;
    }
    std::shared_ptr<Task> task = earliest->second.task;
    // A repeating timer is rescheduled before its task runs, so the task can cancel itself by id;
    // interval 100 with due 1000 moves to 1100.
    if (earliest->second.repeat == Repeat::Yes) {
        // A zero interval would spin forever inside one advance(); step by at least 1 ms.
        earliest->second.due_ms += earliest->second.interval_ms > 0 ? earliest->second.interval_ms : 1;
    } else {
        m_timers.erase(earliest);
    }
    if (*task) {
        (*task)();
    }
    return true;
}

void ManualLoop::run_until_idle() {
    // Only timers due at or before the current virtual time fire; the clock stays where it is.
    while (run_posted() || run_one_due_timer(m_now_ms)) {
    }
}

void ManualLoop::advance(std::int64_t ms) {
    // Example: at time 0, advance(250) with a 100 ms repeating timer fires it at 100 and 200, then
    // sets the clock to 250.
    const std::int64_t target = m_now_ms + (ms < 0 ? 0 : ms);
    run_until_idle();
    while (run_one_due_timer(target)) {
        run_until_idle();
    }
    // The clock reaches the target even when no timer is due exactly there, and work due at the
    // target runs afterwards.
    m_now_ms = target;
    run_until_idle();
}

bool ManualLoop::pump_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        run_until_idle();
        if (condition()) {
            return true;
        }
        // The queue is checked under the lock that wait_until releases atomically, so a post made
        // in between is not missed.
        std::unique_lock lock(m_mutex);
        if (m_posted.empty()) {
            // A condition may hang on another thread's state that posts nothing here (a peer
            // that has received a request): look again every few milliseconds.
            const auto now = std::chrono::steady_clock::now();
            // Before giving up, one last drain and check of the condition.
            if (now >= until) {
                lock.unlock();
                run_until_idle();
                return condition();
            }
            // Wakes on a post, on wake(), after kRecheck, or at the deadline.
            m_posted_cv.wait_until(lock, std::min(until, now + kRecheck));
        }
    }
}

bool ManualLoop::pump_with_time_until(const std::function<bool()>& condition, std::int64_t step_ms,
                                      std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        run_until_idle();
        if (condition()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            // Unlike pump_until, this gives up without a last drain.
            return false;
        }
        const auto real_step = std::chrono::milliseconds(step_ms);
        // Virtual time moves by step_ms only after step_ms of real time has passed since the last
        // step: with 50, each real 50 ms brings advance(50).
        if (now - last >= real_step) {
            advance(step_ms);
            last = now;
            continue;
        }
        std::unique_lock lock(m_mutex);
        if (m_posted.empty()) {
            m_posted_cv.wait_until(lock, std::min(until, last + real_step));
        }
    }
}

} // namespace vz

/*
 * Timer is a move-only handle on a loop's timer. It keeps the loop and the id, a move passes both
 * over and leaves the source empty, and cancel() or destruction removes the timer from the loop.
 */
#include "base/EventLoop.h"

#include <utility>

namespace vz {

Timer::Timer(EventLoop& loop, std::int64_t delay_ms, Repeat repeat, Task task)
    : m_loop(&loop), m_id(loop.add_timer(delay_ms, repeat, std::move(task))) {}

Timer::~Timer() {
    cancel();
}

Timer::Timer(Timer&& other) noexcept
    : m_loop(std::exchange(other.m_loop, nullptr)), m_id(std::exchange(other.m_id, 0)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        cancel();
        m_loop = std::exchange(other.m_loop, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void Timer::cancel() {
    if (m_loop != nullptr && m_id != 0) {
        m_loop->cancel_timer(m_id);
    }
    m_loop = nullptr;
    // An id of 0 with a null loop marks an empty handle, so a second cancel() does nothing.
    m_id = 0;
}

bool Timer::active() const {
    // The loop is asked as well, so a one-shot timer that has fired reads false even though the
    // handle still holds its id.
    return m_loop != nullptr && m_id != 0 && m_loop->timer_pending(m_id);
}

} // namespace vz

/*
 * Keeps each pending call in a map keyed by a rising id, with a one-shot Timer, the target's
 * address, the action name and a weak pointer to the target. When a timer fires, its callback
 * looks up its id, erases the entry and runs the task only if the target still lives. Cancelling
 * erases entries, so a timer that fires later finds nothing and runs nothing.
 */
#include "platform/ui/DelayedCalls.h"

namespace vz {

DelayedCalls::DelayedCalls(EventLoop& loop) : m_loop(loop) {}

void DelayedCalls::perform(const std::shared_ptr<void>& target, std::string action, std::int64_t delay_ms,
                           Task task) {
    if (!target || !task) {
        return;
    }
    // Ids start at 1 and only rise, so a late timer can never find a newer call's entry under its
    // id.
    std::uint64_t id = m_next_id++;
    Timer timer(m_loop, delay_ms, Repeat::No, [this, id, task = std::move(task)] {
        auto it = m_calls.find(id);
        if (it == m_calls.end()) {
            return;
        }
        // Liveness is read before the erase, which destroys the Call and its weak pointer. The
        // entry is gone before the task runs, so pending() no longer counts it.
        bool alive = !it->second.alive.expired();
        m_calls.erase(it);
        if (alive) {
            task();
        }
    });
    m_calls.emplace(id, Call{target.get(), std::move(action), target, std::move(timer)});
}

void DelayedCalls::cancel(const void* target, const std::string& action) {
    std::erase_if(m_calls, [&](const auto& entry) {
        return entry.second.target == target && entry.second.action == action;
    });
}

void DelayedCalls::cancel_all(const void* target) {
    std::erase_if(m_calls, [&](const auto& entry) { return entry.second.target == target; });
}

std::size_t DelayedCalls::pending(const void* target, const std::string& action) const {
    std::size_t count = 0;
    for (const auto& [id, call] : m_calls) {
        if (call.target == target && call.action == action) {
            ++count;
        }
    }
    return count;
}

} // namespace vz

#pragma once

#include "base/EventLoop.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vz {

// Calls made later on the loop on behalf of a target, and cancelled by target and action name,
// as a screen cancels its pending "hide" when a new "show" arrives. A call whose target has gone
// does not run.
class DelayedCalls {
public:
    explicit DelayedCalls(EventLoop& loop);
    DelayedCalls(const DelayedCalls&) = delete;
    DelayedCalls& operator=(const DelayedCalls&) = delete;

    void perform(const std::shared_ptr<void>& target, std::string action, std::int64_t delay_ms, Task task);
    // Cancels every pending call of the target with that action name.
    void cancel(const void* target, const std::string& action);
    void cancel_all(const void* target);
    [[nodiscard]] std::size_t pending(const void* target, const std::string& action) const;

private:
    struct Call {
        const void* target;
        std::string action;
        std::weak_ptr<void> alive;
        Timer timer;
    };

    EventLoop& m_loop;
    std::uint64_t m_next_id{1};
    std::map<std::uint64_t, Call> m_calls;
};

} // namespace vz

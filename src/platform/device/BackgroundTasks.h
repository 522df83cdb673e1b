#pragma once

#include <cstdint>
#include <functional>

namespace vz {

using BackgroundTaskId = std::uint64_t;
// What begin() answers when the system grants no background time.
inline constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

// Extra time to finish work after the app went to the background. The expiry handler runs when
// the time is up; it should end the task.
class BackgroundTasks {
public:
    virtual ~BackgroundTasks() = default;

    [[nodiscard]] virtual BackgroundTaskId begin(std::function<void()> on_expiry) = 0;
    // Ending an unknown or invalid id does nothing.
    virtual void end(BackgroundTaskId id) = 0;
};

} // namespace vz

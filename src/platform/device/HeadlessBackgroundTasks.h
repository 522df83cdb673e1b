#pragma once

#include "platform/device/BackgroundTasks.h"

#include <map>
#include <vector>

namespace vz {

// Background time that a test hands out and runs out.
class HeadlessBackgroundTasks : public BackgroundTasks {
public:
    [[nodiscard]] BackgroundTaskId begin(std::function<void()> on_expiry) override;
    void end(BackgroundTaskId id) override;

    // From now on, begin() grants (or refuses) background time.
    void set_grants(bool grants) { m_grants = grants; }
    // The time is up: runs the expiry handler of every running task, oldest first.
    void expire();
    [[nodiscard]] std::vector<BackgroundTaskId> running() const;
    [[nodiscard]] const std::vector<BackgroundTaskId>& ended() const { return m_ended; }

private:
    bool m_grants{true};
    BackgroundTaskId m_next{1};
    std::map<BackgroundTaskId, std::function<void()>> m_running;
    std::vector<BackgroundTaskId> m_ended;
};

} // namespace vz

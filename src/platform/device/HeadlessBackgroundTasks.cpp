/*
 * Hands out background task ids and runs their expiry handlers on demand. A task stays running
 * until end() is called, even after expire().
 */
#include "platform/device/HeadlessBackgroundTasks.h"

namespace vz {

BackgroundTaskId HeadlessBackgroundTasks::begin(std::function<void()> on_expiry) {
    if (!m_grants) {
        // While grants are off, no task is recorded and the invalid id is returned.
        return kInvalidBackgroundTask;
    }
    // Ids count up from 1 and are never reused, so the map keeps tasks in the order they began.
    BackgroundTaskId id = m_next++;
    m_running.emplace(id, std::move(on_expiry));
    return id;
}

void HeadlessBackgroundTasks::end(BackgroundTaskId id) {
    // Ending an unknown or already ended id leaves ended() unchanged.
    if (m_running.erase(id) > 0) {
        m_ended.push_back(id);
    }
}

void HeadlessBackgroundTasks::expire() {
    // Walks a copy of the ids, so a handler that calls end() does not invalidate this loop.
    for (BackgroundTaskId id : running()) {
        auto it = m_running.find(id);
        if (it == m_running.end()) {
            // Skips a task that an earlier handler in this pass has already ended.
            continue;
        }
        // Copies the handler, so it stays valid while it runs even if it ends its own task.
        auto handler = it->second;
        if (handler) {
            handler();
        }
    }
}

std::vector<BackgroundTaskId> HeadlessBackgroundTasks::running() const {
    std::vector<BackgroundTaskId> ids;
    for (const auto& [id, handler] : m_running) {
        ids.push_back(id);
    }
    return ids;
}

} // namespace vz

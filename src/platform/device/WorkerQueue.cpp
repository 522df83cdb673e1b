/*
 * Runs posted tasks one at a time on a thread it owns. post() appends under the mutex and wakes
 * the thread, which takes tasks from the front.
 */
#include "platform/device/WorkerQueue.h"

#include "base/Log.h"

#include <exception>

namespace vz {

// m_thread is declared last, so the thread starts only after the mutex, queue and flag exist.
WorkerQueue::WorkerQueue(std::string label) : m_label(std::move(label)), m_thread([this] { run(); }) {}

WorkerQueue::~WorkerQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void WorkerQueue::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

bool WorkerQueue::is_current() const {
    return std::this_thread::get_id() == m_thread.get_id();
}

void WorkerQueue::run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Returns only once stopping and empty, so tasks posted before destruction still run.
            if (m_tasks.empty()) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // An escaping exception would end the process; caught, it is logged and the next task
        // runs.
        try {
            task();
        } catch (const std::exception& error) {
            logf("%s: a task failed: %s", m_label.c_str(), error.what());
        } catch (...) {
            logf("%s: a task failed", m_label.c_str());
        }
    }
}

} // namespace vz

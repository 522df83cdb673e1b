#pragma once

#include "base/EventLoop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace vz {

// A serial queue on a thread of its own: tasks run one after another, in the order posted.
// Destroying the queue runs the tasks already posted and joins the thread.
class WorkerQueue {
public:
    explicit WorkerQueue(std::string label);
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    // Thread-safe.
    void post(Task task);
    [[nodiscard]] const std::string& label() const { return m_label; }
    // Whether the caller runs on the queue's thread.
    [[nodiscard]] bool is_current() const;

private:
    void run();

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_stopping{false};
    std::thread m_thread;
};

} // namespace vz

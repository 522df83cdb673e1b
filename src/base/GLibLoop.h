#pragma once

#include "base/EventLoop.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GSource GSource;

namespace vz {

// The app's loop, on GLib's main context, so that GTK and WebKit share it.
// The thread that creates it is its main thread.
class GLibLoop final : public EventLoop {
public:
    // Uses the default main context when none is given.
    explicit GLibLoop(GMainContext* context = nullptr);
    ~GLibLoop() override;
    GLibLoop(const GLibLoop&) = delete;
    GLibLoop& operator=(const GLibLoop&) = delete;

    void post(Task task) override;
    void wake() override;
    TimerId add_timer(std::int64_t delay_ms, Repeat repeat, Task task) override;
    void cancel_timer(TimerId id) override;
    bool timer_pending(TimerId id) const override;
    bool is_main_thread() const override;
    std::int64_t now_ms() const override;
    double monotonic_seconds() const override;

    // Runs until quit().
    void run();
    void quit();
    // Runs one iteration; with may_block it waits for an event first.
    void iterate(bool may_block);
    // From now on the first of the signals (any of SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2
    // and SIGWINCH) runs before_quit on this loop and then quits it, in place of the signal's
    // own action. After that first one, each of them takes its default action again, so that a
    // second one ends a process that hangs while it winds down. Main thread only.
    void quit_on_signals(const std::vector<int>& signals, Task before_quit);

    [[nodiscard]] GMainContext* context() const { return m_context; }

private:
    struct TimerTag {
        GLibLoop* loop;
        TimerId id;
    };
    struct TimerEntry {
        GSource* source;
        Repeat repeat;
        std::shared_ptr<Task> task;
        std::unique_ptr<TimerTag> tag;
    };

    static int dispatch_posted(void* self) noexcept;
    static int dispatch_timer(void* tag) noexcept;
    static int dispatch_quit_signal(void* self) noexcept;
    void run_posted();
    void remove_signal_sources();

    GMainContext* m_context;
    GMainLoop* m_main_loop;
    std::thread::id m_main_thread;

    std::mutex m_mutex;
    std::deque<Task> m_posted;
    GSource* m_drain_source{nullptr};

    TimerId m_next_id{1};
    std::map<TimerId, TimerEntry> m_timers;

    std::vector<GSource*> m_signal_sources;
    Task m_before_quit;
};

} // namespace vz

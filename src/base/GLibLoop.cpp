/*
 * Runs the EventLoop interface on a GLib main context. Posted tasks go into a mutex-guarded queue
 * that a single idle source, attached on demand, drains in one batch. Timers are GLib timeout
 * sources kept by id in m_timers, each with a tag that leads the callback back to the loop and the
 * id. Signal sources run the before-quit task once and then quit the loop. Each task and timer
 * callback runs through run_guarded, so no exception from them crosses back into GLib.
 */
#include "base/GLibLoop.h"

#include "base/Clock.h"
#include "base/Log.h"

#include <glib-unix.h>
#include <glib.h>

#include <exception>
#include <utility>

namespace vz {
namespace {

// No exception leaves the loop: a task that throws is logged as "<what> failed".
void run_guarded(const Task& task, const char* what) noexcept {
    try {
        if (task) {
            task();
        }
    } catch (const std::exception& error) {
        logf("%s failed: %s", what, error.what());
    } catch (...) {
        logf("%s failed", what);
    }
}

} // namespace

// A reference is taken on the context, and the constructing thread is recorded as the main thread.
GLibLoop::GLibLoop(GMainContext* context)
    : m_context(context != nullptr ? g_main_context_ref(context)
                                   : g_main_context_ref(g_main_context_default())),
      m_main_loop(g_main_loop_new(m_context, FALSE)), m_main_thread(std::this_thread::get_id()) {}

// Teardown order: signal and timer sources first, then the pending drain source and queue under
// the lock, and finally the loop and the context reference taken in the constructor.
GLibLoop::~GLibLoop() {
    remove_signal_sources();
    for (auto& [id, entry] : m_timers) {
        g_source_destroy(entry.source);
        g_source_unref(entry.source);
    }
    m_timers.clear();
    // Work still queued for this loop is dropped with it.
    std::lock_guard lock(m_mutex);
    if (m_drain_source != nullptr) {
        g_source_destroy(m_drain_source);
        g_source_unref(m_drain_source);
        m_drain_source = nullptr;
    }
    m_posted.clear();
    g_main_loop_unref(m_main_loop);
    g_main_context_unref(m_context);
}

// Only the first post after a drain attaches an idle source; later posts before it runs only
// append, so a burst of posts costs one dispatch.
void GLibLoop::post(Task task) {
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(task));
    if (m_drain_source == nullptr) {
        m_drain_source = g_idle_source_new();
        g_source_set_priority(m_drain_source, G_PRIORITY_DEFAULT);
        // The callback gets this raw pointer, so the source must not outlive the loop; the
        // destructor destroys it.
        g_source_set_callback(m_drain_source, &GLibLoop::dispatch_posted, this, nullptr);
        g_source_attach(m_drain_source, m_context);
    }
}

int GLibLoop::dispatch_posted(void* self) noexcept {
    static_cast<GLibLoop*>(self)->run_posted();
    // Returning remove makes each idle source one-shot; run_posted has already dropped this
    // object's reference and cleared m_drain_source, so the next post builds a fresh one.
    return G_SOURCE_REMOVE;
}

void GLibLoop::run_posted() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(m_mutex);
        // The queue is swapped out under the lock and the tasks run without it, so a task may post
        // again; those tasks get a new drain source and run in a later dispatch, after this batch.
        batch.swap(m_posted);
        if (m_drain_source != nullptr) {
            g_source_unref(m_drain_source);
            m_drain_source = nullptr;
        }
    }
    for (auto& task : batch) {
        run_guarded(task, "main loop task");
    }
}

// Calling this again replaces both the earlier signal sources and the before-quit task.
void GLibLoop::quit_on_signals(const std::vector<int>& signals, Task before_quit) {
    remove_signal_sources();
    m_before_quit = std::move(before_quit);
    for (const int signal_number : signals) {
        GSource* source = g_unix_signal_source_new(signal_number);
        if (source == nullptr) {
            logf("cannot quit on signal %d", signal_number);
            continue;
        }
        g_source_set_callback(source, &GLibLoop::dispatch_quit_signal, this, nullptr);
        g_source_attach(source, m_context);
        m_signal_sources.push_back(source);
    }
}

int GLibLoop::dispatch_quit_signal(void* self) noexcept {
    auto* loop = static_cast<GLibLoop*>(self);
    log_line("quitting on a signal");
    // Once the last source of a signal is gone, GLib gives the signal its default action back.
    loop->remove_signal_sources();
    // The task is taken out and cleared first, so any later dispatch finds nothing to run.
    const Task before_quit = std::move(loop->m_before_quit);
    loop->m_before_quit = nullptr;
    run_guarded(before_quit, "winding down");
    loop->quit();
    return G_SOURCE_REMOVE;
}

void GLibLoop::remove_signal_sources() {
    for (GSource* source : m_signal_sources) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    m_signal_sources.clear();
}

void GLibLoop::wake() {
    g_main_context_wakeup(m_context);
}

TimerId GLibLoop::add_timer(std::int64_t delay_ms, Repeat repeat, Task task) {
    const TimerId id = m_next_id++;
    // Negative delays become 0.
    GSource* source = g_timeout_source_new(static_cast<guint>(delay_ms < 0 ? 0 : delay_ms));
    auto tag = std::make_unique<TimerTag>(TimerTag{this, id});
    // The tag belongs to the map entry, not to GLib (no destroy notify), so it lives exactly as
    // long as the entry.
    g_source_set_callback(source, &GLibLoop::dispatch_timer, tag.get(), nullptr);
    m_timers.emplace(id, TimerEntry{source, repeat, std::make_shared<Task>(std::move(task)), std::move(tag)});
    g_source_attach(source, m_context);
    return id;
}

int GLibLoop::dispatch_timer(void* data) noexcept {
    const auto* tag = static_cast<const TimerTag*>(data);
    GLibLoop* loop = tag->loop;
    // Loop and id are copied out because erasing a one-shot entry below frees this tag.
    const TimerId id = tag->id;
    auto it = loop->m_timers.find(id);
    if (it == loop->m_timers.end()) {
        return G_SOURCE_REMOVE;
    }
    // The shared_ptr keeps the task alive even if the task cancels its own timer and the entry is
    // erased while it runs.
    std::shared_ptr<Task> task = it->second.task;
    const bool repeat = it->second.repeat == Repeat::Yes;
    if (!repeat) {
        // This drops the loop's reference; GLib drops its own when G_SOURCE_REMOVE is returned.
        g_source_unref(it->second.source);
        loop->m_timers.erase(it);
    }
    run_guarded(*task, "timer task");
    return repeat ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// An id that has already fired or been cancelled is not in the map, so the call does nothing.
void GLibLoop::cancel_timer(TimerId id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        return;
    }
    GSource* source = it->second.source;
    m_timers.erase(it);
    g_source_destroy(source);
    g_source_unref(source);
}

bool GLibLoop::timer_pending(TimerId id) const {
    // One-shot entries are erased when they fire, so this turns false then; repeating ones stay
    // until cancelled.
    return m_timers.count(id) != 0;
}

bool GLibLoop::is_main_thread() const {
    return std::this_thread::get_id() == m_main_thread;
}

// Both clock readings come from the system clock; the loop keeps no time of its own.
std::int64_t GLibLoop::now_ms() const {
    return system_clock().now_ms();
}

double GLibLoop::monotonic_seconds() const {
    return system_clock().monotonic_seconds();
}

void GLibLoop::run() {
    g_main_loop_run(m_main_loop);
}

void GLibLoop::quit() {
    g_main_loop_quit(m_main_loop);
}

void GLibLoop::iterate(bool may_block) {
    // Without may_block it returns at once when nothing is ready.
    g_main_context_iteration(m_context, may_block ? TRUE : FALSE);
}

} // namespace vz

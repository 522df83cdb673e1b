/*
 * Drives a quiet looping player, a platform background task and two repeating timers. startBGRun
 * plays, takes a fresh background task and starts the timers, whose callbacks hand their work to
 * the worker queue. The minute check resets the counter and posts back to the main loop, where the
 * remaining background time decides whether to play again and renew the task; the player is then
 * stopped. stopBGRun, also run by the destructor, cancels the timers, stops the player and ends
 * any held task. Without ownership by a shared_ptr, as create gives, weak_from_this is empty and
 * the timer callbacks do nothing.
 */
#include "downloads/BackgroundRunManager.h"

#include "base/Log.h"
#include "downloads/KeepAliveAudioSession.h"

namespace vz {
namespace {

constexpr std::int64_t kLogIntervalMs = 1000;
constexpr std::int64_t kCheckIntervalMs = 60000;

} // namespace

std::shared_ptr<BackgroundRunManager> BackgroundRunManager::create(Services services) {
    return std::make_shared<BackgroundRunManager>(std::move(services));
}

BackgroundRunManager::BackgroundRunManager(Services services) : m_services(std::move(services)) {
    setupAudioSession(m_services.audio_session);
    if (auto& player = m_services.playerBack) {
        // A player that cannot prepare simply stays silent.
        (void)player->prepare_to_play();
        player->set_volume(0.01f);
        player->set_number_of_loops(-1);
    }
}

BackgroundRunManager::~BackgroundRunManager() {
    stopBGRun();
}

void BackgroundRunManager::startBGRun() {
    if (m_services.playerBack && !m_services.playerBack->play()) {
        log_line("background sound does not play");
    }
    applyforBackgroundTask();
    // A second start only plays and renews the task; the running timers are kept.
    if (m_timerAD.active()) {
        return;
    }
    // Both timers fire at once and then at their intervals; their work runs on the queue.
    std::weak_ptr<BackgroundRunManager> weak_self = weak_from_this();
    // Wraps a member function as a timer task that posts it to the queue, and does nothing once
    // the manager is gone.
    auto on_queue = [this, weak_self](void (BackgroundRunManager::*work)()) {
        return [this, weak_self, work] {
            if (weak_self.expired()) {
                return;
            }
            m_queue.post([this, work] { (this->*work)(); });
        };
    };
    const Task fire_log = on_queue(&BackgroundRunManager::log);
    const Task fire_check = on_queue(&BackgroundRunManager::startAudioPlay);
    m_timerLog = Timer(m_services.loop, kLogIntervalMs, Repeat::Yes, fire_log);
    m_timerAD = Timer(m_services.loop, kCheckIntervalMs, Repeat::Yes, fire_check);
    fire_log();
    fire_check();
}

void BackgroundRunManager::stopBGRun() {
    // The m_timerAD timer marks a running manager; the player is stopped only then.
    if (m_timerAD.active()) {
        m_timerLog.cancel();
        m_timerAD.cancel();
        if (m_services.playerBack) {
            m_services.playerBack->stop();
        }
    }
    // The task is ended apart from the timers, so one taken by applyforBackgroundTask alone is
    // ended too.
    if (m_task != kInvalidBackgroundTask) {
        m_services.background_tasks.end(m_task);
        m_task = kInvalidBackgroundTask;
    }
}

void BackgroundRunManager::applyforBackgroundTask() {
    // The old task is ended first, so at most one is held.
    if (m_task != kInvalidBackgroundTask) {
        m_services.background_tasks.end(m_task);
        m_task = kInvalidBackgroundTask;
    }
    std::weak_ptr<BackgroundRunManager> weak_self = weak_from_this();
    // The handler keeps only a weak reference; it ends the held task and clears m_task, and does
    // nothing once the manager is gone or the task is already cleared.
    m_task = m_services.background_tasks.begin([weak_self] {
        auto self = weak_self.lock();
        if (!self || self->m_task == kInvalidBackgroundTask) {
            return;
        }
        self->m_services.background_tasks.end(self->m_task);
        self->m_task = kInvalidBackgroundTask;
    });
}

void BackgroundRunManager::log() {
    // Counts log ticks since the last minute check, which resets it.
    m_count += 1;
    logf("_count = %ld", static_cast<long>(m_count));
}

void BackgroundRunManager::startAudioPlay() {
    m_count = 0;
    // Player and background-task work belongs on the main loop, so the renewal hops back there.
    m_services.loop.post([weak_self = weak_from_this()] {
        if (auto self = weak_self.lock()) {
            self->renew_if_needed();
        }
    });
}

void BackgroundRunManager::renew_if_needed() {
    // Without a remaining-time function, remaining equals the threshold, which is not below it, so
    // nothing is renewed; 30 s left plays and renews, 120 s only logs.
    const double remaining =
        m_services.backgroundTimeRemaining ? m_services.backgroundTimeRemaining() : kRenewBelowSeconds;
    if (remaining < kRenewBelowSeconds) {
        log_line("后台快被杀死了");
        if (m_services.playerBack && !m_services.playerBack->play()) {
            log_line("background sound does not play");
        }
        applyforBackgroundTask();
    } else {
        log_line("后台继续活跃呢");
    }
    // The player is stopped after either branch.
    if (m_services.playerBack) {
        m_services.playerBack->stop();
    }
}

} // namespace vz

#pragma once

#include "base/EventLoop.h"
#include "platform/device/AudioSession.h"
#include "platform/device/BackgroundTasks.h"
#include "platform/device/LoopingAudioPlayer.h"
#include "platform/device/WorkerQueue.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace vz {

// Keeps the app running in the background: a very quiet sound loop, and a background task that
// is renewed whenever less than a minute of background time is left. Its two timers (a count
// logged every second, a check every minute) hand their work to a serial queue of its own;
// player and background-task work runs on the main loop.
class BackgroundRunManager : public std::enable_shared_from_this<BackgroundRunManager> {
public:
    struct Services {
        EventLoop& loop;
        AudioSession& audio_session;
        BackgroundTasks& background_tasks;
        // Seconds of background time the platform still grants.
        std::function<double()> backgroundTimeRemaining;
        // The sound "JM.wav"; none when it cannot be played.
        std::unique_ptr<LoopingAudioPlayer> playerBack;
    };

    // Sets up the audio session and the quiet player (volume 0.01, looping without end).
    [[nodiscard]] static std::shared_ptr<BackgroundRunManager> create(Services services);
    explicit BackgroundRunManager(Services services);
    ~BackgroundRunManager();
    BackgroundRunManager(const BackgroundRunManager&) = delete;
    BackgroundRunManager& operator=(const BackgroundRunManager&) = delete;

    void startBGRun();
    void stopBGRun();
    // Ends the held background task, if any, and begins a new one.
    void applyforBackgroundTask();

    [[nodiscard]] BackgroundTaskId task() const { return m_task; }
    [[nodiscard]] bool running() const { return m_timerAD.active(); }

    static constexpr double kRenewBelowSeconds = 61.0;

private:
    // On the queue.
    void log();
    void startAudioPlay();
    // On the main loop.
    void renew_if_needed();

    Services m_services;
    // Touched on the queue only; declared before the queue, whose end runs what is left on it.
    std::int64_t m_count{0};
    WorkerQueue m_queue{"com.audio.inBackground"};
    BackgroundTaskId m_task{kInvalidBackgroundTask};
    Timer m_timerAD;
    Timer m_timerLog;
};

} // namespace vz

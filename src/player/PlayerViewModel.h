#pragma once

#include "base/EventLoop.h"
#include "base/Json.h"
#include "player/PlayerActions.h"
#include "player/PlayerControlDelegate.h"
#include "player/PlayerEngine.h"
#include "player/PlayerModel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz {

namespace http {
class HttpClient;
}

class BitrateFacility;
class MediaSourceFacility;
class PlayerAdaptSwitch;
class PlayerSpriteModel;
class PlayerVRModel;
class SpriteFacility;
class View;
class VRFacility;
struct VideoInput;

// Neighbouring videos and downloads of the one being played.
class VideoSource {
public:
    struct Video {
        std::string url;
        std::string title;
    };

    virtual ~VideoSource() = default;
    [[nodiscard]] virtual std::optional<Video> previousVideo(const std::string& url) = 0;
    [[nodiscard]] virtual std::optional<Video> nextVideo(const std::string& url) = 0;
    [[nodiscard]] virtual bool downloadable(const std::string& url) = 0;
    virtual void downloadVideo(const std::string& url, std::function<void(bool cancelled)> cancelBlock) = 0;
};

// Owns one engine for the video of a model, turns the engine's events into calls on the controls
// and carries out the controls' requests. With a play session it also restores the last position
// and reports the video's length and the watch time to the service. Main loop only.
class PlayerViewModel : public PlayerControlDelegate {
public:
    struct Services {
        EventLoop& loop;
        http::HttpClient& http;
        // The service base URL, ending in "/".
        std::string main_host;
        PlayerEngineFactory make_engine;
    };

    static constexpr std::int64_t kMaxBufferBytes = 0x500000;
    static constexpr std::int64_t kResumeWaitMs = 1000;
    static constexpr std::int64_t kWatchTimeMs = 10000;
    static constexpr std::int64_t kMinReportStep = 6;
    static constexpr const char* kResumeTip = "已跳到上次播放位置";

    PlayerViewModel(Services services, std::string url, std::string title, bool downloadable, std::string cookie,
                    std::string play_session, std::int64_t size);
    ~PlayerViewModel() override;
    PlayerViewModel(const PlayerViewModel&) = delete;
    PlayerViewModel& operator=(const PlayerViewModel&) = delete;

    [[nodiscard]] const PlayerModel& model() const { return m_model; }
    [[nodiscard]] PlayerEngine& player() { return *m_player; }
    [[nodiscard]] std::int64_t prev_time() const { return m_prev_time; }
    void setActions(std::weak_ptr<PlayerActions> actions) { m_actions = std::move(actions); }
    void setVideoSource(std::weak_ptr<VideoSource> source) { m_videoSource = std::move(source); }

    // Prepares the engine and brings the controls to their opening state; every appearance.
    void start();
    // Puts the engine's render view into the view, behind everything else, at its size.
    void layout(View& view);
    // "%.2f" of the milliseconds since the view model was made, on the loop's clock.
    [[nodiscard]] std::string diffDate() const;

    // Service requests about the play session.
    void play_session_request(const std::string& path, const std::map<std::string, std::string>* post,
                              std::function<void(const std::optional<Json>&)> success);
    void load_prev_watch_time();
    void log_video_len(std::int64_t seconds);
    void log_watch_time_loop();
    void log_watch_time();

    // Optional helpers; nothing in the app makes them.
    void setSprite(std::int64_t row, std::int64_t column, double duration, std::vector<std::string> imageList,
                   SpriteFacility& facility);
    void setIODemoEnable(MediaSourceFacility& facility);
    void adaptiveWithInputType(std::int64_t inputType, const std::vector<VideoInput>& inputList, bool adaptive,
                               BitrateFacility& facility);
    void enableVRWithProjectionMode(std::int64_t projectionMode, std::int64_t displayMode,
                                    std::int64_t interactiveMode, bool pinchEnabled, VRFacility& facility);

    // PlayerControlDelegate.
    bool hasPrevious() override;
    bool hasNext() override;
    void play() override;
    void playPrevious() override;
    void playNext() override;
    void download(std::function<void(bool cancelled)> completion) override;
    void seek(double seconds) override;
    void render(double seconds) override;
    void realtimeVariable(double& playable, double& position, double& speed) override;
    void scale(std::int64_t mode) override;
    void playbackRate(float rate) override;
    void changeBitrate(std::int64_t index) override;
    std::optional<MediaImage> snapshot() override;
    void controlStop() override;
    void playIfNotPlaying() override;

private:
    void handle(const MediaEvent& event);
    void onPlayerPrepared();
    void onPlayerFinish(int reason);
    void onPlayerBufferingUpdate(int progress);
    void onPlayerStreamChangeEnd(int result);
    void onPlayerVideoDecoderOpen(bool hardware);
    void debug_line(const char* format);
    [[nodiscard]] bool has_session() const { return !m_model.play_session.empty(); }
    [[nodiscard]] std::shared_ptr<PlayerActions> actions() const { return m_actions.lock(); }
    void resume_tick();
    // Main loop: follows the engine's state; a pause after playback has run ends the resume wait.
    void note_playback_state();

    Services m_services;
    std::weak_ptr<VideoSource> m_videoSource;
    std::weak_ptr<PlayerActions> m_actions;
    PlayerModel m_model;
    std::unique_ptr<PlayerEngine> m_player;
    std::unique_ptr<PlayerSpriteModel> m_sprite;
    std::unique_ptr<PlayerVRModel> m_vrModel;
    std::unique_ptr<PlayerAdaptSwitch> m_adaptSwitch;
    double m_date{0};
    std::int64_t m_prev_time{0};
    std::int64_t m_resume_time{0};
    bool m_prepared_once{false};
    // Whether the engine has been seen playing.
    bool m_has_played{false};
    Timer m_resume_timer;
    Timer m_watch_timer;
    // Lets completions of requests find out whether the view model still exists.
    std::shared_ptr<bool> m_alive{std::make_shared<bool>(true)};
};

} // namespace vz

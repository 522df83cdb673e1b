/*
 * Drives one playback engine for the player screen and reports to the controls through a weak
 * actions link. The constructor creates and configures the engine. When a play session exists, it
 * also fetches the last watch position and starts the periodic watch-time reports. start then
 * prepares playback and fills in the controls. Engine events arrive through handle, which ignores
 * other engines and dispatches to the onPlayer methods. The weak m_alive flag lets late callbacks
 * (HTTP replies, sprite downloads, a finish that closes the player) see whether this object still
 * exists.
 */
#include "player/PlayerViewModel.h"

#include "base/Log.h"
#include "downloads/tools.h"
#include "platform/http/HttpClient.h"
#include "platform/ui/View.h"
#include "player/PlayerAdaptSwitch.h"
#include "player/PlayerSource.h"
#include "player/PlayerSpriteModel.h"
#include "player/PlayerVRModel.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

namespace vz {
namespace {

// Seconds as a whole number, truncated toward zero; not-a-number gives 0.
std::int64_t whole_seconds(double seconds) {
    // Not-a-number and values beyond the int64 range would make the cast undefined, so they are
    // handled before it. 12.9 gives 12 and −3.7 gives −3.
    if (std::isnan(seconds)) {
        return 0;
    }
    if (seconds >= 9223372036854775807.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (seconds <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(seconds);
}

std::string read_text_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

PlayerViewModel::PlayerViewModel(Services services, std::string url, std::string title, bool downloadable,
                                 std::string cookie, std::string play_session, std::int64_t size)
    : m_services(std::move(services)),
      m_model{std::move(url), std::move(title), downloadable, std::move(cookie), std::move(play_session), size},
      m_date(m_services.loop.monotonic_seconds()) {
    m_player = m_services.make_engine(m_model.url);
    m_player->set_max_buffer_size(kMaxBufferBytes);
    m_player->set_decode_mode(MediaDecodeMode::Software);
    m_player->set_pause_in_background(true);
    // A finish switches the log off; each new engine starts logging again.
    m_player->set_log_file_writing(true);

    // Without a play session, neither the resume lookup nor the watch-time timer runs.
    if (has_session()) {
        load_prev_watch_time();
        log_watch_time_loop();
    }
    // Events are handled only from here on. The destructor clears this callback so the engine
    // cannot call into a destroyed view model.
    m_player->on_event = [this](const MediaEvent& event) { handle(event); };
}

PlayerViewModel::~PlayerViewModel() {
    m_player->on_event = nullptr;
}

void PlayerViewModel::start() {
    if (!m_model.cookie.empty()) {
        // Local and big files have no cookie, so no header is set for them.
        m_player->set_option(kMediaOptionGroupFormat, "headers", "Cookie:" + m_model.cookie);
    }
    m_player->set_autoplay(true);
    m_player->prepareToPlay();
    if (m_sprite) {
        if (auto view = m_player->render_view()) {
            m_sprite->updateSpriteRenderSize(*view);
        }
    }
    auto controls = actions();
    if (controls) {
        controls->updateTitle(m_model.title);
        // A later appearance leaves the spinner to buffering once the engine is prepared.
        if (!m_prepared_once) {
            controls->startLoadingAnimation();
        }
        controls->updatePreviousState(hasPrevious());
        controls->updateNextState(hasNext());
        controls->updateDownoadable(m_model.downloadable);
    }
    debug_line("prepareToPlay = %sms \n");
}

void PlayerViewModel::layout(View& view) {
    auto render_view = m_player->render_view();
    if (!render_view) {
        return;
    }
    if (render_view->superview() != &view) {
        // Index 0 puts the video behind the controls already in the view.
        view.insert_subview(render_view, 0);
    }
    render_view->set_frame(view.bounds());
    // Lays the render view out at once, so its new size reaches the surface before the sprite is
    // centred on it.
    render_view->layout_if_needed();
    if (m_sprite) {
        m_sprite->updateSpriteRenderSize(*render_view);
    }
}

std::string PlayerViewModel::diffDate() const {
    // Milliseconds since construction, with two decimals: 1.5 s gives "1500.00".
    return strprintf("%.2f", (m_services.loop.monotonic_seconds() - m_date) * 1000.0);
}

void PlayerViewModel::debug_line(const char* format) {
    if (auto controls = actions()) {
        const std::string elapsed = diffDate();
        // The format gets the elapsed text as its one %s; without controls, nothing is formatted.
        controls->appendVideoLog(strprintf(format, elapsed.c_str()));
    }
}

// Service requests.

void PlayerViewModel::play_session_request(const std::string& path, const std::map<std::string, std::string>* post,
                                           std::function<void(const std::optional<Json>&)> success) {
    std::map<std::string, std::string> parameters{
        {"type", "ios"},
        {"ver", tools::getLocalAppVersion()},
        {"play_session", m_model.play_session},
    };
    if (post != nullptr) {
        // Posted entries overwrite any base parameter with the same key.
        for (const auto& [key, value] : *post) {
            logf("key:%s::v::%s", key.c_str(), value.c_str());
            parameters[key] = value;
        }
    }
    http::Request request;
    request.method = http::Method::Post;
    // main_host is joined without a separator, so it must end in a slash.
    request.url = m_services.main_host + "client/" + path;
    request.body = http::form_body(parameters);
    request.timeout = std::chrono::seconds(10);
    request.max_body_bytes = kMaxJsonTextBytes;
    // Reports in flight are not cancelled; a reply after the view model has gone touches nothing.
    std::weak_ptr<bool> alive = m_alive;
    m_services.http.fetch(std::move(request), [alive, success = std::move(success)](Result<http::Response> reply) {
        // A failed request is only logged; success is not called.
        if (!reply) {
            logf("err:::%s", reply.error().message.c_str());
            return;
        }
        logf("play_session_request:%s", log_excerpt(reply->body).c_str());
        const std::optional<Json> dictionary = tools::dictionaryWithJsonString(reply->body);
        // The parsed optional is passed on as it is; load_prev_watch_time rejects an empty or
        // non-object reply.
        if (success && !alive.expired()) {
            success(dictionary);
        }
    });
}

void PlayerViewModel::load_prev_watch_time() {
    play_session_request("get_watch_time", nullptr, [this](const std::optional<Json>& reply) {
        if (!reply || !reply->is_object()) {
            return;
        }
        const auto code = reply->find("code");
        // Only a reply whose code is 1 is used. A missing data or time field leaves the position
        // at 0.
        if (code == reply->end() || json_integer(*code) != 1) {
            return;
        }
        std::int64_t time = 0;
        if (const auto data = reply->find("data"); data != reply->end() && data->is_object()) {
            if (const auto found = data->find("time"); found != data->end()) {
                time = json_integer(*found);
            }
        }
        logf("上次播放位置：%ld", static_cast<long>(time));
        // Playback has run and been paused (by the user, or for casting): it goes on from there.
        if (m_has_played && !m_player->is_playing()) {
            log_line("player: paused before the last position came, no jump");
            return;
        }
        m_resume_time = time;
        // The jump waits for playback: the repeating timer keeps calling resume_tick until the
        // engine plays.
        m_resume_timer = Timer(m_services.loop, kResumeWaitMs, Repeat::Yes, [this] { resume_tick(); });
    });
}

void PlayerViewModel::resume_tick() {
    // Until the engine plays, each tick does nothing and the timer keeps polling.
    if (!m_player->is_playing()) {
        return;
    }
    // The timer is cancelled before seeking, so the jump happens once.
    m_resume_timer.cancel();
    std::int64_t time = m_resume_time;
    // A position the video does not have would end playback at once.
    const double duration = m_player->duration();
    // With a 500 s video, a stored 600 becomes 0. An unknown duration (0 or less) keeps the stored
    // time.
    if (time < 0 || (duration > 0 && static_cast<double>(time) >= duration)) {
        time = 0;
    }
    m_player->seek(static_cast<double>(time));
    if (auto controls = actions()) {
        controls->show_video_tip(kResumeTip);
    }
}

void PlayerViewModel::note_playback_state() {
    if (m_player->is_playing()) {
        // Remembers that playback has run. load_prev_watch_time and the check below use this to
        // tell a user's pause apart from the start.
        m_has_played = true;
        return;
    }
    // A jump now would come when playback runs again, away from where the user paused it.
    if (m_has_played && m_resume_timer.active()) {
        m_resume_timer.cancel();
        log_line("player: paused before the jump to the last position, no jump");
    }
}

void PlayerViewModel::log_video_len(std::int64_t seconds) {
    const std::map<std::string, std::string> post{{"l", strprintf("%ld", static_cast<long>(seconds))}};
    // There is no success callback, so the reply is only logged.
    play_session_request("log_vl", &post, nullptr);
}

void PlayerViewModel::log_watch_time_loop() {
    m_watch_timer = Timer(m_services.loop, kWatchTimeMs, Repeat::Yes, [this] { log_watch_time(); });
}

void PlayerViewModel::log_watch_time() {
    const std::int64_t time = whole_seconds(m_player->current_position());
    // Positions under kMinReportStep are not reported. Each report also needs the position to have
    // moved at least kMinReportStep past the last report. After a backward seek the difference is
    // negative, so reports wait until the position passes the old value plus the step.
    if (time < kMinReportStep) {
        return;
    }
    // Both are at least 0 here, so the difference cannot overflow.
    if (time - m_prev_time < kMinReportStep) {
        return;
    }
    m_prev_time = time;
    const std::map<std::string, std::string> post{{"t", strprintf("%ld", static_cast<long>(time))}};
    play_session_request("log_watch_time", &post, nullptr);
}

// Optional helpers.

void PlayerViewModel::setSprite(std::int64_t row, std::int64_t column, double duration,
                                std::vector<std::string> imageList, SpriteFacility& facility) {
    m_sprite = std::make_unique<PlayerSpriteModel>(facility, row, column, duration, std::move(imageList));
    std::weak_ptr<bool> alive = m_alive;
    // The completion may arrive after this view model is gone, so alive is checked first, and
    // m_sprite is checked before it is used.
    m_sprite->startSpriteDownload([this, alive](bool success) {
        if (!success || alive.expired() || !m_sprite) {
            return;
        }
        if (auto view = m_player->render_view()) {
            m_sprite->updateSpriteRenderSize(*view);
        }
    });
}

void PlayerViewModel::setIODemoEnable(MediaSourceFacility& facility) {
    // The process-wide source keeps only the latest engine id, so enabling a second view model
    // redirects it.
    PlayerSource::defaultModel(facility).enablePlayer(m_player->id());
}

void PlayerViewModel::adaptiveWithInputType(std::int64_t inputType, const std::vector<VideoInput>& inputList,
                                            bool adaptive, BitrateFacility& facility) {
    m_adaptSwitch = std::make_unique<PlayerAdaptSwitch>(m_services.loop, facility, inputType, inputList, adaptive);
}

void PlayerViewModel::enableVRWithProjectionMode(std::int64_t projectionMode, std::int64_t displayMode,
                                                 std::int64_t interactiveMode, bool pinchEnabled,
                                                 VRFacility& facility) {
    m_vrModel = std::make_unique<PlayerVRModel>(facility, projectionMode, displayMode, interactiveMode, pinchEnabled);
}

// Engine events.

void PlayerViewModel::handle(const MediaEvent& event) {
    if (event.sender != m_player->id()) {
        return;
    }
    // controls is looked up once, and each branch checks it, since the link is weak.
    auto controls = actions();
    switch (event.kind) {
    case MediaEventKind::Prepared:
        onPlayerPrepared();
        break;
    case MediaEventKind::Finished:
        onPlayerFinish(event.reason);
        break;
    case MediaEventKind::StateChanged:
        note_playback_state();
        if (controls) {
            controls->updatePlayerState(static_cast<std::int64_t>(m_player->playback_state()));
        }
        break;
    case MediaEventKind::BufferingStart:
        if (controls) {
            controls->startLoadingAnimation();
        }
        debug_line("onPlayerBufferingStart = %sms \n");
        log_line("buffering start");
        break;
    case MediaEventKind::BufferingUpdate:
        onPlayerBufferingUpdate(event.buffering_progress);
        break;
    case MediaEventKind::BufferingEnd:
        if (controls) {
            controls->stopLoadingAnimation();
        }
        debug_line("onPlayerBufferingEnd = %sms \n");
        break;
    case MediaEventKind::SeekComplete:
        if (m_sprite) {
            // A finished seek ends the scrub preview.
            m_sprite->hideSpriteRender();
        }
        log_line("player seek completed");
        break;
    case MediaEventKind::NaturalSizeChanged: {
        const MediaSize size = m_player->natural_size();
        if (controls) {
            controls->updateResolution(size.width, size.height);
        }
        debug_line("onPlayerNatureSize = %sms \n");
        break;
    }
    case MediaEventKind::MediaChangeStart:
        if (m_adaptSwitch) {
            // The switch learns of the change before the label shows it.
            m_adaptSwitch->onStreamChangeStart();
        }
        if (controls) {
            controls->showStartChangeMedia();
        }
        break;
    case MediaEventKind::MediaChangeEnd:
        onPlayerStreamChangeEnd(event.reason);
        break;
    case MediaEventKind::FirstFrameRendered:
        debug_line("onPlayerFirstFrameRendered = %sms \n");
        break;
    case MediaEventKind::VideoDecoderOpened:
        onPlayerVideoDecoderOpen(event.hardware_decoding);
        break;
    }
}

void PlayerViewModel::onPlayerPrepared() {
    // A later start then skips the spinner on the next appearance.
    m_prepared_once = true;
    auto controls = actions();
    if (controls) {
        controls->stopLoadingAnimation();
        controls->updateDuration(m_player->duration());
    }
    if (has_session()) {
        // The length is reported once per prepare, in whole seconds.
        log_video_len(whole_seconds(m_player->duration()));
    }
    const MediaSize size = m_player->natural_size();
    if (controls) {
        controls->updateResolution(size.width, size.height);
    }
    // Without an adaptive switch, the controls get no bitrate list and index 0.
    std::optional<std::vector<PlayerMediaItem>> items;
    std::int64_t index = 0;
    if (m_adaptSwitch) {
        m_adaptSwitch->onPrepared();
        items = m_adaptSwitch->getSupportedBitrates();
        index = m_adaptSwitch->currentPlayIndex();
    }
    if (controls) {
        controls->updateBitrateList(items, index);
    }
    debug_line("onPlayerPrepared = %sms \n");
}

void PlayerViewModel::onPlayerFinish(int reason) {
    // Logging stops before the file is read, and the file is deleted after every finish reason.
    m_player->set_log_file_writing(false);
    switch (reason) {
    case static_cast<int>(MediaFinishReason::UserStopped):
        log_line("player finished with reason: stopped by user");
        break;
    case static_cast<int>(MediaFinishReason::Error): {
        const std::string text = read_text_file(m_player->log_file_path());
        logf("player finished with reason: error, player this play all log : %s", text.c_str());
        break;
    }
    case static_cast<int>(MediaFinishReason::End):
        log_line("player finish with reason: play to end time");
        break;
    default:
        break;
    }
    m_player->delete_log_file();
    // Closing may release this view model: keep what the debug line needs.
    std::weak_ptr<bool> alive = m_alive;
    if (auto controls = actions()) {
        // popPlayer may release the last owner of this view model, so only the weak flag is
        // touched afterwards.
        controls->popPlayer();
    }
    if (!alive.expired()) {
        debug_line("onPlayerFinish = %sms \n");
    }
}

void PlayerViewModel::onPlayerBufferingUpdate(int progress) {
    debug_line("onPlayerBufferingUpdate = %sms \n");
    logf("buffering update progress %d", progress);
}

void PlayerViewModel::onPlayerStreamChangeEnd(int result) {
    if (auto controls = actions()) {
        // 0 reports success and −1 failure. Any other result shows nothing, yet the switch is
        // still told the change ended.
        if (result == 0) {
            controls->showEndChangeMedia(true);
        } else if (result == -1) {
            controls->showEndChangeMedia(false);
        }
    }
    if (m_adaptSwitch) {
        m_adaptSwitch->onStreamChagneEnd();
    }
}

void PlayerViewModel::onPlayerVideoDecoderOpen(bool hardware) {
    logf("onPlayerVideoDecoderOpen:%d", hardware ? 1 : 0);
    if (m_vrModel) {
        auto view = m_player->render_view();
        // The engine's render view serves both as the view drawn on and as the picture provider;
        // the decoder's hardware flag is passed on.
        m_vrModel->startOnRenderView(view, view, hardware);
    }
}

// Control requests.

bool PlayerViewModel::hasPrevious() {
    auto source = m_videoSource.lock();
    // No video source, or no video before this URL, gives false.
    return source && source->previousVideo(m_model.url).has_value();
}

bool PlayerViewModel::hasNext() {
    auto source = m_videoSource.lock();
    return source && source->nextVideo(m_model.url).has_value();
}

void PlayerViewModel::play() {
    // Playing pauses; every other state, stopped included, starts playback. The VR control follows
    // either way.
    if (m_player->playback_state() == MediaPlaybackState::Playing) {
        m_player->pause();
        if (m_vrModel) {
            m_vrModel->pause();
        }
    } else {
        m_player->play();
        if (m_vrModel) {
            m_vrModel->play();
        }
    }
}

void PlayerViewModel::playIfNotPlaying() {
    if (!m_player->is_playing()) {
        play();
    }
}

void PlayerViewModel::playPrevious() {
    // No previous or next video is played here; both methods only log.
    log_line("player: no previous video");
}

void PlayerViewModel::playNext() {
    log_line("player: no next video");
}

void PlayerViewModel::download(std::function<void(bool cancelled)> completion) {
    auto source = m_videoSource.lock();
    if (!source) {
        log_line("player: nothing to download from");
        return;
    }
    // completion is handed to the source untouched. Without a source, it is never called.
    source->downloadVideo(m_model.url, std::move(completion));
}

void PlayerViewModel::seek(double seconds) {
    m_player->seek(seconds);
}

void PlayerViewModel::render(double seconds) {
    if (m_sprite) {
        m_sprite->showSpriteRender(seconds);
    }
}

void PlayerViewModel::realtimeVariable(double& playable, double& position, double& speed) {
    // Fills the three out-parameters from the engine; the speed is cast to double.
    playable = m_player->playable_duration();
    position = m_player->current_position();
    speed = static_cast<double>(m_player->download_speed());
}

void PlayerViewModel::scale(std::int64_t mode) {
    // Any non-zero mode fills the view; 0 fits the picture inside it.
    m_player->set_scaling_mode(mode != 0 ? MediaScalingMode::Fill : MediaScalingMode::Fit);
}

void PlayerViewModel::playbackRate(float rate) {
    m_player->set_playback_rate(rate);
}

void PlayerViewModel::changeBitrate(std::int64_t index) {
    if (m_adaptSwitch) {
        m_adaptSwitch->changeBitrate(index);
    }
    // The debug line is written even without an adaptive switch.
    debug_line("changeBitrate start = %sms \n");
}

std::optional<MediaImage> PlayerViewModel::snapshot() {
    return m_player->snapshot();
}

void PlayerViewModel::controlStop() {
    // Stops the engine and any sprite download.
    m_player->stop();
    if (m_sprite) {
        m_sprite->stopSpriteDownload();
    }
}

} // namespace vz

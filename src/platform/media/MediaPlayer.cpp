/*
 * Wraps one MediaPlayback in a main-thread state machine. The setters gather options, and
 * prepareToPlay copies them into a PlaybackSetup when it starts the playback. The playback's notes
 * come back through the event loop into handle(), which updates the state and emits MediaEvents.
 * Both kinds of posted closure hold a weak_ptr to the shared Anchor, and the destructor nulls the
 * anchor's pointer, so closures still queued afterwards do nothing. Calls to play and pause before
 * Prepared only record a wish that handle applies. Once finish runs, every control call and every
 * later note returns early.
 */
#include "platform/media/MediaPlayer.h"

#include "base/Log.h"
#include "base/Text.h"
#include "platform/media/MediaLog.h"
#include "platform/media/MediaPlayback.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

namespace vz {
namespace {

// Starts at 1, so no engine's id equals 0, the default sender of a MediaEvent.
std::atomic<std::uint64_t> g_next_id{1};

// Engines alive, for the background pause. Main thread only.
std::vector<MediaPlayer*>& live_players() {
    // The constructor adds each engine and the destructor removes it, so the list holds exactly
    // the engines alive.
    static std::vector<MediaPlayer*> players;
    return players;
}

// Keeps every other byte in order, so "a\r\nb" becomes "ab".
std::string without_line_breaks(const std::string& value) {
    std::string clean;
    clean.reserve(value.size());
    for (char c : value) {
        if (c != '\r' && c != '\n') {
            clean.push_back(c);
        }
    }
    return clean;
}

// What the media stack opens for a content string: an http or https URL as it is, a path as a
// "file:" URL. Nothing for any other scheme ("file://", "tcp://", "concat:" and the like), whose
// protocols could reach other files or hosts.
std::optional<std::string> media_url(const std::string& content) {
    // Finds the longest prefix of letters, digits, '+', '-' and '.'. A scheme exists only when
    // that prefix is non-empty, starts with a letter and is followed directly by ':'.
    std::size_t at = 0;
    while (at < content.size() && (std::isalnum(static_cast<unsigned char>(content[at])) != 0 ||
                                   content[at] == '+' || content[at] == '-' || content[at] == '.')) {
        ++at;
    }
    const bool has_scheme = at > 0 && at < content.size() && content[at] == ':' &&
                            std::isalpha(static_cast<unsigned char>(content[0])) != 0;
    if (!has_scheme) {
        return "file:" + content;
    }
    const std::string scheme = ascii_lower(content.substr(0, at));
    if (scheme == "http" || scheme == "https") {
        return scheme + content.substr(at); // the media stack knows its protocols in lower case
    }
    return std::nullopt;
}

} // namespace

// Only registers the engine and points the anchor at it; nothing is opened until prepareToPlay.
MediaPlayer::MediaPlayer(EventLoop& loop, std::string content)
    : m_loop(loop), m_id(g_next_id.fetch_add(1)), m_content(std::move(content)),
      m_anchor(std::make_shared<Anchor>()), m_view(std::make_shared<MediaRenderView>()) {
    m_anchor->player = this;
    MediaLog::install();
    live_players().push_back(this);
}

MediaPlayer::~MediaPlayer() {
    // Cleared first, so any closure already posted by emit or by the playback's note callback
    // finds no player.
    m_anchor->player = nullptr;
    auto& players = live_players();
    players.erase(std::remove(players.begin(), players.end(), this), players.end());
    // Reset inside the body, so the playback's teardown runs after the anchor is cleared and the
    // engine has left the live list.
    m_playback.reset();
}

void MediaPlayer::set_max_buffer_size(std::int64_t bytes) {
    // A negative size is stored as 0, e.g. -5 becomes 0.
    m_max_buffer_bytes = std::max<std::int64_t>(0, bytes);
}

void MediaPlayer::set_decode_mode(MediaDecodeMode mode) {
    // Keeps no decode-mode state, so decoding is software either way.
    if (mode == MediaDecodeMode::Hardware) {
        log_line("media: hardware decoding is not available; decoding in software");
    }
}

void MediaPlayer::set_pause_in_background(bool pause) {
    m_pause_in_background = pause;
}

void MediaPlayer::set_option(int group, const std::string& key, const std::string& value) {
    // Options of any other group are logged and not stored.
    if (group != kMediaOptionGroupFormat) {
        logf("media: option group %d is not supported; %s ignored", group, key.c_str());
        return;
    }
    // Example: "Cookie: abc\n" becomes "Cookie: abc", " abc" goes to MediaLog::add_secret, and the
    // stored value is "Cookie: abc\r\n"; without a colon the whole value is registered.
    std::string clean = key == "headers" ? without_line_breaks(value) : value;
    if (key == "headers") {
        // The value after the header name is a credential (the sign-in cookie).
        const auto colon = clean.find(':');
        MediaLog::add_secret(colon == std::string::npos ? clean : clean.substr(colon + 1));
        // The media stack wants each header line closed by CRLF.
        clean += "\r\n";
    }
    // A repeated key overwrites its earlier value in place, keeping one entry per key in first-set
    // order. prepareToPlay copies the list, so values set after it never reach the running
    // playback.
    auto found = std::find_if(m_input_options.begin(), m_input_options.end(),
                              [&](const auto& option) { return option.first == key; });
    if (found != m_input_options.end()) {
        found->second = std::move(clean);
    } else {
        m_input_options.emplace_back(key, std::move(clean));
    }
}

void MediaPlayer::set_autoplay(bool autoplay) {
    m_autoplay = autoplay;
}

void MediaPlayer::prepareToPlay() {
    // Runs at most once per engine: m_preparing stays set until Prepared replaces it with
    // m_prepared, and both states return here, as does finished.
    if (m_preparing || m_prepared || m_finished) {
        return;
    }
    auto url = media_url(m_content);
    // A refused scheme ends the engine at once, without creating a playback: the reason goes to
    // MediaLog and the app log, and finish emits Finished with reason Error.
    if (!url) {
        const std::string line = "refused to open " + m_content + ": only http, https and paths are played";
        MediaLog::write(line);
        logf("media: %s", line.c_str());
        finish(MediaFinishReason::Error);
        return;
    }
    m_preparing = true;
    PlaybackSetup setup;
    setup.url = std::move(*url);
    setup.input_options = m_input_options;
    setup.max_buffer_bytes = m_max_buffer_bytes;
    setup.rate = m_rate;
    // The note callback may be called off the main thread, so it only posts. The posted closure
    // reaches handle() only if the anchor still exists and still points at an engine.
    std::weak_ptr<Anchor> anchor = m_anchor;
    EventLoop& loop = m_loop;
    m_playback =
        std::make_unique<MediaPlayback>(std::move(setup), m_view, [anchor, &loop](PlaybackNote note) {
            loop.post([anchor, note] {
                auto alive = anchor.lock();
                if (alive && alive->player != nullptr) {
                    alive->player->handle(note);
                }
            });
        });
    // Paused is the state shown while preparing; before this call the engine reads Stopped.
    set_state(MediaPlaybackState::Paused);
    m_playback->start();
}

void MediaPlayer::play() {
    if (m_finished) {
        return;
    }
    // Before Prepared, play only records the wish and clears a pending pause, so whichever of play
    // and pause came last decides.
    if (!m_prepared) {
        m_play_when_prepared = true;
        m_pause_when_prepared = false;
        return;
    }
    start_playing();
}

void MediaPlayer::start_playing() {
    m_playback->set_running(true);
    // A seek in progress keeps SeekingWhilePlaying; SeekComplete in handle turns it into Playing.
    if (m_state != MediaPlaybackState::SeekingWhilePlaying) {
        set_state(MediaPlaybackState::Playing);
    }
}

void MediaPlayer::pause() {
    // Cleared before the finished check, so any pause cancels a pending play.
    m_play_when_prepared = false;
    if (m_finished) {
        return;
    }
    if (!m_prepared) {
        // Wins over autoplay.
        m_pause_when_prepared = true;
        return;
    }
    m_playback->set_running(false);
    set_state(MediaPlaybackState::Paused);
}

void MediaPlayer::stop() {
    if (m_finished) {
        return;
    }
    // A stop before prepareToPlay has no playback to abort and still finishes with UserStopped; a
    // second stop returns at the m_finished check.
    if (m_playback) {
        m_playback->abort();
    }
    finish(MediaFinishReason::UserStopped);
}

void MediaPlayer::seek(double seconds) {
    // Ignored before prepareToPlay, after finish, and for NaN or infinite targets; nothing here
    // clamps the target to the duration.
    if (m_finished || !m_playback || !std::isfinite(seconds)) {
        return;
    }
    // Only Playing changes state; a seek while Paused keeps Paused, and its SeekComplete only
    // emits the event.
    if (m_state == MediaPlaybackState::Playing) {
        set_state(MediaPlaybackState::SeekingWhilePlaying);
    }
    m_playback->seek(seconds);
}

void MediaPlayer::set_scaling_mode(MediaScalingMode mode) {
    m_view->set_scaling_mode(mode);
}

MediaScalingMode MediaPlayer::scaling_mode() const {
    return m_view->scaling_mode();
}

void MediaPlayer::set_playback_rate(float rate) {
    if (!std::isfinite(rate)) {
        return;
    }
    // Example: 4.0 is kept as 3.0 and 0.1 as 0.5. Without a playback the rate is only stored, and
    // the setup carries it at prepare.
    m_rate = std::clamp(rate, kMinRate, kMaxRate);
    if (m_playback) {
        m_playback->set_rate(m_rate);
    }
}

bool MediaPlayer::is_playing() const {
    return m_state == MediaPlaybackState::Playing || m_state == MediaPlaybackState::SeekingWhilePlaying;
}

double MediaPlayer::current_position() const {
    // Reads 0 until Prepared, although the playback exists from prepareToPlay on.
    return m_playback && m_prepared ? m_playback->position() : 0.0;
}

double MediaPlayer::playable_duration() const {
    return m_playback && m_prepared ? m_playback->playable_duration() : 0.0;
}

float MediaPlayer::download_speed() const {
    return m_playback ? static_cast<float>(m_playback->download_speed()) : 0.0F;
}

std::optional<MediaImage> MediaPlayer::snapshot() const {
    auto frame = m_view->latest_frame();
    // A frame with no pixel data counts as no picture.
    if (!frame || frame->rgba().empty()) {
        return std::nullopt;
    }
    return MediaImage{frame->width(), frame->height(), frame->rgba()};
}

void MediaPlayer::application_did_enter_background() {
    // Copy: pausing may run code that creates or destroys engines.
    const std::vector<MediaPlayer*> players = live_players();
    for (MediaPlayer* player : players) {
        // An earlier pause in this loop may have destroyed a listed engine, so each entry is
        // checked against the current list. An engine that is still preparing gets a pending pause
        // instead.
        const auto& live = live_players();
        if (std::find(live.begin(), live.end(), player) != live.end() && player->m_pause_in_background &&
            (player->is_playing() || player->m_preparing)) {
            player->pause();
        }
    }
}

void MediaPlayer::emit(MediaEvent event) {
    // Every event is stamped with this engine's id and delivered later from the loop, never inside
    // the call that caused it.
    event.sender = m_id;
    std::weak_ptr<Anchor> anchor = m_anchor;
    m_loop.post([anchor, event] {
        auto alive = anchor.lock();
        if (!alive || alive->player == nullptr) {
            return;
        }
        // The listener may destroy the engine: call a copy and touch nothing afterwards.
        auto listener = alive->player->on_event;
        if (listener) {
            listener(event);
        }
    });
}

void MediaPlayer::set_state(MediaPlaybackState state) {
    // Repeating the current state emits nothing.
    if (state == m_state) {
        return;
    }
    m_state = state;
    emit(MediaEvent{MediaEventKind::StateChanged});
}

void MediaPlayer::finish(MediaFinishReason reason) {
    // After this, all later notes and control calls return early. The events come in this order:
    // StateChanged unless the engine was already Stopped, then Finished with the reason code.
    m_finished = true;
    m_play_when_prepared = false;
    set_state(MediaPlaybackState::Stopped);
    emit(MediaEvent{MediaEventKind::Finished, 0, static_cast<int>(reason)});
}

void MediaPlayer::handle(const PlaybackNote& note) {
    // Notes that arrive after finish, e.g. after stop, are dropped.
    if (m_finished) {
        return;
    }
    using Kind = PlaybackNote::Kind;
    switch (note.kind) {
    case Kind::Prepared:
        m_preparing = false;
        m_prepared = true;
        // A NaN, infinite, zero or negative duration is stored as 0, the unknown value.
        m_duration = std::isfinite(note.duration) && note.duration > 0 ? note.duration : 0.0;
        m_natural_size = MediaSize{note.width, note.height};
        emit(MediaEvent{MediaEventKind::Prepared});
        // Play is chosen when play() was called, or when autoplay is on and no pause was
        // requested. Otherwise a requested pause keeps Paused, which is already the state, so no
        // event. Else the state becomes PreparedNotStarted.
        if (m_play_when_prepared || (m_autoplay && !m_pause_when_prepared)) {
            m_play_when_prepared = false;
            start_playing();
        } else if (m_pause_when_prepared) {
            set_state(MediaPlaybackState::Paused);
        } else {
            set_state(MediaPlaybackState::PreparedNotStarted);
        }
        m_pause_when_prepared = false;
        break;
    case Kind::Failed:
        // Aborts the playback before finishing with reason Error.
        m_playback->abort();
        finish(MediaFinishReason::Error);
        break;
    case Kind::Ended:
        m_playback->set_running(false);
        finish(MediaFinishReason::End);
        break;
    case Kind::DecoderOpened:
        // Takes its decoder flag from hardware_decoding(), so it always reports software.
        emit(MediaEvent{MediaEventKind::VideoDecoderOpened, 0, 0, 0, hardware_decoding()});
        break;
    case Kind::FirstFrame:
        emit(MediaEvent{MediaEventKind::FirstFrameRendered});
        break;
    case Kind::NaturalSize:
        // Emits only when width or height really changed from the last stored size.
        if (note.width != m_natural_size.width || note.height != m_natural_size.height) {
            m_natural_size = MediaSize{note.width, note.height};
            emit(MediaEvent{MediaEventKind::NaturalSizeChanged});
        }
        break;
    case Kind::FramePresented:
        // Clears the view's pending notice and runs its on_frame listener.
        m_view->deliver_frame();
        break;
    case Kind::BufferingStart:
        emit(MediaEvent{MediaEventKind::BufferingStart});
        break;
    case Kind::BufferingUpdate:
        emit(MediaEvent{MediaEventKind::BufferingUpdate, 0, 0, note.progress});
        break;
    case Kind::BufferingEnd:
        emit(MediaEvent{MediaEventKind::BufferingEnd});
        break;
    case Kind::SeekComplete:
        // Ends the seeking state set in seek(); the SeekComplete event is emitted for every
        // completed seek.
        if (m_state == MediaPlaybackState::SeekingWhilePlaying) {
            set_state(MediaPlaybackState::Playing);
        }
        emit(MediaEvent{MediaEventKind::SeekComplete});
        break;
    }
}

} // namespace vz

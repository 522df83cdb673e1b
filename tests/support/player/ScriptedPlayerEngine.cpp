/*
 * Implements an engine double: each control call appends a line to a command log, and the queries
 * answer from public fields the test sets. play and pause also move state when follows_commands is
 * set, and set_playback_rate stores the rate that playback_rate reads back. Events go straight to
 * on_event during the test's call, with no loop turn in between. The factory hands each new engine
 * to its caller and keeps a raw pointer in made.
 */
#include "player/ScriptedPlayerEngine.h"

#include "base/Log.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <atomic>

namespace vz::test {
namespace {

// Shared by all engines, so each engine built in the process takes a distinct id; the atomic keeps
// that true across threads.
std::atomic<std::uint64_t> g_next_id{1000000};

} // namespace

ScriptedPlayerEngine::ScriptedPlayerEngine(std::string content)
    : m_id(g_next_id.fetch_add(1)), m_content(std::move(content)) {}

void ScriptedPlayerEngine::send(MediaEventKind kind, int reason) {
    send_from(m_id, kind, reason);
}

void ScriptedPlayerEngine::send_from(std::uint64_t sender, MediaEventKind kind, int reason) {
    MediaEvent event;
    event.kind = kind;
    event.sender = sender;
    event.reason = reason;
    // Called through a copy, so a listener that replaces or clears on_event while it runs does not
    // destroy the function being run.
    auto listener = on_event;
    if (listener) {
        listener(event);
    }
}

std::size_t ScriptedPlayerEngine::count(const std::string& command) const {
    return static_cast<std::size_t>(std::count(m_commands.begin(), m_commands.end(), command));
}

void ScriptedPlayerEngine::set_max_buffer_size(std::int64_t bytes) {
    m_commands.push_back(strprintf("max buffer %lld", static_cast<long long>(bytes)));
}

void ScriptedPlayerEngine::set_decode_mode(MediaDecodeMode mode) {
    m_commands.push_back(mode == MediaDecodeMode::Software ? "software decoding" : "hardware decoding");
}

void ScriptedPlayerEngine::set_pause_in_background(bool pause) {
    m_commands.push_back(strprintf("pause in background %d", pause ? 1 : 0));
}

void ScriptedPlayerEngine::set_option(int group, const std::string& key, const std::string& value) {
    m_commands.push_back(strprintf("option %d %s=%s", group, key.c_str(), value.c_str()));
}

void ScriptedPlayerEngine::set_autoplay(bool autoplay) {
    m_commands.push_back(strprintf("autoplay %d", autoplay ? 1 : 0));
}

void ScriptedPlayerEngine::prepareToPlay() {
    m_commands.push_back("prepareToPlay");
}

void ScriptedPlayerEngine::play() {
    m_commands.push_back("play");
    if (follows_commands) {
        state = MediaPlaybackState::Playing;
    }
}

void ScriptedPlayerEngine::pause() {
    m_commands.push_back("pause");
    if (follows_commands) {
        state = MediaPlaybackState::Paused;
    }
}

// Records only; state stays as it was, whatever follows_commands says.
void ScriptedPlayerEngine::stop() {
    m_commands.push_back("stop");
}

void ScriptedPlayerEngine::seek(double seconds) {
    // 754 seconds records as "seek 754.00".
    m_commands.push_back(strprintf("seek %.2f", seconds));
}

void ScriptedPlayerEngine::set_scaling_mode(MediaScalingMode mode) {
    m_commands.push_back(strprintf("scaling %d", static_cast<int>(mode)));
}

void ScriptedPlayerEngine::set_playback_rate(float rate) {
    m_commands.push_back(strprintf("rate %.1f", static_cast<double>(rate)));
    this->rate = rate;
}

bool ScriptedPlayerEngine::is_playing() const {
    // A seek started while playing still counts as playing.
    return state == MediaPlaybackState::Playing || state == MediaPlaybackState::SeekingWhilePlaying;
}

std::optional<MediaImage> ScriptedPlayerEngine::snapshot() const {
    return std::nullopt;
}

std::shared_ptr<View> ScriptedPlayerEngine::render_view() {
    // Made on the first call; later calls return the same view.
    if (!m_view) {
        m_view = std::make_shared<View>();
        m_view->set_class_name("ScriptedRenderView");
    }
    return m_view;
}

void ScriptedPlayerEngine::set_log_file_writing(bool on) {
    log_writing = on;
    m_commands.push_back(strprintf("log writing %d", on ? 1 : 0));
}

void ScriptedPlayerEngine::delete_log_file() {
    m_commands.push_back("delete log");
}

PlayerEngineFactory ScriptedEngineFactory::factory() {
    // The lambda holds this, so the ScriptedEngineFactory must outlive every use of the factory.
    // made keeps plain pointers, which dangle once the owner of that engine destroys it.
    return [this](const std::string& content) -> std::unique_ptr<PlayerEngine> {
        auto engine = std::make_unique<ScriptedPlayerEngine>(content);
        made.push_back(engine.get());
        return engine;
    };
}

} // namespace vz::test

#include "player/MediaPlayerEngine.h"

#include "platform/media/MediaLog.h"
#include "player/PlayerRenderView.h"

namespace vz {

MediaPlayerEngine::MediaPlayerEngine(EventLoop& loop, std::string content) : m_player(loop, std::move(content)) {
    // The listener may destroy this engine: call a copy.
    m_player.on_event = [this](const MediaEvent& event) {
        auto listener = on_event;
        if (listener) {
            listener(event);
        }
    };
}

MediaPlayerEngine::~MediaPlayerEngine() {
    m_player.on_event = nullptr;
}

PlayerEngineFactory MediaPlayerEngine::factory(EventLoop& loop) {
    return [&loop](const std::string& content) -> std::unique_ptr<PlayerEngine> {
        return std::make_unique<MediaPlayerEngine>(loop, content);
    };
}

std::shared_ptr<View> MediaPlayerEngine::render_view() {
    if (!m_view) {
        m_view = std::make_shared<PlayerRenderView>(m_player.render_view());
    }
    return m_view;
}

void MediaPlayerEngine::set_log_file_writing(bool on) {
    MediaLog::set_file_logging(on);
}

std::string MediaPlayerEngine::log_file_path() const {
    return MediaLog::path();
}

void MediaPlayerEngine::delete_log_file() {
    // A file that cannot be removed is overwritten once it reaches its size cap.
    (void)MediaLog::delete_file();
}

} // namespace vz

#pragma once

#include "downloads/DownloadPageUpdates.h"

#include <string>
#include <vector>

namespace vz::test {

// A download page that writes down each update as one line, e.g. "set_status id 1 下载中",
// and keeps the keep-alive flag the way the page does.
class RecordingDownloadPage final : public DownloadPageUpdates {
public:
    void add_ui(const std::string& task_id, const std::string& filesize,
                const std::string& filename) override;
    void update_status_ui(const std::string& task_id, const std::string& status) override;
    void update_status_ui2(const std::string& task_id, const std::string& status,
                           const std::string& text) override;
    void start_task_ui(const std::string& task_id) override;
    void pause_task_ui(const std::string& task_id) override;
    void update_progress_ui(const std::string& task_id, int precent) override;
    void update_speed_ui(const std::string& task_id, const std::string& speed) override;
    void remove_task_ui(const std::string& task_id) override;

    bool playing_music() const override { return m_playing_music; }
    void playMusic() override;
    void pause_music() override;

    std::vector<std::string> calls;
    int music_starts{0};
    int music_pauses{0};

private:
    bool m_playing_music{false};
    bool m_has_player{false};
};

} // namespace vz::test

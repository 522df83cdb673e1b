/*
 * Records each download-page update as a text line in calls, in the order the updates come, so
 * tests can compare the whole sequence. Start and pause go through update_status_ui with statuses
 * 1 and 2, and update_status_ui adds the manager's text for the status. The music calls only
 * change flags and counters.
 */
#include "downloader/RecordingDownloadPage.h"

#include "downloads/DownloadTaskManager.h"

namespace vz::test {

void RecordingDownloadPage::add_ui(const std::string& task_id, const std::string& filesize,
                                   const std::string& filename) {
    // The line reads id, name, size, which is not the order of the arguments.
    calls.push_back("add_list " + task_id + " " + filename + " " + filesize);
}

void RecordingDownloadPage::update_status_ui(const std::string& task_id, const std::string& status) {
    update_status_ui2(task_id, status, DownloadTaskManager::status_get_text(status));
}

void RecordingDownloadPage::update_status_ui2(const std::string& task_id, const std::string& status,
                                              const std::string& text) {
    calls.push_back("set_status " + task_id + " " + status + " " + text);
}

void RecordingDownloadPage::start_task_ui(const std::string& task_id) {
    update_status_ui(task_id, "1");
}

void RecordingDownloadPage::pause_task_ui(const std::string& task_id) {
    update_status_ui(task_id, "2");
}

void RecordingDownloadPage::update_progress_ui(const std::string& task_id, int precent) {
    calls.push_back("set_progress " + task_id + " " + std::to_string(precent));
}

void RecordingDownloadPage::update_speed_ui(const std::string& task_id, const std::string& speed) {
    calls.push_back("set_speed " + task_id + " " + speed);
}

void RecordingDownloadPage::remove_task_ui(const std::string& task_id) {
    calls.push_back("remove_item " + task_id);
}

void RecordingDownloadPage::playMusic() {
    m_has_player = true;
    m_playing_music = true;
    ++music_starts;
}

void RecordingDownloadPage::pause_music() {
    // A pause that comes before any playMusic call is ignored and not counted.
    if (m_has_player) {
        m_playing_music = false;
        ++music_pauses;
    }
}

} // namespace vz::test

#pragma once

#include <string>

namespace vz {

// What the download tasks tell the download page: one script call per page update, and the
// keep-alive loop that plays while downloads run. The download page implements it.
class DownloadPageUpdates {
public:
    virtual ~DownloadPageUpdates() = default;

    // Lists a task (note the size text before the file name).
    virtual void add_ui(const std::string& task_id, const std::string& filesize,
                        const std::string& filename) = 0;
    // Status code with its own text.
    virtual void update_status_ui(const std::string& task_id, const std::string& status) = 0;
    // Status code with the given text.
    virtual void update_status_ui2(const std::string& task_id, const std::string& status,
                                   const std::string& text) = 0;
    virtual void start_task_ui(const std::string& task_id) = 0;
    virtual void pause_task_ui(const std::string& task_id) = 0;
    virtual void update_progress_ui(const std::string& task_id, int precent) = 0;
    virtual void update_speed_ui(const std::string& task_id, const std::string& speed) = 0;
    virtual void remove_task_ui(const std::string& task_id) = 0;

    // Keep-alive loop: its flag, its start, and its pause (which clears the flag, and does
    // nothing while no player has been made yet).
    [[nodiscard]] virtual bool playing_music() const = 0;
    virtual void playMusic() = 0;
    virtual void pause_music() = 0;
};

} // namespace vz

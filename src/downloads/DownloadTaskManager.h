#pragma once

#include "base/EventLoop.h"
#include "downloads/DownloadPageUpdates.h"
#include "downloads/FDownLoaderManager.h"
#include "downloads/downloadData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vz {

class webServer;

// The tasks behind the download page: the task table, the running count that the keep-alive
// loop follows, and start, pause, finish and delete of each task. Main loop only.
class DownloadTaskManager : public std::enable_shared_from_this<DownloadTaskManager> {
public:
    // One row of the task table.
    struct Entry {
        std::string filename;
        std::string url;
        std::string cookie;
        bool operator==(const Entry&) const = default;
    };

    // The page owns the store and the task manager, so both outlive it; so does the downloader.
    [[nodiscard]] static std::shared_ptr<DownloadTaskManager> create(EventLoop& loop,
                                                                     FDownLoaderManager& downloader,
                                                                     downloadData& download_data,
                                                                     DownloadPageUpdates& page);
    DownloadTaskManager(EventLoop& loop, FDownLoaderManager& downloader, downloadData& download_data,
                        DownloadPageUpdates& page);
    DownloadTaskManager(const DownloadTaskManager&) = delete;
    DownloadTaskManager& operator=(const DownloadTaskManager&) = delete;

    // The local server whose big files end with their tasks.
    void set_localServer(std::weak_ptr<webServer> server) { m_localServer = std::move(server); }

    // Lists, optionally stores and starts a task. An empty id makes a new one (and the status
    // becomes "2"). Returns the id.
    std::string add_task(const std::string& task_id, const std::string& filename, const std::string& url,
                         std::int64_t filesize, const std::string& cookie, bool add_db, bool start,
                         std::string status);
    void start_task(const std::string& task_id);
    void start_download(const std::string& task_id, const std::string& filename, const std::string& url,
                        const std::string& cookie);
    void pause_task(const std::string& task_id);
    void update_progress(const std::string& task_id, int precent);
    void finish_task(const std::string& task_id);
    void delete_task(const std::string& task_id, bool delete_file);
    [[nodiscard]] static std::string status_get_text(const std::string& status);

    // The name a task's files get: the trimmed name, or a fallback when that cannot be a file
    // name (the URL's last path segment, else "download"), shortened to 255 bytes at a UTF-8
    // boundary with its extension kept.
    [[nodiscard]] static std::string usable_file_name(const std::string& filename, const std::string& url);
    // The name without the characters a file name drops; a restored name keeps its " (N)".
    [[nodiscard]] static std::string trimmed_name(const std::string& filename, bool restored);

    // Whether the task's transfer is running now (a page reload lists it as "1", not "2").
    [[nodiscard]] bool is_transferring(const std::string& task_id) const;

    [[nodiscard]] const std::map<std::string, Entry>& down_list() const { return m_down_list; }
    [[nodiscard]] std::int32_t downloading_num() const { return m_downloading_num; }

private:
    // The name, or the first of "stem (2).ext", "stem (3).ext", ... that no other download's
    // task, row, finished or partial file holds.
    [[nodiscard]] std::string free_file_name(const std::string& name, const std::string& url) const;
    [[nodiscard]] const Entry* find_entry(const std::string& task_id, const char* action) const;
    void drop_big_file(const std::string& url);
    // Runs the step on the main loop after the current turn, while this manager lives.
    void queue(std::function<void(DownloadTaskManager&)> step);

    EventLoop& m_loop;
    FDownLoaderManager& m_downloader;
    downloadData& m_download_data;
    DownloadPageUpdates& m_page;
    std::weak_ptr<webServer> m_localServer;

    std::map<std::string, Entry> m_down_list;
    std::int32_t m_downloading_num{0};
};

} // namespace vz

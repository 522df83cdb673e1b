/*
 * Keeps the table of download tasks and turns each task action into page updates, store writes and
 * downloader calls. add_task picks a file name through trimmed_name, usable_file_name and, for new
 * tasks, free_file_name, then lists the task and may start it. start_task counts the task as
 * running, starts the keep-alive loop and queues start_download, whose downloader callbacks queue
 * progress, finish and failure steps back onto the loop. pause_task, which delete_task also calls,
 * lowers the count and cancels by URL. Every deferred step goes through queue, so the manager must
 * be owned by a shared_ptr, as create makes it.
 */
#include "downloads/DownloadTaskManager.h"

#include "base/AppFolders.h"
#include "base/Json.h"
#include "base/Log.h"
#include "downloads/FFileTool.h"
#include "downloads/tools.h"
#include "downloads/webServer.h"

namespace vz {
namespace {

// The longest name a file may have on the file systems downloads go to (NAME_MAX).
constexpr std::size_t kLongestFileName = 255;
// A longer tail after the last dot is taken as part of the name, not as its extension.
constexpr std::size_t kLongestExtension = 32;

// The last path segment of a URL, without its query or fragment.
std::string last_path_segment(const std::string& url) {
    std::string_view text = url;
    // Query and fragment are cut first, so a slash inside them is not taken for a path separator:
    // "/a/b.zip?x=1/y" gives "b.zip".
    text = text.substr(0, text.find_first_of("?#"));
    // With a scheme, the authority is skipped too, so a URL with nothing after its host gives an
    // empty segment rather than the host name.
    const std::size_t scheme = text.find("://");
    if (scheme != std::string_view::npos) {
        text.remove_prefix(scheme + 3);
        const std::size_t path = text.find('/');
        text = path == std::string_view::npos ? std::string_view{} : text.substr(path);
    }
    const std::size_t slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// "stem.ext" split before the last dot; names without a usable extension are all stem.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A dot that starts the name is not an extension, so ".profile" is all stem; the extension,
    // dot included, may be at most 32 bytes, so a name with 40 bytes after its last dot stays
    // whole.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kLongestExtension) {
        return {name, {}};
    }
    return {name.substr(0, dot), name.substr(dot)};
}

// At most the given number of bytes of the text, never ending inside a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t end = bytes;
    // text[end] exists because the text is longer than bytes; stepping back over continuation
    // bytes (10xxxxxx) stops on a lead byte, which is cut off with its whole sequence. Worked: a
    // three-byte character at bytes 253 to 255 with a limit of 255 leaves a 253-byte prefix.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// stem, marker and extension joined, the stem shortened so that the name fits a file system.
std::string fitted_name(std::string_view stem, std::string_view marker, std::string_view extension) {
    // Only the stem is shortened; marker and extension are kept whole.
    const std::size_t room = kLongestFileName - marker.size() - extension.size();
    std::string name(utf8_prefix(stem, room));
    name.append(marker);
    name.append(extension);
    return name;
}

// The " (N)" that tells copies of one name apart, when the stem ends with one.
std::size_t copy_marker_length(std::string_view stem) {
    // The shortest marker, " (N)", is four bytes. Worked: for "report (12)" the scan stops at 8,
    // finds "(" and " " before it and returns 11 - 6 = 5, the length of " (12)".
    if (stem.size() < 4 || stem.back() != ')') {
        return 0;
    }
    std::size_t at = stem.size() - 1;
    while (at > 0 && stem[at - 1] >= '0' && stem[at - 1] <= '9') {
        --at;
    }
    // Rejects a marker with no digits or without "(" and " " before them; at < 2 keeps both
    // look-backs inside the stem.
    if (at == stem.size() - 1 || at < 2 || stem[at - 1] != '(' || stem[at - 2] != ' ') {
        return 0;
    }
    return stem.size() - (at - 2);
}

} // namespace

std::shared_ptr<DownloadTaskManager> DownloadTaskManager::create(EventLoop& loop,
                                                                 FDownLoaderManager& downloader,
                                                                 downloadData& download_data,
                                                                 DownloadPageUpdates& page) {
    return std::make_shared<DownloadTaskManager>(loop, downloader, download_data, page);
}

DownloadTaskManager::DownloadTaskManager(EventLoop& loop, FDownLoaderManager& downloader,
                                         downloadData& download_data, DownloadPageUpdates& page)
    : m_loop(loop), m_downloader(downloader), m_download_data(download_data), m_page(page) {}

std::string DownloadTaskManager::usable_file_name(const std::string& filename, const std::string& url) {
    std::string name = filename;
    // A plain name is non-empty, not "." or "..", and holds no '/' or NUL; the URL fallback is
    // trimmed like a given name.
    if (!FDownLoader::is_plain_file_name(name)) {
        name = tools::trimSymbol(last_path_segment(url));
    }
    if (!FDownLoader::is_plain_file_name(name)) {
        return "download";
    }
    // Only names over 255 bytes are cut, and only in their stem.
    if (name.size() > kLongestFileName) {
        const auto [stem, extension] = split_extension(name);
        name = fitted_name(stem, "", extension);
    }
    return name;
}

std::string DownloadTaskManager::trimmed_name(const std::string& filename, bool restored) {
    if (!restored) {
        return tools::trimSymbol(filename);
    }
    // A stored name was trimmed when it was stored; only the copy marker added after that
    // holds brackets, and it stays.
    const auto [stem, extension] = split_extension(filename);
    const std::size_t marker = copy_marker_length(stem);
    // For a stored "x (2).txt" the part before " (2)" and ".txt" are trimmed on their own, and "
    // (2)" is joined back between them unchanged.
    return tools::trimSymbol(stem.substr(0, stem.size() - marker)) +
           std::string(stem.substr(stem.size() - marker)) + tools::trimSymbol(extension);
}

std::string DownloadTaskManager::free_file_name(const std::string& name, const std::string& url) const {
    // A failed or empty store read leaves only the task table and the folders to check.
    const auto rows = m_download_data.getList().value_or(std::vector<downloadData::Row>{});
    const AppFolders folders = AppFolders::current();
    // A name is taken once any task or stored row gives it to another URL; when only entries of
    // this URL hold it, files on disk under that name are this download's own and do not count,
    // and with no such entry a finished file in documents or a partial one in temporary makes it
    // taken.
    const auto in_use = [&](const std::string& candidate) {
        // Files under the name belong to the download of this URL when one of its tasks has it.
        bool same_download = false;
        for (const auto& [id, entry] : m_down_list) {
            if (entry.filename == candidate) {
                if (entry.url != url) {
                    return true;
                }
                same_download = true;
            }
        }
        for (const auto& row : rows) {
            if (json_text(row, "filename") == candidate) {
                if (json_text(row, "url") != url) {
                    return true;
                }
                same_download = true;
            }
        }
        return !same_download && (FFileTool::fileExists(folders.documents + "/" + candidate) ||
                                  FFileTool::fileExists(folders.temporary + "/" + candidate));
    };
    if (!in_use(name)) {
        return name;
    }
    const auto [stem, extension] = split_extension(name);
    // Counting starts at 2, so a second download of "a.zip" becomes "a (2).zip".
    for (int copy = 2;; ++copy) {
        std::string candidate = fitted_name(stem, strprintf(" (%d)", copy), extension);
        if (!in_use(candidate)) {
            return candidate;
        }
    }
}

std::string DownloadTaskManager::add_task(const std::string& task_id, const std::string& filename,
                                          const std::string& url, std::int64_t filesize,
                                          const std::string& cookie, bool add_db, bool start,
                                          std::string status) {
    std::string id = task_id;
    if (id.empty()) {
        id = tools::currentTimeStr(m_loop) + strprintf("%d", tools::random(1000000, 9999999));
        status = "2";
    }
    // A given id marks a task restored from the store, whose stored name keeps its copy marker.
    const std::string trimmed = trimmed_name(filename, !task_id.empty());
    std::string name = usable_file_name(trimmed, url);
    if (task_id.empty()) {
        // A new task never shares its files with another download.
        name = free_file_name(name, url);
    }
    // The log compares against the trimmed name, so it fires only when the fallback, the
    // shortening or a copy marker changed it.
    if (name != trimmed) {
        logf("file name \"%s\" cannot be used, the task is saved as \"%s\"", log_excerpt(trimmed).c_str(),
             log_excerpt(name).c_str());
    }
    m_page.add_ui(id, tools::b_size(filesize), name);
    if (add_db) {
        // A failed write is logged by the store; the task still runs for this launch.
        (void)m_download_data.add(id, url, cookie, name, filesize);
    }
    // A repeated id replaces its entry in the table.
    m_down_list[id] = Entry{name, url, cookie};
    // With status "0" and no start, no status call is made at all.
    if (start) {
        start_task(id);
    } else if (status != "0") {
        m_page.update_status_ui(id, status);
    }
    return id;
}

void DownloadTaskManager::start_task(const std::string& task_id) {
    // The entry is checked before the count changes, so an unknown id leaves the running count as
    // it was.
    const Entry* entry = find_entry(task_id, "start");
    if (entry == nullptr) {
        return;
    }
    ++m_downloading_num;
    if (m_downloading_num >= 1 && !m_page.playing_music()) {
        m_page.playMusic();
    }
    // The entry is copied into the step, so a delete before the step runs leaves nothing pointing
    // into the table; if the downloader reports during downLoader, the page steps it queues still
    // come after start_task_ui.
    queue([task_id, entry = *entry](DownloadTaskManager& self) {
        self.start_download(task_id, entry.filename, entry.url, entry.cookie);
        self.m_page.start_task_ui(task_id);
    });
}

void DownloadTaskManager::start_download(const std::string& task_id, const std::string& filename,
                                         const std::string& url, const std::string& cookie) {
    // Each start keeps its own window: the time of the last report and the bytes at that time.
    struct ProgressWindow {
        std::int64_t last_ms;
        std::int64_t last_bytes{0};
    };
    // The window opens at the start time, so the first speed update comes at least a second after
    // the start.
    auto window = std::make_shared<ProgressWindow>(ProgressWindow{m_loop.now_ms()});
    std::weak_ptr<DownloadTaskManager> weak_self = weak_from_this();

    auto on_total = [](std::int64_t total) {
        logf("下载大小:%lld", static_cast<long long>(total));
    };
    auto on_progress = [this, weak_self, task_id, window](float fraction, std::int64_t bytes) {
        if (weak_self.expired()) {
            return;
        }
        const std::int64_t now = m_loop.now_ms();
        // The first report becomes the baseline, so bytes resumed from a partial file do not count
        // as speed.
        if (window->last_bytes == 0) {
            window->last_bytes = bytes;
        }
        // Worked: reports at 0.4 s and 1.1 s with 300000 and 900000 bytes give one update at 1.1 s
        // with a delta of 600000 bytes and, for a fraction of 0.456, 45 percent.
        if (now - window->last_ms >= 1000) {
            window->last_ms = now;
            const std::int64_t delta = bytes - window->last_bytes;
            window->last_bytes = bytes;
            const int precent = static_cast<int>(fraction * 100);
            queue([task_id, delta, precent](DownloadTaskManager& self) {
                self.m_page.update_speed_ui(task_id, tools::b_size(delta) + "/s");
                self.update_progress(task_id, precent);
            });
        }
        logf("下载进度:%f", static_cast<double>(fraction));
    };
    auto on_success = [this, weak_self, task_id](const std::string& path) {
        logf("下载成功路径:%s", log_excerpt(path).c_str());
        if (weak_self.expired()) {
            return;
        }
        queue([task_id](DownloadTaskManager& self) {
            self.finish_task(task_id);
            self.m_page.update_speed_ui(task_id, "");
        });
    };
    auto on_failure = [this, weak_self, task_id, url] {
        log_line("下载失败");
        if (weak_self.expired()) {
            return;
        }
        // Failure leaves the task at status "2", the code a paused task shows, with an error text
        // of its own.
        queue([task_id, url](DownloadTaskManager& self) {
            self.m_downloader.cancleWithURL(url);
            self.m_page.update_status_ui2(task_id, "2", "下载出错");
            self.m_page.update_speed_ui(task_id, tools::b_size(0) + "/s");
        });
    };
    m_downloader.downLoader(url, cookie, filename, std::move(on_total), std::move(on_progress),
                            std::move(on_success), std::move(on_failure));
}

void DownloadTaskManager::pause_task(const std::string& task_id) {
    const Entry* entry = find_entry(task_id, "pause");
    if (entry == nullptr) {
        return;
    }
    // Every pause lowers the count, and the keep-alive loop stops once the count reaches zero or
    // below.
    --m_downloading_num;
    if (m_downloading_num <= 0) {
        m_page.pause_music();
    }
    m_downloader.cancleWithURL(entry->url);
    m_page.pause_task_ui(task_id);
}

void DownloadTaskManager::update_progress(const std::string& task_id, int precent) {
    m_page.update_progress_ui(task_id, precent);
    // The row only mirrors the page; a failed write is retried by the next report.
    (void)m_download_data.updateProgress(task_id, precent);
}

// Finishing shows 100 percent and status "3" and lets the local server drop a big file it holds
// for the URL.
void DownloadTaskManager::finish_task(const std::string& task_id) {
    update_progress(task_id, 100);
    m_page.update_status_ui(task_id, "3");
    const auto found = m_down_list.find(task_id);
    if (found != m_down_list.end()) {
        drop_big_file(found->second.url);
    }
}

void DownloadTaskManager::delete_task(const std::string& task_id, bool delete_file) {
    if (find_entry(task_id, "delete") == nullptr) {
        return;
    }
    // Deleting the row is best effort: a row left behind is listed again after the next load.
    (void)m_download_data.delete_task(task_id);
    // pause_task lowers the count and cancels first; the entry is copied because it is erased
    // below.
    pause_task(task_id);
    const Entry entry = m_down_list.at(task_id);
    m_downloader.cancleWithURL(entry.url);
    if (delete_file) {
        // Only the finished file in documents is removed; a partial file in the temporary folder
        // stays.
        FFileTool::removeFile(AppFolders::current().documents + "/" + entry.filename);
    }
    drop_big_file(entry.url);
    m_down_list.erase(task_id);
    m_page.remove_task_ui(task_id);
}

bool DownloadTaskManager::is_transferring(const std::string& task_id) const {
    const auto found = m_down_list.find(task_id);
    if (found == m_down_list.end()) {
        return false;
    }
    const auto downloader = m_downloader.downloader_for(found->second.url);
    return downloader && downloader->state() == FDownLoader::State::Downloading;
}

// Codes "0" to "3" read waiting, downloading, paused and finished; any other code gives empty
// text.
std::string DownloadTaskManager::status_get_text(const std::string& status) {
    if (status == "0") {
        return "等待中";
    }
    if (status == "1") {
        return "下载中";
    }
    if (status == "2") {
        return "暂停中";
    }
    if (status == "3") {
        return "完毕";
    }
    return "";
}

const DownloadTaskManager::Entry* DownloadTaskManager::find_entry(const std::string& task_id,
                                                                  const char* action) const {
    // The pointer stays valid only until the task table next changes.
    const auto found = m_down_list.find(task_id);
    if (found == m_down_list.end()) {
        logf("%s: no task \"%s\"", action, log_excerpt(task_id).c_str());
        return nullptr;
    }
    return &found->second;
}

void DownloadTaskManager::drop_big_file(const std::string& url) {
    if (!webServer::isBigFileUrl(url)) {
        return;
    }
    if (const auto server = m_localServer.lock()) {
        server->removeBigFileByKey(webServer::getKeyByUrl(url), true);
    }
}

void DownloadTaskManager::queue(std::function<void(DownloadTaskManager&)> step) {
    // weak_from_this is empty unless a shared_ptr owns the manager, and then every step is
    // dropped; a step still queued when the manager is destroyed is dropped as well.
    m_loop.post([weak_self = weak_from_this(), step = std::move(step)] {
        if (auto self = weak_self.lock()) {
            step(*self);
        }
    });
}

} // namespace vz

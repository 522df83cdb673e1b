// The download side of the app on its own, for tests that kill it: the real downloader, the
// stored list and the tasks, on the real loop and HTTP client. The first run lists, stores
// and starts the files given; every later run lists the stored rows again and starts the
// unfinished ones, as a user would. Exits 0 once every task has finished.
//
//   verezod-download-child HOME BASE_URL NAME:SIZE...

#include "base/AppFolders.h"
#include "base/GLibLoop.h"
#include "base/Log.h"
#include "base/Text.h"
#include "downloads/DownloadPageUpdates.h"
#include "downloads/DownloadTaskManager.h"
#include "downloads/FDownLoaderManager.h"
#include "downloads/downloadData.h"
#include "platform/http/CurlHttpClient.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vz;

// Quits the loop once every task has been shown as finished; a failed transfer ends the run.
class FinishingPage final : public DownloadPageUpdates {
public:
    FinishingPage(GLibLoop& loop, std::size_t tasks) : m_loop(loop), m_tasks(tasks) {}

    void add_ui(const std::string&, const std::string&, const std::string&) override {}
    void update_status_ui(const std::string& task_id, const std::string& status) override {
        update_status_ui2(task_id, status, DownloadTaskManager::status_get_text(status));
    }
    void update_status_ui2(const std::string& task_id, const std::string& status,
                           const std::string& text) override {
        if (status == "3") {
            m_finished.insert(task_id);
        } else if (text == "下载出错") {
            failed = true;
            m_loop.quit();
        }
        if (m_finished.size() == m_tasks) {
            m_loop.quit();
        }
    }
    void start_task_ui(const std::string& task_id) override { update_status_ui(task_id, "1"); }
    void pause_task_ui(const std::string& task_id) override { update_status_ui(task_id, "2"); }
    void update_progress_ui(const std::string&, int) override {}
    void update_speed_ui(const std::string&, const std::string&) override {}
    void remove_task_ui(const std::string&) override {}
    bool playing_music() const override { return true; }
    void playMusic() override {}
    void pause_music() override {}

    bool failed{false};

private:
    GLibLoop& m_loop;
    std::size_t m_tasks;
    std::set<std::string> m_finished;
};

int run(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s HOME BASE_URL NAME:SIZE...\n", argv[0]);
        return 64;
    }
    const AppFolders folders = AppFolders::under(argv[1]);
    AppFolders::set_current(folders);
    if (!folders.create()) {
        return 1;
    }
    const std::string base_url = argv[2];

    GLibLoop loop;
    http::CurlHttpClient client(loop);
    FDownLoaderManager downloader(loop, client);
    auto store = downloadData::init_();
    const auto rows = store->getList();
    if (!rows) {
        return 1;
    }
    const std::size_t count = rows->empty() ? static_cast<std::size_t>(argc - 3) : rows->size();
    FinishingPage page(loop, count);
    auto tasks = DownloadTaskManager::create(loop, downloader, *store, page);

    loop.post([&] {
        if (rows->empty()) {
            for (int i = 3; i < argc; ++i) {
                const auto pieces = split(argv[i], ":");
                if (pieces.size() != 2) {
                    loop.quit();
                    return;
                }
                tasks->add_task("", pieces[0], base_url + pieces[0], leading_int64(pieces[1]), "", true, true,
                                "0");
            }
            return;
        }
        for (const Json& row : *rows) {
            const std::string id = json_text(row, "task_id").value_or("");
            const bool finished = leading_int64(json_text(row, "progress").value_or("0")) == 100;
            tasks->add_task(id, json_text(row, "filename").value_or(""), json_text(row, "url").value_or(""),
                            leading_int64(json_text(row, "filesize").value_or("0")),
                            json_text(row, "cookie").value_or(""), false, false, finished ? "3" : "2");
            if (!finished) {
                tasks->start_task(id);
            }
        }
    });
    loop.run();
    return page.failed ? 2 : 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "download child: %s\n", error.what());
        return 1;
    }
}

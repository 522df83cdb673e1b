/*
 * Downloads a big file built from three remote parts through the local webServer, pausing midway
 * and resuming, and deletes a task. The origin's generated media holds the first and last parts,
 * split at kFirst. The middle part is a GatedResource that holds partway until it is released.
 * register_big_file records the three parts in order and registers them with the server, which
 * hands back a loopback URL for the task manager. The tests check the downloaded bytes against the
 * joined parts, and check that finishing or deleting a task removes the server entry and the
 * record file.
 */
#include "downloads/DownloadTaskManager.h"

#include "base/ManualLoop.h"
#include "base/Md5.h"
#include "downloader/GatedResource.h"
#include "downloader/RecordingDownloadPage.h"
#include "downloads/FFileTool.h"
#include "downloads/webServer.h"
#include "platform/http/CurlHttpClient.h"
#include "Origin.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace vz {
namespace {

constexpr std::int64_t kFirst = 1536 * 1024 + 3;
constexpr std::int64_t kMiddle = 2048 * 1024 + 5;
constexpr std::int64_t kLast = 1024 * 1024 + 7;
// 1572867 + 2097157 + 1048583 = 4718607 bytes in all.
constexpr std::int64_t kTotal = kFirst + kMiddle + kLast;

// Big files of three parts, downloaded through the local server from the stand-in service.
// The middle part is held partway, so that a download can be paused at a known point.
class DownloadLocalServerTest : public ::testing::Test {
protected:
    DownloadLocalServerTest() {
        // The generated "film" holds only the first and last parts; the middle part is served
        // separately at /middle.
        m_origin.media().add_generated("film", kFirst + kLast);
        EXPECT_TRUE(m_origin.media().split("film", {kFirst, kLast}));
        webServer::Options options;
        options.first_port = 0;
        m_server = webServer::init(m_loop, options);
        // The task manager is given the server so it can handle big-file URLs.
        m_tasks->set_localServer(m_server);
    }
    // Releasing the gate lets a middle transfer that is still waiting end.
    ~DownloadLocalServerTest() override { m_middle.release(); }

    // Registers the three parts as a big file with its record file; returns its key.
    std::string register_big_file() {
        const auto parts = m_origin.media().parts("film");
        // The records are in first, middle, last order, the same order joined_parts uses.
        std::vector<partFileData> records = {
            partFileData::initWithUrl(m_origin.url(parts.at(0).path), "", kFirst),
            partFileData::initWithUrl(m_origin.url("/middle"), "", kMiddle),
            partFileData::initWithUrl(m_origin.url(parts.at(1).path), "", kLast),
        };
        auto bigFile = bigFileData::initWithFullSize(kTotal, records, true);
        const std::string key = bigFile.key();
        // addBigFile returns the loopback URL under which the server serves the registered file.
        m_url = m_server->addBigFile(std::move(bigFile));
        return key;
    }

    std::string joined_parts() {
        return m_origin.media().read("film", 0, kFirst).value_or("") + m_middle.content() +
               m_origin.media().read("film", kFirst, kLast).value_or("");
    }

    bool page_got(const std::string& call) const {
        return std::find(m_page.calls.begin(), m_page.calls.end(), call) != m_page.calls.end();
    }

    void expect_unregistered(const std::string& key) const {
        EXPECT_EQ(m_server->getBigFileDataForKey(key), nullptr);
        // The record file's path must still resolve even though the file itself is gone.
        const auto record = bigFileData::record_path(key);
        ASSERT_TRUE(record);
        EXPECT_FALSE(std::filesystem::exists(*record));
    }

    test::ScopedAppFolders m_folders;
    ManualLoop m_loop;
    test::GatedResource m_middle{kMiddle, 1024 * 1024};
    test::Origin m_origin{[this](service::ServiceServer& server) {
        m_middle.install(server, "/middle");
    }};
    http::CurlHttpClient m_client{m_loop};
    std::shared_ptr<webServer> m_server;
    FDownLoaderManager m_downloader{m_loop, m_client};
    std::unique_ptr<downloadData> m_store = downloadData::init_();
    test::RecordingDownloadPage m_page;
    std::shared_ptr<DownloadTaskManager> m_tasks =
        DownloadTaskManager::create(m_loop, m_downloader, *m_store, m_page);
    std::string m_url;
};

TEST_F(DownloadLocalServerTest, BigFileDownloadsWholeThroughAPauseAndEndsItsRegistration) {
    const std::string key = register_big_file();
    ASSERT_TRUE(webServer::isBigFileUrl(m_url));
    const std::string partial = m_folders.folders().temporary + "/film.mp4";
    const std::string id = m_tasks->add_task("", "film.mp4", m_url, kTotal, "", true, true, "0");
    // Waits until the middle part is held and the partial file has grown past the first part, so
    // the pause falls inside the middle part.
    ASSERT_TRUE(m_loop.pump_with_time_until(
        [&] { return m_middle.held() && FFileTool::fileSize(partial) > kFirst; }));
    m_tasks->pause_task(id);
    m_middle.release();
    // The size is read after the pause and before the resume, while it is still below the total.
    const std::int64_t held = FFileTool::fileSize(partial);
    EXPECT_LT(held, kTotal);

    m_tasks->start_task(id);
    // Waits for the page to get status 3 for this task.
    ASSERT_TRUE(m_loop.pump_until([&] { return page_got("set_status " + id + " 3 完毕"); }));
    const std::string downloaded = test::read_file(m_folders.folders().documents + "/film.mp4");
    EXPECT_EQ(static_cast<std::int64_t>(downloaded.size()), kTotal);
    EXPECT_EQ(md5_hex(downloaded), md5_hex(joined_parts()));
    EXPECT_EQ(m_store->getList()->front()["progress"], 100);
    // Finishing the download removes the server entry and the record file.
    expect_unregistered(key);
    // The task keeps its loopback URL.
    EXPECT_EQ(m_tasks->down_list().at(id).url, m_url);
}

TEST_F(DownloadLocalServerTest, DeletingABigFileTaskEndsItsRegistration) {
    const std::string key = register_big_file();
    const std::string id = m_tasks->add_task("", "film.mp4", m_url, kTotal, "", true, false, "0");
    ASSERT_NE(m_server->getBigFileDataForKey(key), nullptr);
    // Deleting the task ends the registration without any download having finished.
    m_tasks->delete_task(id, false);
    expect_unregistered(key);
}

} // namespace
} // namespace vz

/*
 * Runs FDownLoaderManager and DownloadTaskManager against a loopback test::Origin through the
 * libcurl client, pumping a ManualLoop until each awaited condition holds. The origin serves a
 * generated movie.mp4 of kSize bytes whose faults can be switched per test. It also serves a gated
 * resource that holds its answer partway, so a test can pause, fail or restart mid-body. The test
 * then inspects the partial file in the temporary folder and the finished one in documents,
 * comparing MD5 sums against the served bytes and the Range headers the gate recorded. Members are
 * built in declaration order: the gate before the origin whose installer uses it, the loop before
 * the client and manager that run on it.
 */
#include "downloads/DownloadTaskManager.h"

#include "base/Md5.h"
#include "base/ManualLoop.h"
#include "downloader/GatedResource.h"
#include "downloader/RecordingDownloadPage.h"
#include "downloads/FFileTool.h"
#include "platform/http/CurlHttpClient.h"
#include "Origin.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace vz {
namespace {

using State = FDownLoader::State;
using service::Fault;

// 3 MiB plus 17 bytes, 3145745 in all, larger than the gate's 1 MiB hold, so a paused transfer
// still has bytes left to fetch.
constexpr std::int64_t kSize = 3 * 1024 * 1024 + 17;

// Transfers against the stand-in service on loopback, through the libcurl client.
class DownloadOriginTest : public ::testing::Test {
protected:
    // Tests on /media/movie.mp4 compare what lands on disk against these generated bytes through
    // original().
    DownloadOriginTest() { m_origin.media().add_generated("movie.mp4", kSize); }
    // A held answer must end before the server can stop.
    ~DownloadOriginTest() override { m_gate.release(); }

    std::string documents(const std::string& name) const {
        return m_folders.folders().documents + "/" + name;
    }
    std::string temporary(const std::string& name) const {
        return m_folders.folders().temporary + "/" + name;
    }
    // value_or("") turns a failed read into an empty string, so a mismatch shows up as a failed
    // comparison instead of an exception.
    std::string original(std::int64_t length = kSize) const {
        return m_origin.media().read("movie.mp4", 0, length).value_or("");
    }

    // Starts the URL and waits until its downloader has left state 1.
    State download(const std::string& url, const std::string& name = "movie.mp4") {
        m_manager.downLoader(
            url, "", name, nullptr, nullptr, [this](const std::string&) { ++m_successes; },
            [this] { ++m_failures; });
        // A finished transfer is dropped from the manager, so a null downloader here is reported
        // as Succeeded.
        const auto downloader = m_manager.downloader_for(url);
        if (!downloader) {
            return State::Succeeded;
        }
        // EXPECT rather than ASSERT: a timeout is recorded, but the current state is still
        // returned for the caller's own check.
        EXPECT_TRUE(m_loop.pump_until([&] { return downloader->state() != State::Downloading; }));
        return downloader->state();
    }

    test::ScopedAppFolders m_folders;
    ManualLoop m_loop;
    test::GatedResource m_gate{kSize, 1024 * 1024};
    // mutable lets the const helper original() reach media(); the installer mounts the gate at
    // /gated, which is why m_gate is declared first.
    mutable test::Origin m_origin{[this](service::ServiceServer& server) {
        m_gate.install(server, "/gated");
    }};
    http::CurlHttpClient m_client{m_loop};
    FDownLoaderManager m_manager{m_loop, m_client};
    int m_successes{0};
    int m_failures{0};
};

TEST_F(DownloadOriginTest, PauseAndStartResumeFromThePartialFileSize) {
    const std::string url = m_origin.url("/gated");
    m_manager.downLoader(url, "", "gated.bin", nullptr, nullptr, nullptr, nullptr);
    // Waits until the gate is holding and at least one byte has reached the partial file, so the
    // pause below cuts a transfer that has really begun.
    ASSERT_TRUE(m_loop.pump_with_time_until(
        [&] { return m_gate.held() && FFileTool::fileSize(temporary("gated.bin")) > 0; }));
    // Cancelling pauses the downloader instead of removing it, and the partial file stays.
    m_manager.cancleWithURL(url);
    EXPECT_EQ(m_manager.downloader_for(url)->state(), State::Paused);
    // The server may still buffer some bytes before the gate; what arrived is what counts.
    const std::int64_t held = FFileTool::fileSize(temporary("gated.bin"));
    EXPECT_LE(held, 1024 * 1024);

    // Progress counts from the start of the file, so the first report after resuming already
    // exceeds the held size.
    std::int64_t first_after_resume = 0;
    std::string path;
    m_manager.downLoader(
        url, "", "gated.bin", nullptr,
        [&](float, std::int64_t received) {
            if (first_after_resume == 0) {
                first_after_resume = received;
            }
        },
        [&](const std::string& done) { path = done; }, nullptr);
    ASSERT_TRUE(m_loop.pump_until([&] { return !path.empty(); }));
    EXPECT_EQ(path, documents("gated.bin"));
    // Exactly two requests: the first from zero, the second from the partial file's size, which
    // proves the resume used what was on disk.
    EXPECT_EQ(m_gate.ranges(), (std::vector<std::string>{"bytes=0-", "bytes=" + std::to_string(held) + "-"}));
    EXPECT_GT(first_after_resume, held);
    EXPECT_EQ(md5_hex(test::read_file(path)), md5_hex(m_gate.content()));
}

TEST_F(DownloadOriginTest, FaultsFailWithoutDamageAndTheNextStartFinishes) {
    struct Case {
        std::string name;
        Fault fault;
        std::int64_t held_after; // partial file size after the faulty attempt
    };
    const std::vector<Case> cases = {
        {"connection dropped mid-body", Fault::drop_after(500000), 500000},
        {"server error", Fault::server_error(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case index gives f0.mp4 and f1.mp4, and the query makes each URL distinct, so each
        // case gets its own downloader and files.
        const std::string name = "f" + std::to_string(&c - cases.data()) + ".mp4";
        m_origin.media().set_fault("/media/movie.mp4", c.fault);
        EXPECT_EQ(download(m_origin.url("/media/movie.mp4?" + name), name), State::Failed);
        EXPECT_FALSE(std::filesystem::exists(documents(name)));
        // After a drop at 500000 bytes the partial file holds exactly the first 500000; a server
        // error writes nothing, matching original(0), the empty string.
        EXPECT_EQ(test::read_file(temporary(name)), original(c.held_after));

        m_origin.media().clear_faults();
        // The state is not checked here; the MD5 below shows the retry resumed and completed.
        download(m_origin.url("/media/movie.mp4?" + name), name);
        EXPECT_EQ(md5_hex(test::read_file(documents(name))), md5_hex(original()));
    }
    // Per case, one failed attempt and one successful retry.
    EXPECT_EQ(m_failures, 2);
    EXPECT_EQ(m_successes, 2);
}

TEST_F(DownloadOriginTest, ResumeRejectsAWrongRangeAndRestartsForAnIgnoredOne) {
    const std::string url = m_origin.url("/media/movie.mp4");
    m_origin.media().set_fault("/media/movie.mp4", Fault::drop_after(400000));
    // Leaves the first 400000 bytes in the partial file for the next two attempts.
    ASSERT_EQ(download(url), State::Failed);

    // A window that starts elsewhere is refused before a byte is written.
    m_origin.media().set_fault("/media/movie.mp4", Fault::wrong_content_range(7));
    ASSERT_EQ(download(url), State::Failed);
    // The partial file is byte for byte the same after the refused window.
    EXPECT_EQ(test::read_file(temporary("movie.mp4")), original(400000));

    // A server that ignores Range sends the whole file, which replaces the partial one.
    test::write_file(temporary("movie.mp4"), std::string(400000, 'x'));
    m_origin.media().set_fault("/media/movie.mp4", Fault::ignore_range());
    ASSERT_EQ(download(url), State::Succeeded);
    EXPECT_EQ(md5_hex(test::read_file(documents("movie.mp4"))), md5_hex(original()));
    EXPECT_FALSE(std::filesystem::exists(temporary("movie.mp4")));
}

TEST_F(DownloadOriginTest, NotFoundBodyIsNeverWritten) {
    EXPECT_EQ(download(m_origin.url("/media/missing.mp4"), "missing.mp4"), State::Failed);
    EXPECT_FALSE(std::filesystem::exists(documents("missing.mp4")));
    EXPECT_EQ(FFileTool::fileSize(temporary("missing.mp4")), 0);
    EXPECT_EQ(m_failures, 1);
}

TEST_F(DownloadOriginTest, HeldCompleteFileFinishesOnTheRangeRefusal) {
    // With the whole file held, the resume asks from kSize; the server refuses that range, and the
    // refusal is taken as completion.
    test::write_file(temporary("movie.mp4"), original());
    EXPECT_EQ(download(m_origin.url("/media/movie.mp4")), State::Succeeded);
    EXPECT_EQ(md5_hex(test::read_file(documents("movie.mp4"))), md5_hex(original()));
}

TEST_F(DownloadOriginTest, TasksResumeAcrossARestart) {
    const std::string url = m_origin.url("/gated");
    std::string id;
    {
        // The scope stands for one process run: store, page and task table are destroyed at its
        // end.
        auto store = downloadData::init_();
        test::RecordingDownloadPage page;
        auto tasks = DownloadTaskManager::create(m_loop, m_manager, *store, page);
        // The brackets are dropped from the given name, so the file appears as gated1.bin.
        id = tasks->add_task("", "gated(1).bin", url, kSize, "user_id=1", true, true, "0");
        ASSERT_TRUE(m_loop.pump_with_time_until(
            [&] { return m_gate.held() && FFileTool::fileSize(temporary("gated1.bin")) > 0; }));
        tasks->pause_task(id);
    }
    const std::int64_t held = FFileTool::fileSize(temporary("gated1.bin"));
    // The process ends here: a new store, page and task table take over.
    auto store = downloadData::init_();
    const auto rows = store->getList();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    const auto& row = rows->front();
    test::RecordingDownloadPage page;
    auto tasks = DownloadTaskManager::create(m_loop, m_manager, *store, page);
    // Restored with the stored id, both flags false and status 2, the task is listed as paused and
    // does not start until start_task below; the stored filesize comes back as a double.
    tasks->add_task(row["task_id"].get<std::string>(), row["filename"].get<std::string>(),
                    row["url"].get<std::string>(), static_cast<std::int64_t>(row["filesize"].get<double>()),
                    row["cookie"].get<std::string>(), false, false, "2");
    tasks->start_task(id);
    ASSERT_TRUE(m_loop.pump_until([&] {
        return std::find(page.calls.begin(), page.calls.end(), "set_status " + id + " 3 完毕") !=
               page.calls.end();
    }));
    EXPECT_EQ(m_gate.ranges(), (std::vector<std::string>{"bytes=0-", "bytes=" + std::to_string(held) + "-"}));
    EXPECT_EQ(md5_hex(test::read_file(documents("gated1.bin"))), md5_hex(m_gate.content()));
    // The store's row reaches 100 once the resumed transfer finishes.
    EXPECT_EQ(store->getList()->front()["progress"], 100);
}

} // namespace
} // namespace vz

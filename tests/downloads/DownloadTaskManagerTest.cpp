/*
 * Drives DownloadTaskManager over a ScriptedHttpClient, where the test answers each request by
 * hand, and a ManualLoop whose advance() moves the clock that paces progress reports. The
 * RecordingDownloadPage logs each page call as a string of method, task id and arguments, and
 * counts music starts and pauses; rows() reads what the store holds. The tests cover how names are
 * cleaned, made unique and shortened, and the one-turn delay before a new task starts. They also
 * cover restored tasks, the once-per-second speed and percentage reports, the running count with
 * its music, deletion, unknown ids and status texts.
 */
#include "downloads/DownloadTaskManager.h"

#include "base/Log.h"
#include "base/ManualLoop.h"
#include "base/Text.h"
#include "downloader/RecordingDownloadPage.h"
#include "downloader/ScriptedHttpClient.h"
#include "downloads/tools.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vz {
namespace {

using Calls = std::vector<std::string>;

class DownloadTaskManagerTest : public ::testing::Test {
protected:
    // With both flags true the task is stored and its transfer starts one loop turn later, as the
    // first test shows; the empty id lets the manager make one.
    std::string add(const std::string& name = "movie.mp4", const std::string& url = "http://127.0.0.1:9/m") {
        return m_tasks->add_task("", name, url, 2048, "user_id=7", true, true, "0");
    }
    std::string documents(const std::string& name) const {
        return m_folders.folders().documents + "/" + name;
    }
    std::string temporary(const std::string& name) const {
        return m_folders.folders().temporary + "/" + name;
    }
    // Answers the latest request with a 200 of the given length.
    void respond(std::int64_t length) {
        // The client numbers transfers from 1, and last_id() is the one most recently started.
        ASSERT_TRUE(m_client.respond(m_client.last_id(), 200, {{"Content-Length", std::to_string(length)}}));
    }
    void send(std::int64_t bytes) {
        ASSERT_TRUE(m_client.send(m_client.last_id(), std::string(static_cast<std::size_t>(bytes), 'v')));
        // Running the loop until idle delivers the downloader's queued reports to the task manager
        // before the test looks at the page.
        m_loop.run_until_idle();
    }
    std::vector<downloadData::Row> rows() {
        // An empty optional from the store reads as no rows.
        return m_store->getList().value_or(std::vector<downloadData::Row>{});
    }
    // Swapping in an empty list hands back only the calls made since the previous take.
    Calls take_calls() { return std::exchange(m_page.calls, {}); }

    test::ScopedAppFolders m_folders;
    ManualLoop m_loop;
    test::ScriptedHttpClient m_client;
    FDownLoaderManager m_downloader{m_loop, m_client};
    std::unique_ptr<downloadData> m_store = downloadData::init_();
    test::RecordingDownloadPage m_page;
    // Declared after the store and page, which it takes by reference, so both exist when it is
    // created.
    std::shared_ptr<DownloadTaskManager> m_tasks =
        DownloadTaskManager::create(m_loop, m_downloader, *m_store, m_page);
};

TEST_F(DownloadTaskManagerTest, NewTaskIsListedStoredAndStartedOneTurnLater) {
    // Path separators, brackets, question marks and exclamation marks are removed, which leaves
    // abcde.mp4.
    const std::string id =
        m_tasks->add_task("", "a/b\\c(d)?e!.mp4", "http://127.0.0.1:9/m", 2048, "user_id=7", true, true, "0");
    // The id is 20 characters long, and its first 13 are the loop's current time string.
    ASSERT_EQ(id.size(), 20u);
    EXPECT_EQ(id.substr(0, 13), tools::currentTimeStr(m_loop));
    // 2048 bytes are shown as 2.0K.
    EXPECT_EQ(take_calls(), Calls{"add_list " + id + " abcde.mp4 2.0K"});
    // The task counts as running, and music starts, before any request is made.
    EXPECT_EQ(m_tasks->downloading_num(), 1);
    EXPECT_EQ(m_page.music_starts, 1);
    EXPECT_EQ(m_client.stream_count(), 0u);
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["task_id"], id);
    EXPECT_EQ(stored[0]["filename"], "abcde.mp4");
    EXPECT_EQ(stored[0]["progress"], 0);

    // The request goes out only after the loop turns; it asks from byte 0 and carries the task's
    // cookie.
    m_loop.run_until_idle();
    EXPECT_EQ(take_calls(), Calls{"set_status " + id + " 1 下载中"});
    ASSERT_EQ(m_client.stream_count(), 1u);
    EXPECT_EQ(m_client.request_header(1, "Range"), "bytes=0-");
    EXPECT_EQ(m_client.request_header(1, "Cookie"), "user_id=7");
    EXPECT_EQ(m_tasks->down_list().at(id),
              (DownloadTaskManager::Entry{"abcde.mp4", "http://127.0.0.1:9/m", "user_id=7"}));
}

TEST_F(DownloadTaskManagerTest, RestoredTasksGetTheirStatusAndDoNotStart) {
    struct Case {
        std::string status;
        Calls status_calls;
    };
    const std::vector<Case> cases = {
        {"3", {"set_status t 3 完毕"}},
        {"2", {"set_status t 2 暂停中"}},
        {"0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A restored task keeps the id it is given; re-adding the same id across the cases leaves
        // a single entry in down_list.
        EXPECT_EQ(m_tasks->add_task("t", "f.mp4", "http://127.0.0.1:9/f", 5, "", false, false, c.status),
                  "t");
        m_loop.run_until_idle();
        // Size 5 is shown as 5B; statuses 3 and 2 are passed to the page, and status 0 adds no
        // call.
        Calls expected{"add_list t f.mp4 5B"};
        expected.insert(expected.end(), c.status_calls.begin(), c.status_calls.end());
        EXPECT_EQ(take_calls(), expected);
    }
    // Restored tasks are not written back to the store, and none of them starts a transfer.
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(m_client.stream_count(), 0u);
    EXPECT_EQ(m_tasks->downloading_num(), 0);
    EXPECT_EQ(m_tasks->down_list().size(), 1u);
}

TEST_F(DownloadTaskManagerTest, ProgressIsReportedOncePerSecondWindow) {
    const std::int64_t step = FDownLoader::kProgressStep;
    const std::string id = add();
    m_loop.run_until_idle();
    respond(100 * step);
    take_calls();

    send(step); // the first callback only sets the byte base
    m_loop.advance(999);
    // At 999 ms the one-second window is not over yet, so nothing is reported.
    send(step);
    EXPECT_EQ(take_calls(), Calls{});

    m_loop.advance(1);
    // Trace at 1000 ms: the speed is the bytes after the base, 2 steps; progress is 3 steps of a
    // 100-step file, 3 %, and the store's row gets the same 3.
    send(step);
    EXPECT_EQ(take_calls(),
              (Calls{"set_speed " + id + " " + tools::b_size(2 * step) + "/s", "set_progress " + id + " 3"}));
    EXPECT_EQ(rows()[0]["progress"], 3);

    m_loop.advance(500);
    // At 1500 ms the new window is still open.
    send(step);
    EXPECT_EQ(take_calls(), Calls{});
    m_loop.advance(500);
    // At 2000 ms: 1 + 2 = 3 steps since the last report and 6 steps in all, which is 6 %.
    send(2 * step);
    EXPECT_EQ(take_calls(),
              (Calls{"set_speed " + id + " " + tools::b_size(3 * step) + "/s", "set_progress " + id + " 6"}));
}

TEST_F(DownloadTaskManagerTest, SlowAndFastTransfersReachThePageEachSecond) {
    struct Case {
        std::int64_t bytes_per_second;
        std::string speed;
    };
    const std::vector<Case> cases{
        {50 * 1024, "50.0K/s"}, {500 * 1024, "500.0K/s"}, {5 * 1024 * 1024, "5.0M/s"}};
    constexpr std::int64_t kTickMs = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        // At 50K/s a 50 ms tick carries 2560 bytes, and twenty ticks make 51200 bytes, shown as
        // 50.0K/s.
        const std::int64_t chunk = c.bytes_per_second * kTickMs / 1000;
        const std::string id = add("rate.mp4", "http://127.0.0.1:9/" + c.speed);
        m_loop.run_until_idle();
        // The file is ten seconds long at the case's rate, so each second adds 10 %.
        respond(10 * c.bytes_per_second);
        // This first chunk only sets the byte base.
        send(chunk);
        take_calls();
        Calls expected;
        for (int second = 1; second <= 4; ++second) {
            for (int tick = 0; tick < 1000 / kTickMs; ++tick) {
                m_loop.advance(kTickMs);
                send(chunk);
            }
            // The page hears of each second once: a second's bytes and 10 % more of the file.
            expected.push_back("set_speed " + id + " " + c.speed);
            // The percentage is cut down to a whole number: after the first second at 50K/s, 21
            // chunks of 2560 bytes are 53760 of 512000, 10.5 %, shown as 10.
            expected.push_back("set_progress " + id + " " + std::to_string(10 * second));
        }
        EXPECT_EQ(take_calls(), expected);
        // The task is deleted with its file before the next case, which uses its own URL.
        m_tasks->delete_task(id, true);
        take_calls();
    }
}

TEST_F(DownloadTaskManagerTest, FirstReportAfterALateFirstCallbackShowsNoSpeed) {
    const std::string id = add();
    m_loop.run_until_idle();
    respond(10 * FDownLoader::kProgressStep);
    take_calls();
    // The first callback arrives 1.5 s after the response with no byte base yet, so the speed is
    // 0B/s while progress already shows one step of ten, 10 %.
    m_loop.advance(1500);
    send(FDownLoader::kProgressStep);
    EXPECT_EQ(take_calls(), (Calls{"set_speed " + id + " 0B/s", "set_progress " + id + " 10"}));
}

TEST_F(DownloadTaskManagerTest, FinishedTransferFinishesTheTask) {
    const std::string id = add();
    m_loop.run_until_idle();
    respond(4);
    send(4);
    take_calls();
    m_client.complete(m_client.last_id());
    m_loop.run_until_idle();
    // On completion the page gets 100 %, status 3 and an empty speed, and the file sits in
    // documents.
    EXPECT_EQ(take_calls(), (Calls{"set_progress " + id + " 100", "set_status " + id + " 3 完毕",
                                   "set_speed " + id + " "}));
    EXPECT_EQ(rows()[0]["progress"], 100);
    EXPECT_EQ(m_tasks->downloading_num(), 1);
    EXPECT_TRUE(std::filesystem::exists(documents("movie.mp4")));

    // A finished task started again finishes at once from its file.
    m_tasks->start_task(id);
    m_loop.run_until_idle();
    // The stream count stays at 1, so no new request is made, while the page sees status 1
    // followed by the finished sequence.
    EXPECT_EQ(m_client.stream_count(), 1u);
    EXPECT_EQ(take_calls(), (Calls{"set_status " + id + " 1 下载中", "set_progress " + id + " 100",
                                   "set_status " + id + " 3 完毕", "set_speed " + id + " "}));
}

TEST_F(DownloadTaskManagerTest, FailedTransferShowsAnErrorAndResumesOnStart) {
    const std::string id = add();
    m_loop.run_until_idle();
    respond(10);
    send(4);
    take_calls();
    m_client.complete(m_client.last_id(), Error{http::kErrorNetwork, "reset"});
    m_loop.run_until_idle();
    // A network error shows status 2 with its error text and a zero speed; the 4 received bytes
    // stay in the partial file.
    EXPECT_EQ(take_calls(), (Calls{"set_status " + id + " 2 下载出错", "set_speed " + id + " 0B/s"}));
    EXPECT_EQ(m_tasks->downloading_num(), 1);
    EXPECT_EQ(test::read_file(temporary("movie.mp4")), "vvvv");

    m_tasks->start_task(id);
    m_loop.run_until_idle();
    // Starting again resumes after the 4 held bytes.
    EXPECT_EQ(m_client.request_header(m_client.last_id(), "Range"), "bytes=4-");
}

TEST_F(DownloadTaskManagerTest, RunningCountFollowsStartsPausesAndDeletes) {
    const std::string a = add("a.mp4", "http://127.0.0.1:9/a");
    const std::string b = add("b.mp4", "http://127.0.0.1:9/b");
    m_loop.run_until_idle();
    EXPECT_EQ(m_page.music_starts, 1);
    // Transfer 1 belongs to task a, which was added first, and it finishes here.
    ASSERT_TRUE(m_client.respond(1, 200, {{"Content-Length", "1"}}));
    ASSERT_TRUE(m_client.send(1, "x"));
    m_client.complete(1);
    m_loop.run_until_idle();
    // Pausing b drops the count to 1, and the music keeps playing.
    m_tasks->pause_task(b);
    EXPECT_EQ(m_tasks->downloading_num(), 1);
    EXPECT_EQ(m_page.music_pauses, 0);
    EXPECT_TRUE(m_page.playing_music());

    const std::string c = add("c.mp4", "http://127.0.0.1:9/c");
    m_tasks->pause_task(c);
    // The count reaching 0 pauses the music once.
    m_tasks->pause_task(a);
    EXPECT_EQ(m_tasks->downloading_num(), 0);
    EXPECT_EQ(m_page.music_pauses, 1);
    m_tasks->delete_task(c, false);
    EXPECT_EQ(m_tasks->downloading_num(), -1);

    m_tasks->start_task(b);
    EXPECT_EQ(m_tasks->downloading_num(), 0);
    EXPECT_EQ(m_page.music_starts, 1);
    // Starting b leaves the count at 0 and starts no music; starting a brings it to 1 and starts
    // the music a second time.
    m_tasks->start_task(a);
    EXPECT_EQ(m_tasks->downloading_num(), 1);
    EXPECT_EQ(m_page.music_starts, 2);
}

TEST_F(DownloadTaskManagerTest, PauseInTheSameTurnAsStartCancelsNothing) {
    const std::string id = add();
    // The pause comes before the loop turn that creates the transfer; the transfer is still
    // created on that turn and is not cancelled, while the count drops to 0.
    m_tasks->pause_task(id);
    m_loop.run_until_idle();
    EXPECT_EQ(m_client.stream_count(), 1u);
    EXPECT_FALSE(m_client.stream_of(1).cancelled);
    EXPECT_EQ(m_tasks->downloading_num(), 0);
}

TEST_F(DownloadTaskManagerTest, DeleteRemovesTheTaskAndOnlyTheFinishedFileAskedFor) {
    for (const bool delete_file : {true, false}) {
        SCOPED_TRACE(delete_file);
        // The fixed id 10001 is free again on the second pass because the first pass deleted its
        // task.
        test::write_file(documents("done.mp4"), "done");
        test::write_file(temporary("done.mp4"), "part");
        // A stored task, listed again after a launch, whose files are its own.
        const std::string id =
            m_tasks->add_task("10001", "done.mp4", "http://127.0.0.1:9/done", 4, "", true, false, "0");
        take_calls();
        m_tasks->delete_task(id, delete_file);
        // Deleting first reports the task as paused, then removes it from the page.
        EXPECT_EQ(take_calls(), (Calls{"set_status " + id + " 2 暂停中", "remove_item " + id}));
        // The finished file in documents goes only when asked for, and the partial file is kept
        // either way.
        EXPECT_EQ(std::filesystem::exists(documents("done.mp4")), !delete_file);
        EXPECT_TRUE(std::filesystem::exists(temporary("done.mp4")));
        EXPECT_TRUE(rows().empty());
        EXPECT_EQ(m_tasks->down_list().count(id), 0u);
    }
}

TEST_F(DownloadTaskManagerTest, DeleteCancelsTheRunningTransfer) {
    const std::string id = add();
    m_loop.run_until_idle();
    respond(10);
    send(3);
    m_tasks->delete_task(id, true);
    // Deleting a running task cancels its stream and keeps the 3 received bytes in the partial
    // file.
    EXPECT_TRUE(m_client.stream_of(m_client.last_id()).cancelled);
    EXPECT_EQ(test::read_file(temporary("movie.mp4")), "vvv");
}

TEST_F(DownloadTaskManagerTest, NamesThatAreNotFileNamesGetAFallback) {
    struct Case {
        std::string name;
        std::string url;
        std::string used;
    };
    // An empty name takes the URL's last path segment without query or fragment. A name made only
    // of removed characters, or "..", falls back the same way. With no usable segment the name is
    // "download", and each later fallback takes the next free number. "../../etc/passwd" loses its
    // slashes and keeps its dots.
    const std::vector<Case> cases = {
        {"", "http://127.0.0.1:9/dir/clip.mp4?sig=1#t", "clip.mp4"},
        {"()!?", "http://127.0.0.1:9/a/b.mkv", "b.mkv"},
        {"..", "http://127.0.0.1:9/0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {".", "http://127.0.0.1:9/", "download"},
        // Each is another download, so the fallback name is taken apart.
        {"/", "http://127.0.0.1:9", "download (2)"},
        {std::string("a\0b", 3), "http://127.0.0.1:9/..", "download (3)"},
        {"../../etc/passwd", "http://127.0.0.1:9/x", "....etcpasswd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string id = m_tasks->add_task("", c.name, c.url, 1, "", true, false, "0");
        // Size 1 is shown as 1B.
        EXPECT_EQ(take_calls().front(), "add_list " + id + " " + c.used + " 1B");
        EXPECT_EQ(m_tasks->down_list().at(id).filename, c.used);
        EXPECT_EQ(rows().back()["filename"], c.used);
    }
}

TEST_F(DownloadTaskManagerTest, TwoDownloadsOfOneNameKeepTheirOwnFiles) {
    const std::string a = add("same.mp4", "http://127.0.0.1:9/a");
    const std::string b = add("same.mp4", "http://127.0.0.1:9/b");
    m_loop.run_until_idle();
    // The second task of the same name gets " (2)" before the extension, in the store as well.
    EXPECT_EQ(m_tasks->down_list().at(b).filename, "same (2).mp4");
    EXPECT_EQ(rows()[1]["filename"], "same (2).mp4");
    for (const http::TransferId id : {1, 2}) {
        ASSERT_TRUE(m_client.respond(id, 200, {{"Content-Length", "3"}}));
    }
    // The bodies arrive and finish in reverse order, yet each lands in its own task's file.
    ASSERT_TRUE(m_client.send(2, "BBB"));
    ASSERT_TRUE(m_client.send(1, "AAA"));
    m_client.complete(2);
    m_client.complete(1);
    m_loop.run_until_idle();
    EXPECT_EQ(test::read_file(documents("same.mp4")), "AAA");
    EXPECT_EQ(test::read_file(documents("same (2).mp4")), "BBB");

    // Deleting b with its file leaves a's file and name untouched.
    m_tasks->delete_task(b, true);
    EXPECT_EQ(test::read_file(documents("same.mp4")), "AAA");
    EXPECT_FALSE(std::filesystem::exists(documents("same (2).mp4")));
    EXPECT_EQ(m_tasks->down_list().at(a).filename, "same.mp4");
}

TEST_F(DownloadTaskManagerTest, NewTaskTakesTheFirstFreeName) {
    test::write_file(documents("done.mp4"), "older download");
    test::write_file(temporary("half.mp4"), "older partial");
    test::write_file(documents("busy.mp4"), "x");
    test::write_file(documents("busy (2).mp4"), "x");
    // An existing task, whose partial file is written below, for the last two cases.
    m_tasks->add_task("", "mine.mkv", "http://127.0.0.1:9/mine", 1, "", true, false, "0");
    test::write_file(temporary("mine.mkv"), "mine, half done");
    struct Case {
        std::string name;
        std::string url;
        std::string used;
    };
    // A name already used by a finished file, a partial file or another download gets the first
    // free number: busy.mp4 and busy (2).mp4 both exist, so the new one is busy (3).mp4.
    const std::vector<Case> cases{
        {"done.mp4", "http://127.0.0.1:9/new", "done (2).mp4"},
        {"half.mp4", "http://127.0.0.1:9/new", "half (2).mp4"},
        {"busy.mp4", "http://127.0.0.1:9/new", "busy (3).mp4"},
        {"noext", "http://127.0.0.1:9/new", "noext"},
        // The same download again shares its name and resumes from its partial file.
        {"mine.mkv", "http://127.0.0.1:9/mine", "mine.mkv"},
        {"mine.mkv", "http://127.0.0.1:9/other", "mine (2).mkv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.url);
        const std::string id = m_tasks->add_task("", c.name, c.url, 1, "", true, false, "0");
        EXPECT_EQ(m_tasks->down_list().at(id).filename, c.used);
        EXPECT_EQ(rows().back()["filename"], c.used);
    }
    // Restored rows keep the names they were stored with, brackets and all.
    m_tasks->add_task("r1", "done (2).mp4", "http://127.0.0.1:9/new", 1, "", false, false, "2");
    m_tasks->add_task("r2", "done.mp4", "http://127.0.0.1:9/third", 1, "", false, false, "2");
    EXPECT_EQ(m_tasks->down_list().at("r1").filename, "done (2).mp4");
    EXPECT_EQ(m_tasks->down_list().at("r2").filename, "done.mp4");
}

TEST_F(DownloadTaskManagerTest, LongNamesAreShortenedAtACharacterKeepingTheExtension) {
    std::string wide; // 3 bytes a character
    // 120 characters of 3 bytes each make 360 bytes, over the 255-byte limit checked below.
    for (int i = 0; i < 120; ++i) {
        wide += "影";
    }
    struct Case {
        std::string name;
        std::string extension;
    };
    // A dot followed by hundreds of bytes is not kept as an extension, so the last two cases are
    // cut like names without one.
    const std::vector<Case> cases{
        {wide + ".mp4", ".mp4"},
        {"a" + wide + ".mkv", ".mkv"},
        {std::string(300, 'x') + ".mp4", ".mp4"},
        {wide, ""},
        {"x." + wide, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int copy = 1; copy <= 2; ++copy) {
            const std::string id = m_tasks->add_task("", c.name, "http://127.0.0.1:9/" + std::to_string(copy),
                                                     1, "", true, false, "0");
            const std::string used = m_tasks->down_list().at(id).filename;
            // The name is cut to at most 255 bytes but not far below that, and only between whole
            // UTF-8 characters.
            EXPECT_LE(used.size(), 255u);
            EXPECT_GT(used.size(), 240u);
            EXPECT_TRUE(is_valid_utf8(used));
            // The copy suffix goes before the extension, and both survive the cut.
            EXPECT_TRUE(used.ends_with((copy == 2 ? " (2)" : "") + c.extension)) << used;
            // Writing the file and reading it back shows that the file system accepts the
            // shortened name.
            test::write_file(temporary(used), "the name can be a file");
            EXPECT_EQ(test::read_file(temporary(used)), "the name can be a file");
        }
    }
}

TEST_F(DownloadTaskManagerTest, DeletingATaskNamedLikeAFolderKeepsTheFolder) {
    test::write_file(documents("keep.mp4"), "keep");
    // ".." is replaced by a fallback name; deleting this task with its file must leave other
    // documents and the temporary folder in place.
    const std::string id = m_tasks->add_task("", "..", "http://127.0.0.1:9/", 1, "", true, false, "0");
    m_tasks->delete_task(id, true);
    EXPECT_EQ(test::read_file(documents("keep.mp4")), "keep");
    EXPECT_TRUE(std::filesystem::exists(m_folders.folders().temporary));
}

TEST_F(DownloadTaskManagerTest, UnknownIdsAreIgnored) {
    for (const std::string id : {"nope", ""}) {
        SCOPED_TRACE(id);
        LogCapture log;
        m_tasks->start_task(id);
        m_tasks->pause_task(id);
        m_tasks->delete_task(id, true);
        m_loop.run_until_idle();
        // Each of start, pause and delete logs "no task" once, for an unknown id and for the empty
        // one.
        EXPECT_EQ(log.count("no task"), 3u);
    }
    // Nothing reaches the page, the running count, the client or the music.
    EXPECT_TRUE(m_page.calls.empty());
    EXPECT_EQ(m_tasks->downloading_num(), 0);
    EXPECT_EQ(m_client.stream_count(), 0u);
    EXPECT_EQ(m_page.music_starts, 0);
}

TEST_F(DownloadTaskManagerTest, StatusTexts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "等待中"}, {"1", "下载中"}, {"2", "暂停中"}, {"3", "完毕"}, {"4", ""}, {"", ""}};
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(DownloadTaskManager::status_get_text(code), text);
    }
}

} // namespace
} // namespace vz

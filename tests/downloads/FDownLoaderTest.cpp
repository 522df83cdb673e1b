/*
 * Drives FDownLoader through FDownLoaderManager with a ScriptedHttpClient. Each test starts a URL,
 * answers by hand with a status and headers, body chunks and a completion, and turns the
 * ManualLoop to deliver reports. Callbacks are logged into events as strings such as "total 6",
 * "progress 6", "success <path>" or "failed", optionally tagged to tell two starts apart. The
 * checks cover the Range and Cookie sent from the partial file's size, and the refusal of a
 * response before any byte is written when its status or Content-Range does not fit. They also
 * cover the move of the finished file from the temporary to the documents folder on the transfer
 * side, cancelling, pausing and refused names.
 */
#include "downloads/FDownLoaderManager.h"

#include "base/ManualLoop.h"
#include "downloads/FFileTool.h"
#include "downloader/ScriptedHttpClient.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vz {
namespace {

using State = FDownLoader::State;
// Requests go to the scripted client, which the tests answer by hand.
constexpr const char* kUrl = "http://127.0.0.1:9/file.bin";

// Drives the downloader through a scripted client: each case is one response to one start.
class FDownLoaderTest : public ::testing::Test {
protected:
    std::string final_path(const std::string& name = "file.bin") const {
        return m_folders.folders().documents + "/" + name;
    }
    std::string partial_path(const std::string& name = "file.bin") const {
        return m_folders.folders().temporary + "/" + name;
    }

    void start(const std::string& name = "file.bin", const std::string& url = kUrl,
               const std::string& tag = "") {
        // The cookie is fixed at user_id=7; the tag prefixes each event so that two starts on one
        // URL can be told apart.
        m_manager.downLoader(
            url, "user_id=7", name,
            [this, tag](std::int64_t total) { events.push_back(tag + "total " + std::to_string(total)); },
            [this, tag](float, std::int64_t bytes) {
                events.push_back(tag + "progress " + std::to_string(bytes));
            },
            [this, tag](const std::string& path) { events.push_back(tag + "success " + path); },
            [this, tag] { events.push_back(tag + "failed"); });
    }

    State state(const std::string& url = kUrl) const {
        const auto downloader = m_manager.downloader_for(url);
        // A finished transfer leaves no downloader, which this helper reports as Succeeded.
        return downloader ? downloader->state() : State::Succeeded;
    }

    bool has_event(const std::string& prefix) const {
        for (const auto& event : events) {
            // rfind from position 0 can only match at the start, so this is a prefix test.
            if (event.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    test::ScopedAppFolders m_folders;
    ManualLoop m_loop;
    test::ScriptedHttpClient m_client;
    FDownLoaderManager m_manager{m_loop, m_client};
    std::vector<std::string> events;
};

TEST_F(FDownLoaderTest, AsksForTheRestFromThePartialFileWithTheCookie) {
    start();
    ASSERT_EQ(m_client.stream_count(), 1u);
    EXPECT_EQ(m_client.request_header(1, "Range"), "bytes=0-");
    EXPECT_EQ(m_client.request_header(1, "Cookie"), "user_id=7");
    EXPECT_EQ(m_client.stream_of(1).request.url, kUrl);
    // The request carries a 60 s idle timeout.
    EXPECT_EQ(m_client.stream_of(1).request.idle_timeout, std::chrono::seconds(60));
    EXPECT_EQ(state(), State::Downloading);

    // The lower-case header name is accepted here, as is Content-Range below.
    ASSERT_TRUE(m_client.respond(1, 206, {{"content-range", "bytes 0-5/6"}, {"Content-Length", "6"}}));
    ASSERT_TRUE(m_client.send(1, "abc"));
    m_loop.run_until_idle();
    // Cancelling pauses the download and keeps the 3 bytes received.
    m_manager.cancleWithURL(kUrl);
    EXPECT_EQ(state(), State::Paused);
    EXPECT_EQ(test::read_file(partial_path()), "abc");

    events.clear();
    start();
    ASSERT_EQ(m_client.stream_count(), 2u);
    // The restart asks only for what follows the 3 held bytes.
    EXPECT_EQ(m_client.request_header(2, "Range"), "bytes=3-");
    ASSERT_TRUE(m_client.respond(2, 206, {{"Content-Range", "bytes 3-5/6"}}));
    ASSERT_TRUE(m_client.send(2, "def"));
    m_client.complete(2);
    m_loop.run_until_idle();
    // One total from Content-Range, one progress counting held plus new bytes, then success; the
    // first attempt's events were cleared.
    EXPECT_EQ(events, (std::vector<std::string>{"total 6", "progress 6", "success " + final_path()}));
    EXPECT_EQ(test::read_file(final_path()), "abcdef");
    EXPECT_FALSE(std::filesystem::exists(partial_path()));
    // After success the manager no longer holds a downloader for the URL.
    EXPECT_EQ(m_manager.downloader_for(kUrl), nullptr);
}

struct ResponseCase {
    std::string name;
    std::string held; // partial file before the start ("" = none)
    long status;
    http::Headers headers;
    std::vector<std::string> chunks;
    // An empty Result is a clean finish, and an Error is a transport failure.
    Result<void> end; // how the transfer ends
    bool succeeds;
    std::string final_content; // when it succeeds
    std::string partial_after; // when it fails
};

TEST_F(FDownLoaderTest, ChecksEachResponseBeforeWritingAByte) {
    const Error reset{http::kErrorNetwork, "connection reset"};
    // A 206 must start exactly at the held size and fit its total, or the partial file is left
    // untouched. A 200 replaces whatever was held, and 404 and 500 bodies are never written. A
    // body shorter or longer than announced fails, and the longer one leaves no bytes. A 416 whose
    // total equals the held size completes from the partial file, and a length of INT64_MAX fails
    // before writing.
    const std::vector<ResponseCase> cases = {
        {"range honoured",
         "abc",
         206,
         {{"Content-Range", "bytes 3-5/6"}},
         {"de", "f"},
         {},
         true,
         "abcdef",
         ""},
        {"range ignored", "xyz", 200, {{"Content-Length", "6"}}, {"abc", "def"}, {}, true, "abcdef", ""},
        {"wrong range start",
         "abc",
         206,
         {{"Content-Range", "bytes 0-5/6"}},
         {"abcdef"},
         {},
         false,
         "",
         "abc"},
        {"range without start", "abc", 206, {{"Content-Length", "3"}}, {"def"}, {}, false, "", "abc"},
        {"unreadable range", "abc", 206, {{"Content-Range", "bytes 3-9/6"}}, {"def"}, {}, false, "", "abc"},
        {"not found", "abc", 404, {{"Content-Length", "9"}}, {"not found"}, {}, false, "", "abc"},
        {"server error", "", 500, {}, {"oops"}, {}, false, "", ""},
        {"unknown length", "", 200, {}, {"hel", "lo"}, {}, true, "hello", ""},
        {"range of unknown total",
         "abc",
         206,
         {{"Content-Range", "bytes 3-5/*"}, {"Content-Length", "3"}},
         {"def"},
         {},
         true,
         "abcdef",
         ""},
        {"range of unknown total, cut short",
         "abc",
         206,
         {{"Content-Range", "bytes 3-5/*"}, {"Content-Length", "3"}},
         {"d"},
         {},
         false,
         "",
         "abcd"},
        {"range of unknown total, length beyond any file",
         "0123456789",
         206,
         {{"Content-Range", "bytes 10-19/*"}, {"Content-Length", "9223372036854775807"}},
         {"abcdefghij"},
         {},
         false,
         "",
         "0123456789"},
        {"unknown length, nothing sent", "", 200, {}, {}, {}, false, "", ""},
        {"short body", "ab", 206, {{"Content-Range", "bytes 2-5/6"}}, {"c"}, reset, false, "", "abc"},
        {"short body, clean close", "", 200, {{"Content-Length", "6"}}, {"abc"}, {}, false, "", "abc"},
        {"longer than announced", "", 200, {{"Content-Length", "2"}}, {"abc"}, {}, false, "", ""},
        {"held file is complete", "abc", 416, {{"Content-Range", "bytes */3"}}, {}, {}, true, "abc", ""},
        {"empty file", "", 200, {{"Content-Length", "0"}}, {}, {}, true, "", ""},
        {"empty, refused range", "", 416, {{"Content-Range", "bytes */0"}}, {}, {}, true, "", ""},
        {"transport error", "abc", 206, {{"Content-Range", "bytes 3-5/6"}}, {}, reset, false, "", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name in the query gives each case its own URL and downloader.
        const std::string url = std::string(kUrl) + "?" + c.name;
        // Both files are removed so each case starts from only its own held bytes.
        std::filesystem::remove(final_path());
        std::filesystem::remove(partial_path());
        if (!c.held.empty()) {
            test::write_file(partial_path(), c.held);
        }
        events.clear();
        start("file.bin", url);
        const http::TransferId id = m_client.last_id();
        // respond and send return false once the downloader has refused the response, and nothing
        // more is sent after that.
        if (m_client.respond(id, c.status, c.headers)) {
            for (const auto& chunk : c.chunks) {
                if (!m_client.send(id, chunk)) {
                    break;
                }
            }
        }
        // The transfer is completed even after a refusal, so every case reaches its end.
        m_client.complete(id, c.end);
        m_loop.run_until_idle();
        if (c.succeeds) {
            EXPECT_TRUE(has_event("success " + final_path()));
            EXPECT_TRUE(std::filesystem::exists(final_path()));
            EXPECT_EQ(test::read_file(final_path()), c.final_content);
            EXPECT_FALSE(std::filesystem::exists(partial_path()));
        } else {
            EXPECT_EQ(events.back(), "failed");
            EXPECT_EQ(state(url), State::Failed);
            EXPECT_FALSE(std::filesystem::exists(final_path()));
            EXPECT_EQ(test::read_file(partial_path()), c.partial_after);
        }
    }
}

TEST_F(FDownLoaderTest, PartialFileLongerThanTheFileStartsOver) {
    test::write_file(partial_path(), "abcdef");
    start();
    // Six held bytes exceed the total of 4, so the 416 is refused; the partial file is deleted,
    // and a fresh request starts from byte 0.
    ASSERT_FALSE(m_client.respond(1, 416, {{"Content-Range", "bytes */4"}}));
    m_client.complete(1, Error{http::kErrorAborted, "stopped"});
    m_loop.run_until_idle();
    ASSERT_EQ(m_client.stream_count(), 2u);
    EXPECT_EQ(m_client.request_header(2, "Range"), "bytes=0-");
    EXPECT_FALSE(std::filesystem::exists(partial_path()));
    ASSERT_TRUE(m_client.respond(2, 206, {{"Content-Range", "bytes 0-3/4"}}));
    ASSERT_TRUE(m_client.send(2, "wxyz"));
    m_client.complete(2);
    m_loop.run_until_idle();
    EXPECT_EQ(test::read_file(final_path()), "wxyz");
    EXPECT_EQ(events.back(), "success " + final_path());
}

TEST_F(FDownLoaderTest, FinishedFileIsMovedByTheTransferNotTheMainLoop) {
    // Into another file system the move is a copy of the whole file: the main loop must not
    // wait for it. The file is in place before the main loop hears of the end.
    start();
    ASSERT_TRUE(m_client.respond(1, 200, {{"Content-Length", "4"}}));
    ASSERT_TRUE(m_client.send(1, "done"));
    m_client.complete(1);
    // Right after complete, before the loop turns, the file is already in documents and no success
    // has been reported.
    EXPECT_EQ(test::read_file(final_path()), "done");
    EXPECT_FALSE(std::filesystem::exists(partial_path()));
    EXPECT_FALSE(has_event("success"));
    m_loop.run_until_idle();
    EXPECT_EQ(events.back(), "success " + final_path());

    // The same for a partial file that the server reports complete.
    std::filesystem::remove(final_path());
    test::write_file(partial_path(), "abc");
    events.clear();
    start();
    // A 416 that matches the 3 held bytes is refused as a response, yet the held file is still
    // moved into place.
    ASSERT_FALSE(m_client.respond(2, 416, {{"Content-Range", "bytes */3"}}));
    m_client.complete(2, Error{http::kErrorAborted, "stopped"});
    EXPECT_EQ(test::read_file(final_path()), "abc");
    m_loop.run_until_idle();
    EXPECT_EQ(events, (std::vector<std::string>{"success " + final_path()}));
}

TEST_F(FDownLoaderTest, FinishedFileSucceedsAtOnceWithoutARequest) {
    // A file already in documents succeeds without a request and leaves no downloader behind.
    test::write_file(final_path(), "done");
    start();
    EXPECT_EQ(m_client.stream_count(), 0u);
    EXPECT_EQ(events, (std::vector<std::string>{"success " + final_path()}));
    EXPECT_EQ(m_manager.downloader_for(kUrl), nullptr);
}

TEST_F(FDownLoaderTest, SecondStartKeepsTheTransferAndTakesItsCallbacks) {
    start("file.bin", kUrl, "first ");
    // The second start on a URL reuses the running transfer: there is one stream, and only the
    // second set of callbacks hears of it.
    start("file.bin", kUrl, "second ");
    ASSERT_EQ(m_client.stream_count(), 1u);
    ASSERT_TRUE(m_client.respond(1, 200, {{"Content-Length", "2"}}));
    ASSERT_TRUE(m_client.send(1, "ok"));
    m_client.complete(1);
    m_loop.run_until_idle();
    EXPECT_EQ(events, (std::vector<std::string>{"second total 2", "second progress 2",
                                                "second success " + final_path()}));
}

TEST_F(FDownLoaderTest, CancelledTransferReportsNothingMore) {
    start();
    ASSERT_TRUE(m_client.respond(1, 200, {{"Content-Length", "4"}}));
    ASSERT_TRUE(m_client.send(1, "ab"));
    // Reports already on their way to the main loop are dropped too.
    m_manager.cancleWithURL(kUrl);
    // The cancel comes before the loop turns, so the queued reports for "ab" are dropped as well.
    m_loop.run_until_idle();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(state(), State::Paused);
    EXPECT_TRUE(m_client.stream_of(1).cancelled);
    EXPECT_EQ(test::read_file(partial_path()), "ab");

    // A failed transfer is resumed by the next start.
    start();
    // The start resumes after the 2 held bytes, and the refused connection then fails it.
    EXPECT_EQ(m_client.request_header(2, "Range"), "bytes=2-");
    m_client.complete(2, Error{http::kErrorNetwork, "refused"});
    m_loop.run_until_idle();
    EXPECT_EQ(events.back(), "failed");
    start();
    // The failure left the partial file as it was, so the next start asks from byte 2 again.
    EXPECT_EQ(m_client.request_header(3, "Range"), "bytes=2-");
}

TEST_F(FDownLoaderTest, QuittingPausesEveryTransferAndKeepsThePartialFiles) {
    const std::string other_url = "http://127.0.0.1:9/other.bin";
    start();
    start("other.bin", other_url);
    ASSERT_TRUE(m_client.respond(1, 200, {{"Content-Length", "4"}}));
    ASSERT_TRUE(m_client.send(1, "ab"));
    ASSERT_TRUE(m_client.respond(2, 200, {{"Content-Length", "4"}}));
    ASSERT_TRUE(m_client.send(2, "xyz"));
    m_loop.run_until_idle();

    // pause_all cancels each stream and keeps each partial file with the bytes it received.
    m_manager.pause_all();
    m_loop.run_until_idle();
    EXPECT_EQ(state(), State::Paused);
    EXPECT_EQ(state(other_url), State::Paused);
    EXPECT_TRUE(m_client.stream_of(1).cancelled);
    EXPECT_TRUE(m_client.stream_of(2).cancelled);
    EXPECT_EQ(test::read_file(partial_path()), "ab");
    EXPECT_EQ(test::read_file(partial_path("other.bin")), "xyz");
}

TEST_F(FDownLoaderTest, PartialFileRemovedWhileWaitingIsNotPaddedWithZeros) {
    test::write_file(partial_path(), "abc");
    start();
    // The request asked from byte 3, so once the held file is gone the 206 is refused; the
    // download fails, and the partial file's size stays 0 with no gap filled before byte 3.
    std::filesystem::remove(partial_path());
    EXPECT_FALSE(m_client.respond(1, 206, {{"Content-Range", "bytes 3-5/6"}}));
    m_client.complete(1, Error{http::kErrorAborted, "stopped"});
    m_loop.run_until_idle();
    EXPECT_EQ(events.back(), "failed");
    EXPECT_EQ(FFileTool::fileSize(partial_path()), 0);
}

TEST_F(FDownLoaderTest, PartialFileRemovedDuringTheTransferFailsIt) {
    // The cache clean-up removes the partial file while the bytes come in: they land in a file
    // without a name, so there is nothing to move into place.
    start();
    ASSERT_TRUE(m_client.respond(1, 200, {{"Content-Length", "4"}}));
    ASSERT_TRUE(m_client.send(1, "do"));
    std::filesystem::remove(partial_path());
    ASSERT_TRUE(m_client.send(1, "ne"));
    m_client.complete(1);
    m_loop.run_until_idle();
    EXPECT_EQ(events.back(), "failed");
    EXPECT_EQ(state(), State::Failed);
    EXPECT_FALSE(std::filesystem::exists(final_path()));

    // The next start fetches the whole file again.
    start();
    // With the partial file gone, the next start asks from byte 0.
    EXPECT_EQ(m_client.request_header(2, "Range"), "bytes=0-");
}

TEST_F(FDownLoaderTest, NameThatIsAPathIsRefused) {
    // An empty name, a dot, two dots, a path through .. and a name holding a NUL byte each fail at
    // once, before any request.
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "../escape", std::string("a\0b", 3)}) {
        events.clear();
        start(name, std::string(kUrl) + "?" + name);
        EXPECT_EQ(events, (std::vector<std::string>{"failed"}));
    }
    EXPECT_EQ(m_client.stream_count(), 0u);
}

TEST_F(FDownLoaderTest, ProgressIsReportedInStepsAndAtTheEnd) {
    start();
    // Three steps plus 100 bytes, sent in 1000-byte chunks.
    const std::int64_t total = 3 * FDownLoader::kProgressStep + 100;
    ASSERT_TRUE(m_client.respond(1, 200, {{"Content-Length", std::to_string(total)}}));
    const std::string chunk(1000, 'x');
    std::int64_t sent = 0;
    while (sent < total) {
        const auto size = std::min<std::int64_t>(1000, total - sent);
        ASSERT_TRUE(m_client.send(1, std::string_view(chunk).substr(0, static_cast<std::size_t>(size))));
        sent += size;
    }
    m_client.complete(1);
    m_loop.run_until_idle();
    std::vector<std::string> progress;
    for (const auto& event : events) {
        if (event.rfind("progress", 0) == 0) {
            progress.push_back(event);
        }
    }
    // Between 3 and 5 reports, for the first chunk, the step crossings and the end; the first
    // comes at 1000 bytes and the last at the full size.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_LE(progress.size(), 5u);
    EXPECT_EQ(progress.front(), "progress 1000");
    EXPECT_EQ(progress.back(), "progress " + std::to_string(total));
    EXPECT_EQ(FFileTool::fileSize(final_path()), total);
}

} // namespace
} // namespace vz

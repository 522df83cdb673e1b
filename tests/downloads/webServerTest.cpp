/*
 * Tests the local HTTP server that serves a "big file" stitched from part files fetched from an
 * origin service. The fixture supplies `origin` (a fake media service that counts requests per
 * path and can inject faults), `server`, `loop`, the `request` helper and `expected`, which
 * returns the origin's bytes for a range. Most tests register a big file, send requests through
 * `request`, check the status, headers and body, and compare the origin's request counts to see
 * which parts the server fetched. A few tests call the server's static helpers directly.
 * `BusyPort` holds a port open, and `MadeMedia` builds real video files with ffmpeg.
 */
#include "webServerFixture.h"

#include "base/Log.h"
#include "downloader/GatedResource.h"
#include "base/Text.h"
#include "downloads/FFileTool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <thread>

namespace vz {
namespace {

using namespace std::chrono_literals;
using test::webServerFixture;

// Empty subclass that gives the TEST_F cases a name; all state comes from webServerFixture.
class webServerTest : public webServerFixture {};

// A socket listening on a loopback port, keeping it busy.
class BusyPort {
public:
    // Port 0 asks the kernel for any free port, so the port actually bound is read back with
    // getsockname. m_listening is true only if socket, bind and listen all succeeded. If it is
    // false, m_port stays 0.
    explicit BusyPort(std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The && chain stops at the first failure, so bind is not tried on a bad descriptor and
        // listen is not tried after a failed bind.
        m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 4) == 0;
        socklen_t length = sizeof address;
        // Reading the address back is what makes BusyPort(0) useful: address.sin_port then holds
        // the port the kernel picked.
        if (m_listening && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    // The descriptor is closed whenever socket succeeded, even if bind or listen failed.
    ~BusyPort() {
        if (m_fd >= 0) {
            static_cast<void>(::close(m_fd)); // test socket: nothing to lose
        }
    }
    // Copying is deleted because two copies would close the same descriptor twice.
    BusyPort(const BusyPort&) = delete;
    BusyPort& operator=(const BusyPort&) = delete;
    [[nodiscard]] bool listening() const { return m_listening; }
    [[nodiscard]] std::uint16_t port() const { return m_port; }

private:
    // -1 marks "no socket"; the destructor closes nothing in that case.
    int m_fd{-1};
    bool m_listening{false};
    std::uint16_t m_port{0};
};

// "small" is split into parts of 100 and 200 bytes, 300 in total. Part 0 holds offsets 0-99 and
// part 1 holds 100-299.
TEST_F(webServerTest, ServesRangesOfTheJoinedParts) {
    const std::string key = add_generated_big_file("small", {100, 200});
    struct Case {
        std::string range; // empty: no header
        long status;
        std::int64_t first;
        std::int64_t last;
        // Counts per part, in order, for this case alone. They show that the server fetches only
        // the parts the answered range overlaps.
        std::vector<int> part_requests; // requests each part saw
    };
    // Worked cases: "bytes=-100" is a suffix range, the last 100 bytes, which is 200-299, all in
    // part 1, so part 0 is not asked for. A suffix of 400 or of 25 nines, or an end of 5000
    // sevens, is clamped to the 300 bytes without overflow. "bytes=99-100" spans both parts. The
    // unit name is matched in any case. Several ranges, "-0", non-digits, another unit, or a
    // second dash make the server ignore the header and send the whole file with 200.
    const std::vector<Case> cases{
        {"", 200, 0, 299, {1, 1}},
        {"bytes=0-", 206, 0, 299, {1, 1}},
        {"bytes=-100", 206, 200, 299, {0, 1}},
        {"bytes=-400", 206, 0, 299, {1, 1}},
        {"bytes=-" + std::string(25, '9'), 206, 0, 299, {1, 1}},
        {"bytes=0-" + std::string(5000, '7'), 206, 0, 299, {1, 1}},
        {"bytes=250-1000", 206, 250, 299, {0, 1}},
        {"bytes=100-100", 206, 100, 100, {0, 1}},
        {"bytes=99-100", 206, 99, 100, {1, 1}},
        {"bytes=0-99", 206, 0, 99, {1, 0}},
        {"BYTES=5-9", 206, 5, 9, {1, 0}},
        {"bytes=0-1,5-6", 200, 0, 299, {1, 1}},
        {"bytes=-0", 200, 0, 299, {1, 1}},
        {"bytes=a-5", 200, 0, 299, {1, 1}},
        {"items=0-5", 200, 0, 299, {1, 1}},
        {"bytes=0-5-6", 200, 0, 299, {1, 1}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.range.empty() ? "no range" : entry.range);
        // Request counts add up over all cases, so each case measures the difference from these
        // starting values.
        const int before0 = origin.media().request_count("/parts/small/0");
        const int before1 = origin.media().request_count("/parts/small/1");
        http::Headers headers;
        if (!entry.range.empty()) {
            headers.emplace_back("Range", entry.range);
        }
        const auto reply = request("/" + key, headers);
        ASSERT_TRUE(reply.result) << reply.result.error().message;
        EXPECT_EQ(reply.result->status, entry.status);
        EXPECT_EQ(reply.body, expected("small", entry.first, entry.last));
        // The length is the answered span: for "bytes=250-1000" the end is clamped to 299, giving
        // 299-250+1 = 50.
        EXPECT_EQ(reply.result->header("Content-Length"), std::to_string(entry.last - entry.first + 1));
        // A 206 answer names its span in Content-Range and carries no Accept-Ranges. A 200 answer
        // advertises "bytes" ranges and has no Content-Range.
        if (entry.status == 206) {
            EXPECT_EQ(reply.result->header("Content-Range"),
                      strprintf("bytes %lld-%lld/300", static_cast<long long>(entry.first),
                                static_cast<long long>(entry.last)));
            EXPECT_FALSE(reply.result->header("Accept-Ranges"));
        } else {
            EXPECT_EQ(reply.result->header("Accept-Ranges"), "bytes");
            EXPECT_FALSE(reply.result->header("Content-Range"));
        }
        EXPECT_EQ(origin.media().request_count("/parts/small/0") - before0, entry.part_requests[0]);
        EXPECT_EQ(origin.media().request_count("/parts/small/1") - before1, entry.part_requests[1]);
    }
}

// These headers do not depend on the file: the same Last-Modified and ETag values are what the 304
// cases further down match against.
TEST_F(webServerTest, SendsTheFixedHeaders) {
    const std::string key = add_generated_big_file("small", {100, 200});
    const auto reply = request("/" + key, {{"Range", "bytes=1-2"}});
    ASSERT_TRUE(reply.result) << reply.result.error().message;
    const auto& response = *reply.result;
    // The server library writes the token in lower case; it means the same.
    EXPECT_EQ(ascii_lower(response.header("Connection").value_or("")), "close");
    EXPECT_EQ(response.header("Server"), "verezod");
    // Only the presence of Date is checked, since its value changes with each request.
    EXPECT_TRUE(response.header("Date"));
    EXPECT_EQ(response.header("Last-Modified"), "Fri, 01 Jul 2022 05:08:38 GMT");
    EXPECT_EQ(response.header("ETag"), "1234567890123456");
    EXPECT_EQ(response.header("Cache-Control"), "no-cache");
    EXPECT_EQ(response.header("Content-Type"), "application/octet-stream");
    // The length is always known in advance, so the body is never sent chunked.
    EXPECT_FALSE(response.header("Transfer-Encoding"));
}

// A separate CurlBlockingFetcher is used instead of `request`, so the host part of the URL can be
// chosen for each case.
TEST_F(webServerTest, AnswersOn127001Only) {
    const std::string key = add_generated_big_file("small", {100, 200});
    struct Case {
        std::string host;
        bool answers;
    };
    // IPv6 loopback is no address the server hands out: nothing listens there.
    for (const auto& entry : std::vector<Case>{{"127.0.0.1", true}, {"[::1]", false}}) {
        SCOPED_TRACE(entry.host);
        http::CurlBlockingFetcher client;
        http::Request request;
        // The server's own port is used with both hosts; only the address differs.
        request.url = "http://" + entry.host + ":" + std::to_string(server->port()) + "/" + key;
        std::string body;
        // The body is collected chunk by chunk, and the callback returns true for every chunk.
        auto result = client.fetch(request, {}, [&](std::string_view chunk) {
            body.append(chunk);
            return true;
        });
        EXPECT_EQ(result.has_value(), entry.answers);
        if (entry.answers) {
            EXPECT_EQ(body, expected("small", 0, 299));
        }
    }
}

// None of these requests may reach the origin. The counts checked at the end are absolute, because
// this test registers a fresh file and fetches nothing else.
TEST_F(webServerTest, AnswersOtherRequestsWithoutTouchingTheParts) {
    const std::string key = add_generated_big_file("small", {100, 200});
    FFileTool::removeFile(folders.folders().library); // a record file, if anything read one, would be gone
    struct Case {
        std::string name;
        std::string path;
        http::Method method;
        http::Headers headers;
        long status;
        std::string body;
    };
    // Key lookup matches the case exactly, so the same key in upper case is unknown.
    std::string upper = key;
    for (auto& character : upper) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    // The 404 body is a fixed UTF-8 text of five three-byte characters, which gives the
    // Content-Length of 15 checked below; a HEAD gets the same status with no body. Paths with no
    // letter or digit and methods other than GET and HEAD get 501. The fixed ETag, "*", or an
    // If-Modified-Since equal to the fixed date give 304. Ranges starting at 300 or later (the
    // last byte is 299), or ending before they start, give 416.
    const std::vector<Case> cases{
        {"unknown key", "/0123456789abcdef0123456789abcdef", http::Method::Get, {}, 404, "文件不存在"},
        {"key in upper case", "/" + upper, http::Method::Get, {}, 404, "文件不存在"},
        {"unknown key, HEAD", "/abc", http::Method::Head, {}, 404, ""},
        {"a path that is no key", "/etc/passwd", http::Method::Get, {}, 404, "文件不存在"},
        {"escaped dots", "/%2e%2e%2f%2e%2e%2fetc%2fpasswd", http::Method::Get, {}, 404, "文件不存在"},
        {"no letter or digit", "/", http::Method::Get, {}, 501, ""},
        {"only symbols", "/-_.~", http::Method::Get, {}, 501, ""},
        {"other method", "/" + key, http::Method::Post, {}, 501, ""},
        {"entity tag", "/" + key, http::Method::Get, {{"If-None-Match", "1234567890123456"}}, 304, ""},
        {"any entity", "/" + key, http::Method::Get, {{"If-None-Match", "*"}}, 304, ""},
        {"modified since then",
         "/" + key,
         http::Method::Get,
         {{"If-Modified-Since", "Fri, 01 Jul 2022 05:08:38 GMT"}},
         304,
         ""},
        {"range past the end", "/" + key, http::Method::Get, {{"Range", "bytes=300-"}}, 416, ""},
        {"range ending before it starts", "/" + key, http::Method::Get, {{"Range", "bytes=5-2"}}, 416, ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto reply = request(entry.path, entry.headers, entry.method);
        ASSERT_TRUE(reply.result) << reply.result.error().message;
        EXPECT_EQ(reply.result->status, entry.status);
        EXPECT_EQ(reply.body, entry.body);
        // Every answer, including errors, asks the client to close the connection.
        EXPECT_EQ(ascii_lower(reply.result->header("Connection").value_or("")), "close");
        if (entry.status == 404) {
            EXPECT_EQ(reply.result->header("Content-Type"), "text/plain; charset=utf-8");
            EXPECT_EQ(reply.result->header("Content-Length"), "15");
        }
        if (entry.status == 304) {
            EXPECT_EQ(reply.result->header("ETag"), "1234567890123456");
        }
        if (entry.status == 416) {
            EXPECT_EQ(reply.result->header("Content-Range"), "bytes */300");
        }
    }
    EXPECT_EQ(origin.media().request_count("/parts/small/0"), 0);
    EXPECT_EQ(origin.media().request_count("/parts/small/1"), 0);
}

// A record file or a transfer record may carry any total, below zero included.
TEST_F(webServerTest, ABigFileWithATotalBelowZeroHasNoBytes) {
    // The parts are built by hand rather than through add_generated_big_file, so the big file can
    // be given a total that does not match its 300 bytes of parts.
    origin.media().add_generated("small", 300);
    ASSERT_TRUE(origin.media().split("small", {100, 200}));
    std::vector<partFileData> records;
    for (const auto& part : origin.media().parts("small")) {
        // Each record keeps the part's URL, cookie and size from the origin, so the parts
        // themselves are valid.
        records.push_back(partFileData::initWithUrl(origin.url(part.path), part.cookie, part.size));
    }
    struct Case {
        http::Headers headers;
        http::Method method;
        long status;
    };
    // A total below zero is served as a file of zero bytes. A plain GET or HEAD gets 200 with
    // length 0. Any range gets 416, since no byte 0 exists.
    const std::vector<Case> cases{
        {{}, http::Method::Get, 200},
        {{}, http::Method::Head, 200},
        {{{"Range", "bytes=0-"}}, http::Method::Get, 416},
        {{{"Range", "bytes=0-99"}}, http::Method::Get, 416},
        {{{"Range", "bytes=-100"}}, http::Method::Get, 416},
    };
    // The lowest int64 value has no positive counterpart, so negating it or subtracting from it
    // would wrap.
    for (const std::int64_t total : {std::int64_t{-300}, std::numeric_limits<std::int64_t>::min()}) {
        // The last argument is false here. RemovingAKeyDeletesItsRecordFileEvenWhenUnregistered
        // shows that true leaves a record file on disk.
        auto bigFile = bigFileData::initWithFullSize(total, records, false);
        // The key is read before the object is moved into the server.
        const std::string key = bigFile.key();
        server->addBigFile(std::move(bigFile));
        for (const auto& entry : cases) {
            SCOPED_TRACE(strprintf("total %lld, %s", static_cast<long long>(total),
                                   entry.headers.empty() ? "no range" : entry.headers[0].second.c_str()));
            const auto reply = request("/" + key, entry.headers, entry.method);
            ASSERT_TRUE(reply.result) << reply.result.error().message;
            EXPECT_EQ(reply.result->status, entry.status);
            EXPECT_EQ(reply.body, "");
            if (entry.status == 200) {
                EXPECT_EQ(reply.result->header("Content-Length"), "0");
            } else {
                EXPECT_EQ(reply.result->header("Content-Range"), "bytes */0");
            }
        }
    }
    // The parts are never fetched, even though their sizes are real; the total alone decides that
    // nothing is sent.
    EXPECT_EQ(origin.media().request_count("/parts/small/0"), 0);
    EXPECT_EQ(origin.media().request_count("/parts/small/1"), 0);
}

// LogCapture collects the log lines written while it exists, so the length of logged lines can be
// checked after the huge requests.
TEST_F(webServerTest, HugeRequestsAreAnsweredAndTheServerGoesOn) {
    const std::string key = add_generated_big_file("small", {100, 200});
    LogCapture log;
    struct Case {
        std::string name;
        std::string path;
        http::Headers headers;
        std::vector<long> statuses; // what may answer: ours, or the server library's own refusal
    };
    // A 30 KiB path must reach the server's own handler and get 404. At 64 KiB the HTTP library
    // may refuse first with 414 or 431. A 5,000-digit range start lies far past byte 299 and must
    // give 416 without overflowing.
    const std::vector<Case> cases{
        {"30 KiB path", "/" + std::string(30 * 1024, 'a'), {}, {404}},
        {"30 KiB of slashes and a key", std::string(30 * 1024, '/') + key, {}, {404}},
        {"64 KiB path", "/" + std::string(64 * 1024, 'a'), {}, {404, 414, 431}},
        {"5,000-digit start", "/" + key, {{"Range", "bytes=" + std::string(5000, '9') + "-"}}, {416}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto reply = request(entry.path, entry.headers);
        ASSERT_TRUE(reply.result) << reply.result.error().message;
        // Passes when the answered status is one of the statuses this case allows.
        EXPECT_NE(std::find(entry.statuses.begin(), entry.statuses.end(), reply.result->status),
                  entry.statuses.end())
            << reply.result->status;
    }
    // Only a short prefix of a refused path reaches the log.
    for (const auto& line : log.lines()) {
        // Each captured line must stay under 200 characters, even after requests with paths of 30
        // KiB or more.
        EXPECT_LT(line.size(), 200u);
    }
    // After the huge requests, a normal request must still get all 300 bytes, which shows the
    // server keeps running.
    const auto after = request("/" + key);
    ASSERT_TRUE(after.result) << after.result.error().message;
    EXPECT_EQ(after.result->status, 200);
    EXPECT_EQ(after.body, expected("small", 0, 299));
}

// The date is one day before the fixed Last-Modified, so the file counts as modified and the full
// 300 bytes come back with 200.
TEST_F(webServerTest, ModifiedBeforeTheFixedDateGetsTheBytes) {
    const std::string key = add_generated_big_file("small", {100, 200});
    const auto reply = request("/" + key, {{"If-Modified-Since", "Thu, 30 Jun 2022 05:08:38 GMT"}});
    ASSERT_TRUE(reply.result);
    EXPECT_EQ(reply.result->status, 200);
    EXPECT_EQ(reply.body, expected("small", 0, 299));
}

TEST_F(webServerTest, HeadAnnouncesTheLengthWithoutFetching) {
    const std::string key = add_generated_big_file("small", {100, 200});
    struct Case {
        http::Headers headers;
        long status;
        std::string length;
    };
    // With no range the length is all 300 bytes. "bytes=10-19" announces 19-10+1 = 10 bytes with
    // 206. Both answers have empty bodies.
    for (const auto& entry : std::vector<Case>{{{}, 200, "300"}, {{{"Range", "bytes=10-19"}}, 206, "10"}}) {
        SCOPED_TRACE(entry.length);
        const auto reply = request("/" + key, entry.headers, http::Method::Head);
        ASSERT_TRUE(reply.result) << reply.result.error().message;
        EXPECT_EQ(reply.result->status, entry.status);
        EXPECT_EQ(reply.result->header("Content-Length"), entry.length);
        EXPECT_EQ(reply.body, "");
    }
    // Part 0 holds every byte of both answers, so a count of zero shows that HEAD never fetched
    // anything.
    EXPECT_EQ(origin.media().request_count("/parts/small/0"), 0);
}

// Media made with ffmpeg in a folder of the test: a short MP4 and the same streams in Matroska and
// MPEG-TS, by file name.
class MadeMedia {
public:
    // movie.mp4 is made first. ffmpeg with "-c copy" then remuxes its streams into Matroska and
    // MPEG-TS without re-encoding. m_made ends true only if all three steps succeed.
    MadeMedia() {
        m_made = test::make_test_video(file("movie.mp4"), 1);
        for (const char* copy : {"movie.mkv", "movie.ts"}) {
            std::string output;
            // The paths are wrapped in single quotes for the shell, and 2>&1 folds stderr into
            // `output`, so a failure prints ffmpeg's message.
            const int status =
                test::run_command("ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + file("movie.mp4") +
                                      "' -c copy '" + file(copy) + "' 2>&1",
                                  &output);
            // EXPECT rather than ASSERT, so the second remux is still tried. Callers then stop on
            // made().
            EXPECT_EQ(status, 0) << output;
            m_made = m_made && status == 0;
        }
    }
    [[nodiscard]] bool made() const { return m_made; }
    // Every file name resolves inside m_dir, so the three files share the one folder.
    [[nodiscard]] std::string file(const std::string& name) const { return m_dir.file(name); }

private:
    test::TempDir m_dir;
    bool m_made{false};
};

// Once set_content_type_from_bytes is called for a key, HEAD and GET answers carry a type read
// from the file's first bytes. Only MP4, Matroska and MPEG-TS are recognized here. Truncated,
// tiny, zero-filled, random, HTML and PNG content all fall back to application/octet-stream.
TEST_F(webServerTest, TellsTheTypeFromTheFirstBytesWhenAskedAndFallsBackToTheDownloadType) {
    const MadeMedia media;
    ASSERT_TRUE(media.made());
    test::TempDir dir;
    const std::string mp4 = test::read_file(media.file("movie.mp4"));
    // Writes a single 16x16 red frame as a PNG, used as a well-formed file that is not a video.
    ASSERT_EQ(
        test::run_command("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=red:size=16x16 "
                          "-frames:v 1 '" +
                          dir.file("red.png") + "' 2>&1"),
        0);
    struct Case {
        std::string name;
        std::string bytes; // the file's content; empty: the generated bytes below
        std::string type;
    };
    const std::vector<Case> cases{
        {"mp4", mp4, "video/mp4"},
        {"matroska", test::read_file(media.file("movie.mkv")), "video/x-matroska"},
        {"mpegts", test::read_file(media.file("movie.ts")), "video/mp2t"},
        {"truncated mp4 header", mp4.substr(0, 7), "application/octet-stream"},
        {"one byte", "\x1a", "application/octet-stream"},
        {"zeros", std::string(100000, '\0'), "application/octet-stream"},
        {"random bytes", "", "application/octet-stream"},
        {"error page", "<html><body>404 Not Found</body></html>", "application/octet-stream"},
        {"picture", test::read_file(dir.file("red.png")), "application/octet-stream"},
    };
    // An index loop, so each case gets its own name and therefore its own key and parts.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& entry = cases[i];
        SCOPED_TRACE(entry.name);
        // Names without a suffix, as titles often are.
        const std::string name = "file" + std::to_string(i);
        // An empty `bytes` selects 200000 generated bytes instead of a written file.
        if (entry.bytes.empty()) {
            origin.media().add_generated(name, 200000);
        } else {
            test::write_file(dir.file(name), entry.bytes);
            origin.media().add_file(name, dir.file(name));
        }
        // A size the origin cannot report becomes 0 and stops the case at the next line.
        const std::int64_t size = origin.media().size(name).value_or(0);
        ASSERT_GT(size, 0);
        // The start of a longer file lies in two parts.
        const std::string key =
            size > 1000 ? add_big_file(name, {1000, size - 1000}) : add_big_file(name, {size});
        server->set_content_type_from_bytes(key);
        const auto head = request("/" + key, {}, http::Method::Head);
        ASSERT_TRUE(head.result) << head.result.error().message;
        EXPECT_EQ(head.result->header("Content-Type"), entry.type);
        // The open-ended range gives 206 with the same type, and the body must be unchanged by the
        // sniffing.
        const auto get = request("/" + key, {{"Range", "bytes=0-"}});
        ASSERT_TRUE(get.result) << get.result.error().message;
        EXPECT_EQ(get.result->status, 206);
        EXPECT_EQ(get.result->header("Content-Type"), entry.type);
        EXPECT_EQ(get.body, expected(name, 0, size - 1));
    }

    // A big file of no bytes is read for none.
    auto empty = bigFileData::initWithFullSize(
        0, {partFileData::initWithUrl(origin.url("/parts/file0/0"), "", 1000)}, false);
    const std::string empty_key = empty.key();
    server->addBigFile(std::move(empty));
    server->set_content_type_from_bytes(empty_key);
    const int before = origin.media().request_count("/parts/file0/0");
    const auto head = request("/" + empty_key, {}, http::Method::Head);
    ASSERT_TRUE(head.result) << head.result.error().message;
    EXPECT_EQ(head.result->header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(origin.media().request_count("/parts/file0/0"), before);
}

// While a fault keeps the first bytes from being read, each HEAD still succeeds with the fallback
// type. The failure is not remembered, so the first clean request reads again and finds video/mp4.
// After that, the result is kept.
TEST_F(webServerTest, AFailedReadOfTheFirstBytesGivesTheDownloadTypeAndTheNextRequestReadsAgain) {
    const MadeMedia media;
    ASSERT_TRUE(media.made());
    origin.media().add_file("movie", media.file("movie.mp4"));
    const std::int64_t size = origin.media().size("movie").value_or(0);
    // With more than 2000 bytes, the second part (size - 1000) also holds more than 1000 bytes.
    ASSERT_GT(size, 2000);
    const std::string key = add_big_file("movie", {1000, size - 1000});
    server->set_content_type_from_bytes(key);
    struct Case {
        std::string name;
        std::string part;
        service::Fault fault;
    };
    // The third case faults part 1, which shows that the read of the first bytes can reach past
    // the 1000-byte first part.
    const std::vector<Case> cases{
        {"status 500", "/parts/movie/0", service::Fault::server_error()},
        {"connection dropped", "/parts/movie/0", service::Fault::drop_after(10)},
        {"second part cut short", "/parts/movie/1", service::Fault::drop_after(100)},
        {"error page as a 200", "/parts/movie/0", service::Fault::ok_error_page()},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Faults are cleared before each case, so only that case's fault is active.
        origin.media().clear_faults();
        origin.media().set_fault(entry.part, entry.fault);
        const auto head = request("/" + key, {}, http::Method::Head);
        ASSERT_TRUE(head.result) << head.result.error().message;
        EXPECT_EQ(head.result->status, 200);
        EXPECT_EQ(head.result->header("Content-Type"), "application/octet-stream");
    }
    origin.media().clear_faults();
    const auto head = request("/" + key, {}, http::Method::Head);
    ASSERT_TRUE(head.result) << head.result.error().message;
    EXPECT_EQ(head.result->header("Content-Type"), "video/mp4");
    // Once known, the type is not read again.
    const int reads = origin.media().request_count("/parts/movie/0");
    const auto again = request("/" + key, {}, http::Method::Head);
    ASSERT_TRUE(again.result) << again.result.error().message;
    EXPECT_EQ(again.result->header("Content-Type"), "video/mp4");
    EXPECT_EQ(origin.media().request_count("/parts/movie/0"), reads);
}

TEST_F(webServerTest, FetchesLongRangesInSlicesOverTwoKeptAliveConnections) {
    // With two full slices plus 11 bytes, part 0 needs a third, short slice when the range starts
    // at 5.
    const std::int64_t part = 2 * webServer::kSliceSize + 11;
    // The file holds part + 1000 bytes, so "bytes=5-" must return offsets 5 through part + 999.
    const std::string key = add_generated_big_file("long", {part, 1000});
    const int connections_before = origin.server().connections_accepted();
    const auto reply = request("/" + key, {{"Range", "bytes=5-"}});
    ASSERT_TRUE(reply.result) << reply.result.error().message;
    EXPECT_EQ(reply.body, expected("long", 5, part + 999));
    // Two slices of 524288 bytes and the last 6 bytes of part 0, then part 1.
    EXPECT_EQ(origin.media().request_count("/parts/long/0"), 3);
    EXPECT_EQ(origin.media().request_count("/parts/long/1"), 1);
    // One connection for the slice being streamed, one for the next.
    EXPECT_EQ(origin.server().connections_accepted() - connections_before, 2);
}

// kSize is 2 * 524288 + 100 = 1048676, so the last slice is bytes 1048576-1048675.
TEST_F(webServerTest, AsksForTheNextSliceWhileOneStreams) {
    constexpr std::int64_t kSize = 2 * webServer::kSliceSize + 100;
    // The first slice stops 1000 bytes in until the test lets it go on.
    test::GatedResource gate{kSize, 1000};
    // A second origin serves only the gated resource at /gated, so every range the server asks for
    // is recorded by the gate.
    test::Origin gated_origin{[&](service::ServiceServer& server) {
        gate.install(server, "/gated");
    }};
    auto bigFile = bigFileData::initWithFullSize(
        kSize, {partFileData::initWithUrl(gated_origin.url("/gated"), "", kSize)}, false);
    const std::string key = bigFile.key();
    server->addBigFile(std::move(bigFile));

    Reply reply;
    // The request blocks until the body is complete, so it runs on another thread while this
    // thread drives the loop through poll_until.
    std::thread reader([&] { reply = request("/" + key); });
    EXPECT_TRUE(test::poll_until(loop, [&] { return gate.held(); }));
    // The second slice is asked for while the first is held; the third only once it streams.
    EXPECT_TRUE(test::poll_until(loop, [&] { return gate.ranges().size() == 2; }));
    // The exact ranges show that the slices are 524288 bytes and that only the second slice has
    // been asked for while the first is held.
    EXPECT_EQ(gate.ranges(), (std::vector<std::string>{"bytes=0-524287", "bytes=524288-1048575"}));
    // Once released, the first slice finishes. The third range is asked for only after that, as
    // the final list shows.
    gate.release();
    reader.join();
    ASSERT_TRUE(reply.result) << reply.result.error().message;
    EXPECT_EQ(reply.body, gate.content());
    EXPECT_EQ(gate.ranges(),
              (std::vector<std::string>{"bytes=0-524287", "bytes=524288-1048575", "bytes=1048576-1048675"}));
}

// Three parts, each a slice plus 5000 bytes, with faults injected only into part 1. Whatever the
// fault, the body must be a prefix of the wanted bytes: a fault may shorten it but never change
// it.
TEST_F(webServerTest, PartFaultsGiveShortBodiesNeverWrongBytes) {
    const std::int64_t part = webServer::kSliceSize + 5000;
    const std::string key = add_generated_big_file("faulty", {part, part, part});
    const std::int64_t total = 3 * part;
    struct Case {
        std::string name;
        service::Fault fault;
        std::string range;
        bool complete; // the whole body arrives despite the fault
    };
    const std::vector<Case> cases{
        {"connection dropped", service::Fault::drop_after(70000), "bytes=0-", false},
        {"status 500", service::Fault::server_error(), "bytes=0-", false},
        {"another start", service::Fault::wrong_content_range(3), "bytes=0-", false},
        {"more bytes than asked", service::Fault::ignore_range_end(),
         "bytes=" + std::to_string(part) + "-" + std::to_string(part + 99), false},
        {"whole part instead of a range", service::Fault::ignore_range(), "bytes=10-", true},
        {"whole part without its length", service::Fault::ok_without_length(), "bytes=10-", false},
        {"error page as a 200", service::Fault::ok_error_page(), "bytes=0-", false},
        {"slow part", service::Fault::delay_by(100ms), "bytes=0-", true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        origin.media().clear_faults();
        origin.media().set_fault("/parts/faulty/1", entry.fault);
        const auto reply = request("/" + key, {{"Range", entry.range}});
        // substr(6) skips "bytes=", and stoll stops at the dash, so the start is read.
        const std::int64_t first = std::stoll(entry.range.substr(6));
        const auto dash = entry.range.find('-');
        // An open range such as "bytes=10-" has its dash as the last character (dash + 1 == size),
        // so the end becomes total - 1.
        const std::int64_t last =
            dash + 1 < entry.range.size() ? std::stoll(entry.range.substr(dash + 1)) : total - 1;
        const std::string wanted = expected("faulty", first, last);
        ASSERT_LE(reply.body.size(), wanted.size());
        EXPECT_EQ(reply.body, wanted.substr(0, reply.body.size())) << "wrong bytes";
        // Only a whole part sent instead of the range, and a slow part, must still yield the full
        // body. Every other fault must end with a failed result and fewer bytes.
        if (entry.complete) {
            EXPECT_TRUE(reply.result) << reply.result.error().message;
            EXPECT_EQ(reply.body.size(), wanted.size());
        } else {
            EXPECT_FALSE(reply.result);
            EXPECT_LT(reply.body.size(), wanted.size());
        }
    }
}

TEST_F(webServerTest, SendsEachPartItsCookie) {
    origin.media().add_generated("guarded", 3000);
    ASSERT_TRUE(origin.media().split("guarded", {1000, 1000, 1000}));
    // Parts 1 and 2 answer only when given their own cookie, and part 0 needs none. The full body
    // therefore shows that each part was sent its own cookie.
    origin.media().require_cookie("guarded", 1, "session=one");
    origin.media().require_cookie("guarded", 2, "session=two");
    const std::string key = register_parts("guarded");
    const auto reply = request("/" + key);
    ASSERT_TRUE(reply.result) << reply.result.error().message;
    EXPECT_EQ(reply.body, expected("guarded", 0, 2999));

    // A part whose cookie the service refuses ends the body there.
    auto bigFile = *server->getBigFileDataForKey(key);
    auto parts = bigFile.partFiles();
    parts[2].cookie = "session=stale";
    bigFile.set_partFiles(parts);
    server->addBigFile(bigFile);
    const auto refused = request("/" + key);
    EXPECT_FALSE(refused.result);
    // The body stops after parts 0 and 1, 2000 bytes, and the result is an error.
    EXPECT_EQ(refused.body, expected("guarded", 0, 1999));
}

TEST_F(webServerTest, DroppingTheKeyDoesNotCutARunningResponse) {
    const std::string key = add_generated_big_file("dropped", {5000, 5000});
    // The delay keeps the response open on part 1 while the key is removed.
    origin.media().set_fault("/parts/dropped/1", service::Fault::delay_by(300ms));
    Reply reply;
    std::thread reader = request_while_part_waits("/" + key, "/parts/dropped/1", reply);
    // Removing the key mid-response must let the running response finish all 10000 bytes. Only
    // later requests get 404.
    server->removeBigFileByKey(key, false);
    reader.join();
    ASSERT_TRUE(reply.result) << reply.result.error().message;
    EXPECT_EQ(reply.body, expected("dropped", 0, 9999));
    EXPECT_EQ(request("/" + key).result->status, 404);
}

TEST_F(webServerTest, RemovingAKeyDeletesItsRecordFileEvenWhenUnregistered) {
    // Passing true writes a record file for the key, which the assert on record_path confirms.
    auto bigFile =
        bigFileData::initWithFullSize(10, {partFileData::initWithUrl(origin.url("/x"), "", 10)}, true);
    const auto path = bigFileData::record_path(bigFile.key());
    ASSERT_TRUE(path && FFileTool::fileExists(*path));
    // The key was never added to the server. Removing it with false keeps the record file; with
    // true the file is deleted anyway.
    server->removeBigFileByKey(bigFile.key(), false);
    EXPECT_TRUE(FFileTool::fileExists(*path));
    server->removeBigFileByKey(bigFile.key(), true);
    EXPECT_FALSE(FFileTool::fileExists(*path));
}

TEST_F(webServerTest, AKeyStaysServedUntilItsLastUserLetsGo) {
    // A player streams the big file that a download of the same record also registered: the
    // download's end must not cut the player off, nor delete the record file it still needs.
    const std::string key = add_generated_big_file("shared", {3000, 3000});
    const auto bigFile = *server->getBigFileDataForKey(key);
    // Writes the record file that the last removal is expected to delete.
    bigFile.save_to_file();
    const auto record = bigFileData::record_path(key);
    ASSERT_TRUE(record && FFileTool::fileExists(*record));
    // Adding the same file again returns the same URL and raises the count of users to 2.
    ASSERT_EQ(server->addBigFile(bigFile), server->getUrlByKey(key));
    EXPECT_EQ(server->users_of_key(key), 2);

    // The first removal only drops one user: the key still serves, and the record file stays.
    server->removeBigFileByKey(key, true);
    EXPECT_EQ(request("/" + key).result->status, 200);
    EXPECT_TRUE(FFileTool::fileExists(*record));

    server->removeBigFileByKey(key, true);
    EXPECT_EQ(request("/" + key).result->status, 404);
    EXPECT_FALSE(FFileTool::fileExists(*record));
    EXPECT_EQ(server->users_of_key(key), 0);
}

// size_get_part_file returns the part holding the offset, or nullptr past the end. `start` is set
// to the part's first absolute offset, and `last_index` to the last index inside that part (size -
// 1, e.g. 199 for the 200-byte part). Parts of size zero or below are skipped.
TEST_F(webServerTest, FindsThePartOfAnOffset) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string name;
        std::vector<std::int64_t> sizes; // of parts u0, u1, ...
        std::int64_t offset;
        std::string url; // empty: no part
        std::int64_t start;
        std::int64_t last_index;
    };
    const std::vector<Case> cases{
        {"first byte", {100, 200}, 0, "u0", 0, 99},
        {"end of part 0", {100, 200}, 99, "u0", 0, 99},
        {"start of part 1", {100, 200}, 100, "u1", 100, 199},
        {"last byte", {100, 200}, 299, "u1", 100, 199},
        {"past the end", {100, 200}, 300, "", 0, 0},
        // Sizes from pages and record files may add up past the largest offset there is.
        {"part reaching past the largest offset", {100, kMax, 5}, kMax - 1, "u1", 100, kMax - 1},
        {"part ending at the largest offset", {kMax - 10, 100}, kMax - 10, "u1", kMax - 10, 99},
        {"empty and negative parts hold nothing",
         {0, -5, std::numeric_limits<std::int64_t>::min(), 10},
         0,
         "u3",
         0,
         9},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::vector<partFileData> parts;
        for (std::size_t index = 0; index < entry.sizes.size(); ++index) {
            parts.push_back(partFileData::initWithUrl("u" + std::to_string(index), "", entry.sizes[index]));
        }
        // A total of kMax keeps the total from limiting any offset, so only the part sizes decide
        // the result.
        auto bigFile = bigFileData::initWithFullSize(kMax, parts, false);
        // Starting at -1 makes a value left unwritten stand out in the checks.
        std::int64_t start = -1;
        std::int64_t last_index = -1;
        const partFileData* part = webServer::size_get_part_file(entry.offset, bigFile, start, last_index);
        if (entry.url.empty()) {
            // No part means the out-parameters are not checked.
            EXPECT_EQ(part, nullptr);
            continue;
        }
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->url, entry.url);
        EXPECT_EQ(start, entry.start);
        EXPECT_EQ(last_index, entry.last_index);
    }
}

// A single 300-byte part from the origin is listed with sizes that need not match it. The server
// must never compute a wrapped offset from these sizes, and sends only bytes that really exist.
TEST_F(webServerTest, HostileSizesNeverWrapAround) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    origin.media().add_generated("small", 300);
    ASSERT_TRUE(origin.media().split("small", {300}));
    const std::string part = origin.url("/parts/small/0");
    struct Case {
        std::string name;
        std::int64_t total;
        std::vector<std::int64_t> sizes; // each a part of the same 300 bytes
        std::string range;
        long status;
        std::string body;
    };
    // In the first case, part 2 starts at offset 300, so "bytes=300-309" reads its bytes 0-9. In
    // the second, a range near kMax in a part that claims kMax bytes gets 206 headers but no body.
    // A total of the lowest int64 value gives an empty 200, or 416 for a range.
    const std::vector<Case> cases{
        {"second part past the largest offset",
         kMax,
         {300, kMax},
         "bytes=300-309",
         206,
         expected("small", 0, 9)},
        {"slice at the largest offset", kMax, {kMax}, "bytes=" + std::to_string(kMax - 5) + "-", 206, ""},
        {"lowest total", std::numeric_limits<std::int64_t>::min(), {300}, "", 200, ""},
        {"lowest total, a range", std::numeric_limits<std::int64_t>::min(), {300}, "bytes=0-", 416, ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::vector<partFileData> parts;
        for (const auto size : entry.sizes) {
            parts.push_back(partFileData::initWithUrl(part, "", size));
        }
        auto bigFile = bigFileData::initWithFullSize(entry.total, parts, false);
        // The key comes from the case's index, so the cases do not collide.
        bigFile.set_key("hostile" + std::to_string(&entry - cases.data()));
        server->addBigFile(bigFile);
        http::Headers headers;
        if (!entry.range.empty()) {
            headers.emplace_back("Range", entry.range);
        }
        const auto reply = request("/" + bigFile.key(), headers);
        // A part that cannot give what was announced cuts the body short.
        if (reply.result) {
            // The status is checked only when the request succeeded, because a cut body ends with
            // an error result.
            EXPECT_EQ(reply.result->status, entry.status);
        }
        EXPECT_EQ(reply.body, entry.body);
    }
}

// isBigFileUrl and getKeyByUrl are static and need no server. Expected keys are 32 characters
// long. In the case with 40 f's and in the case with a long port, the first 32 characters of that
// run are expected; a path too short to be a key gives an empty key even when the URL counts as a
// big-file URL.
TEST_F(webServerTest, ReadsKeysFromUrls) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string url;
        bool big_file;
        std::string key;
    };
    // The scheme may be in upper case. Another host is not a big-file URL, though its key is still
    // read. Letters in place of the dots, or an empty port, also fail.
    const std::vector<Case> cases{
        {"http://127.0.0.1:7100/" + key, true, key},
        {"HTTP://127.0.0.1:7103/ABCDEF0123456789ABCDEF0123456789", true, "ABCDEF0123456789ABCDEF0123456789"},
        {"http://192.168.1.20:7100/" + key, false, key},
        {"http://127.0.0.1:7100/", false, ""},
        {"https://example.com/short/abc", false, ""},
        {"http://127a0b0c1:7100/" + key, false, key},
        {"http://127.0.0.1:/" + key, false, key},
        {"x http://127.0.0.1:7 http://127.0.0.1:7100/k", true, ""},
        {std::string(40, 'f') + "-" + key, false, std::string(32, 'f')},
        {"http://127.0.0.1:" + std::string(30000, '1') + "/" + std::string(30000, 'a'), true,
         std::string(32, '1')},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.url);
        EXPECT_EQ(webServer::isBigFileUrl(entry.url), entry.big_file);
        EXPECT_EQ(webServer::getKeyByUrl(entry.url), entry.key);
    }
}

TEST_F(webServerTest, GivesUrlsForTheLoopbackAndTheWifiAddress) {
    const std::string key = add_generated_big_file("small", {100, 200});
    const std::string port = std::to_string(server->port());
    // The loopback URL is built from the server's port and the key.
    EXPECT_EQ(server->getUrlByKey(key), "http://127.0.0.1:" + port + "/" + key);

    // The variable's value is saved so it can be restored at the end of the test.
    const char* saved = std::getenv("VEREZOD_WIFI_IFACE");
    const std::string saved_value = saved != nullptr ? saved : "";
    ::setenv("VEREZOD_WIFI_IFACE", "lo", 1);
    LogCapture log;
    EXPECT_EQ(server->getPublicUrlByKey(key), "http://127.0.0.1:" + port + "/" + key);
    EXPECT_TRUE(log.contains("public_url:http://127.0.0.1:" + port + "/"));
    auto bigFile =
        bigFileData::initWithFullSize(10, {partFileData::initWithUrl(origin.url("/y"), "", 10)}, false);
    const std::string other = bigFile.key();
    // addBigFileForPublicUrl registers the file and returns its public URL in one step.
    EXPECT_EQ(server->addBigFileForPublicUrl(bigFile), "http://127.0.0.1:" + port + "/" + other);
    EXPECT_TRUE(server->getBigFileDataForKey(other));

    ::setenv("VEREZOD_WIFI_IFACE", "no-such-iface0", 1);
    // An interface that does not exist gives an empty URL.
    EXPECT_EQ(server->getPublicUrlByKey(key), "");
    if (saved != nullptr) {
        ::setenv("VEREZOD_WIFI_IFACE", saved_value.c_str(), 1);
    } else {
        ::unsetenv("VEREZOD_WIFI_IFACE");
    }
}

// A BusyPort on port 0 gets a free base port and keeps it busy, so the second server must move on.
// The three cases show the offsets it tries: 0, 1, 3, 6. With base busy it takes +1; with +1 also
// busy it takes +3; with +3 busy as well it takes +6.
TEST_F(webServerTest, TriesTheNextPortsOfTheSequence) {
    BusyPort first(0);
    ASSERT_TRUE(first.listening());
    const std::uint16_t base = first.port();
    struct Case {
        std::vector<int> busy_steps; // offsets from base kept busy besides base itself
        std::int64_t expected_offset;
    };
    for (const auto& entry : std::vector<Case>{{{}, 1}, {{1}, 3}, {{1, 3}, 6}}) {
        SCOPED_TRACE(entry.expected_offset);
        std::vector<std::unique_ptr<BusyPort>> busy;
        bool usable = true;
        for (const int step : entry.busy_steps) {
            busy.push_back(std::make_unique<BusyPort>(static_cast<std::uint16_t>(base + step)));
            usable = usable && busy.back()->listening();
        }
        // Skips when another program already holds a port needed for the case, or when base plus
        // the offset would pass 65535.
        if (!usable || base + entry.expected_offset > 65535) {
            GTEST_SKIP() << "a port next to " << base << " is taken by someone else";
        }
        webServer::Options options;
        options.first_port = base;
        // A second server on the same loop, starting its search at the busy base port.
        auto other = webServer::init(loop, options);
        EXPECT_TRUE(other->started());
        const auto expected = static_cast<std::uint16_t>(base + entry.expected_offset);
        // A mismatch counts as a failure only if the expected port is still free. If a new
        // BusyPort on it cannot listen, another program took the port in the meantime.
        if (other->port() != expected && !BusyPort(expected).listening()) {
            GTEST_SKIP() << "port " << expected << " was taken by someone else meanwhile";
        }
        EXPECT_EQ(other->port(), expected);
    }
}

TEST_F(webServerTest, StopsListeningInTheBackgroundAndListensAgainOnTheSamePort) {
    const std::string key = add_generated_big_file("small", {100, 200});
    const auto port = server->port();
    // In the background the server stops listening, requests fail, and there is no public URL.
    server->enter_background();
    EXPECT_FALSE(server->listening());
    EXPECT_FALSE(request("/" + key).result);
    EXPECT_EQ(server->getPublicUrlByKey(key), "");
    server->enter_foreground();
    EXPECT_TRUE(server->listening());
    // Coming back, it listens on the same port as before.
    EXPECT_EQ(server->port(), port);
    EXPECT_EQ(request("/" + key).body, expected("small", 0, 299));
}

TEST_F(webServerTest, KeepsServingOpenConnectionsInTheBackground) {
    const std::string key = add_generated_big_file("slow", {100, 200});
    // The delay on part 1 keeps a connection open across the switch to the background.
    origin.media().set_fault("/parts/slow/1", service::Fault::delay_by(300ms));
    Reply reply;
    std::thread reader = request_while_part_waits("/" + key, "/parts/slow/1", reply);
    // Lets the loop handle pending work before the switch to the background.
    loop.run_until_idle();
    server->enter_background();
    // It keeps listening while a connection is still open, and the running body arrives in full.
    EXPECT_TRUE(server->listening());
    reader.join();
    EXPECT_EQ(reply.body, expected("slow", 0, 299));
    // The server stops one second after the last connection ended.
    ASSERT_TRUE(loop.pump_with_time_until([&] { return !server->listening(); }));
    server->enter_foreground();
    EXPECT_TRUE(server->listening());
}

} // namespace
} // namespace vz

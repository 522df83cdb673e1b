/*
 * Tests CurlHttpClient, an asynchronous client whose fetch results reach the caller through a
 * ManualLoop. It runs against a test origin extended with handlers for echoing a request, a 418
 * status and redirects. fetch_and_wait starts a fetch and pumps the loop until the completion has
 * stored a result, so most tests read like synchronous calls. The tests cover whole bodies,
 * request headers, form posts, the error codes for bad statuses, refused connections, time-outs
 * and other schemes, size limits measured with a counting body source, redirects, cancellation,
 * streaming handlers that run on a worker, a per-client connection limit, and dropping transfers
 * when the client is destroyed.
 */
#include "platform/http/CurlHttpClient.h"

#include "Origin.h"
#include "SilentServer.h"
#include "base/ManualLoop.h"
#include "base/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vz::http {
namespace {

using namespace std::chrono_literals;

// Echoes what the service received, one "name: value" line each.
ServerResponse echo(const ServerRequest& request) {
    // Method and body come first, then one "name: value" line per header, so tests can search for
    // exact lines such as "Cookie: user_id=7\n".
    std::string text = "method: " + request.method + "\nbody: " + request.body + "\n";
    for (const auto& [name, value] : request.headers) {
        text += name + ": " + value + "\n";
    }
    return ServerResponse::text(200, text);
}

ServerResponse redirect_to(const std::string& location) {
    // A 302 whose Location the client may follow. /to-media gives a path on the same origin, and
    // /to-file gives a file: URL.
    ServerResponse response = ServerResponse::text(302, "moved");
    response.headers.emplace_back("Location", location);
    return response;
}

class CurlHttpClientTest : public ::testing::Test {
protected:
    // The origin is built with a setup function that registers these handlers next to its media
    // service.
    CurlHttpClientTest()
        : origin([](service::ServiceServer& server) {
              server.add_handler("/echo", service::Match::Exact, &echo);
              server.add_handler("/teapot", service::Match::Exact, [](const ServerRequest&) {
                  return ServerResponse::text(418, "short and stout");
              });
              server.add_handler("/to-media", service::Match::Exact,
                                 [](const ServerRequest&) { return redirect_to("/media/blob"); });
              server.add_handler("/to-file", service::Match::Exact,
                                 [](const ServerRequest&) { return redirect_to("file:///etc/hostname"); });
          }) {
        origin.media().add_generated("blob", kBlobSize);
    }

    // If pump_until gives up, the EXPECT fails and an Error with code -1 is returned, so callers
    // still receive a Result.
    Result<Response> fetch_and_wait(Request request) {
        std::optional<Result<Response>> outcome;
        client.fetch(std::move(request), [&](Result<Response> result) { outcome = std::move(result); });
        EXPECT_TRUE(loop.pump_until([&] { return outcome.has_value(); }));
        return outcome ? std::move(*outcome) : Result<Response>(Error{-1, "no completion"});
    }

    static Request get(std::string url) {
        Request request;
        request.url = std::move(url);
        return request;
    }

    // 3145728 + 17 = 3145745 bytes, a size that does not fall on a power-of-two boundary.
    static constexpr std::int64_t kBlobSize = 3 * 1024 * 1024 + 17;
    ManualLoop loop;
    test::Origin origin;
    // Declared after loop, so the client is built with an existing loop and, by reverse member
    // order, destroyed before it.
    CurlHttpClient client{loop};
};

TEST_F(CurlHttpClientTest, FetchesWholeBodyWithStatusAndHeaders) {
    auto result = fetch_and_wait(get(origin.url("/media/blob")));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->header("content-length"), std::to_string(kBlobSize));
    EXPECT_EQ(result->body, origin.media().read("blob", 0, kBlobSize));
}

TEST_F(CurlHttpClientTest, SendsDefaultAndExtraHeaders) {
    Request request = get(origin.url("/echo"));
    request.headers = {{"Cookie", "user_id=7"}, {"Range", "bytes=0-9"}};
    auto result = fetch_and_wait(request);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_NE(result->body.find("Cookie: user_id=7\n"), std::string::npos) << result->body;
    EXPECT_NE(result->body.find("Range: bytes=0-9\n"), std::string::npos);
    // The default User-Agent value must arrive unchanged alongside the extra headers.
    EXPECT_NE(result->body.find("User-Agent: " + *find_header(default_headers(), "User-Agent")),
              std::string::npos);
    EXPECT_NE(result->body.find("Accept-Language: "), std::string::npos);
}

TEST_F(CurlHttpClientTest, PostsFormBody) {
    Request request = get(origin.url("/echo"));
    request.method = Method::Post;
    // form_body joins its pairs with '=' and '&', as the expected "type=ios&ver=3.0" shows, and a
    // POST with that body carries the form Content-Type.
    request.body = form_body({{"type", "ios"}, {"ver", "3.0"}});
    auto result = fetch_and_wait(request);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_NE(result->body.find("method: POST\nbody: type=ios&ver=3.0\n"), std::string::npos) << result->body;
    EXPECT_NE(result->body.find("Content-Type: application/x-www-form-urlencoded\n"), std::string::npos);
}

TEST_F(CurlHttpClientTest, ReportsFailuresWithTheirCodes) {
    origin.media().set_fault("/media/slow", service::Fault::hold());
    origin.media().add_generated("slow", 10);
    struct Case {
        std::string name;
        Request request;
        int code;
    };
    // Nothing answers this one, so a short time-out passes whatever the machine's pace.
    Request slow = get(origin.url("/media/slow"));
    slow.timeout = 200ms;
    Request injected = get(origin.url("/echo"));
    // The CR LF inside the value would start a new header line, so the client must refuse it as a
    // bad request.
    injected.headers = {{"Cookie", "a=1\r\nX-Evil: 1"}};
    // Any status outside 2xx, including the 404 for missing media, is an error here. Port 1 on
    // loopback gives a refused connection, and a file: URL fails as a bad request whether it is
    // asked for directly or reached by a redirect.
    const std::vector<Case> cases{
        {"status outside 2xx", get(origin.url("/teapot")), kErrorHttpStatus},
        {"missing media", get(origin.url("/media/none")), kErrorHttpStatus},
        {"refused connection", get("http://127.0.0.1:1/"), kErrorNetwork},
        {"time-out", slow, kErrorTimeout},
        {"other scheme", get("file:///etc/hostname"), kErrorBadRequest},
        {"redirect to another scheme", get(origin.url("/to-file")), kErrorBadRequest},
        {"header with a line break", injected, kErrorBadRequest},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto result = fetch_and_wait(entry.request);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, entry.code) << result.error().message;
    }
}

// A body of the given size, counting how much of it the server was asked for.
class CountingSource final : public BodySource {
public:
    CountingSource(std::int64_t size, std::shared_ptr<std::atomic<std::int64_t>> produced)
        : m_left(size), m_produced(std::move(produced)) {}

    // Writes up to one buffer of 'a' per call and counts the bytes in the shared atomic, which the
    // test reads from its own thread.
    BodyRead read(std::span<char> buffer) override {
        if (m_left == 0) {
            return BodyRead::end();
        }
        // With 100 bytes left and a 4096-byte buffer, 100 bytes are written and m_left reaches
        // zero, so the next call returns end.
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(m_left, std::ssize(buffer)));
        std::fill_n(buffer.data(), size, 'a');
        m_left -= static_cast<std::int64_t>(size);
        *m_produced += static_cast<std::int64_t>(size);
        return BodyRead::data(size);
    }

private:
    std::int64_t m_left;
    std::shared_ptr<std::atomic<std::int64_t>> m_produced;
};

TEST(CurlHttpClientLimitTest, StopsABodyLargerThanTheRequestTakes) {
    constexpr std::int64_t kHuge = 256LL * 1024 * 1024;
    constexpr std::size_t kLimit = 1024 * 1024;
    auto produced = std::make_shared<std::atomic<std::int64_t>>(0);
    test::Origin origin([produced](service::ServiceServer& server) {
        server.add_handler("/big", service::Match::Exact, [produced](const ServerRequest& request) {
            const std::string how = request.argument("how").value_or("");
            // The size comes from the query string; a missing argument reads as "0".
            const std::int64_t size = leading_int64(request.argument("size").value_or("0"));
            ServerResponse response;
            response.source = std::make_unique<CountingSource>(size, produced);
            // "announced" sends the length up front, while -1 leaves it unannounced. "until-close"
            // additionally marks the reply HTTP/1.0, so the body ends only when the connection
            // closes.
            response.content_length = how == "announced" ? size : -1;
            response.http_1_0 = how == "until-close";
            return response;
        });
    });
    ManualLoop loop;
    CurlHttpClient client{loop};

    struct Case {
        const char* how;
        std::int64_t size;
        bool taken;
    };
    // 256 MiB against a 1 MiB limit must fail in all three framings. A body of exactly the limit
    // is taken in full, so the limit is inclusive.
    const std::vector<Case> cases = {
        {"announced", kHuge, false},
        {"chunked", kHuge, false},
        {"until-close", kHuge, false},
        {"chunked", static_cast<std::int64_t>(kLimit), true},
        {"announced", static_cast<std::int64_t>(kLimit), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.size));
        // The counter is shared across cases, so it is reset before each. kHuge / 4 below is 64
        // MiB.
        produced->store(0);
        Request request;
        request.url = origin.url("/big?how=" + std::string(c.how) + "&size=" + std::to_string(c.size));
        request.max_body_bytes = kLimit;
        std::optional<Result<Response>> outcome;
        client.fetch(request, [&](Result<Response> result) { outcome = std::move(result); });
        ASSERT_TRUE(loop.pump_until([&] { return outcome.has_value(); }));
        if (c.taken) {
            ASSERT_TRUE(*outcome) << outcome->error().message;
            EXPECT_EQ((*outcome)->body.size(), kLimit);
            continue;
        }
        ASSERT_FALSE(*outcome);
        EXPECT_EQ(outcome->error().code, kErrorTooLarge) << outcome->error().message;
        // The transfer stopped: the server was never asked for more than what fills the
        // connection's buffers beyond the limit.
        EXPECT_LT(produced->load(), kHuge / 4);
    }
}

TEST_F(CurlHttpClientTest, FollowsRedirectsOnHttp) {
    auto result = fetch_and_wait(get(origin.url("/to-media")));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 200);
    // effective_url reports where the redirect led, not the URL that was asked for.
    EXPECT_EQ(result->effective_url, origin.url("/media/blob"));
    EXPECT_EQ(result->body.size(), static_cast<std::size_t>(kBlobSize));
}

TEST_F(CurlHttpClientTest, CompletesOnTheMainLoopNeverInsideFetch) {
    bool completed = false;
    bool on_main = false;
    // The file: URL is refused without any network work, yet the completion still waits for the
    // loop, so it is false right after fetch returns.
    client.fetch(get("file:///refused"), [&](Result<Response>) {
        completed = true;
        on_main = loop.is_main_thread();
    });
    EXPECT_FALSE(completed);
    ASSERT_TRUE(loop.pump_until([&] { return completed; }));
    EXPECT_TRUE(on_main);
}

TEST_F(CurlHttpClientTest, CancelledFetchNeverCompletes) {
    origin.media().add_generated("slow", 10);
    // The 300 ms delay keeps both transfers open while cancel is called.
    origin.media().set_fault("/media/slow", service::Fault::delay_by(300ms));
    bool cancelled_completed = false;
    bool other_completed = false;
    const TransferId id =
        client.fetch(get(origin.url("/media/slow")), [&](Result<Response>) { cancelled_completed = true; });
    client.fetch(get(origin.url("/media/slow")), [&](Result<Response>) { other_completed = true; });
    client.cancel(id);
    client.cancel(id);     // twice is harmless
    client.cancel(999999); // unknown ids are ignored
    // Waiting for the other fetch, which was started together with the cancelled one, gives the
    // cancelled one time to finish. run_until_idle then flushes anything still queued.
    ASSERT_TRUE(loop.pump_until([&] { return other_completed; }));
    loop.run_until_idle();
    EXPECT_FALSE(cancelled_completed);
}

TEST_F(CurlHttpClientTest, StreamsChunksInOrderOnTheWorker) {
    std::string received;
    std::atomic<bool> done{false};
    std::atomic<bool> handlers_on_main{false};
    std::optional<Response> head;
    std::optional<Result<void>> outcome;
    Request request = get(origin.url("/media/blob"));
    // An open-ended range from byte 100 gives a 206 reply whose Content-Range reads bytes
    // 100-3145744/3145745.
    request.headers = {{"Range", "bytes=100-"}};
    client.stream(request,
                  HttpClient::StreamHandlers{[&](const Response& response) {
                                                 head = response;
                                                 // The flag is ORed, so a single call on the main
                                                 // thread, in either handler, leaves it true.
                                                 handlers_on_main = handlers_on_main || loop.is_main_thread();
                                                 return true;
                                             },
                                             [&](std::string_view chunk) {
                                                 received.append(chunk);
                                                 handlers_on_main = handlers_on_main || loop.is_main_thread();
                                                 return true;
                                             },
                                             [&](Result<void> result) {
                                                 outcome = result;
                                                 done = true;
                                             }});
    // done is atomic because it is set by the completion handler while the test thread polls it.
    ASSERT_TRUE(loop.pump_until([&] { return done.load(); }));
    ASSERT_TRUE(outcome && *outcome) << outcome->error().message;
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 206);
    EXPECT_EQ(head->header("Content-Range"),
              "bytes 100-" + std::to_string(kBlobSize - 1) + "/" + std::to_string(kBlobSize));
    EXPECT_EQ(received, origin.media().read("blob", 100, kBlobSize - 100));
    EXPECT_FALSE(handlers_on_main.load());
}

TEST_F(CurlHttpClientTest, StreamEndingShortOfContentLengthFails) {
    // drop_after(70000) lets exactly 70000 bytes reach the chunk handler before the short stream
    // fails with kErrorNetwork.
    origin.media().set_fault("/media/blob", service::Fault::drop_after(70000));
    std::atomic<std::size_t> received{0};
    std::atomic<bool> done{false};
    std::optional<Result<void>> outcome;
    client.stream(get(origin.url("/media/blob")),
                  HttpClient::StreamHandlers{[](const Response&) { return true; },
                                             [&](std::string_view chunk) {
                                                 received += chunk.size();
                                                 return true;
                                             },
                                             [&](Result<void> result) {
                                                 outcome = result;
                                                 done = true;
                                             }});
    ASSERT_TRUE(loop.pump_until([&] { return done.load(); }));
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().code, kErrorNetwork);
    EXPECT_EQ(received.load(), 70000u);
}

TEST_F(CurlHttpClientTest, HandlerRefusalAbortsTheStream) {
    struct Case {
        std::string name;
        bool accept_head;
    };
    // The data handler always refuses. One case aborts at the head and the other at the first
    // chunk, and both end in kErrorAborted.
    for (const auto& entry : std::vector<Case>{{"head refused", false}, {"data refused", true}}) {
        SCOPED_TRACE(entry.name);
        std::atomic<bool> done{false};
        std::optional<Result<void>> outcome;
        client.stream(get(origin.url("/media/blob")),
                      HttpClient::StreamHandlers{[&](const Response&) { return entry.accept_head; },
                                                 [](std::string_view) { return false; },
                                                 [&](Result<void> result) {
                                                     outcome = result;
                                                     done = true;
                                                 }});
        ASSERT_TRUE(loop.pump_until([&] { return done.load(); }));
        ASSERT_FALSE(*outcome);
        EXPECT_EQ(outcome->error().code, kErrorAborted);
    }
}

TEST_F(CurlHttpClientTest, NoStreamHandlerRunsAfterCancelReturns) {
    std::atomic<bool> cancelled{false};
    std::atomic<int> calls_after_cancel{0};
    std::atomic<int> chunks{0};
    // Counts any handler call that begins after the test has marked the cancel as returned.
    auto note = [&] {
        if (cancelled) {
            ++calls_after_cancel;
        }
    };
    const TransferId id = client.stream(get(origin.url("/media/blob")),
                                        HttpClient::StreamHandlers{[&](const Response&) {
                                                                       note();
                                                                       return true;
                                                                   },
                                                                   [&](std::string_view) {
                                                                       note();
                                                                       ++chunks;
                                                                       // Slow reader, so cancel lands
                                                                       // mid-body.
                                                                       std::this_thread::sleep_for(1ms);
                                                                       return true;
                                                                   },
                                                                   [&](Result<void>) {
                                                                       note();
                                                                   }});
    // Waiting for two chunks means the body is still flowing when cancel is called.
    ASSERT_TRUE(test::poll_until(loop, [&] { return chunks.load() >= 2; }));
    client.cancel(id);
    // The flag is set only after cancel has returned, so any handler call counted afterwards began
    // after that return.
    cancelled = true;
    // The pause lets a worker deliver anything it still held, and the loop then runs any
    // completion it queued.
    std::this_thread::sleep_for(50ms);
    loop.run_until_idle();
    EXPECT_EQ(calls_after_cancel.load(), 0);
}

TEST_F(CurlHttpClientTest, TransfersBeyondTheConnectionLimitWaitForAConnection) {
    test::SilentServer silent(test::SilentServer::Accept::AndHold);
    ASSERT_TRUE(silent.ready());
    // This client allows at most three connections at once.
    CurlHttpClient limited(loop, 3);
    std::vector<TransferId> transfers;
    for (int i = 0; i < 10; ++i) {
        // The silent server accepts and holds each connection, so none of the first three is ever
        // freed by the server.
        transfers.push_back(limited.fetch(get(silent.url()), [](Result<Response>) {}));
    }
    // The server's thread counts: nothing wakes the loop for it, so these look every 10 ms.
    ASSERT_TRUE(loop.pump_with_time_until([&] { return silent.accepted() >= 3; }, 10));
    // The others would have connected by now, had they not been held back.
    EXPECT_FALSE(loop.pump_with_time_until([&] { return silent.accepted() > 3; }, 10, 300ms));
    // Cancelling one held transfer frees its connection. Exactly one waiting transfer then
    // connects, bringing the count to 4.
    limited.cancel(transfers.front());
    ASSERT_TRUE(loop.pump_with_time_until([&] { return silent.accepted() >= 4; }, 10));
    EXPECT_EQ(silent.accepted(), 4);
}

TEST_F(CurlHttpClientTest, DestroyingTheClientDropsRunningTransfers) {
    origin.media().add_generated("slow", 10);
    origin.media().set_fault("/media/slow", service::Fault::delay_by(200ms));
    bool completed = false;
    {
        // When this block ends, the client is destroyed while a fetch delayed by 200 ms and a 3
        // MiB stream with empty handlers are both still running.
        CurlHttpClient short_lived(loop);
        short_lived.fetch(get(origin.url("/media/slow")), [&](Result<Response>) { completed = true; });
        short_lived.stream(get(origin.url("/media/blob")), HttpClient::StreamHandlers{});
    }
    // Runs anything the destroyed client queued; the fetch completion must not be among it.
    loop.run_until_idle();
    EXPECT_FALSE(completed);
}

} // namespace
} // namespace vz::http

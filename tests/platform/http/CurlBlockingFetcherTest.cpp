/*
 * Tests CurlBlockingFetcher against a local test origin that serves a generated blob of 1048576
 * bytes, asked for by Range requests. There are two ways to use it. fetch() pushes the head and
 * then body chunks into caller callbacks, and either callback may refuse in order to abort. open()
 * followed by read() pulls the body until read returns a count of zero. The tests also cover
 * connection reuse, a stop predicate, a reader slower than the time-out (using a hand-moved
 * clock), requests sent ahead while a body is read, the bytes that arrive before a broken reply
 * fails, and a time-out on a server that never answers.
 */
#include "platform/http/CurlBlockingFetcher.h"

#include "Origin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace vz::http {
namespace {

// The machine's clock, which the test moves on by hand: a reader that takes its time, without
// the test sleeping.
class MovableClock final : public Clock {
public:
    // Adds the hand-moved offset to the real wall clock in milliseconds. After move_on(2 minutes),
    // now_ms reads 120000 ahead.
    [[nodiscard]] std::int64_t now_ms() const override {
        return system_clock().now_ms() + static_cast<std::int64_t>(m_ahead_seconds * 1000);
    }
    // Moves the monotonic reading by the same offset in seconds, so both readings jump together.
    [[nodiscard]] double monotonic_seconds() const override {
        return system_clock().monotonic_seconds() + m_ahead_seconds;
    }
    void move_on(std::chrono::seconds span) { m_ahead_seconds += static_cast<double>(span.count()); }

private:
    // Starts at zero, so until move_on is called the clock reads exactly as the system clock.
    double m_ahead_seconds{0};
};

class CurlBlockingFetcherTest : public ::testing::Test {
protected:
    // 1 << 20 gives 1048576 bytes, the total that Content-Range quotes back below.
    CurlBlockingFetcherTest() { origin.media().add_generated("blob", 1 << 20); }

    // Bounds are inclusive, as in HTTP Range: range(0, 4999) asks for 5000 bytes.
    Request range(std::int64_t first, std::int64_t last) const {
        Request request;
        request.url = origin.url("/media/blob");
        request.headers = {{"Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last)}};
        return request;
    }

    test::Origin origin;
    CurlBlockingFetcher fetcher;
};

TEST_F(CurlBlockingFetcherTest, StreamsIntoTheSinkAndKeepsTheConnection) {
    // Round 0 asks for bytes 0-4999, round 1 for 1000-5999, and round 2 for 2000-6999. Each gives
    // a 5000-byte 206 reply.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::string body;
        long head_status = 0;
        auto result = fetcher.fetch(
            range(round * 1000, round * 1000 + 4999),
            [&](const Response& head) {
                head_status = head.status;
                return true;
            },
            [&](std::string_view chunk) {
                body.append(chunk);
                return true;
            });
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->status, 206);
        EXPECT_EQ(head_status, 206);
        EXPECT_EQ(body, origin.media().read("blob", round * 1000, 5000));
    }
    // Three fetches over one accepted connection show that the fetcher keeps the connection
    // between calls.
    EXPECT_EQ(origin.server().connections_accepted(), 1);
}

TEST_F(CurlBlockingFetcherTest, ReturnsAnyStatusAsAValue) {
    Request request;
    request.url = origin.url("/media/none");
    // An empty head callback is accepted. A 404 comes back as a successful result carrying the
    // status, not as an error.
    auto result = fetcher.fetch(request, {}, [](std::string_view) { return true; });
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 404);
}

TEST_F(CurlBlockingFetcherTest, StopsWhenAskedTo) {
    struct Case {
        std::string name;
        bool accept_head;
        bool accept_data;
        bool stop;
    };
    const std::vector<Case> cases{
        {"head refused", false, true, false},
        {"data refused", true, false, false},
        {"owner stops", true, true, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The whole blob is asked for, so body is still outstanding when the head refusal, the
        // data refusal or the stop predicate cuts in. All three end in kErrorAborted.
        fetcher.set_should_stop([&] { return entry.stop; });
        auto result = fetcher.fetch(
            range(0, (1 << 20) - 1), [&](const Response&) { return entry.accept_head; },
            [&](std::string_view) { return entry.accept_data; });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, kErrorAborted);
    }
    // Clearing the predicate with an empty function shows the same fetcher works again after three
    // aborts, here delivering bytes 0-99.
    fetcher.set_should_stop({});
    std::size_t received = 0;
    auto result = fetcher.fetch(range(0, 99), {}, [&](std::string_view chunk) {
        received += chunk.size();
        return true;
    });
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(received, 100u);
}

TEST_F(CurlBlockingFetcherTest, PullsTheBodyAtTheCallersPace) {
    MovableClock clock;
    // This fetcher reads time from the movable clock; the fixture's fetcher is built without one.
    CurlBlockingFetcher paced(clock);
    Request request = range(0, (1 << 20) - 1);
    // Longer than any wait for a server on loopback, however busy the machine.
    request.timeout = std::chrono::minutes(1);
    auto head = paced.open(request);
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->status, 206);
    std::string body;
    std::vector<char> buffer(10000);
    for (;;) {
        auto count = paced.read(buffer);
        ASSERT_TRUE(count) << count.error().message;
        if (*count == 0) {
            break;
        }
        body.append(buffer.data(), *count);
        // Only when the body has reached exactly 10000 bytes does the clock leap two minutes, past
        // the one-minute time-out set above.
        if (body.size() == 10000) {
            // A caller slower than the time-out does not fail the transfer.
            clock.move_on(std::chrono::minutes(2));
        }
    }
    EXPECT_EQ(body, origin.media().read("blob", 0, 1 << 20));
}

TEST_F(CurlBlockingFetcherTest, TakesUpARequestSentAheadAndDropsOneNotAskedFor) {
    // Opens the request, then reads in 7000-byte pieces until the count is zero or a read fails,
    // and returns whatever arrived.
    auto pull = [&](const Request& request) {
        std::string body;
        auto head = fetcher.open(request);
        EXPECT_TRUE(head) << head.error().message;
        std::vector<char> buffer(7000);
        for (;;) {
            auto count = fetcher.read(buffer);
            EXPECT_TRUE(count) << count.error().message;
            if (!count || *count == 0) {
                return body;
            }
            body.append(buffer.data(), *count);
            if (body.size() == 7000) {
                // The next request goes out while this body is still being read.
                fetcher.send_ahead(range(400000, 799999));
            }
        }
    };
    // While reading bytes 0-399999, the helper sends ahead the request for 400000-799999.
    EXPECT_EQ(pull(range(0, 399999)), origin.media().read("blob", 0, 400000));
    std::string second;
    auto head = fetcher.open(range(400000, 799999));
    ASSERT_TRUE(head) << head.error().message;
    // The reply to the matching open is the 400000-byte slice of the 1048576-byte blob.
    EXPECT_EQ(head->header("Content-Range"), "bytes 400000-799999/1048576");
    std::vector<char> buffer(65536);
    for (auto count = fetcher.read(buffer); count && *count > 0; count = fetcher.read(buffer)) {
        second.append(buffer.data(), *count);
    }
    EXPECT_EQ(second, origin.media().read("blob", 400000, 400000));
    // The second reply was the one already under way, not a new request.
    EXPECT_EQ(origin.media().request_count("/media/blob"), 2);

    // A request sent ahead but not asked for is dropped; the one asked for is fetched afresh.
    fetcher.send_ahead(range(0, 99));
    std::string third;
    // The request sent ahead (0-99) differs from the one opened (100-199), so it is dropped and
    // 100-199 is requested anew.
    ASSERT_TRUE(fetcher.open(range(100, 199)));
    for (auto count = fetcher.read(buffer); count && *count > 0; count = fetcher.read(buffer)) {
        third.append(buffer.data(), *count);
    }
    EXPECT_EQ(third, origin.media().read("blob", 100, 100));
    // Three is a ceiling on connections, not an exact count.
    EXPECT_LE(origin.server().connections_accepted(), 3);
}

TEST_F(CurlBlockingFetcherTest, GivesTheBytesOfAReplyThatBreaksOffBeforeItsError) {
    // drop_after(100) makes the server break off after 100 bytes. Each round's sink gets those
    // bytes even though the result fails, and five rounds show a broken reply does not spoil the
    // next fetch.
    origin.media().set_fault("/media/blob", service::Fault::drop_after(100));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::string body;
        auto result = fetcher.fetch(range(0, 9999), {}, [&](std::string_view chunk) {
            body.append(chunk);
            return true;
        });
        EXPECT_FALSE(result);
        EXPECT_EQ(body, origin.media().read("blob", 0, 100));
    }
}

TEST_F(CurlBlockingFetcherTest, TimesOutWaitingForTheServer) {
    // hold means the server never answers, so the 200 ms time-out expires inside open and reports
    // kErrorTimeout.
    origin.media().set_fault("/media/blob", service::Fault::hold());
    Request request = range(0, 9);
    request.timeout = std::chrono::milliseconds(200);
    auto head = fetcher.open(request);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().code, kErrorTimeout);
}

} // namespace
} // namespace vz::http

#include "platform/http/ReadAheadBody.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vz::http {
namespace {

// A body source that gives a text in pieces of scripted sizes, then ends as told; it can hold
// back after a number of bytes until the body is abandoned. It counts what it was asked for.
class ScriptedSource final : public BodySource {
public:
    struct Script {
        std::string text;
        std::vector<std::size_t> pieces; // sizes, repeated; a piece is cut to the room given
        BodyRead::State ending{BodyRead::State::End};
        std::size_t hold_after{std::string::npos};
    };

    ScriptedSource(Script script, std::function<bool()> abandoned, std::atomic<std::size_t>& given,
                   std::atomic<int>& reads)
        : m_script(std::move(script)), m_abandoned(std::move(abandoned)), m_given(given), m_reads(reads) {}

    BodyRead read(std::span<char> buffer) override {
        ++m_reads;
        if (m_given >= m_script.hold_after) {
            while (!m_abandoned()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return BodyRead::failed();
        }
        if (m_given == m_script.text.size()) {
            return BodyRead{m_script.ending, 0};
        }
        std::size_t count = m_script.pieces[m_next++ % m_script.pieces.size()];
        count =
            std::min({count, buffer.size(), m_script.text.size() - m_given, m_script.hold_after - m_given});
        std::copy_n(m_script.text.data() + m_given, count, buffer.data());
        m_given += count;
        return BodyRead::data(count);
    }

private:
    Script m_script;
    std::function<bool()> m_abandoned;
    std::atomic<std::size_t>& m_given;
    std::atomic<int>& m_reads;
    std::size_t m_next{0};
};

class ReadAheadBodyTest : public testing::Test {
protected:
    std::unique_ptr<ReadAheadBody> body(ScriptedSource::Script script, std::size_t capacity) {
        return std::make_unique<ReadAheadBody>(
            [&, script](std::function<bool()> abandoned) {
                return std::make_unique<ScriptedSource>(script, std::move(abandoned), given, reads);
            },
            capacity);
    }

    // Reads the body to its end in pieces of the given sizes; the ending is returned.
    BodyRead::State read_all(ReadAheadBody& source, const std::vector<std::size_t>& sizes, std::string& out) {
        for (std::size_t index = 0;; ++index) {
            std::vector<char> buffer(sizes[index % sizes.size()]);
            const BodyRead piece = source.read(buffer);
            if (piece.state != BodyRead::State::Data) {
                return piece.state;
            }
            EXPECT_GT(piece.size, 0u);
            EXPECT_LE(piece.size, buffer.size());
            // Never more than the ring holds is fetched ahead of what was taken.
            EXPECT_LE(given.load(), out.size() + piece.size + capacity_in_use);
            out.append(buffer.data(), piece.size);
        }
    }

    static std::string text_of(std::size_t size) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            text[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
        }
        return text;
    }

    std::atomic<std::size_t> given{0};
    std::atomic<int> reads{0};
    std::size_t capacity_in_use{0};
};

TEST_F(ReadAheadBodyTest, GivesTheSourcesBytesInOrderAndItsEnding) {
    struct Case {
        std::string name;
        std::size_t size;
        std::vector<std::size_t> pieces;
        std::vector<std::size_t> reads;
        std::size_t capacity;
        BodyRead::State ending;
    };
    const std::vector<Case> cases{
        {"ring wraps often", 10000, {3, 17, 1}, {5, 64}, 7, BodyRead::State::End},
        {"reader asks for more than the ring holds", 5000, {100}, {4096}, 64, BodyRead::State::End},
        {"source pieces larger than the ring", 3000, {1000}, {10}, 50, BodyRead::State::End},
        {"bytes before a failure arrive first", 4321, {33, 7}, {100}, 128, BodyRead::State::Failed},
        {"empty source", 0, {1}, {10}, 16, BodyRead::State::End},
        {"empty source that fails", 0, {1}, {10}, 16, BodyRead::State::Failed},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        given = 0;
        capacity_in_use = entry.capacity;
        const std::string text = text_of(entry.size);
        auto source = body({text, entry.pieces, entry.ending}, entry.capacity);
        std::string out;
        EXPECT_EQ(read_all(*source, entry.reads, out), entry.ending);
        EXPECT_EQ(out, text);
        // The ending stays.
        std::vector<char> buffer(8);
        EXPECT_EQ(source->read(buffer).state, entry.ending);
    }
}

TEST_F(ReadAheadBodyTest, ReadsAheadWhileTheConnectionSends) {
    const std::string text = text_of(1000);
    auto source = body({text, {10}}, 256);
    std::vector<char> buffer(10);
    ASSERT_EQ(source->read(buffer).state, BodyRead::State::Data);
    // With nobody reading, the ring fills up on its own thread, and stops there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (given < 10 + 256 - 64 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(given.load(), 10u + 256u - 64u);
    EXPECT_LE(given.load(), 10u + 256u);
}

TEST_F(ReadAheadBodyTest, ABodyNeverReadNeverReadsItsSource) {
    // A HEAD request's body: made, dropped, never read.
    body({text_of(100), {10}}, 64).reset();
    EXPECT_EQ(reads.load(), 0);
}

TEST_F(ReadAheadBodyTest, DroppingTheBodyEndsASourceThatWaits) {
    const std::string text = text_of(100);
    auto source = body({text, {10}, BodyRead::State::End, 30}, 64);
    std::vector<char> buffer(10);
    ASSERT_EQ(source->read(buffer).state, BodyRead::State::Data);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (given < 30 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(given.load(), 30u);
    // The source now waits for its peer; dropping the body tells it to give up, and joins.
    source.reset();
    EXPECT_GE(reads.load(), 4);
}

} // namespace
} // namespace vz::http

#include "platform/http/ReadAheadBody.h"

#include "base/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vz::http {

namespace {

// Each side waits for a good share of the ring rather than for any change, so that the two
// threads hand over in large pieces: every wake-up costs more than copying a few KiB.
// The reading thread waits for this much room (a quarter of a smaller ring)...
constexpr std::size_t kLeastRoom = 64 * 1024;
// ...and the connection for this many bytes, or as many as came within a moment, so that a
// slow source still reaches the client piece by piece.
constexpr std::size_t kLeastBytes = 64 * 1024;
constexpr std::chrono::milliseconds kGatherTime{2};

} // namespace

struct ReadAheadBody::State {
    std::mutex mutex;
    std::condition_variable room_made;
    std::condition_variable bytes_came;
    std::vector<char> ring;
    std::size_t capacity{0};
    // Where the next byte is read from and how many wait there; the room follows them.
    std::size_t head{0};
    std::size_t filled{0};
    // How much each side waits for; zero while it does not wait.
    std::size_t room_wanted{0};
    std::size_t bytes_wanted{0};
    // Set by the reading thread once the source has ended, cleanly or not.
    bool ended{false};
    bool failed{false};
    // Set when the body is dropped; read without the lock by the source's frequent checks.
    std::atomic<bool> abandoned{false};
    std::thread thread;

    [[nodiscard]] std::size_t least_room() const {
        return std::min(kLeastRoom, std::max<std::size_t>(capacity / 4, 1));
    }
    [[nodiscard]] std::size_t least_bytes() const {
        return std::min(kLeastBytes, std::max<std::size_t>(capacity / 4, 1));
    }

    // The reading thread: fills the ring from the source until it ends or nobody reads.
    void fill(BodySource& source) noexcept {
        try {
            std::unique_lock lock(mutex);
            for (;;) {
                room_wanted = least_room();
                room_made.wait(lock, [&] { return abandoned || capacity - filled >= room_wanted; });
                room_wanted = 0;
                if (abandoned) {
                    return;
                }
                // The contiguous room after the bytes that wait.
                const std::size_t tail = (head + filled) % capacity;
                const std::size_t room = std::min(capacity - filled, capacity - tail);
                const std::span<char> target(ring.data() + tail, room);
                lock.unlock();
                const BodyRead piece = source.read(target);
                lock.lock();
                if (piece.state == BodyRead::State::Data && piece.size > 0 && piece.size <= room) {
                    filled += piece.size;
                } else {
                    ended = true;
                    failed = piece.state != BodyRead::State::End;
                }
                if (bytes_wanted > 0 && (filled >= bytes_wanted || ended)) {
                    bytes_came.notify_one();
                }
                if (ended) {
                    return;
                }
            }
        } catch (...) {
            log_line("server: a body's reading thread failed");
            const std::lock_guard lock(mutex);
            ended = true;
            failed = true;
            bytes_came.notify_one();
        }
    }
};

ReadAheadBody::ReadAheadBody(const SourceMaker& make_source, std::size_t capacity)
    : m_state(std::make_shared<State>()) {
    m_state->capacity = std::max<std::size_t>(capacity, 1);
    m_source = make_source([state = std::weak_ptr<State>(m_state)] {
        const auto locked = state.lock();
        return !locked || locked->abandoned.load();
    });
}

ReadAheadBody::~ReadAheadBody() {
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->abandoned = true;
    }
    m_state->room_made.notify_one();
    if (m_state->thread.joinable()) {
        m_state->thread.join();
    }
}

BodyRead ReadAheadBody::read(std::span<char> buffer) {
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    if (!state.thread.joinable() && !state.ended) {
        if (!m_source) {
            return BodyRead::failed();
        }
        state.ring.resize(state.capacity);
        state.thread = std::thread([&state, source = m_source.get()] { state.fill(*source); });
    }
    // A good piece if it comes soon, else whatever has come.
    state.bytes_wanted = std::min(state.least_bytes(), buffer.size());
    if (!state.bytes_came.wait_for(lock, kGatherTime,
                                   [&] { return state.filled >= state.bytes_wanted || state.ended; })) {
        state.bytes_wanted = 1;
        state.bytes_came.wait(lock, [&] { return state.filled > 0 || state.ended; });
    }
    state.bytes_wanted = 0;
    if (state.filled == 0) {
        return state.failed ? BodyRead::failed() : BodyRead::end();
    }
    // The waiting bytes stay put until they are given back below; the reading thread writes
    // only into the room, so they are copied without the lock.
    const std::size_t count = std::min(state.filled, buffer.size());
    const std::size_t head = state.head;
    lock.unlock();
    // At most two runs: up to the end of the ring, then from its start.
    const std::size_t first_run = std::min(count, state.capacity - head);
    std::memcpy(buffer.data(), state.ring.data() + head, first_run);
    std::memcpy(buffer.data() + first_run, state.ring.data(), count - first_run);
    lock.lock();
    state.head = (head + count) % state.capacity;
    state.filled -= count;
    if (state.room_wanted > 0 && state.capacity - state.filled >= state.room_wanted) {
        state.room_made.notify_one();
    }
    return BodyRead::data(count);
}

} // namespace vz::http

/*
 * Serves a generated resource of a given size on the service server, answering each request with
 * one byte range. The handler records every Range header and marks at most one answer as gated:
 * the first whose range covers hold_at. That answer's body source sends the bytes up to hold_at,
 * then sets held and waits on the shared condition until release or a timeout. The resource, the
 * handler and every body source share State through a pointer, so it outlives the resource while
 * an answer is still streaming.
 */
#include "downloader/GatedResource.h"

#include "MediaLibrary.h"
#include "base/Log.h"
#include "base/Text.h"

#include <condition_variable>
#include <mutex>

namespace vz::test {

// Guarded by mutex; held and released are never reset once set.
struct GatedResource::State {
    std::int64_t size;
    std::int64_t hold_at;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool gate_used{false};
    bool held{false};
    bool released{false};
    std::vector<std::string> ranges;
};

namespace {

class GatedSource final : public http::BodySource {
public:
    GatedSource(std::shared_ptr<GatedResource::State> state, std::int64_t offset, std::int64_t end,
                bool gated)
        : m_state(std::move(state)), m_offset(offset), m_end(end), m_gated(gated) {}

    http::BodyRead read(std::span<char> buffer) override {
        if (m_offset >= m_end) {
            return http::BodyRead::end();
        }
        // A gated source's reads stop at hold_at until its offset reaches it; it then waits once
        // and reads freely to the end.
        std::int64_t limit = m_end;
        if (m_gated) {
            std::unique_lock lock(m_state->mutex);
            // Reached only after earlier reads have sent exactly up to hold_at, since limit caps
            // them there.
            if (m_offset == m_state->hold_at) {
                m_state->held = true;
                m_state->changed.notify_all();
                // Bounded, so that a test that forgets to release cannot hang the server.
                if (!m_state->changed.wait_for(lock, std::chrono::seconds(20),
                                               [this] { return m_state->released; })) {
                    // On a timeout the transfer fails instead of going on.
                    return http::BodyRead::failed();
                }
                m_gated = false;
            } else {
                limit = m_state->hold_at;
            }
        }
        // The chunk is the smaller of the buffer and the bytes left before the limit: a buffer of
        // 4096 at offset 1000 with hold_at 3000 gives 2000.
        const auto size = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), limit - m_offset));
        // The bytes depend only on their offset, so any range matches the same slice of content().
        service::MediaLibrary::generated_bytes(m_offset, buffer.data(), size);
        m_offset += static_cast<std::int64_t>(size);
        return http::BodyRead::data(size);
    }

private:
    std::shared_ptr<GatedResource::State> m_state;
    std::int64_t m_offset;
    std::int64_t m_end;
    bool m_gated;
};

} // namespace

GatedResource::GatedResource(std::int64_t size, std::int64_t hold_at) : m_state(std::make_shared<State>()) {
    m_state->size = size;
    m_state->hold_at = hold_at;
}

GatedResource::~GatedResource() {
    release();
}

void GatedResource::install(service::ServiceServer& server, const std::string& path) {
    server.add_handler(path, service::Match::Exact, [state = m_state](const http::ServerRequest& request) {
        const std::string range = request.header("Range").value_or("");
        std::int64_t first = 0;
        std::int64_t last = state->size - 1;
        // With a size of 1000, "bytes=200-" gives 200 to 999, and "bytes=200-5000" is capped at
        // 999.
        if (range.starts_with("bytes=")) {
            const std::size_t dash = range.find('-');
            first = leading_int64(range.substr(6));
            if (dash != std::string::npos && dash + 1 < range.size()) {
                last = std::min(last, static_cast<std::int64_t>(leading_int64(range.substr(dash + 1))));
            }
        }
        // 416 with the total size when the start is at or past the end, or after the last byte.
        if (first >= state->size || first > last) {
            http::ServerResponse refused = http::ServerResponse::text(416, "Range Not Satisfiable");
            refused.headers.emplace_back("Content-Range",
                                         strprintf("bytes */%lld", static_cast<long long>(state->size)));
            return refused;
        }
        bool gated = false;
        {
            std::lock_guard lock(state->mutex);
            state->ranges.push_back(range);
            // Only the first range that covers hold_at is gated: with hold_at 500, a request for
            // 0-999 is gated, and a later resume at 500- is not.
            gated = !state->gate_used && first <= state->hold_at && state->hold_at <= last;
            state->gate_used = state->gate_used || gated;
        }
        http::ServerResponse response;
        // No Range header gives 200 with the whole body; any Range header gives 206 with a
        // Content-Range.
        response.status = range.empty() ? 200 : 206;
        if (!range.empty()) {
            response.headers.emplace_back("Content-Range",
                                          strprintf("bytes %lld-%lld/%lld", static_cast<long long>(first),
                                                    static_cast<long long>(last),
                                                    static_cast<long long>(state->size)));
        }
        response.content_length = last - first + 1;
        // The source's end is exclusive, hence last + 1.
        response.source = std::make_unique<GatedSource>(state, first, last + 1, gated);
        return response;
    });
}

bool GatedResource::held() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->held;
}

void GatedResource::release() {
    std::lock_guard lock(m_state->mutex);
    // Setting released also lets any later gated read pass straight through.
    m_state->released = true;
    m_state->changed.notify_all();
}

std::vector<std::string> GatedResource::ranges() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->ranges;
}

std::string GatedResource::content() const {
    std::string bytes(static_cast<std::size_t>(m_state->size), '\0');
    service::MediaLibrary::generated_bytes(0, bytes.data(), bytes.size());
    return bytes;
}

} // namespace vz::test

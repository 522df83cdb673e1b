/*
 * Wraps another HTTP client and counts each transfer up in begin() and down once through its own
 * shared done flag, whether it completes or is cancelled. m_transfers maps each id to its flag so
 * cancel() can count it down too. Streamed completions whose request matches the hold predicate
 * are queued in a shared, mutex-guarded list until release_held(). With the loop clock on, a Timer
 * races the real answer, and a shared settled flag lets only the first of the two reach the
 * caller.
 */
#include "upnp/CountingHttpClient.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace vz::test {

namespace {

// Main loop only.
void count_down(bool& done, int& unfinished) {
    // The done flag makes a second call for the same transfer, such as a completion arriving after
    // cancel(), leave the count alone.
    if (!done) {
        done = true;
        --unfinished;
    }
}

} // namespace

CountingHttpClient::Done CountingHttpClient::begin() {
    // Both the flag and the counter are shared pointers captured by value in handlers, so a
    // handler that runs late still writes to live objects.
    ++*m_unfinished;
    return std::make_shared<bool>(false);
}

http::TransferId CountingHttpClient::fetch(http::Request request, Completion completion) {
    const Done done = begin();
    const http::TransferId id = m_inner.fetch(
        std::move(request),
        [done, unfinished = m_unfinished, completion = std::move(completion)](Result<http::Response> result) {
            if (completion) {
                completion(std::move(result));
            }
            // Counting down after the completion ran means any transfer it started is already
            // counted up, so the count never touches zero in between.
            count_down(*done, *unfinished);
        });
    m_transfers[id] = done;
    return id;
}

http::TransferId CountingHttpClient::stream(http::Request request, StreamHandlers handlers) {
    const Done done = begin();
    // Held only when a predicate is set and it matches this request.
    std::shared_ptr<Held> held = m_hold && m_hold(request) ? m_held : nullptr;
    handlers.on_complete = [&loop = m_loop, done, unfinished = m_unfinished, held,
                            on_complete = std::move(handlers.on_complete)](Result<void> result) {
        auto deliver = [&loop, done, unfinished, on_complete, result] {
            if (on_complete) {
                on_complete(result);
            }
            // Posted after anything the handler posted, so that what it sends is counted first.
            loop.post([done, unfinished] { count_down(*done, *unfinished); });
        };
        if (!held) {
            deliver();
            return;
        }
        {
            // The list is guarded because held() and release_held() read it as well.
            const std::lock_guard lock(held->mutex);
            held->completions.push_back(std::move(deliver));
        }
        // Wakes a test that waits for the answer to come.
        loop.post([] {});
    };
    // Without the loop clock, or with no positive time-out, the transfer passes straight through
    // with the inner client's own time-out.
    if (!m_loop_clock || request.timeout.count() <= 0) {
        const http::TransferId id = m_inner.stream(std::move(request), std::move(handlers));
        m_transfers[id] = done;
        return id;
    }
    // Whichever comes first, the answer or the time-out, completes the transfer.
    const std::int64_t timeout_ms = std::exchange(request.timeout, std::chrono::milliseconds::zero()).count();
    auto settled = std::make_shared<std::atomic<bool>>(false);
    auto complete = std::make_shared<std::function<void(Result<void>)>>(std::move(handlers.on_complete));
    handlers.on_complete = [settled, complete](Result<void> result) {
        // The first of the answer and the timer to set settled wins; the other finds it set and
        // does nothing.
        if (!settled->exchange(true)) {
            (*complete)(std::move(result));
        }
    };
    const http::TransferId id = m_inner.stream(std::move(request), std::move(handlers));
    m_transfers[id] = done;
    // Settled deadlines are pruned here, so the map does not grow with every transfer a test
    // makes.
    std::erase_if(m_deadlines, [](const auto& entry) { return entry.second.settled->load(); });
    Timer timer(m_loop, timeout_ms, Repeat::No, [this, id, settled, complete] {
        if (settled->exchange(true)) {
            return;
        }
        // No handler of the transfer runs once this returns.
        m_inner.cancel(id);
        (*complete)(Error{http::kErrorTimeout, "no answer in time on the loop's clock"});
    });
    m_deadlines[id] = Deadline{std::move(timer), settled};
    return id;
}

std::size_t CountingHttpClient::held() const {
    const std::lock_guard lock(m_held->mutex);
    return m_held->completions.size();
}

void CountingHttpClient::release_held() {
    // Clearing the predicate first means streams started from now on are not held.
    m_hold = {};
    std::vector<std::function<void()>> completions;
    {
        const std::lock_guard lock(m_held->mutex);
        // The queued completions run only after the lock is dropped, so one that calls held() does
        // not block on the mutex.
        completions.swap(m_held->completions);
    }
    for (const auto& complete : completions) {
        complete();
    }
}

void CountingHttpClient::cancel(http::TransferId id) {
    m_inner.cancel(id);
    m_deadlines.erase(id);
    const auto found = m_transfers.find(id);
    if (found != m_transfers.end()) {
        // Ids not in m_transfers are ignored; the done flag keeps a completion that still arrives
        // from counting twice.
        count_down(*found->second, *m_unfinished);
        m_transfers.erase(found);
    }
}

} // namespace vz::test

#pragma once

#include "base/EventLoop.h"
#include "platform/http/HttpClient.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vz::test {

// Passes every transfer on to another client and knows how many of them have not finished, so
// that a test can wait until everything a control point sent has been answered. A transfer counts
// as finished on the main loop, after whatever its completion handed to the main loop has run.
class CountingHttpClient final : public http::HttpClient {
public:
    CountingHttpClient(EventLoop& loop, http::HttpClient& inner) : m_loop(loop), m_inner(inner) {}

    http::TransferId fetch(http::Request request, Completion completion) override;
    http::TransferId stream(http::Request request, StreamHandlers handlers) override;
    void cancel(http::TransferId id) override;

    // Transfers started and neither completed nor cancelled. Main loop only.
    [[nodiscard]] int unfinished() const { return *m_unfinished; }

    // From now on streamed transfers time out on the loop's clock instead of in real time, with
    // kErrorTimeout as the client's own time-out fails them: a test gets past a time-out by moving
    // the loop's virtual time, and a busy machine never reaches one. Main loop only.
    void time_out_on_loop_clock() { m_loop_clock = true; }

    // Holds back the completion of streamed transfers whose request matches, as a peer that answers
    // late would, until release_held(). Main loop only.
    void hold_completions(std::function<bool(const http::Request&)> matches) { m_hold = std::move(matches); }
    // Completions held back so far.
    [[nodiscard]] std::size_t held() const;
    // Stops holding, and hands the held completions over in the order they came. Main loop only.
    void release_held();

private:
    struct Held {
        mutable std::mutex mutex;
        std::vector<std::function<void()>> completions;
    };

    // A transfer's time-out on the loop's clock; settled once its answer or the time-out came.
    struct Deadline {
        Timer timer;
        std::shared_ptr<std::atomic<bool>> settled;
    };

    using Done = std::shared_ptr<bool>;
    // Counts the transfer down once, whether it completes or is cancelled.
    [[nodiscard]] Done begin();

    EventLoop& m_loop;
    http::HttpClient& m_inner;
    std::shared_ptr<int> m_unfinished = std::make_shared<int>(0);
    std::map<http::TransferId, Done> m_transfers;
    bool m_loop_clock{false};
    std::map<http::TransferId, Deadline> m_deadlines;
    std::function<bool(const http::Request&)> m_hold;
    std::shared_ptr<Held> m_held = std::make_shared<Held>();
};

} // namespace vz::test

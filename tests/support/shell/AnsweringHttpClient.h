#pragma once

#include "base/EventLoop.h"
#include "platform/http/HttpClient.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::test {

// An HttpClient for the service's API: fetches and streams wait until the test answers them, and
// the answer reaches the completion (or the stream's handlers) on a later loop turn, as with the
// real client.
class AnsweringHttpClient final : public http::HttpClient {
public:
    struct Fetch {
        http::Request request;
        Completion completion;
        // Set for a stream instead of the completion.
        std::optional<StreamHandlers> handlers;
        bool cancelled{false};
        bool answered{false};
    };

    explicit AnsweringHttpClient(EventLoop& loop) : m_loop(loop) {}

    http::TransferId fetch(http::Request request, Completion completion) override;
    http::TransferId stream(http::Request request, StreamHandlers handlers) override;
    void cancel(http::TransferId id) override;

    // Answers the oldest waiting fetch whose URL ends with the suffix; false when none waits.
    // A status outside 200..299, or a body over the request's max_body_bytes, fails it as the
    // real client does.
    bool answer(std::string_view url_suffix, long status, std::string body);
    // Fails the oldest waiting fetch to that URL with a transport error.
    bool fail(std::string_view url_suffix);

    // Drops the record of every answered or cancelled fetch.
    void forget_finished();

    // Every fetch whose URL ends with the suffix, answered or not, in order.
    [[nodiscard]] std::vector<const Fetch*> fetches(std::string_view url_suffix) const;
    [[nodiscard]] std::size_t waiting(std::string_view url_suffix) const;

private:
    [[nodiscard]] std::optional<http::TransferId> oldest_waiting(std::string_view url_suffix) const;
    void deliver(http::TransferId id, Result<http::Response> result);
    static void deliver_stream(const StreamHandlers& handlers, Result<http::Response> result);

    EventLoop& m_loop;
    http::TransferId m_next_id{1};
    std::map<http::TransferId, Fetch> m_fetches;
};

} // namespace vz::test

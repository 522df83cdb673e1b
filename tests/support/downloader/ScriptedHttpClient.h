#pragma once

#include "platform/http/HttpClient.h"

#include <map>
#include <string>
#include <string_view>

namespace vz::test {

// An HttpClient whose streams the test drives by hand: each call below plays the worker
// thread's part on the calling thread. Fetches are recorded and never answered.
class ScriptedHttpClient final : public http::HttpClient {
public:
    struct Stream {
        http::Request request;
        StreamHandlers handlers;
        bool cancelled{false};
    };

    http::TransferId fetch(http::Request request, Completion completion) override;
    http::TransferId stream(http::Request request, StreamHandlers handlers) override;
    void cancel(http::TransferId id) override;

    // What the stream's handler returned; false also for a cancelled stream.
    bool respond(http::TransferId id, long status, http::Headers headers = {});
    bool send(http::TransferId id, std::string_view chunk);
    void complete(http::TransferId id, Result<void> result = {});

    [[nodiscard]] std::size_t stream_count() const { return m_streams.size(); }
    [[nodiscard]] http::TransferId last_id() const { return m_next_id - 1; }
    [[nodiscard]] const Stream& stream_of(http::TransferId id) const { return m_streams.at(id); }
    // The value of a request header of the stream, or "" when it was not sent.
    [[nodiscard]] std::string request_header(http::TransferId id, std::string_view name) const;

private:
    http::TransferId m_next_id{1};
    std::map<http::TransferId, Stream> m_streams;
};

} // namespace vz::test

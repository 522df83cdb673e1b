#pragma once

#include "platform/http/HttpClient.h"

#include <map>
#include <string>
#include <vector>

namespace vz::test {

// An HttpClient that keeps each fetch with its completion until the test answers it.
// Streams are refused.
class RecordingHttpClient final : public http::HttpClient {
public:
    struct Fetch {
        http::Request request;
        Completion completion;
    };

    http::TransferId fetch(http::Request request, Completion completion) override;
    http::TransferId stream(http::Request request, StreamHandlers handlers) override;
    void cancel(http::TransferId id) override;

    [[nodiscard]] const std::vector<Fetch>& fetches() const { return m_fetches; }
    // The form of a fetch's body, decoded.
    [[nodiscard]] std::map<std::string, std::string> form(std::size_t index) const;
    // The URLs fetched, in order.
    [[nodiscard]] std::vector<std::string> urls() const;
    // Runs a fetch's completion with a 200 reply of that body.
    void answer(std::size_t index, const std::string& body);
    void fail(std::size_t index, Error error);

private:
    std::vector<Fetch> m_fetches;
};

} // namespace vz::test

#pragma once

#include "base/Clock.h"
#include "platform/http/HttpClient.h"

#include <functional>
#include <memory>

namespace vz::http {

// BlockingFetcher on reused curl handles, so that consecutive fetches from the same host share
// kept-alive connections: one for the reply being read and one for a request sent ahead. At
// most about 64 KiB of each body wait in memory.
class CurlBlockingFetcher final : public BlockingFetcher {
public:
    // The clock measures how long the fetcher waits for the server (see Request::timeout).
    explicit CurlBlockingFetcher(const Clock& clock = system_clock());
    ~CurlBlockingFetcher() override;
    CurlBlockingFetcher(const CurlBlockingFetcher&) = delete;
    CurlBlockingFetcher& operator=(const CurlBlockingFetcher&) = delete;

    // The returned Response holds status, headers and final URL; the body went to the sink.
    // Any status is returned as a value: on_head decides what it accepts.
    Result<Response> fetch(const Request& request, const std::function<bool(const Response& head)>& on_head,
                           const std::function<bool(std::string_view chunk)>& sink) override;
    Result<Response> open(const Request& request) override;
    Result<std::size_t> read(std::span<char> buffer) override;
    void send_ahead(const Request& request) override;

    // Polled while the fetcher waits for the server; returning true stops the transfer with
    // kErrorAborted. Lets an owner that shuts down end a fetch before its time-out.
    void set_should_stop(std::function<bool()> should_stop) { m_should_stop = std::move(should_stop); }

private:
    struct Transfer;
    struct State;
    std::unique_ptr<State> m_state;
    std::function<bool()> m_should_stop;
};

} // namespace vz::http

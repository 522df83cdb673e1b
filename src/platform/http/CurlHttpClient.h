#pragma once

#include "base/EventLoop.h"
#include "platform/http/HttpClient.h"

#include <map>
#include <memory>

namespace vz::http {

// HttpClient on libcurl's multi interface: every transfer of the client shares one worker
// thread. Fetch completions are posted to the main loop; stream handlers run on the worker.
class CurlHttpClient final : public HttpClient {
public:
    // Connections open at the same time; further transfers wait in line for one, so that no
    // flood of requests can use up the process's descriptors.
    static constexpr long kDefaultConnectionLimit = 64;

    explicit CurlHttpClient(EventLoop& loop, long connection_limit = kDefaultConnectionLimit);
    // Cancels every transfer still running and joins the worker.
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    TransferId fetch(Request request, Completion completion) override;
    TransferId stream(Request request, StreamHandlers handlers) override;
    void cancel(TransferId id) override;

private:
    struct Control;
    struct Transfer;
    class Worker;

    TransferId start(std::unique_ptr<Transfer> transfer);

    EventLoop& m_loop;
    TransferId m_next_id{1};
    // Transfers that may still report, by id (main loop only). Shared with posted closures,
    // which hold it weakly.
    std::shared_ptr<std::map<TransferId, std::shared_ptr<Control>>> m_live;
    std::unique_ptr<Worker> m_worker;
};

} // namespace vz::http

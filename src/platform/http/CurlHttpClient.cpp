/*
 * Runs HTTP fetches and streams on one worker thread that drives a curl multi handle, and reports
 * the results back through the event loop. fetch and stream give each transfer an id and a shared
 * Control, record that Control in the live map, and queue the transfer to the Worker as a command.
 * cancel marks the Control cancelled and queues a drop. The worker swaps out the command queue,
 * begins or drops transfers, performs and polls the multi handle, and completes the easy handles
 * that finish. Fetch completions run as posted loop tasks after the Control is checked. Stream
 * handlers run on the worker thread under the Control's mutex.
 */
#include "platform/http/CurlHttpClient.h"

#include "base/Log.h"
#include "platform/http/CurlEasy.h"

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vz::http {

namespace {
// Given to curl as CURLOPT_BUFFERSIZE, and only for streams.
constexpr long kStreamReceiveBuffer = 512 * 1024;
} // namespace

// Shared by the main loop and the worker: once cancelled is set (under the mutex), no
// handler or completion of the transfer runs any more.
struct CurlHttpClient::Control {
    std::mutex mutex;
    // Set by cancel and by the client's destructor. Worker-side handlers and posted completions
    // read it under the mutex and do nothing once it is true.
    bool cancelled{false};
};

// One request's whole state, owned by the worker's map from begin until complete or drop. Its
// address is the easy handle's CURLOPT_PRIVATE and the write callback's user data, so the
// unique_ptr keeps it at one place while curl holds the handle.
struct CurlHttpClient::Transfer {
    TransferId id{0};
    std::shared_ptr<Control> control;
    Request request;
    Completion completion;   // set for fetches
    StreamHandlers handlers; // used for streams
    bool streaming{false};
    CurlEasyPtr easy;
    CurlSlistPtr header_list;
    CurlHeadCollector head;
    std::string final_url;
    std::string body;
    bool head_delivered{false};
    bool aborted_by_handler{false};
    // Bytes accepted so far by on_write, for fetches and streams alike. on_write checks each chunk
    // against max_body_bytes before adding it, so this count never exceeds the limit.
    std::size_t body_received{0};
    // Set by on_write when a chunk would pass the limit. finish_easy then reports kErrorTooLarge
    // instead of the write error that curl returns.
    bool too_large{false};
    // curl writes its error text here through CURLOPT_ERRORBUFFER, so the buffer lives exactly as
    // long as the easy handle that points at it.
    char error_buffer[CURL_ERROR_SIZE]{};
};

class CurlHttpClient::Worker {
public:
    using LiveMap = std::map<TransferId, std::shared_ptr<Control>>;

    // A failed global initialisation is only logged. Without a multi handle, run fails every
    // transfer it is given with kErrorNetwork. The thread starts last, after the multi handle is
    // set up.
    Worker(EventLoop& loop, std::weak_ptr<LiveMap> live, long connection_limit)
        : m_loop(loop), m_live(std::move(live)) {
        if (!ensure_curl_initialised()) {
            log_line("curl: global initialisation failed");
        }
        m_multi.reset(curl_multi_init());
        if (!m_multi) {
            log_line("curl: no multi handle");
        } else if (curl_multi_setopt(m_multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, connection_limit) !=
                   CURLM_OK) {
            log_line("curl: the connection limit could not be set");
        }
        m_thread = std::thread([this] { run(); });
    }

    // Stops the loop at its next check of m_stopping. run then detaches the transfers it still
    // holds without reporting them, and join waits for that to finish. Commands that are still
    // queued are discarded along with their transfers.
    ~Worker() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        wake();
        m_thread.join();
    }

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // The command queue is the only handoff between the owner's thread and the worker. The wake-up
    // interrupts curl_multi_poll, so the new transfer does not wait out the poll's 1000 ms.
    void add(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back(Command{transfer->id, std::move(transfer)});
        }
        wake();
    }

    // Commands run in order, so a cancel finds its transfer unless the transfer has already
    // completed. In that case drop finds nothing and does nothing.
    void cancel(TransferId id) {
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back(Command{id, nullptr});
        }
        wake();
    }

private:
    // A new transfer, or (without one) the cancellation of an id.
    struct Command {
        TransferId id;
        std::unique_ptr<Transfer> transfer;
    };

    void wake() {
        if (m_multi && curl_multi_wakeup(m_multi.get()) != CURLM_OK) {
            log_line("curl: wake-up failed");
        }
    }

    void run() noexcept {
        while (true) {
            std::deque<Command> commands;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping) {
                    break;
                }
                // Takes every queued command at once, so the lock is not held while transfers
                // begin or curl is called.
                commands.swap(m_commands);
            }
            for (auto& command : commands) {
                if (command.transfer) {
                    begin(std::move(command.transfer));
                } else {
                    drop(command.id);
                }
            }
            // Without a multi handle, every transfer begun so far fails at once. The thread then
            // sleeps for up to 200 ms, because there is no poll to wait on.
            if (!m_multi) {
                fail_all_without_multi();
                std::unique_lock lock(m_mutex);
                m_idle_cv.wait_for(lock, std::chrono::milliseconds(200));
                continue;
            }
            int running = 0;
            if (const CURLMcode code = curl_multi_perform(m_multi.get(), &running); code != CURLM_OK) {
                logf("curl: multi perform failed: %s", curl_multi_strerror(code));
            }
            int queued = 0;
            // Reads until the queue is empty. Each DONE message completes and forgets one
            // transfer.
            while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    finish_easy(message->easy_handle, message->data.result);
                }
            }
            // Waits up to 1000 ms for socket activity or a wake-up from add, cancel or the
            // destructor.
            if (const CURLMcode code = curl_multi_poll(m_multi.get(), nullptr, 0, 1000, nullptr);
                code != CURLM_OK) {
                logf("curl: multi poll failed: %s", curl_multi_strerror(code));
            }
        }
        // Reached only when stopping. The handles leave the multi handle and the transfers are
        // destroyed without any completion or handler call.
        for (auto& [id, transfer] : m_transfers) {
            detach(*transfer);
        }
        m_transfers.clear();
    }

    void fail_all_without_multi() {
        std::map<TransferId, std::unique_ptr<Transfer>> transfers;
        transfers.swap(m_transfers);
        for (auto& [id, transfer] : transfers) {
            finish(*transfer, Error{kErrorNetwork, "curl is not available"});
        }
    }

    // The transfer enters the map first, so that every early failure below can report it through
    // complete(id, ...). With no multi handle it stays there until fail_all_without_multi.
    void begin(std::unique_ptr<Transfer> transfer) {
        Transfer& t = *transfer;
        const TransferId id = t.id;
        m_transfers.emplace(id, std::move(transfer));
        if (!m_multi) {
            return;
        }
        t.easy.reset(curl_easy_init());
        if (!t.easy) {
            complete(id, Error{kErrorNetwork, "no curl handle"});
            return;
        }
        if (auto configured = configure_easy(t.easy.get(), t.request, t.header_list); !configured) {
            complete(id, configured.error());
            return;
        }
        CURL* easy = t.easy.get();
        // Streams are large downloads written to disk; bigger reads mean far fewer handler calls.
        const bool buffer_set =
            !t.streaming || curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kStreamReceiveBuffer) == CURLE_OK;
        const bool options_set =
            buffer_set && curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void*>(&t)) == CURLE_OK &&
            set_transfer_callbacks(easy, t.error_buffer, t.head, &Worker::on_write, &t);
        if (!options_set) {
            complete(id, Error{kErrorBadRequest, "curl refused the transfer's callbacks"});
            return;
        }
        if (const CURLMcode code = curl_multi_add_handle(m_multi.get(), easy); code != CURLM_OK) {
            // The handle was never added, so it is cleared first; detach then does not try to
            // remove it from the multi handle.
            t.easy.reset();
            complete(id, Error{kErrorNetwork, curl_multi_strerror(code)});
        }
    }

    // Removes a transfer without reporting anything (it was cancelled).
    void drop(TransferId id) {
        auto found = m_transfers.find(id);
        if (found == m_transfers.end()) {
            return;
        }
        detach(*found->second);
        m_transfers.erase(found);
    }

    void detach(Transfer& transfer) {
        if (transfer.easy && m_multi) {
            if (curl_multi_remove_handle(m_multi.get(), transfer.easy.get()) != CURLM_OK) {
                log_line("curl: could not remove a transfer");
            }
        }
        transfer.easy.reset();
    }

    // Finds the Transfer through the CURLINFO_PRIVATE pointer that begin set.
    void finish_easy(CURL* easy, CURLcode code) {
        void* data = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_PRIVATE, &data) != CURLE_OK || data == nullptr) {
            return;
        }
        auto& transfer = *static_cast<Transfer*>(data);
        // Checked first because on_write's refusal reaches curl as a write error. For example,
        // with a limit of 1000, 600 bytes received and a 500-byte chunk, the result is
        // kErrorTooLarge rather than kErrorNetwork.
        if (transfer.too_large) {
            complete(transfer.id, Error{kErrorTooLarge, strprintf("reply larger than %zu bytes",
                                                                  transfer.request.max_body_bytes)});
            return;
        }
        complete(transfer.id, transfer_result(code, transfer.error_buffer, transfer.aborted_by_handler));
    }

    // Reports the outcome and forgets the transfer.
    void complete(TransferId id, Result<void> outcome) {
        auto found = m_transfers.find(id);
        if (found == m_transfers.end()) {
            return;
        }
        // The transfer leaves the map before it is reported, and final_url is read before detach
        // clears the easy handle, because head_of needs that URL afterwards.
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        m_transfers.erase(found);
        if (transfer->easy) {
            transfer->final_url = effective_url(transfer->easy.get());
        }
        detach(*transfer);
        finish(*transfer, std::move(outcome));
    }

    Response head_of(const Transfer& transfer) const {
        Response response;
        response.status = transfer.head.status();
        response.headers = transfer.head.headers();
        // Uses the live handle, then the URL saved in complete, then the requested URL, for a
        // transfer that failed before it had a handle.
        response.effective_url = transfer.easy                 ? effective_url(transfer.easy.get())
                                 : !transfer.final_url.empty() ? transfer.final_url
                                                               : transfer.request.url;
        return response;
    }

    void finish(Transfer& transfer, Result<void> outcome) {
        if (transfer.streaming) {
            finish_stream(transfer, std::move(outcome));
        } else {
            finish_fetch(transfer, std::move(outcome));
        }
    }

    // A transfer that succeeded at the curl level but whose status is not success() becomes
    // kErrorHttpStatus, and its body is dropped.
    void finish_fetch(Transfer& transfer, Result<void> outcome) {
        // A placeholder; both branches below overwrite it.
        Result<Response> result = Error{};
        if (!outcome) {
            result = outcome.error();
        } else {
            Response response = head_of(transfer);
            response.body = std::move(transfer.body);
            if (response.success()) {
                result = std::move(response);
            } else {
                result = Error{kErrorHttpStatus, strprintf("HTTP status %ld", response.status)};
            }
        }
        // Captures the Control and the weak live map rather than the Transfer, which is destroyed
        // before the task runs.
        m_loop.post([live = m_live, id = transfer.id, control = transfer.control,
                     completion = std::move(transfer.completion), result = std::move(result)]() mutable {
            {
                std::lock_guard lock(control->mutex);
                if (control->cancelled) {
                    return;
                }
            }
            if (auto map = live.lock()) {
                map->erase(id);
            }
            if (completion) {
                completion(std::move(result));
            }
        });
    }

    // Handlers run here on the worker thread, holding the Control's mutex, so a concurrent cancel
    // waits until on_complete returns. Once cancelled is set, nothing more is reported.
    void finish_stream(Transfer& transfer, Result<void> outcome) {
        {
            std::lock_guard lock(transfer.control->mutex);
            if (!transfer.control->cancelled) {
                try {
                    // A body-less reply (HEAD, 204, an empty file) still shows its head first.
                    if (outcome && !transfer.head_delivered) {
                        transfer.head_delivered = true;
                        if (transfer.handlers.on_response &&
                            !transfer.handlers.on_response(head_of(transfer))) {
                            outcome = Error{kErrorAborted, "transfer stopped by its handler"};
                        }
                    }
                    if (transfer.handlers.on_complete) {
                        transfer.handlers.on_complete(std::move(outcome));
                    }
                } catch (...) {
                    log_line("curl: a stream handler threw");
                }
            }
        }
        // The live entry is erased by a posted loop task, not on the worker thread.
        m_loop.post([live = m_live, id = transfer.id] {
            if (auto map = live.lock()) {
                map->erase(id);
            }
        });
    }

    // Written as length > limit - body_received, because body_received never exceeds the limit and
    // so the subtraction cannot wrap. With a limit of 1000, 600 received and a 500-byte chunk, 500
    // > 400, so 0 is returned and curl stops the transfer.
    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) noexcept {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        const std::size_t limit = transfer.request.max_body_bytes;
        if (limit > 0 && length > limit - transfer.body_received) {
            // Stops the transfer here: nothing beyond the limit is kept, or even read on.
            transfer.too_large = true;
            return 0;
        }
        transfer.body_received += length;
        try {
            if (!transfer.streaming) {
                transfer.body.append(data, length);
                return length;
            }
            // Held across the handler calls, so that cancel on another thread either comes before
            // them and they are skipped, or waits until they return.
            std::lock_guard lock(transfer.control->mutex);
            if (transfer.control->cancelled) {
                return 0;
            }
            // The head goes out before the first data chunk. The collector holds only the last
            // response's lines, so a redirect's head never reaches the handler.
            if (!transfer.head_delivered) {
                transfer.head_delivered = true;
                Response head;
                head.status = transfer.head.status();
                head.headers = transfer.head.headers();
                head.effective_url = effective_url(transfer.easy.get());
                if (transfer.handlers.on_response && !transfer.handlers.on_response(head)) {
                    transfer.aborted_by_handler = true;
                    return 0;
                }
            }
            if (transfer.handlers.on_data && !transfer.handlers.on_data(std::string_view(data, length))) {
                transfer.aborted_by_handler = true;
                return 0;
            }
            return length;
        } catch (...) {
            // A handler that throws stops the transfer exactly like one that returns false.
            transfer.aborted_by_handler = true;
            return 0;
        }
    }

    EventLoop& m_loop;
    std::weak_ptr<LiveMap> m_live;
    CurlMultiPtr m_multi;
    std::map<TransferId, std::unique_ptr<Transfer>> m_transfers; // worker thread only

    // Guards m_commands and m_stopping between the owner's thread and the worker; m_idle_cv waits
    // on it.
    std::mutex m_mutex;
    std::condition_variable m_idle_cv;
    std::deque<Command> m_commands;
    bool m_stopping{false};
    std::thread m_thread;
};

CurlHttpClient::CurlHttpClient(EventLoop& loop, long connection_limit)
    : m_loop(loop), m_live(std::make_shared<std::map<TransferId, std::shared_ptr<Control>>>()),
      m_worker(std::make_unique<Worker>(loop, m_live, connection_limit)) {}

// Marks every live transfer cancelled first, so that no posted completion or later stream handler
// reports anything. Each lock waits out any stream handler that is running. Resetting the worker
// then joins its thread.
CurlHttpClient::~CurlHttpClient() {
    for (auto& [id, control] : *m_live) {
        std::lock_guard lock(control->mutex);
        control->cancelled = true;
    }
    m_live->clear();
    m_worker.reset();
}

TransferId CurlHttpClient::fetch(Request request, Completion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    return start(std::move(transfer));
}

TransferId CurlHttpClient::stream(Request request, StreamHandlers handlers) {
    auto transfer = std::make_unique<Transfer>();
    transfer->streaming = true;
    transfer->request = std::move(request);
    transfer->handlers = std::move(handlers);
    return start(std::move(transfer));
}

// The live entry is added before the handoff, so a cancel made right after start finds the
// transfer.
TransferId CurlHttpClient::start(std::unique_ptr<Transfer> transfer) {
    transfer->id = m_next_id++;
    transfer->control = std::make_shared<Control>();
    const TransferId id = transfer->id;
    m_live->emplace(id, transfer->control);
    m_worker->add(std::move(transfer));
    return id;
}

void CurlHttpClient::cancel(TransferId id) {
    // An id that is unknown, already completed or already cancelled is ignored.
    auto found = m_live->find(id);
    if (found == m_live->end()) {
        return;
    }
    {
        // Waits for a stream handler that is running right now.
        std::lock_guard lock(found->second->mutex);
        found->second->cancelled = true;
    }
    m_live->erase(found);
    m_worker->cancel(id);
}

} // namespace vz::http

#include "platform/http/CurlBlockingFetcher.h"

#include "base/Log.h"
#include "platform/http/CurlEasy.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

namespace vz::http {

namespace {

// Body bytes kept before curl is told to pause the transfer. One piece from curl is always
// taken, so a transfer never holds more than the larger of this and curl's receive buffer.
constexpr std::size_t kPendingLimit = 64 * 1024;
// curl's receive buffer: larger reads mean fewer system calls per byte, but each of the two
// transfers keeps one, and the local server's responses are held to about 1 MiB each.
constexpr long kReceiveBuffer = 128 * 1024;
// The longest single wait, so that should_stop is looked at often enough.
constexpr int kPollMs = 100;

bool same_request(const Request& a, const Request& b) {
    return a.method == b.method && a.url == b.url && a.headers == b.headers && a.body == b.body &&
           a.content_type == b.content_type && a.follow_redirects == b.follow_redirects;
}

} // namespace

// One request on one easy handle: its head, its body bytes not yet read, and how it ended.
struct CurlBlockingFetcher::Transfer {
    CurlEasyPtr easy{curl_easy_init()};
    CurlSlistPtr header_list;
    CurlHeadCollector head;
    Request request;
    bool attached{false};
    bool body_started{false};
    bool paused{false};
    bool done{true};
    Result<void> outcome;
    std::string pending;
    std::size_t pending_offset{0};
    // The caller's buffer during a read(): bytes go there directly, the rest to pending.
    std::span<char> target;
    std::size_t target_filled{0};
    char error_buffer[CURL_ERROR_SIZE]{};

    [[nodiscard]] std::size_t unread() const { return pending.size() - pending_offset; }

    Response head_response() const {
        Response response;
        response.status = head.status();
        response.headers = head.headers();
        response.effective_url = effective_url(easy.get());
        return response;
    }

    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) noexcept {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        try {
            transfer.body_started = true;
            std::string_view chunk(data, length);
            if (transfer.target_filled < transfer.target.size()) {
                const std::size_t count =
                    std::min(chunk.size(), transfer.target.size() - transfer.target_filled);
                std::memcpy(transfer.target.data() + transfer.target_filled, chunk.data(), count);
                transfer.target_filled += count;
                chunk.remove_prefix(count);
                if (!chunk.empty()) {
                    transfer.pending.append(chunk);
                }
                return length;
            }
            if (transfer.unread() > 0 && transfer.unread() + chunk.size() > kPendingLimit) {
                transfer.paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            if (transfer.pending_offset > 0) {
                transfer.pending.erase(0, transfer.pending_offset);
                transfer.pending_offset = 0;
            }
            transfer.pending.append(chunk);
            return length;
        } catch (...) {
            return 0;
        }
    }
};

// Two transfers inside a private multi handle, driven only from the caller's thread: the multi
// keeps the connections alive between transfers and lets a read wait with a deadline. The one
// being read is current; the other may carry a request sent ahead.
struct CurlBlockingFetcher::State {
    CurlMultiPtr multi;
    std::unique_ptr<Transfer> current{std::make_unique<Transfer>()};
    std::unique_ptr<Transfer> ahead{std::make_unique<Transfer>()};
    const Clock* clock{nullptr};
    const std::function<bool()>* should_stop{nullptr};
    std::chrono::milliseconds timeout{0};
    // Seconds spent waiting for the current transfer's server, not for its reader.
    double waited{0};
    std::vector<char> scratch;

    // Takes a transfer out of the multi; an unfinished one loses its connection.
    void detach(Transfer& transfer) {
        if (transfer.attached) {
            if (curl_multi_remove_handle(multi.get(), transfer.easy.get()) != CURLM_OK) {
                log_line("curl: could not remove the fetch");
            }
            transfer.attached = false;
        }
    }

    void finish(Transfer& transfer, Result<void> result) {
        transfer.done = true;
        transfer.outcome = std::move(result);
        detach(transfer);
    }

    // Every transfer ends here, whatever it was doing.
    void finish_all(const Error& error) {
        for (Transfer* transfer : {current.get(), ahead.get()}) {
            if (!transfer->done) {
                finish(*transfer, error);
            }
        }
    }

    // Prepares a transfer for a request and hands it to the multi.
    Result<void> begin(Transfer& transfer, const Request& request) {
        detach(transfer);
        if (!multi || !transfer.easy) {
            return Error{kErrorNetwork, "no curl handle"};
        }
        CURL* easy = transfer.easy.get();
        // A reset keeps the multi's open connections, so the next fetch from the host reuses one.
        curl_easy_reset(easy);
        transfer.request = request;
        transfer.head.reset();
        transfer.body_started = false;
        transfer.paused = false;
        transfer.done = false;
        transfer.outcome = {};
        transfer.pending.clear();
        transfer.pending_offset = 0;
        transfer.target = {};
        transfer.target_filled = 0;
        transfer.error_buffer[0] = '\0';
        if (auto configured = configure_easy(easy, request, transfer.header_list); !configured) {
            transfer.done = true;
            return configured.error();
        }
        // The time-out counts waiting only (see drive()); connecting still has its own limit.
        const bool options_set = curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 0L) == CURLE_OK &&
                                 curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer) == CURLE_OK &&
                                 curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                                                  static_cast<long>(request.timeout.count())) == CURLE_OK &&
                                 set_transfer_callbacks(easy, transfer.error_buffer, transfer.head,
                                                        &Transfer::on_write, &transfer);
        if (!options_set) {
            transfer.done = true;
            return Error{kErrorBadRequest, "curl refused the fetch's callbacks"};
        }
        if (const CURLMcode code = curl_multi_add_handle(multi.get(), easy); code != CURLM_OK) {
            transfer.done = true;
            return Error{kErrorNetwork, curl_multi_strerror(code)};
        }
        transfer.attached = true;
        return {};
    }

    // Lets curl work until something new is there for the current transfer (body bytes or the
    // end), or one poll passed. The transfer sent ahead makes progress at the same time.
    void drive() {
        const double started = clock->monotonic_seconds();
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
            finish_all(Error{kErrorNetwork, curl_multi_strerror(code)});
            return;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            for (Transfer* transfer : {current.get(), ahead.get()}) {
                if (transfer->attached && transfer->easy.get() == message->easy_handle) {
                    finish(*transfer, transfer_result(message->data.result, transfer->error_buffer, false));
                }
            }
        }
        Transfer& transfer = *current;
        if (transfer.done || transfer.unread() > 0 || transfer.paused || transfer.target_filled > 0) {
            stop_if_due();
            return;
        }
        if (const CURLMcode code = curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
            code != CURLM_OK) {
            finish_all(Error{kErrorNetwork, curl_multi_strerror(code)});
            return;
        }
        waited += clock->monotonic_seconds() - started;
        stop_if_due();
    }

    void stop_if_due() {
        if (current->done) {
            return;
        }
        if (should_stop != nullptr && *should_stop && (*should_stop)()) {
            finish_all(Error{kErrorAborted, "fetch stopped by its owner"});
        } else if (timeout.count() > 0 && waited >= std::chrono::duration<double>(timeout).count()) {
            finish(*current, Error{kErrorTimeout, "no reply in time"});
        }
    }
};

CurlBlockingFetcher::CurlBlockingFetcher(const Clock& clock) : m_state(std::make_unique<State>()) {
    m_state->clock = &clock;
    if (!ensure_curl_initialised()) {
        log_line("curl: global initialisation failed");
    }
    m_state->multi.reset(curl_multi_init());
}

CurlBlockingFetcher::~CurlBlockingFetcher() {
    m_state->detach(*m_state->current);
    m_state->detach(*m_state->ahead);
}

void CurlBlockingFetcher::send_ahead(const Request& request) {
    State& state = *m_state;
    state.detach(*state.ahead);
    if (auto begun = state.begin(*state.ahead, request); !begun) {
        // open() of this request then starts it afresh and reports the failure itself.
        state.ahead->done = true;
        state.ahead->request = {};
        return;
    }
    // One turn of the multi gets the connection or the request under way.
    int running = 0;
    if (curl_multi_perform(state.multi.get(), &running) != CURLM_OK) {
        state.detach(*state.ahead);
        state.ahead->done = true;
        state.ahead->request = {};
    }
}

Result<Response> CurlBlockingFetcher::open(const Request& request) {
    State& state = *m_state;
    state.detach(*state.current);
    // A request sent ahead that has not failed is taken up where it is; any other is dropped.
    const bool taken_up = !state.ahead->request.url.empty() && state.ahead->outcome.has_value() &&
                          same_request(state.ahead->request, request);
    if (taken_up) {
        std::swap(state.current, state.ahead);
    } else {
        state.detach(*state.ahead);
        if (auto begun = state.begin(*state.current, request); !begun) {
            return begun.error();
        }
    }
    state.ahead->request = {};
    state.should_stop = &m_should_stop;
    state.timeout = request.timeout;
    state.waited = 0;
    Transfer& transfer = *state.current;
    while (!transfer.body_started && !transfer.done) {
        state.drive();
    }
    // A reply that broke off after its first bytes still gives them: its error comes from the
    // read() after the last of them.
    if (transfer.done && !transfer.outcome && !transfer.body_started) {
        return transfer.outcome.error();
    }
    return transfer.head_response();
}

Result<std::size_t> CurlBlockingFetcher::read(std::span<char> buffer) {
    State& state = *m_state;
    Transfer& transfer = *state.current;
    if (transfer.unread() > 0) {
        const std::size_t count = std::min(buffer.size(), transfer.unread());
        std::memcpy(buffer.data(), transfer.pending.data() + transfer.pending_offset, count);
        transfer.pending_offset += count;
        if (transfer.unread() == 0) {
            transfer.pending.clear();
            transfer.pending_offset = 0;
        }
        return count;
    }
    if (buffer.empty()) {
        return std::size_t{0};
    }
    transfer.target = buffer;
    transfer.target_filled = 0;
    while (transfer.target_filled == 0 && !transfer.done) {
        if (transfer.paused) {
            transfer.paused = false;
            if (curl_easy_pause(transfer.easy.get(), CURLPAUSE_CONT) != CURLE_OK) {
                state.finish(transfer, Error{kErrorNetwork, "could not resume the transfer"});
            }
            continue;
        }
        state.drive();
    }
    transfer.target = {};
    const std::size_t filled = std::exchange(transfer.target_filled, 0);
    if (filled > 0) {
        return filled;
    }
    if (!transfer.outcome) {
        return transfer.outcome.error();
    }
    return std::size_t{0};
}

Result<Response> CurlBlockingFetcher::fetch(const Request& request,
                                            const std::function<bool(const Response& head)>& on_head,
                                            const std::function<bool(std::string_view chunk)>& sink) {
    auto head = open(request);
    if (!head) {
        return head.error();
    }
    Transfer& transfer = *m_state->current;
    if (on_head && !on_head(*head)) {
        m_state->finish(transfer, Error{kErrorAborted, "transfer stopped by its handler"});
        return transfer.outcome.error();
    }
    m_state->scratch.resize(kPendingLimit);
    for (;;) {
        auto count = read(m_state->scratch);
        if (!count) {
            return count.error();
        }
        if (*count == 0) {
            return head;
        }
        if (sink && !sink(std::string_view(m_state->scratch.data(), *count))) {
            m_state->finish(transfer, Error{kErrorAborted, "transfer stopped by its handler"});
            return transfer.outcome.error();
        }
    }
}

} // namespace vz::http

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

// Body bytes kept before curl is told to pause the transfer.
constexpr std::size_t kPendingLimit = 64 * 1024;
// curl's receive buffer: larger reads mean fewer system calls per byte.
constexpr long kReceiveBuffer = 256 * 1024;
// The longest single wait, so that should_stop is looked at often enough.
constexpr int kPollMs = 100;

} // namespace

// One easy handle inside a private multi handle, driven only from the caller's thread: the
// multi keeps the connection alive between transfers and lets a read wait with a deadline.
struct CurlBlockingFetcher::State {
    CurlMultiPtr multi;
    CurlEasyPtr easy;
    CurlSlistPtr header_list;
    CurlHeadCollector head;
    const std::function<bool()>* should_stop{nullptr};
    bool attached{false};
    bool body_started{false};
    bool paused{false};
    bool done{false};
    Result<void> outcome;
    std::string pending;
    std::size_t pending_offset{0};
    // The caller's buffer during a read(): bytes go there directly, the rest to pending.
    std::span<char> target;
    std::size_t target_filled{0};
    std::chrono::milliseconds timeout{0};
    std::chrono::steady_clock::duration waited{};
    char error_buffer[CURL_ERROR_SIZE]{};
    std::vector<char> scratch;

    [[nodiscard]] std::size_t unread() const { return pending.size() - pending_offset; }

    Response head_response() const {
        Response response;
        response.status = head.status();
        response.headers = head.headers();
        response.effective_url = effective_url(easy.get());
        return response;
    }

    // Takes the easy handle out of the multi; an unfinished transfer loses its connection.
    void detach() {
        if (attached) {
            if (curl_multi_remove_handle(multi.get(), easy.get()) != CURLM_OK) {
                log_line("curl: could not remove the fetch");
            }
            attached = false;
        }
    }

    void finish(Result<void> result) {
        done = true;
        outcome = std::move(result);
        detach();
    }

    // Lets curl work until something new is there (body bytes or the end), or one poll passed.
    void drive() {
        const auto started = std::chrono::steady_clock::now();
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
            finish(Error{kErrorNetwork, curl_multi_strerror(code)});
            return;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                finish(transfer_result(message->data.result, error_buffer, false));
                return;
            }
        }
        if (unread() > 0 || paused || target_filled > 0) {
            stop_if_due();
            return;
        }
        if (const CURLMcode code = curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
            code != CURLM_OK) {
            finish(Error{kErrorNetwork, curl_multi_strerror(code)});
            return;
        }
        waited += std::chrono::steady_clock::now() - started;
        stop_if_due();
    }

    void stop_if_due() {
        if (should_stop != nullptr && *should_stop && (*should_stop)()) {
            finish(Error{kErrorAborted, "fetch stopped by its owner"});
        } else if (timeout.count() > 0 && waited >= timeout) {
            finish(Error{kErrorTimeout, "no reply in time"});
        }
    }

    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) noexcept {
        auto& state = *static_cast<State*>(user);
        const std::size_t length = size * count;
        try {
            state.body_started = true;
            std::string_view chunk(data, length);
            if (state.target_filled < state.target.size()) {
                const std::size_t count = std::min(chunk.size(), state.target.size() - state.target_filled);
                std::memcpy(state.target.data() + state.target_filled, chunk.data(), count);
                state.target_filled += count;
                chunk.remove_prefix(count);
                if (!chunk.empty()) {
                    state.pending.append(chunk);
                }
                return length;
            }
            if (state.unread() >= kPendingLimit) {
                state.paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            if (state.pending_offset > 0) {
                state.pending.erase(0, state.pending_offset);
                state.pending_offset = 0;
            }
            state.pending.append(chunk);
            return length;
        } catch (...) {
            return 0;
        }
    }
};

CurlBlockingFetcher::CurlBlockingFetcher() : m_state(std::make_unique<State>()) {
    if (!ensure_curl_initialised()) {
        log_line("curl: global initialisation failed");
    }
    m_state->multi.reset(curl_multi_init());
    m_state->easy.reset(curl_easy_init());
    m_state->done = true;
}

CurlBlockingFetcher::~CurlBlockingFetcher() {
    m_state->detach();
}

Result<Response> CurlBlockingFetcher::open(const Request& request) {
    State& state = *m_state;
    state.detach();
    if (!state.multi || !state.easy) {
        return Error{kErrorNetwork, "no curl handle"};
    }
    CURL* easy = state.easy.get();
    // A reset keeps the multi's open connections, so the next fetch from the host reuses one.
    curl_easy_reset(easy);
    state.head.reset();
    state.body_started = false;
    state.paused = false;
    state.done = false;
    state.outcome = {};
    state.pending.clear();
    state.pending_offset = 0;
    state.error_buffer[0] = '\0';
    state.should_stop = &m_should_stop;
    state.timeout = request.timeout;
    state.waited = {};
    if (auto configured = configure_easy(easy, request, state.header_list); !configured) {
        state.done = true;
        return configured.error();
    }
    // The time-out counts waiting only (see drive()); connecting still has its own limit.
    const bool options_set =
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 0L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBuffer)) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count())) ==
            CURLE_OK &&
        set_transfer_callbacks(easy, state.error_buffer, state.head, &State::on_write, &state);
    if (!options_set) {
        state.done = true;
        return Error{kErrorBadRequest, "curl refused the fetch's callbacks"};
    }
    if (const CURLMcode code = curl_multi_add_handle(state.multi.get(), easy); code != CURLM_OK) {
        state.done = true;
        return Error{kErrorNetwork, curl_multi_strerror(code)};
    }
    state.attached = true;
    while (!state.body_started && !state.done) {
        state.drive();
    }
    if (state.done && !state.outcome) {
        return state.outcome.error();
    }
    return state.head_response();
}

Result<std::size_t> CurlBlockingFetcher::read(std::span<char> buffer) {
    State& state = *m_state;
    if (state.unread() > 0) {
        const std::size_t count = std::min(buffer.size(), state.unread());
        std::memcpy(buffer.data(), state.pending.data() + state.pending_offset, count);
        state.pending_offset += count;
        if (state.unread() == 0) {
            state.pending.clear();
            state.pending_offset = 0;
        }
        return count;
    }
    if (buffer.empty()) {
        return std::size_t{0};
    }
    state.target = buffer;
    state.target_filled = 0;
    while (state.target_filled == 0 && !state.done) {
        if (state.paused) {
            state.paused = false;
            if (curl_easy_pause(state.easy.get(), CURLPAUSE_CONT) != CURLE_OK) {
                state.finish(Error{kErrorNetwork, "could not resume the transfer"});
            }
            continue;
        }
        state.drive();
    }
    state.target = {};
    const std::size_t filled = std::exchange(state.target_filled, 0);
    if (filled > 0) {
        return filled;
    }
    if (!state.outcome) {
        return state.outcome.error();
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
    if (on_head && !on_head(*head)) {
        m_state->finish(Error{kErrorAborted, "transfer stopped by its handler"});
        return m_state->outcome.error();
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
            m_state->finish(Error{kErrorAborted, "transfer stopped by its handler"});
            return m_state->outcome.error();
        }
    }
}

} // namespace vz::http

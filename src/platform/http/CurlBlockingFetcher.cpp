#include "platform/http/CurlBlockingFetcher.h"

#include "base/Log.h"
#include "platform/http/CurlEasy.h"

#include <curl/curl.h>

namespace vz::http {

struct CurlBlockingFetcher::State {
    CurlEasyPtr easy;
    CurlSlistPtr header_list;
    CurlHeadCollector head;
    const std::function<bool(const Response&)>* on_head{nullptr};
    const std::function<bool(std::string_view)>* sink{nullptr};
    const std::function<bool()>* should_stop{nullptr};
    bool head_delivered{false};
    bool aborted_by_handler{false};
    char error_buffer[CURL_ERROR_SIZE]{};

    Response head_response() {
        Response response;
        response.status = head.status();
        response.headers = head.headers();
        response.effective_url = effective_url(easy.get());
        return response;
    }

    // Hands the head over once; false when the owner refuses it.
    bool deliver_head() {
        if (head_delivered) {
            return true;
        }
        head_delivered = true;
        if (on_head != nullptr && *on_head && !(*on_head)(head_response())) {
            aborted_by_handler = true;
            return false;
        }
        return true;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
        try {
            static_cast<State*>(user)->head.add_line(std::string_view(data, size * count));
        } catch (...) {
            return 0;
        }
        return size * count;
    }

    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) noexcept {
        auto& state = *static_cast<State*>(user);
        const std::size_t length = size * count;
        try {
            if (!state.deliver_head()) {
                return 0;
            }
            if (state.sink != nullptr && *state.sink && !(*state.sink)(std::string_view(data, length))) {
                state.aborted_by_handler = true;
                return 0;
            }
            return length;
        } catch (...) {
            state.aborted_by_handler = true;
            return 0;
        }
    }

    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
        auto& state = *static_cast<State*>(user);
        try {
            if (state.should_stop != nullptr && *state.should_stop && (*state.should_stop)()) {
                return 1;
            }
        } catch (...) {
            return 1;
        }
        return 0;
    }
};

CurlBlockingFetcher::CurlBlockingFetcher() : m_state(std::make_unique<State>()) {
    if (!ensure_curl_initialised()) {
        log_line("curl: global initialisation failed");
    }
    m_state->easy.reset(curl_easy_init());
}

CurlBlockingFetcher::~CurlBlockingFetcher() = default;

Result<Response> CurlBlockingFetcher::fetch(const Request& request,
                                            const std::function<bool(const Response& head)>& on_head,
                                            const std::function<bool(std::string_view chunk)>& sink) {
    State& state = *m_state;
    if (!state.easy) {
        return Error{kErrorNetwork, "no curl handle"};
    }
    CURL* easy = state.easy.get();
    // A reset keeps the handle's open connections, so the next fetch from the host reuses one.
    curl_easy_reset(easy);
    state.head.reset();
    state.head_delivered = false;
    state.aborted_by_handler = false;
    state.error_buffer[0] = '\0';
    state.on_head = &on_head;
    state.sink = &sink;
    state.should_stop = &m_should_stop;
    if (auto configured = configure_easy(easy, request, state.header_list); !configured) {
        return configured.error();
    }
    const bool options_set =
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state.error_buffer) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::on_header) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void*>(&state)) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::on_write) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(&state)) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::on_progress) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, static_cast<void*>(&state)) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, m_should_stop ? 0L : 1L) == CURLE_OK;
    if (!options_set) {
        return Error{kErrorBadRequest, "curl refused the fetch's callbacks"};
    }
    const CURLcode code = curl_easy_perform(easy);
    auto outcome = transfer_result(code, state.error_buffer, state.aborted_by_handler);
    if (outcome && !state.deliver_head()) {
        outcome = Error{kErrorAborted, "transfer stopped by its handler"};
    }
    state.on_head = nullptr;
    state.sink = nullptr;
    state.should_stop = nullptr;
    if (!outcome) {
        return outcome.error();
    }
    return state.head_response();
}

} // namespace vz::http

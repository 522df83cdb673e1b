#include "platform/http/CurlEasy.h"

#include "base/Log.h"
#include "base/Text.h"
#include "platform/http/NetworkInterfaces.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace vz::http {

namespace {

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool append_header(CurlSlistPtr& list, const std::string& name, const std::string& value) {
    // curl drops a header given as "Name:" with nothing after it, so an empty value is
    // simply not sent.
    if (value.empty()) {
        return true;
    }
    const std::string line = name + ": " + value;
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr) {
        return false;
    }
    static_cast<void>(list.release()); // now owned through extended
    list.reset(extended);
    return true;
}

// A text part of a parsed URL; nothing when it has none.
std::optional<std::string> part_of(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string copy(text);
    curl_free(text);
    return copy;
}

// A proxy that curl may send requests through, as host and port.
struct Proxy {
    std::string host;
    long port{0};
};

// The proxies that the environment names for http and https URLs, read as curl reads them:
// "http_proxy" in lower case only, "https_proxy" and "all_proxy" in either case, curl's
// default ports. Read at each use, as curl reads them when it connects.
std::vector<Proxy> environment_proxies() {
    std::vector<Proxy> proxies;
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || value[0] == '\0') {
            continue;
        }
        auto parts = url_parts(value, CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
        if (!parts) {
            continue; // curl cannot use it either
        }
        const long port = parts->port.value_or(ascii_lower(parts->scheme) == "https" ? 443 : 1080);
        proxies.push_back(Proxy{std::move(parts->host), port});
    }
    return proxies;
}

// Whether the host of the request that curl is about to make (the current redirect hop) may
// lead to this host or its link.
bool origin_may_be_local(CURL* easy) {
    const auto host = host_of_url(effective_url(easy));
    return !host || may_reach_local_only(*host);
}

// Opens the sockets of requests that refuse local hosts. Without a proxy the address is the
// origin's, after name resolution and for every redirect. A proxy gets the origin's name and
// connects itself, so with one the origin is judged first by what its name resolves to here, and
// a local address is let through only as the proxy's own.
curl_socket_t open_socket_refusing_local(void* easy, curlsocktype, curl_sockaddr* address) noexcept {
    try {
        if (address == nullptr) {
            return CURL_SOCKET_BAD;
        }
        const auto proxies = environment_proxies();
        if (is_local_only(&address->addr) &&
            std::none_of(proxies.begin(), proxies.end(), [&](const Proxy& proxy) {
                return is_address_of(&address->addr, proxy.host, proxy.port);
            })) {
            return CURL_SOCKET_BAD;
        }
        if (!proxies.empty() && origin_may_be_local(static_cast<CURL*>(easy))) {
            return CURL_SOCKET_BAD;
        }
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    } catch (...) {
        return CURL_SOCKET_BAD;
    }
}

// Runs before each request, also on a connection used again (a proxy's, which serves every
// origin) and after each redirect: with a proxy, the origin is judged again.
int check_origin_before_request(void* easy, char*, char*, int, int) noexcept {
    try {
        if (environment_proxies().empty()) {
            return CURL_PREREQFUNC_OK; // the socket was judged when it was opened
        }
        return origin_may_be_local(static_cast<CURL*>(easy)) ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
    } catch (...) {
        return CURL_PREREQFUNC_ABORT;
    }
}

#define VZ_SETOPT(easy, option, value)                                                                       \
    do {                                                                                                     \
        if (curl_easy_setopt(easy, option, value) != CURLE_OK) {                                             \
            return Error{kErrorBadRequest, "curl refused option " #option};                                  \
        }                                                                                                    \
    } while (false)

} // namespace

bool ensure_curl_initialised() {
    static std::once_flag once;
    static bool initialised = false;
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return initialised;
}

void CurlHeadCollector::add_line(std::string_view line) {
    line = trim(line);
    if (line.empty()) {
        return;
    }
    if (line.starts_with("HTTP/")) {
        m_headers.clear();
        const auto space = line.find(' ');
        m_status = space == std::string_view::npos ? 0 : leading_int64(line.substr(space + 1));
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return;
    }
    m_headers.emplace_back(std::string(trim(line.substr(0, colon))),
                           std::string(trim(line.substr(colon + 1))));
}

std::size_t CurlHeadCollector::on_header(char* data, std::size_t size, std::size_t count,
                                         void* collector) noexcept {
    try {
        static_cast<CurlHeadCollector*>(collector)->add_line(std::string_view(data, size * count));
    } catch (...) {
        return 0;
    }
    return size * count;
}

void CurlHeadCollector::reset() {
    m_status = 0;
    m_headers.clear();
}

Result<void> configure_easy(CURL* easy, const Request& request, CurlSlistPtr& header_list) {
    if (request.url.empty() || has_line_break(request.url)) {
        return Error{kErrorBadRequest, "bad URL"};
    }
    header_list.reset();
    Headers headers = default_headers();
    headers.insert(headers.end(), request.headers.begin(), request.headers.end());
    if (request.method == Method::Post) {
        headers.emplace_back("Content-Type", request.content_type);
    }
    for (const auto& [name, value] : headers) {
        if (name.empty() || has_line_break(name) || has_line_break(value) ||
            name.find(':') != std::string::npos) {
            return Error{kErrorBadRequest, "header refused: " + name};
        }
        if (!append_header(header_list, name, value)) {
            return Error{kErrorBadRequest, "out of memory for headers"};
        }
    }
    // No "Expect: 100-continue" round trip before form bodies.
    curl_slist* extended = curl_slist_append(header_list.get(), "Expect:");
    if (extended == nullptr) {
        return Error{kErrorBadRequest, "out of memory for headers"};
    }
    static_cast<void>(header_list.release()); // now owned through extended
    header_list.reset(extended);

    if (request.refuse_local_hosts) {
        if (is_local_only_url(request.url)) {
            return Error{kErrorBadRequest, "refused: the URL names this host or its link"};
        }
        VZ_SETOPT(easy, CURLOPT_OPENSOCKETFUNCTION, &open_socket_refusing_local);
        VZ_SETOPT(easy, CURLOPT_OPENSOCKETDATA, static_cast<void*>(easy));
        VZ_SETOPT(easy, CURLOPT_PREREQFUNCTION, &check_origin_before_request);
        VZ_SETOPT(easy, CURLOPT_PREREQDATA, static_cast<void*>(easy));
    }
    VZ_SETOPT(easy, CURLOPT_URL, request.url.c_str());
    VZ_SETOPT(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    VZ_SETOPT(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    VZ_SETOPT(easy, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    VZ_SETOPT(easy, CURLOPT_MAXREDIRS, 10L);
    VZ_SETOPT(easy, CURLOPT_NOSIGNAL, 1L);
    VZ_SETOPT(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    VZ_SETOPT(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    VZ_SETOPT(easy, CURLOPT_HTTPHEADER, header_list.get());
    VZ_SETOPT(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.idle_timeout.count() > 0) {
        // curl measures stalls in whole seconds.
        const long seconds = static_cast<long>((request.idle_timeout.count() + 999) / 1000);
        VZ_SETOPT(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        VZ_SETOPT(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (request.max_body_bytes > 0) {
        // Refuses a reply whose announced length is over the limit before its body starts;
        // the write callbacks stop one that sends more than it announced, or announced nothing.
        VZ_SETOPT(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    }
    switch (request.method) {
    case Method::Get:
        VZ_SETOPT(easy, CURLOPT_HTTPGET, 1L);
        break;
    case Method::Head:
        VZ_SETOPT(easy, CURLOPT_NOBODY, 1L);
        break;
    case Method::Post:
        VZ_SETOPT(easy, CURLOPT_POST, 1L);
        VZ_SETOPT(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        VZ_SETOPT(easy, CURLOPT_POSTFIELDS, request.body.c_str());
        break;
    }
    return {};
}

bool set_transfer_callbacks(CURL* easy, char* error_buffer, CurlHeadCollector& head,
                            curl_write_callback on_write, void* write_data) {
    return curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlHeadCollector::on_header) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void*>(&head)) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_write) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, write_data) == CURLE_OK;
}

Result<void> transfer_result(CURLcode code, const char* error_buffer, bool aborted_by_handler) {
    if (code == CURLE_OK) {
        return {};
    }
    std::string message = error_buffer != nullptr && error_buffer[0] != '\0'
                              ? std::string(error_buffer)
                              : std::string(curl_easy_strerror(code));
    if (aborted_by_handler) {
        return Error{kErrorAborted, "transfer stopped by its handler"};
    }
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return Error{kErrorTimeout, std::move(message)};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return Error{kErrorBadRequest, std::move(message)};
    case CURLE_ABORTED_BY_CALLBACK:
        return Error{kErrorAborted, std::move(message)};
    case CURLE_FILESIZE_EXCEEDED:
        return Error{kErrorTooLarge, std::move(message)};
    default:
        return Error{kErrorNetwork, std::move(message)};
    }
}

std::optional<UrlParts> url_parts(const std::string& url, unsigned int flags) {
    const CurlUrlPtr parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) {
        return std::nullopt;
    }
    auto host = part_of(parsed.get(), CURLUPART_HOST);
    if (!host) {
        return std::nullopt;
    }
    UrlParts parts;
    parts.scheme = part_of(parsed.get(), CURLUPART_SCHEME).value_or("");
    parts.host = std::move(*host);
    if (const auto port = part_of(parsed.get(), CURLUPART_PORT)) {
        parts.port = leading_int64(*port);
    }
    return parts;
}

std::string effective_url(CURL* easy) {
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
        return {};
    }
    return url;
}

} // namespace vz::http

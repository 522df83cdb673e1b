#pragma once

#include "base/Result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::http {

// Ordered header lines as sent or received; look-ups ignore case.
using Headers = std::vector<std::pair<std::string, std::string>>;

[[nodiscard]] std::optional<std::string> find_header(const Headers& headers, std::string_view name);

enum class Method { Get, Head, Post };

struct Request {
    Method method{Method::Get};
    std::string url;
    // Extra request headers ("Cookie", "Range", ...), after the client's defaults.
    Headers headers;
    // Body of a POST, already encoded (see form_body()).
    std::string body;
    std::string content_type{"application/x-www-form-urlencoded"};
    // Time-out of the whole request; zero means none.
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
    // Fails the transfer when no byte arrives for this long; zero means none.
    std::chrono::milliseconds idle_timeout{0};
    // Redirects are followed on http and https only; peers that must answer from the
    // address they announced turn this off.
    bool follow_redirects{true};
    // For fetches made on behalf of another device: the request fails (kErrorBadRequest,
    // kErrorNetwork or kErrorAborted) rather than reach this host's loopback or a link-local
    // address, whatever URL, name or redirect leads there. Through a proxy (which may itself be
    // on this host), each hop's name is looked up here and judged before the proxy gets the
    // request; the proxy looks it up again, so a name whose answer changes in between could
    // still mislead a proxy on this host over plain http (https is held to the name by its
    // certificate). The look-ups block the transfer's thread.
    bool refuse_local_hosts{false};
    // Largest body to take, in bytes; zero means no limit. A reply that announces or sends more
    // is stopped there and fails with kErrorTooLarge.
    std::size_t max_body_bytes{0};
};

struct Response {
    long status{0};
    Headers headers;
    std::string body;
    std::string effective_url;

    // Only 200 to 299 count as success, whatever the content type.
    [[nodiscard]] bool success() const { return status >= 200 && status <= 299; }
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
        return find_header(headers, name);
    }
};

// Error codes of transfers.
enum ErrorCode : int {
    kErrorNetwork = 1,    // connect, DNS, TLS, reset
    kErrorTimeout = 2,    // whole-request or idle time-out
    kErrorHttpStatus = 3, // a status outside 200..299 (fetch only)
    kErrorAborted = 4,    // a stream handler asked to stop
    kErrorBadRequest = 5, // URL or scheme refused
    kErrorTooLarge = 6,   // the body is larger than the request's max_body_bytes
};

using TransferId = std::uint64_t;

// The app's HTTP client. Defaults on every request: "User-Agent" and "Accept-Language"
// (see default_headers()). TLS is verified; redirects stay on http and https.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Buffers the whole reply. The completion runs on the main loop, never inside fetch().
    // A status outside 200..299 completes with kErrorHttpStatus.
    using Completion = std::function<void(Result<Response>)>;
    virtual TransferId fetch(Request request, Completion completion) = 0;

    // Streams the reply. These handlers run on the client's worker thread: they must be quick,
    // must not block on the main loop, and must not touch main-loop objects.
    struct StreamHandlers {
        // Status and headers, before the first body byte. Return false to stop the transfer
        // (on_complete then gets kErrorAborted).
        std::function<bool(const Response& head)> on_response;
        // Each body chunk in order. Return false to stop (kErrorAborted).
        std::function<bool(std::string_view chunk)> on_data;
        // Exactly once, last, unless cancelled: success means the body ended cleanly
        // (and, when a Content-Length was announced, all of it arrived).
        std::function<void(Result<void> result)> on_complete;
    };
    virtual TransferId stream(Request request, StreamHandlers handlers) = 0;

    // Stops a transfer. After cancel() returns no handler or completion of it runs any more.
    // Unknown or finished ids are ignored. Main loop only.
    virtual void cancel(TransferId id) = 0;
};

// A reused connection for one thread that fetches synchronously (the local server's
// slice fetches): keep-alive to the same host across calls. Not thread-safe.
class BlockingFetcher {
public:
    virtual ~BlockingFetcher() = default;
    // Streams the reply into the sink on the calling thread; the sink returns false to stop.
    // on_head sees status and headers before the first byte and may refuse them.
    virtual Result<Response> fetch(const Request& request,
                                   const std::function<bool(const Response& head)>& on_head,
                                   const std::function<bool(std::string_view chunk)>& sink) = 0;

    // The same, pulled at the caller's pace: open() gives the head once the reply has begun,
    // then each read() fills the buffer with the next body bytes and gives 0 at the clean end
    // of the body. Only time spent waiting for the server counts against the time-out, so a
    // caller that is slow to pull does not fail the transfer. A new open() or fetch() drops a
    // body that was not read to its end.
    virtual Result<Response> open(const Request& request) = 0;
    virtual Result<std::size_t> read(std::span<char> buffer) = 0;

    // Sends a request ahead on a second connection while the current body is still being read,
    // so that a later open() of the same request starts from a reply already under way. Only a
    // little of that reply waits in memory until then. Fetchers with one connection ignore it.
    virtual void send_ahead(const Request& request) { static_cast<void>(request); }
};

// Key=value pairs in ascending key order, joined by "&", each side percent-escaped.
[[nodiscard]] std::string form_body(const std::map<std::string, std::string>& parameters);
// Escapes every byte but ASCII letters, digits and "-._~/?" as %XX (upper-case hex).
[[nodiscard]] std::string percent_escape(std::string_view text);
// "User-Agent" and "Accept-Language" as every request sends them.
[[nodiscard]] Headers default_headers();

} // namespace vz::http

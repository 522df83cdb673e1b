#pragma once

#include "platform/http/HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vz::http {

// Shared pieces of the curl-based client and fetcher. Internal to platform/http.

struct CurlEasyDeleter {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlMultiPtr = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A URL as curl reads it with the given CURLU flags: its scheme, its host as written and its
// port when one is written. Nothing for text that curl does not read as a URL.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::optional<long> port;
};
[[nodiscard]] std::optional<UrlParts> url_parts(const std::string& url, unsigned int flags = 0);

// Initialises libcurl once per process, before any handle exists.
[[nodiscard]] bool ensure_curl_initialised();

// Collects the status line and header lines of the last response; a new status line
// (a redirect, "100 Continue") starts over.
class CurlHeadCollector {
public:
    void add_line(std::string_view line);
    [[nodiscard]] long status() const { return m_status; }
    [[nodiscard]] const Headers& headers() const { return m_headers; }
    void reset();

    // CURLOPT_HEADERFUNCTION with the collector as CURLOPT_HEADERDATA.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* collector) noexcept;

private:
    long m_status{0};
    Headers m_headers;
};

// Sets every option of one request on an easy handle: method, URL, headers (defaults first),
// body, time-outs, protocols, TLS verification. The header list must outlive the transfer.
// Fails with kErrorBadRequest for URLs or header texts that cannot be sent safely.
[[nodiscard]] Result<void> configure_easy(CURL* easy, const Request& request, CurlSlistPtr& header_list);

// Points curl's error text, head lines and body bytes at a transfer's own state.
[[nodiscard]] bool set_transfer_callbacks(CURL* easy, char* error_buffer, CurlHeadCollector& head,
                                          curl_write_callback on_write, void* write_data);

// Maps a finished transfer's curl code to our error, or success.
[[nodiscard]] Result<void> transfer_result(CURLcode code, const char* error_buffer, bool aborted_by_handler);

// The final URL after redirects, or the empty text.
[[nodiscard]] std::string effective_url(CURL* easy);

} // namespace vz::http

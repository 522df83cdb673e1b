#include "downloads/webServer.h"

#include "base/Log.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "downloads/ByteRanges.h"
#include "downloads/FFileTool.h"
#include "platform/http/CurlBlockingFetcher.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/http/NetworkInterfaces.h"
#include "platform/http/ReadAheadBody.h"
#include "platform/media/MediaTypeProbe.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <span>

namespace vz {

namespace {

constexpr const char* kEntityTag = "1234567890123456";
constexpr std::time_t kLastModified = 1656652118;
constexpr const char* kServerName = "verezod";
constexpr const char* kNotFoundText = "文件不存在";
constexpr std::chrono::seconds kSliceTimeout{15};
// What a response fetches ahead of its connection, and the pieces that the connection sends;
// with the part's two connections (see CurlBlockingFetcher) a response holds well under 1 MiB.
constexpr std::size_t kReadAheadBytes = 384 * 1024;
constexpr std::size_t kBodyBlockSize = 128 * 1024;
// What is read of a file's start to tell its type: enough for the header of every container that
// renderers take, and well within one slice.
constexpr std::int64_t kTypeProbeBytes = 64 * 1024;
constexpr const char* kDownloadType = "application/octet-stream";
// The app's HTTP client holds at most its usual pool, however many descriptors there are; of the
// loopback share, this many connections are kept from it for the player.
constexpr auto kOwnClientPool = static_cast<unsigned>(http::CurlHttpClient::kDefaultConnectionLimit);
constexpr unsigned kOwnClientsReserve = 8;

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An HTTP date ("Fri, 01 Jul 2022 05:08:38 GMT"), in English whatever the locale.
std::string http_date(std::time_t time) {
    std::tm parts{};
    gmtime_r(&time, &parts);
    return strprintf("%s, %02d %s %04d %02d:%02d:%02d GMT", kDayNames[parts.tm_wday], parts.tm_mday,
                     kMonthNames[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                     parts.tm_sec);
}

// An HTTP date in its preferred form, or nothing.
std::optional<std::time_t> parse_http_date(const std::string& text) {
    char day[4] = {};
    char month[4] = {};
    int mday = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d GMT%n", day, &mday, month, &year, &hour, &minute,
                    &second, &consumed) != 7 ||
        static_cast<std::size_t>(consumed) != text.size()) {
        return std::nullopt;
    }
    const auto found = std::find_if(std::begin(kMonthNames), std::end(kMonthNames),
                                    [&](const char* name) { return std::strcmp(name, month) == 0; });
    if (found == std::end(kMonthNames) || mday < 1 || mday > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::tm parts{};
    parts.tm_mday = mday;
    parts.tm_mon = static_cast<int>(found - std::begin(kMonthNames));
    parts.tm_year = year - 1900;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return timegm(&parts);
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Keys are MD5 texts; a request path can hold a few slashes around one, never more than this.
constexpr std::size_t kLongestKeyPath = 64;
// How much of a refused path goes to the log.
constexpr std::size_t kLoggedPathPrefix = 40;

http::ServerResponse headers_only(int status) {
    http::ServerResponse response;
    response.status = status;
    response.headers = {{"Connection", "Close"}, {"Server", kServerName}};
    return response;
}

http::ServerResponse not_found() {
    auto response = http::ServerResponse::text(404, kNotFoundText);
    response.headers.insert(response.headers.begin(), {{"Connection", "Close"}, {"Server", kServerName}});
    return response;
}

// The body of one response: the big file's bytes first..last, fetched slice by slice, each
// from the part that holds it, on the connection's own thread. A slice's bytes are passed on
// as they arrive, and only after its head has been checked: a slice that breaks off ends the
// response short, and no byte from outside the asked window is ever passed on.
class SliceSource final : public http::BodySource {
public:
    // For a client on the network, parts on this host's loopback or link are never fetched.
    enum class PartHosts { Any, NotLocal };

    SliceSource(std::shared_ptr<const bigFileData> bigFile, std::int64_t first, std::int64_t last,
                std::function<std::unique_ptr<http::BlockingFetcher>()> make_fetcher, PartHosts part_hosts,
                std::string local_service_base)
        : m_bigFile(std::move(bigFile)), m_last(last), m_position(first),
          m_make_fetcher(std::move(make_fetcher)), m_part_hosts(part_hosts),
          m_local_service_base(std::move(local_service_base)) {}

    http::BodyRead read(std::span<char> buffer) override {
        for (;;) {
            if (!m_slice) {
                if (m_finished) {
                    return http::BodyRead::end();
                }
                if (!open_next_slice()) {
                    return http::BodyRead::failed();
                }
                if (!m_slice) {
                    return http::BodyRead::end();
                }
            }
            Slice& slice = *m_slice;
            if (slice.skip > 0) {
                // A whole part came instead of a range: drop what lies before the window.
                const auto count = pull(buffer.first(static_cast<std::size_t>(
                    std::min<std::int64_t>(slice.skip, static_cast<std::int64_t>(buffer.size())))));
                if (count == 0) {
                    return http::BodyRead::failed();
                }
                slice.skip -= static_cast<std::int64_t>(count);
                continue;
            }
            if (slice.received == slice.wanted) {
                if (!end_slice(buffer)) {
                    return http::BodyRead::failed();
                }
                continue;
            }
            const auto count = pull(buffer.first(static_cast<std::size_t>(std::min<std::int64_t>(
                slice.wanted - slice.received, static_cast<std::int64_t>(buffer.size())))));
            if (count == 0) {
                return http::BodyRead::failed();
            }
            slice.received += static_cast<std::int64_t>(count);
            return http::BodyRead::data(count);
        }
    }

private:
    struct Slice {
        std::int64_t part_start{0};
        std::int64_t start{0};
        std::int64_t end{0};
        std::int64_t wanted{0};
        std::int64_t received{0};
        std::int64_t skip{0};
        bool whole_part{false};
    };

    // The slice that starts at an absolute offset, with its part; nothing past the last part.
    struct PlannedSlice {
        Slice slice;
        const partFileData* part{nullptr};
    };
    std::optional<PlannedSlice> plan_slice(std::int64_t offset) const {
        std::int64_t part_start = 0;
        std::int64_t part_last_index = 0;
        const partFileData* part =
            webServer::size_get_part_file(offset, *m_bigFile, part_start, part_last_index);
        if (part == nullptr) {
            return std::nullopt;
        }
        Slice slice;
        slice.part_start = part_start;
        slice.start = offset - part_start;
        // Differences only: offsets and sizes may lie near the largest 64-bit number.
        slice.end = slice.start +
                    std::min({webServer::kSliceSize - 1, m_last - offset, part_last_index - slice.start});
        slice.wanted = slice.end - slice.start + 1;
        return PlannedSlice{slice, part};
    }

    http::Request slice_request(const PlannedSlice& planned) const {
        http::Request request;
        request.url = planned.part->url;
        if (m_part_hosts == PartHosts::NotLocal) {
            // A service on this host serves its own parts from here; a redirect could lead anywhere.
            const bool from_local_service =
                m_local_service_base.ends_with('/') && request.url.starts_with(m_local_service_base);
            request.refuse_local_hosts = !from_local_service;
            request.follow_redirects = !from_local_service;
        }
        request.headers = {{"Cookie", planned.part->cookie},
                           {"Range", strprintf("bytes=%lld-%lld", static_cast<long long>(planned.slice.start),
                                               static_cast<long long>(planned.slice.end))}};
        request.timeout = kSliceTimeout;
        return request;
    }

    // Starts the fetch of the next slice and checks its head. No slice is left when the
    // body is complete; false when the response must end with an error.
    bool open_next_slice() {
        m_position += m_previous_length;
        const std::int64_t offset = std::min(m_position, m_last);
        const auto planned = plan_slice(offset);
        if (!planned) {
            m_finished = true;
            return true;
        }
        Slice slice = planned->slice;
        if (slice.end < slice.start) {
            log_line("http error2:a part of the big file has no bytes at the asked offset");
            return false;
        }
        if (!m_fetcher) {
            m_fetcher = m_make_fetcher ? m_make_fetcher() : nullptr;
            if (!m_fetcher) {
                log_line("http error null description");
                return false;
            }
        }
        const auto head = m_fetcher->open(slice_request(*planned));
        if (!head) {
            log_error(head.error());
            return false;
        }
        if (const auto refusal = refusal_of(*head, *planned->part, slice)) {
            logf("http error2:%s", refusal->c_str());
            return false;
        }
        m_slice = slice;
        // While this slice streams, the next one is already asked for on a second connection,
        // so that a distant part never leaves the client waiting a round trip between slices.
        if (slice.part_start + slice.end < m_last) {
            const auto next = plan_slice(slice.part_start + slice.end + 1);
            if (next && next->slice.end >= next->slice.start) {
                m_fetcher->send_ahead(slice_request(*next));
            }
        }
        return true;
    }

    // Why the head of a slice's reply cannot be used, if it cannot: a 206 must hold exactly the
    // asked bytes; a 200 must be the whole part, from which the window is then cut.
    static std::optional<std::string> refusal_of(const http::Response& head, const partFileData& part,
                                                 Slice& slice) {
        if (head.status == 206) {
            const auto range = head.header("Content-Range");
            const auto span = range ? parse_content_range(*range) : std::nullopt;
            if (!span || span->first != slice.start || span->last != slice.end) {
                return "part answered the range " + range.value_or("(none)") +
                       strprintf(" for bytes %lld-%lld", static_cast<long long>(slice.start),
                                 static_cast<long long>(slice.end));
            }
            return std::nullopt;
        }
        if (head.status == 200) {
            // Without the part's exact length the reply may be an error page, not the part.
            const auto length = head.header("Content-Length");
            if (!length || parse_byte_count(*length) != part.size) {
                return "part answered 200 with " + length.value_or("no length") + ", not the whole part";
            }
            slice.whole_part = true;
            slice.skip = slice.start;
            return std::nullopt;
        }
        return strprintf("part answered status %ld", head.status);
    }

    // After the last asked byte: a range reply must end there; a whole part is cut off.
    bool end_slice(std::span<char> buffer) {
        const Slice slice = *m_slice;
        if (!slice.whole_part) {
            const auto extra = m_fetcher->read(buffer.first(1));
            if (!extra) {
                log_error(extra.error());
                return false;
            }
            if (*extra != 0) {
                log_line("http error2:part sent more bytes than asked");
                return false;
            }
        }
        m_slice.reset();
        m_previous_length = slice.wanted;
        if (slice.part_start + slice.end >= m_last) {
            m_finished = true;
        }
        return true;
    }

    // The next body bytes of the slice; 0 when it failed or ended early.
    std::size_t pull(std::span<char> buffer) {
        const auto count = m_fetcher->read(buffer);
        if (!count) {
            log_error(count.error());
            return 0;
        }
        if (*count == 0) {
            log_line("http error2:part sent fewer bytes than asked");
        }
        return *count;
    }

    static void log_error(const Error& error) {
        if (error.message.empty()) {
            log_line("http error null description");
        } else {
            logf("http error2:%s", error.message.c_str());
        }
    }

    std::shared_ptr<const bigFileData> m_bigFile;
    std::int64_t m_last;
    std::int64_t m_position;
    std::int64_t m_previous_length{0};
    bool m_finished{false};
    std::optional<Slice> m_slice;
    std::function<std::unique_ptr<http::BlockingFetcher>()> m_make_fetcher;
    PartHosts m_part_hosts;
    std::string m_local_service_base;
    std::unique_ptr<http::BlockingFetcher> m_fetcher;
};

SliceSource::PartHosts part_hosts_for(const http::ServerRequest& request) {
    return request.peer_is_loopback ? SliceSource::PartHosts::Any : SliceSource::PartHosts::NotLocal;
}

using FetcherMaker = std::function<std::unique_ptr<http::BlockingFetcher>()>;

// The fetchers of one response's slices: the given maker's, else libcurl's, which give up once
// the listener stops or nobody waits for the bytes any more.
FetcherMaker fetcher_maker(FetcherMaker given, std::shared_ptr<Guarded<bool>> stopping,
                           std::function<bool()> abandoned) {
    return [given = std::move(given), stopping = std::move(stopping),
            abandoned = std::move(abandoned)]() -> std::unique_ptr<http::BlockingFetcher> {
        if (given) {
            return given();
        }
        auto fetcher = std::make_unique<http::CurlBlockingFetcher>();
        fetcher->set_should_stop([stopping, abandoned] { return stopping->get() || abandoned(); });
        return fetcher;
    };
}

// All of the source's bytes, read until it ends; nothing when it fails.
std::optional<std::string> read_all(http::BodySource& source, std::size_t most) {
    std::string bytes(most, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const http::BodyRead read = source.read(std::span<char>(bytes).subspan(filled));
        if (read.state == http::BodyRead::State::Failed) {
            return std::nullopt;
        }
        if (read.state == http::BodyRead::State::End) {
            break;
        }
        filled += read.size;
    }
    bytes.resize(filled);
    return bytes;
}

// The Wi-Fi address when it needs a listener of its own: loopback is always listened on.
std::optional<std::string> separate_wifi_address() {
    auto address = http::wifi_ipv4_address();
    if (address && *address == "127.0.0.1") {
        return std::nullopt;
    }
    return address;
}

} // namespace

webServer::ConnectionLimits webServer::ConnectionLimits::for_descriptor_limit(std::uint64_t descriptors) {
    // A quarter of the descriptors, three for each connection; a quarter of those for the network.
    const std::uint64_t connections = std::clamp<std::uint64_t>(descriptors / 4 / 3, 8, 256);
    ConnectionLimits limits;
    limits.network_connections = static_cast<unsigned>(std::max<std::uint64_t>(2, connections / 4));
    limits.per_network_address = std::clamp(limits.network_connections / 2, 1u, 8u);
    limits.loopback_connections = static_cast<unsigned>(connections) - limits.network_connections;
    // The player and the app's other loopback clients keep a reserve that downloads never fill.
    const unsigned reserve = std::min(kOwnClientsReserve, limits.loopback_connections / 2);
    limits.own_client_connections = std::min(kOwnClientPool, limits.loopback_connections - reserve);
    return limits;
}

webServer::ConnectionLimits webServer::ConnectionLimits::for_this_process() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return for_descriptor_limit(1024);
    }
    return for_descriptor_limit(limit.rlim_cur);
}

webServer::webServer(Private, EventLoop& loop, Options options)
    : m_loop(loop), m_options(std::move(options)),
      m_local_service_base(http::is_local_only_url(m_options.service_base) ? m_options.service_base : ""),
      m_bigFiles(std::make_shared<Guarded<Registry>>()), m_port(m_options.first_port) {}

std::shared_ptr<webServer> webServer::init(EventLoop& loop) {
    return init(loop, Options{});
}

std::shared_ptr<webServer> webServer::init(EventLoop& loop, Options options) {
    auto server = std::make_shared<webServer>(Private{}, loop, std::move(options));
    server->start();
    return server;
}

webServer::~webServer() {
    // Running slice fetches end at once; the connection threads are joined here.
    for (auto* listener : {m_loopback.get(), m_wifi.get()}) {
        if (listener != nullptr) {
            stop(*listener);
        }
    }
    m_wifi.reset();
    m_loopback.reset();
}

std::unique_ptr<webServer::Listener> webServer::make_listener(const std::optional<std::string>& address) {
    const ConnectionLimits& limits = m_options.limits;
    http::ServerOptions server_options;
    server_options.backlog = 16;
    server_options.body_block_size = kBodyBlockSize;
    server_options.idle_timeout = limits.idle_timeout;
    if (address) {
        server_options.address = http::ServerOptions::Address::Given;
        server_options.given_address = *address;
        server_options.connection_limit = limits.network_connections;
        server_options.per_address_limit = limits.per_network_address;
        server_options.stalled_response_timeout = limits.network_stall_timeout;
    } else {
        server_options.address = http::ServerOptions::Address::Loopback;
        server_options.connection_limit = limits.loopback_connections;
    }
    auto listener = std::make_unique<Listener>();
    http::RequestHandler handler = [this, stopping = listener->stopping](const http::ServerRequest& request) {
        return handle(request, stopping);
    };
    listener->server = m_options.make_server ? m_options.make_server(std::move(handler))
                                             : http::make_embedded_server(server_options, std::move(handler));
    listener->server->on_connections_changed = [weak = weak_from_this(), loop = &m_loop](auto, int) {
        loop->post([weak] {
            if (auto self = weak.lock()) {
                self->on_connections_changed();
            }
        });
    };
    return listener;
}

bool webServer::listen_on(std::uint16_t port, const std::optional<std::string>& wifi_address) {
    auto loopback = make_listener(std::nullopt);
    if (!loopback->server->start(port)) {
        return false;
    }
    std::unique_ptr<Listener> wifi;
    if (wifi_address) {
        wifi = make_listener(wifi_address);
        if (!wifi->server->start(loopback->server->port())) {
            return false;
        }
    }
    m_loopback = std::move(loopback);
    m_wifi = std::move(wifi);
    m_wifi_address = wifi_address.value_or("");
    return true;
}

void webServer::start() {
    // A port works when both addresses can be listened on; when none does, loopback alone is
    // better than nothing, and the Wi-Fi address is tried again when a TV needs it.
    const auto wifi_address = separate_wifi_address();
    std::int64_t port = m_options.first_port;
    for (const bool with_wifi : {true, false}) {
        if (!with_wifi && !wifi_address) {
            break;
        }
        port = m_options.first_port;
        for (int attempt = 0; attempt < 10; ++attempt) {
            port += m_options.first_port == 0 ? 0 : attempt;
            if (listen_on(static_cast<std::uint16_t>(port), with_wifi ? wifi_address : std::nullopt)) {
                m_port = port == 0 ? m_loopback->server->port() : port;
                m_started = true;
                return;
            }
        }
    }
    // Every URL keeps the last port tried; clients then fail to connect.
    m_port = port;
    logf("local server: no port to listen on, last tried %lld", static_cast<long long>(port));
}

void webServer::follow_wifi_address() {
    if (!listening()) {
        return;
    }
    const auto wanted = separate_wifi_address();
    if (wanted.value_or("") == m_wifi_address && (!wanted || (m_wifi && m_wifi->server->running()))) {
        return;
    }
    // The old address is gone or no longer the Wi-Fi one: TVs cannot use it any more.
    if (m_wifi) {
        stop(*m_wifi);
        m_wifi.reset();
    }
    m_wifi_address.clear();
    if (!wanted) {
        return;
    }
    auto wifi = make_listener(wanted);
    if (auto started = wifi->server->start(static_cast<std::uint16_t>(m_port)); !started) {
        logf("local server: cannot listen on %s:%lld: %s", wanted->c_str(), static_cast<long long>(m_port),
             started.error().message.c_str());
        return;
    }
    m_wifi = std::move(wifi);
    m_wifi_address = *wanted;
}

bool webServer::listening() const {
    return m_loopback && m_loopback->server->running();
}

int webServer::open_connections() const {
    int open = 0;
    for (const auto* listener : {m_loopback.get(), m_wifi.get()}) {
        if (listener != nullptr) {
            open += listener->server->open_connections();
        }
    }
    return open;
}

void webServer::stop(Listener& listener) {
    if (!listener.server->running()) {
        return;
    }
    listener.stopping->set(true);
    listener.server->stop();
    listener.stopping->set(false);
}

void webServer::stop_listening() {
    m_stop_timer.cancel();
    if (!listening()) {
        return;
    }
    stop(*m_loopback);
    if (m_wifi) {
        stop(*m_wifi);
        m_wifi.reset();
    }
    m_wifi_address.clear();
}

void webServer::enter_background() {
    m_in_background = true;
    if (!listening()) {
        return;
    }
    if (open_connections() == 0) {
        stop_listening();
    }
}

void webServer::enter_foreground() {
    m_in_background = false;
    m_stop_timer.cancel();
    if (!m_started) {
        return;
    }
    if (!listening()) {
        if (auto listening = m_loopback->server->start(static_cast<std::uint16_t>(m_port)); !listening) {
            logf("local server: cannot listen again on %lld: %s", static_cast<long long>(m_port),
                 listening.error().message.c_str());
            return;
        }
    }
    follow_wifi_address();
}

void webServer::on_connections_changed() {
    // The count is read now rather than carried by the event, so events handled out of
    // order still leave the right number.
    if (!listening()) {
        return;
    }
    if (open_connections() > 0) {
        m_stop_timer.cancel();
        return;
    }
    if (m_in_background && !m_stop_timer.active()) {
        m_stop_timer = Timer(m_loop, 1000, Repeat::No, [this] {
            if (m_in_background && listening() && open_connections() == 0) {
                stop_listening();
            }
        });
    }
}

std::string webServer::getUrlByKey(const std::string& key) const {
    return strprintf("http://127.0.0.1:%ld/%s", static_cast<long>(m_port), key.c_str());
}

std::string webServer::addBigFile(bigFileData bigFile) {
    const std::string key = bigFile.key();
    if (key.empty()) {
        log_line("local server: a big file without parts has no key");
        return {};
    }
    auto entry = std::make_shared<const bigFileData>(std::move(bigFile));
    m_bigFiles->with([&](Registry& registry) { registry[key] = std::move(entry); });
    ++m_users[key];
    return getUrlByKey(key);
}

std::string webServer::addBigFileForPublicUrl(bigFileData bigFile) {
    const std::string key = bigFile.key();
    if (addBigFile(std::move(bigFile)).empty()) {
        return {};
    }
    return getPublicUrlByKey(key);
}

std::optional<std::string> webServer::wifi_base_url() const {
    if (!listening()) {
        return std::nullopt;
    }
    std::string address = m_wifi_address;
    if (address.empty()) {
        // A Wi-Fi address that is 127.0.0.1 itself is served by the loopback listener.
        const auto wifi = http::wifi_ipv4_address();
        if (!wifi || *wifi != "127.0.0.1") {
            return std::nullopt;
        }
        address = *wifi;
    }
    if (m_port == 80) {
        return strprintf("http://%s/", address.c_str());
    }
    return strprintf("http://%s:%i/", address.c_str(), static_cast<int>(m_port));
}

std::string webServer::getPublicUrlByKey(const std::string& key) {
    follow_wifi_address();
    const auto base = wifi_base_url();
    logf("public_url:%s", base ? base->c_str() : "(null)");
    // Without a Wi-Fi address there is nothing a TV could reach: the caller cannot cast.
    if (!base) {
        return {};
    }
    m_public_keys.with([&](auto& keys) { keys.insert(key); });
    return *base + key;
}

void webServer::removeBigFileByKey(const std::string& key, bool deleteFile) {
    // A player or a TV may still stream the file that a finished or deleted download let go.
    if (const auto users = m_users.find(key); users != m_users.end()) {
        if (--users->second > 0) {
            return;
        }
        m_users.erase(users);
    }
    m_bigFiles->with([&](Registry& registry) { registry.erase(key); });
    m_public_keys.with([&](auto& keys) { keys.erase(key); });
    if (deleteFile) {
        // Keys that are not plain names have no record file (and never name a path).
        if (const auto path = bigFileData::record_path(key)) {
            FFileTool::removeFile(*path);
        }
    }
}

int webServer::users_of_key(const std::string& key) const {
    const auto users = m_users.find(key);
    return users == m_users.end() ? 0 : users->second;
}

std::shared_ptr<const bigFileData> webServer::getBigFileDataForKey(const std::string& key) const {
    return m_bigFiles->with([&](const Registry& registry) -> std::shared_ptr<const bigFileData> {
        const auto found = registry.find(key);
        return found == registry.end() ? nullptr : found->second;
    });
}

const partFileData* webServer::size_get_part_file(std::int64_t size, const bigFileData& bigFile,
                                                  std::int64_t& decrease_bytes, std::int64_t& max_bytes_end) {
    // Part sizes come from record files and service replies: a size below zero holds no bytes,
    // and parts that reach past the largest offset end there.
    std::int64_t start = 0;
    for (const auto& part : bigFile.partFiles()) {
        if (part.size <= 0) {
            continue;
        }
        const std::int64_t end = saturating_add(start, part.size);
        if (size < end) {
            decrease_bytes = start;
            max_bytes_end = part.size - 1;
            return &part;
        }
        start = end;
    }
    return nullptr;
}

bool webServer::isBigFileUrl(const std::string& url) {
    // "http://127.0.0.1:<digits>/" and one letter or digit, anywhere in the text, any case.
    constexpr std::string_view kHost = "http://127.0.0.1:";
    const std::string lower = ascii_lower(url);
    for (std::size_t at = lower.find(kHost); at != std::string::npos; at = lower.find(kHost, at + 1)) {
        std::size_t next = at + kHost.size();
        const std::size_t digits_start = next;
        while (next < lower.size() && lower[next] >= '0' && lower[next] <= '9') {
            ++next;
        }
        if (next > digits_start && next + 1 < lower.size() && lower[next] == '/' &&
            is_ascii_alnum(lower[next + 1])) {
            return true;
        }
    }
    return false;
}

std::string webServer::getKeyByUrl(const std::string& url) {
    constexpr std::size_t kKeyLength = 32;
    std::size_t run = 0;
    for (std::size_t i = 0; i < url.size(); ++i) {
        run = is_ascii_alnum(url[i]) ? run + 1 : 0;
        if (run == kKeyLength) {
            return url.substr(i + 1 - kKeyLength, kKeyLength);
        }
    }
    return {};
}

void webServer::setContentTypeForKey(const std::string& key, std::string type) {
    m_contentTypes.with([&](auto& types) { types[key] = std::move(type); });
}

void webServer::set_content_type_from_bytes(const std::string& key) {
    m_typesFromBytes.with([&](auto& keys) { keys.insert(key); });
}

std::string webServer::content_type(const http::ServerRequest& request, const std::string& key,
                                    const std::shared_ptr<const bigFileData>& bigFile,
                                    const std::shared_ptr<Guarded<bool>>& stopping) {
    const auto known = m_contentTypes.with([&key](const auto& types) -> std::optional<std::string> {
        const auto type = types.find(key);
        return type != types.end() ? std::optional(type->second) : std::nullopt;
    });
    if (known) {
        return *known;
    }
    if (!m_typesFromBytes.with([&key](const auto& keys) { return keys.contains(key); })) {
        return kDownloadType;
    }
    // The bytes come the way the response's own would, from the same parts and hosts.
    const std::int64_t total = std::max<std::int64_t>(bigFile->fullSize(), 0);
    const std::int64_t count = std::min(total, kTypeProbeBytes);
    std::optional<std::string> first_bytes = std::string();
    if (count > 0) {
        SliceSource source(bigFile, 0, count - 1,
                           fetcher_maker(m_options.make_fetcher, stopping, [] { return false; }),
                           part_hosts_for(request), m_local_service_base);
        first_bytes = read_all(source, static_cast<std::size_t>(count));
    }
    if (!first_bytes) {
        // Perhaps only for now: the next request reads again.
        logf("content_type:%s unread, a part failed", key.c_str());
        return kDownloadType;
    }
    std::string type = video_type_of_bytes(*first_bytes).value_or(kDownloadType);
    logf("content_type:%s %s from its first %zu bytes", key.c_str(), type.c_str(), first_bytes->size());
    m_contentTypes.with([&](auto& types) { types.try_emplace(key, type); });
    return type;
}

http::ServerResponse webServer::handle(const http::ServerRequest& request,
                                       const std::shared_ptr<Guarded<bool>>& stopping) {
    const auto& path = request.path;
    bool names_a_key = false;
    for (std::size_t i = 0; i + 1 < path.size() && !names_a_key; ++i) {
        names_a_key = path[i] == '/' && is_ascii_alnum(path[i + 1]);
    }
    if ((request.method != "GET" && request.method != "HEAD") || !names_a_key) {
        return headers_only(501);
    }
    if (path.size() > kLongestKeyPath) {
        // No registered key is this long; log only a little of what may be a flood.
        logf("path:%s... (%zu bytes)--文件不存在", path.substr(0, kLoggedPathPrefix).c_str(), path.size());
        return not_found();
    }
    logf("path:%s", request.path.c_str());
    const std::string key = replace_all(request.path, "/", "");
    // Another device gets only what was handed out for one; to it, every other key is unknown.
    const bool handed_out =
        request.peer_is_loopback || m_public_keys.with([&](const auto& keys) { return keys.contains(key); });
    const auto bigFile = handed_out ? getBigFileDataForKey(key) : nullptr;
    if (!bigFile) {
        logf("%s--文件不存在", key.c_str());
        return not_found();
    }
    const http::Headers validators{{"Last-Modified", http_date(kLastModified)}, {"ETag", kEntityTag}};
    const auto none_match = request.header("If-None-Match");
    const auto modified_since = request.header("If-Modified-Since");
    const auto since = modified_since ? parse_http_date(*modified_since) : std::nullopt;
    if ((none_match && (*none_match == kEntityTag || *none_match == "*")) ||
        (since && *since >= kLastModified)) {
        auto response = headers_only(304);
        response.headers.insert(response.headers.end(), validators.begin(), validators.end());
        return response;
    }
    // A record file or a service reply may give a total below zero: such a file has no bytes,
    // rather than a length below zero.
    const std::int64_t total = std::max<std::int64_t>(bigFile->fullSize(), 0);
    const ByteWindow window = byte_window(request.header("Range"), total);
    if (window.kind == ByteWindow::Kind::Unsatisfiable) {
        auto response = headers_only(416);
        response.headers.emplace_back("Content-Range",
                                      strprintf("bytes */%lld", static_cast<long long>(total)));
        return response;
    }
    const std::int64_t length = window.last - window.first + 1;
    logf("content_length:%lld,%lld,%lld", static_cast<long long>(length), static_cast<long long>(window.last),
         static_cast<long long>(window.first));
    http::ServerResponse response;
    response.status = window.kind == ByteWindow::Kind::Range ? 206 : 200;
    response.headers = {{"Connection", "Close"}, {"Server", kServerName}};
    response.headers.insert(response.headers.end(), validators.begin(), validators.end());
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.headers.emplace_back("Content-Type", content_type(request, key, bigFile, stopping));
    if (response.status == 206) {
        response.headers.emplace_back(
            "Content-Range", strprintf("bytes %lld-%lld/%lld", static_cast<long long>(window.first),
                                       static_cast<long long>(window.last), static_cast<long long>(total)));
    } else {
        response.headers.emplace_back("Accept-Ranges", "bytes");
    }
    response.content_length = length;
    // HEAD gets the source too, unread, so that the announced length stays.
    if (length > 0) {
        const auto part_hosts = part_hosts_for(request);
        // The slices are fetched ahead on a thread of their own while the connection sends.
        response.source = std::make_unique<http::ReadAheadBody>(
            [&](std::function<bool()> abandoned) {
                return std::make_unique<SliceSource>(
                    bigFile, window.first, window.last,
                    fetcher_maker(m_options.make_fetcher, stopping, std::move(abandoned)), part_hosts,
                    m_local_service_base);
            },
            kReadAheadBytes);
    }
    return response;
}

} // namespace vz

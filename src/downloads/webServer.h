#pragma once

#include "base/EventLoop.h"
#include "base/Guarded.h"
#include "downloads/bigFileData.h"
#include "platform/http/EmbeddedServer.h"
#include "platform/http/HttpClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vz {

// The app's local HTTP server. It serves each registered big file under its key as one
// resource with byte ranges, fetching every slice on demand from the part that holds it.
// Created once at launch; requests are answered on the server's own threads, one per
// connection, while the registry is changed on the main loop.
class webServer : public std::enable_shared_from_this<webServer> {
public:
    // How many connections the server takes, and how long it keeps quiet ones. Loopback
    // clients (the app itself) have a share of their own that the network cannot take.
    struct ConnectionLimits {
        unsigned loopback_connections{64};
        // The most connections that the app's HTTP client may hold at once: its big-file
        // downloads come in on loopback too, and must leave the rest of that share to the player.
        unsigned own_client_connections{56};
        unsigned network_connections{16};
        unsigned per_network_address{8};
        // A connection that has not asked for anything by then is closed.
        std::chrono::seconds idle_timeout{10};
        // A network client that takes no byte of its response for this long is cut off (a TV
        // paused for longer asks again); a loopback client is never cut off.
        std::chrono::seconds network_stall_timeout{600};

        // The limits that keep the server to about a quarter of a descriptor limit: each
        // connection holds its own socket and up to two to the part's host.
        [[nodiscard]] static ConnectionLimits for_descriptor_limit(std::uint64_t descriptors);
        // The same for this process's current limit.
        [[nodiscard]] static ConnectionLimits for_this_process();
    };

    struct Options {
        // The first port of the sequence; 0 takes any free port (tests).
        std::uint16_t first_port{7100};
        ConnectionLimits limits{ConnectionLimits::for_this_process()};
        // The service's base URL ("http://host:port/"). When the service itself runs on this host
        // (a developer's own, the stand-in), its parts are fetched for other devices all the same,
        // without following redirects. A service elsewhere has its parts fetched as every other
        // part is: redirects are followed, and no hop may reach this host's loopback or link.
        std::string service_base;
        // Where requests come from and slices are fetched: libmicrohttpd and libcurl unless given
        // (the fuzzer serves requests without listening and answers slices from memory).
        std::function<std::unique_ptr<http::EmbeddedServer>(http::RequestHandler)> make_server;
        std::function<std::unique_ptr<http::BlockingFetcher>()> make_fetcher;
    };

    struct Private {
        explicit Private() = default;
    };
    webServer(Private, EventLoop& loop, Options options);

    // Creates the server with an empty registry and starts listening (see port()).
    [[nodiscard]] static std::shared_ptr<webServer> init(EventLoop& loop);
    [[nodiscard]] static std::shared_ptr<webServer> init(EventLoop& loop, Options options);
    ~webServer();
    webServer(const webServer&) = delete;
    webServer& operator=(const webServer&) = delete;

    // "http://127.0.0.1:<port>/<key>".
    [[nodiscard]] std::string getUrlByKey(const std::string& key) const;
    // Registers the big file under its key (replacing an entry) and returns its loopback URL.
    // Each registration is one user of the key: a download and a player may share one.
    std::string addBigFile(bigFileData bigFile);
    // Registers the big file and returns its Wi-Fi URL, or the empty text when there is none.
    std::string addBigFileForPublicUrl(bigFileData bigFile);
    // The Wi-Fi base URL followed by the key, or the empty text without a Wi-Fi address or
    // while not listening. Clients on the network are served only keys handed out here, and
    // only from parts that are not on this host's loopback or link. Listens on the Wi-Fi
    // address as it is now, on the same port, when that has appeared or changed since.
    [[nodiscard]] std::string getPublicUrlByKey(const std::string& key);
    // One user lets go of the key. The last one drops the entry and, with deleteFile, the key's
    // record file; a key that is not registered has its record file deleted all the same.
    void removeBigFileByKey(const std::string& key, bool deleteFile);
    // How many users hold the key.
    [[nodiscard]] int users_of_key(const std::string& key) const;
    [[nodiscard]] std::shared_ptr<const bigFileData> getBigFileDataForKey(const std::string& key) const;
    // The Content-Type that the key is served with instead of "application/octet-stream"; kept for
    // the life of the server, never in the record file.
    void setContentTypeForKey(const std::string& key, std::string type);
    // Unless a type is set for the key, it is served with the video type that its first bytes show,
    // read when it is first asked for; "application/octet-stream" when they show none.
    void set_content_type_from_bytes(const std::string& key);

    // The part holding an absolute offset, with the part's start offset (decrease_bytes) and
    // its last index (max_bytes_end); nullptr at or past the end of all parts.
    static const partFileData* size_get_part_file(std::int64_t size, const bigFileData& bigFile,
                                                  std::int64_t& decrease_bytes, std::int64_t& max_bytes_end);
    // Whether the text holds a loopback big-file URL.
    static bool isBigFileUrl(const std::string& url);
    // The first 32 letters or digits in a row, or the empty text.
    static std::string getKeyByUrl(const std::string& url);

    [[nodiscard]] std::int64_t port() const { return m_port; }
    [[nodiscard]] bool started() const { return m_started; }
    [[nodiscard]] bool listening() const;

    // The app went to the background: stop listening now when no connection is open,
    // else 1 s after the last one ends.
    void enter_background();
    // The app came back: listen again on the same port.
    void enter_foreground();

    // The address listened on besides 127.0.0.1; empty when there is none.
    [[nodiscard]] const std::string& wifi_address() const { return m_wifi_address; }

    static constexpr std::int64_t kSliceSize = 524288;

private:
    using Registry = std::map<std::string, std::shared_ptr<const bigFileData>>;

    // One listening address, with the flag that ends its running slice fetches when it stops.
    struct Listener {
        std::unique_ptr<http::EmbeddedServer> server;
        std::shared_ptr<Guarded<bool>> stopping{std::make_shared<Guarded<bool>>(false)};
    };

    void start();
    [[nodiscard]] bool listen_on(std::uint16_t port, const std::optional<std::string>& wifi_address);
    [[nodiscard]] std::unique_ptr<Listener> make_listener(const std::optional<std::string>& address);
    void follow_wifi_address();
    static void stop(Listener& listener);
    void stop_listening();
    [[nodiscard]] int open_connections() const;
    void on_connections_changed();
    [[nodiscard]] std::optional<std::string> wifi_base_url() const;
    http::ServerResponse handle(const http::ServerRequest& request,
                                const std::shared_ptr<Guarded<bool>>& stopping);
    // The Content-Type of a key's response; may read the big file's first bytes, on the
    // connection's thread.
    [[nodiscard]] std::string content_type(const http::ServerRequest& request, const std::string& key,
                                           const std::shared_ptr<const bigFileData>& bigFile,
                                           const std::shared_ptr<Guarded<bool>>& stopping);

    EventLoop& m_loop;
    Options m_options;
    // The service's base URL when the service runs on this host, else empty.
    std::string m_local_service_base;
    // Shared with the connection threads, which read it while the main loop changes it.
    std::shared_ptr<Guarded<Registry>> m_bigFiles;
    // Keys handed out for other devices; read by the connection threads.
    Guarded<std::set<std::string>> m_public_keys;
    // Registrations per key; main loop only.
    std::map<std::string, int> m_users;
    // Types per key, set or read from the first bytes; written by the connection threads too.
    Guarded<std::map<std::string, std::string>> m_contentTypes;
    // Keys whose type is read from their first bytes until it is known.
    Guarded<std::set<std::string>> m_typesFromBytes;
    // 127.0.0.1, and the Wi-Fi address when there is one apart from it.
    std::unique_ptr<Listener> m_loopback;
    std::unique_ptr<Listener> m_wifi;
    std::string m_wifi_address;
    std::int64_t m_port{7100};
    bool m_started{false};
    bool m_in_background{false};
    Timer m_stop_timer;
};

} // namespace vz

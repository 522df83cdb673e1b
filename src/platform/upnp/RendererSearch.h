#pragma once

#include "base/EventLoop.h"
#include "platform/http/HttpClient.h"
#include "platform/upnp/RendererDescription.h"
#include "platform/upnp/SsdpSocket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vz::upnp {

// One SSDP search window at a time: one M-SEARCH, then answers and announcements until the
// window closes; each new renderer's description is fetched once. Main loop only.
class RendererSearch {
public:
    struct Options {
        std::int64_t window_ms{5000};
        std::chrono::milliseconds description_timeout{std::chrono::seconds(5)};
        std::size_t description_limit{256 * 1024};
        std::uint16_t port{SsdpSocket::kPort};
        std::string user_agent{"Linux/6 UPnP/1.0 Verezod/3.0"};
    };

    RendererSearch(EventLoop& loop, http::HttpClient& http, Options options);
    ~RendererSearch();
    RendererSearch(const RendererSearch&) = delete;
    RendererSearch& operator=(const RendererSearch&) = delete;

    // After every change of the list, and with an empty list when a search starts.
    std::function<void(const std::vector<RendererDescription>&)> on_renderers;
    // Once per search: when its window closes, or when it cannot run.
    std::function<void()> on_search_end;

    // Starts a search. One that is already running starts over: its list is forgotten and
    // its window begins again from the new M-SEARCH.
    void start();
    [[nodiscard]] bool running() const { return m_running; }

private:
    struct Fetch;

    void handle_datagram(const std::string& datagram, const std::string& sender);
    void fetch_description(const std::string& usn, const std::string& location);
    void description_arrived(std::uint64_t search, const std::shared_ptr<Fetch>& fetch, Result<void> result);
    void remove(const std::string& usn);
    void report();
    void fail(const std::string& reason);
    void finish();
    void cancel_fetches();
    void post_on_loop(Task task);

    EventLoop& m_loop;
    http::HttpClient& m_http;
    Options m_options;
    std::shared_ptr<int> m_alive{std::make_shared<int>(0)};
    std::unique_ptr<SsdpSocket> m_socket;
    Timer m_window;
    bool m_running{false};
    std::uint64_t m_search{0};
    // USNs whose description was asked for in this search.
    std::set<std::string> m_seen;
    std::map<std::string, http::TransferId> m_fetches;
    std::vector<RendererDescription> m_renderers;
};

} // namespace vz::upnp

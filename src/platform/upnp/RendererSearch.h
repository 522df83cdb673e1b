#pragma once

#include "base/EventLoop.h"
#include "platform/http/HttpClient.h"
#include "platform/upnp/RendererDescription.h"
#include "platform/upnp/SsdpAnnouncement.h"
#include "platform/upnp/SsdpSocket.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vz::upnp {

// One SSDP search window at a time: one M-SEARCH, then answers and announcements until the
// window closes; each new renderer's description is fetched once. Main loop only.
//
// Everything here is bounded, whatever the hosts on the network send: the datagrams waiting for
// the main loop, the descriptions fetched at once and waiting, and the list (in all and per host).
class RendererSearch {
public:
    struct Options {
        std::int64_t window_ms{5000};
        std::chrono::milliseconds description_timeout{std::chrono::seconds(5)};
        std::size_t description_limit{256 * 1024};
        std::uint16_t port{SsdpSocket::kPort};
        std::string user_agent{"Linux/6 UPnP/1.0 Verezod/3.0"};
        // Datagrams handed from the socket's thread and not handled yet; more are dropped.
        std::size_t inbox_limit{256};
        // Descriptions fetched at the same time; the others wait their turn.
        std::size_t concurrent_fetches{4};
        // Descriptions fetched or waiting, in all and from one host.
        std::size_t pending_fetches{64};
        std::size_t pending_fetches_per_host{8};
        // Renderers listed, in all and from one host.
        std::size_t renderer_limit{64};
        std::size_t renderers_per_host{8};
        // USNs that one host may name in a search, those whose description failed included.
        std::size_t sightings_per_host{32};
        // Changes of the list that come closer together than this are reported together.
        std::int64_t report_interval_ms{100};
    };

    RendererSearch(EventLoop& loop, http::HttpClient& http, Options options);
    ~RendererSearch();
    RendererSearch(const RendererSearch&) = delete;
    RendererSearch& operator=(const RendererSearch&) = delete;

    // After changes of the list, at most once per report interval (the changes that come within
    // it together, the last of them before the end of the search), and with an empty list when
    // a search starts.
    std::function<void(const std::vector<RendererDescription>&)> on_renderers;
    // When the window closes, or when the search cannot run. Also when a renderer's description
    // cannot be read, while the search goes on: with the reports of the list, at most once per
    // report interval.
    std::function<void()> on_search_end;

    // Starts a search. One that is already running starts over: its list is forgotten and
    // its window begins again from the new M-SEARCH.
    void start();
    [[nodiscard]] bool running() const { return m_running; }

private:
    struct Fetch;
    // Datagrams on their way from the socket's thread to the main loop.
    struct Inbox {
        std::atomic<std::size_t> queued{0};
        std::atomic<bool> overflowing{false};
    };
    // A USN of this search: who announced it and where its description is.
    struct Sighting {
        std::string sender;
        std::string location;
    };

    void receive(std::string datagram, std::string sender);
    void handle(const SsdpAnnouncement& announcement);
    void sighted(const SsdpAnnouncement& announcement);
    void start_fetches();
    void fetch_description(const std::string& usn, const std::string& location);
    void description_arrived(std::uint64_t search, const std::shared_ptr<Fetch>& fetch, Result<void> result);
    void remove(const std::string& usn);
    [[nodiscard]] std::size_t pending_from(const std::string& sender) const;
    [[nodiscard]] std::size_t listed_from(const std::string& sender) const;
    void list_changed();
    void description_failed();
    void schedule_report();
    void report_changes();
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
    std::shared_ptr<Inbox> m_inbox{std::make_shared<Inbox>()};
    // USNs of this search whose description address passed its check: waiting, being fetched,
    // listed or not to be fetched again.
    std::map<std::string, Sighting> m_seen;
    std::map<std::string, std::size_t> m_sightings_per_host;
    std::deque<std::string> m_waiting;
    std::map<std::string, http::TransferId> m_fetches;
    std::vector<RendererDescription> m_renderers;
    // The report of the list's latest changes, held back until the interval has passed.
    Timer m_report_timer;
    std::int64_t m_last_report_ms{0};
    // Whether a change was reported in this search; the empty list at its start does not count.
    bool m_reported_once{false};
    // What the next report carries: the list, and an end for descriptions that could not be read.
    bool m_list_changed{false};
    bool m_failure_unreported{false};
};

} // namespace vz::upnp

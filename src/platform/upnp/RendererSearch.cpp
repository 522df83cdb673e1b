/*
 * Runs SSDP discovery of media renderers on the main loop. start() clears the per-search state,
 * opens the multicast socket if needed, sends one M-SEARCH and arms the window timer, whose end
 * calls finish(). Datagrams come in on the socket's thread in receive() and are posted to the
 * loop, where handle() either drops a USN on a byebye from its announcer or passes a new USN to
 * sighted(), which applies the caps and queues a description fetch. Each completion is posted back
 * to description_arrived(), which parses and lists the renderer, and schedule_report() holds all
 * callbacks to one per report interval. m_search, raised by every start(), and weak pointers to
 * m_alive make tasks from an older search or a destroyed object do nothing.
 */
#include "platform/upnp/RendererSearch.h"

#include "base/Log.h"
#include "platform/http/NetworkInterfaces.h"
#include "platform/upnp/SsdpMessage.h"
#include "platform/upnp/UpnpUrl.h"

#include <algorithm>
#include <utility>

namespace vz::upnp {

// One description fetch. Filled on the client's worker, read on the main loop after the hand-over.
struct RendererSearch::Fetch {
    std::string usn;
    std::string location;
    std::string body;
    // Set by a stream handler that stops the transfer. When it is not empty the body is ignored,
    // and this text is logged instead of the transfer's own error.
    std::string refusal;
};

RendererSearch::RendererSearch(EventLoop& loop, http::HttpClient& http, Options options)
    : m_loop(loop), m_http(http), m_options(std::move(options)) {}

// Closing the socket joins its thread, so receive() cannot run against a destroyed object. Tasks
// already posted are then dropped, because the weak pointers to m_alive expire with it.
RendererSearch::~RendererSearch() {
    cancel_fetches();
    if (m_socket) {
        m_socket->close();
    }
}

// Wraps a task so that it runs only if this object still exists when the loop reaches it: the weak
// pointer expires once the object that holds m_alive is destroyed.
void RendererSearch::post_on_loop(Task task) {
    m_loop.post([alive = std::weak_ptr<int>(m_alive), task = std::move(task)] {
        if (alive.lock()) {
            task();
        }
    });
}

void RendererSearch::start() {
    // A new search number makes every task and fetch completion posted by an earlier search see a
    // mismatch and do nothing.
    ++m_search;
    cancel_fetches();
    m_seen.clear();
    m_sightings_per_host.clear();
    m_renderers.clear();
    // A held-back report of the old list is dropped; the empty list goes out from the posted task
    // below instead.
    m_report_timer.cancel();
    m_reported_once = false;
    m_list_changed = false;
    m_failure_unreported = false;
    m_running = true;
    // Reported from the loop, so that the caller has finished starting before it hears anything.
    post_on_loop([this, search = m_search] {
        if (search == m_search) {
            report();
        }
    });

    // An open socket is kept across a restart, but finish() closes it, so a search that starts
    // after a window has ended opens it again.
    if (!m_socket || !m_socket->is_open()) {
        // The same interface as the local server's Wi-Fi URL, so TVs can reach what we cast.
        const auto wifi_address = http::wifi_ipv4_address();
        if (!wifi_address) {
            fail("no network interface to search on");
            return;
        }
        m_socket = std::make_unique<SsdpSocket>([this](std::string datagram, std::string sender) {
            receive(std::move(datagram), std::move(sender));
        });
        if (auto opened = m_socket->open(*wifi_address, m_options.port); !opened) {
            fail("cannot open the SSDP socket on " + *wifi_address + ": " + opened.error().message);
            return;
        }
    }
    if (auto sent = m_socket->send_to_group(SsdpMessage::search_request(m_options.user_agent)); !sent) {
        fail("cannot send the search: " + sent.error().message);
        return;
    }
    // The window runs from the send. When it ends, finish() stops the fetches, closes the socket
    // and calls on_search_end.
    m_window = Timer(m_loop, m_options.window_ms, Repeat::No, [this] { finish(); });
}

// The socket's thread: the socket is closed, and this thread joined, before the search goes.
void RendererSearch::receive(std::string datagram, std::string sender) {
    auto announcement = SsdpAnnouncement::from_datagram(datagram, sender);
    if (!announcement) {
        return;
    }
    // The task below holds its own copy of the shared pointer, so the counters stay valid for it.
    const std::shared_ptr<Inbox> inbox = m_inbox;
    // fetch_add returns the count before this datagram. With inbox_limit 256, a datagram that
    // finds 256 already queued takes its increment back and is dropped.
    if (inbox->queued.fetch_add(1) >= m_options.inbox_limit) {
        inbox->queued.fetch_sub(1);
        // Only the first drop of an overflow run is logged; the flag is cleared when the queue
        // drains to zero below.
        if (!inbox->overflowing.exchange(true)) {
            log_line("DLNA: announcements arrive faster than they are handled; some are dropped");
        }
        return;
    }
    m_loop.post([this, inbox, alive = std::weak_ptr<int>(m_alive), announcement = std::move(*announcement)] {
        // The counter goes down even when the object is gone, so queued counts only the tasks not
        // yet run; the last one out ends the overflow run.
        if (inbox->queued.fetch_sub(1) == 1) {
            inbox->overflowing = false;
        }
        if (alive.lock()) {
            handle(announcement);
        }
    });
}

void RendererSearch::fail(const std::string& reason) {
    logf("DLNA: search failed: %s", reason.c_str());
    m_window.cancel();
    // The end is posted rather than run here, so a caller of start() has returned before
    // on_search_end fires. It is skipped if a later start() has begun another search, or if the
    // search has already finished.
    post_on_loop([this, search = m_search] {
        if (search == m_search && m_running) {
            finish();
        }
    });
}

// Runs from the window timer or a posted fail(). The socket is closed and its thread joined, so no
// more announcements arrive until the next start().
void RendererSearch::finish() {
    m_running = false;
    m_window.cancel();
    cancel_fetches();
    if (m_socket) {
        m_socket->close();
    }
    // The latest changes reach the listener before the end does, which stands for any failure
    // not reported yet.
    m_report_timer.cancel();
    m_failure_unreported = false;
    if (std::exchange(m_list_changed, false)) {
        report();
    }
    if (on_search_end) {
        on_search_end();
    }
}

// A cancelled transfer may still post its completion; description_arrived ignores it because the
// USN is no longer in m_fetches.
void RendererSearch::cancel_fetches() {
    for (const auto& [usn, transfer] : m_fetches) {
        m_http.cancel(transfer);
    }
    m_fetches.clear();
    m_waiting.clear();
}

void RendererSearch::handle(const SsdpAnnouncement& announcement) {
    if (!m_running) {
        return;
    }
    if (announcement.kind == SsdpAnnouncement::Kind::Byebye) {
        // A byebye for a USN that was never accepted in this search is ignored.
        const auto seen = m_seen.find(announcement.usn);
        if (seen == m_seen.end()) {
            return;
        }
        // Only the host that announced a renderer can say that it left.
        if (seen->second.sender != announcement.sender) {
            logf("DLNA: byebye of %.200s from %s ignored", announcement.usn.c_str(),
                 announcement.sender.c_str());
            return;
        }
        remove(announcement.usn);
        return;
    }
    // A USN already in m_seen is waiting, being fetched, listed or failed, so no USN is fetched
    // twice in one search.
    if (m_seen.count(announcement.usn) == 0) {
        sighted(announcement);
    }
}

void RendererSearch::sighted(const SsdpAnnouncement& announcement) {
    // Nothing is marked seen when it is turned away here: the renderer's next answer may fit.
    const std::size_t waiting_or_fetched = m_waiting.size() + m_fetches.size();
    std::size_t& sightings = m_sightings_per_host[announcement.sender];
    // Each cap counts what is already held. With the defaults, a host with 8 USNs waiting or being
    // fetched is turned away by pending_fetches_per_host, and so is one with 5 listed and 3
    // pending, by renderers_per_host (5 + 3 >= 8).
    if (sightings >= m_options.sightings_per_host ||
        m_renderers.size() + waiting_or_fetched >= m_options.renderer_limit ||
        waiting_or_fetched >= m_options.pending_fetches ||
        pending_from(announcement.sender) >= m_options.pending_fetches_per_host ||
        listed_from(announcement.sender) + pending_from(announcement.sender) >=
            m_options.renderers_per_host) {
        return;
    }
    // The host's count rises only for an accepted USN and stays after a failed fetch; only
    // remove() lowers it.
    ++sightings;
    m_seen.emplace(announcement.usn, Sighting{announcement.sender, announcement.location});
    m_waiting.push_back(announcement.usn);
    start_fetches();
}

// at() cannot throw here: every USN that is waiting or being fetched got its Sighting in
// sighted(), and remove() and start() drop the two together.
std::size_t RendererSearch::pending_from(const std::string& sender) const {
    std::size_t count = 0;
    for (const auto& usn : m_waiting) {
        count += m_seen.at(usn).sender == sender ? 1 : 0;
    }
    for (const auto& [usn, transfer] : m_fetches) {
        count += m_seen.at(usn).sender == sender ? 1 : 0;
    }
    return count;
}

// Counts the listed renderers whose USN was announced by this sender.
std::size_t RendererSearch::listed_from(const std::string& sender) const {
    std::size_t count = 0;
    for (const auto& renderer : m_renderers) {
        const auto seen = m_seen.find(renderer.usn);
        count += seen != m_seen.end() && seen->second.sender == sender ? 1 : 0;
    }
    return count;
}

void RendererSearch::start_fetches() {
    // Called after each new sighting and whenever a slot frees up. The m_running check stops new
    // transfers once the search has ended.
    while (m_running && m_fetches.size() < m_options.concurrent_fetches && !m_waiting.empty()) {
        const std::string usn = std::move(m_waiting.front());
        m_waiting.pop_front();
        fetch_description(usn, m_seen.at(usn).location);
    }
}

void RendererSearch::fetch_description(const std::string& usn, const std::string& location) {
    // Shared by the three handlers, which run on the client's worker, and by the loop task that
    // reads the fetch after the hand-over.
    auto fetch = std::make_shared<Fetch>();
    fetch->usn = usn;
    fetch->location = location;
    http::Request request;
    request.method = http::Method::Get;
    request.url = location;
    request.timeout = m_options.description_timeout;
    request.follow_redirects = false;

    http::HttpClient::StreamHandlers handlers;
    handlers.on_response = [fetch](const http::Response& head) {
        if (head.status != 200) {
            fetch->refusal = "status " + std::to_string(head.status);
            return false;
        }
        // Descriptions are read from the announced address only, never after a redirect.
        const auto announced = UpnpUrl::parse(fetch->location);
        const auto effective = UpnpUrl::parse(head.effective_url);
        // An empty effective URL counts as the announced one. Otherwise both addresses are parsed
        // and compared as UpnpUrl text rather than as raw strings, and one that fails to parse
        // counts as a redirect.
        if (!head.effective_url.empty() &&
            (!announced || !effective || effective->text() != announced->text())) {
            fetch->refusal = "redirected to " + head.effective_url;
            return false;
        }
        return true;
    };
    handlers.on_data = [fetch, limit = m_options.description_limit](std::string_view chunk) {
        // The size is checked before appending, so the body never exceeds description_limit. With
        // 262144 bytes, a chunk that would take the body from 250000 to 270000 bytes stops the
        // transfer.
        if (fetch->body.size() + chunk.size() > limit) {
            fetch->refusal = "description larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        fetch->body.append(chunk);
        return true;
    };
    // The completion runs on the client's worker, so it only posts. The search number and alive
    // pointer travel with it, so the loop drops the results of an older search or of a destroyed
    // object.
    handlers.on_complete = [this, &loop = m_loop, alive = std::weak_ptr<int>(m_alive), search = m_search,
                            fetch](Result<void> result) {
        loop.post([this, alive, search, fetch, result = std::move(result)]() mutable {
            if (alive.lock()) {
                description_arrived(search, fetch, std::move(result));
            }
        });
    };
    // The transfer id is stored under the USN; description_arrived accepts a result only while
    // that entry is still present.
    m_fetches[usn] = m_http.stream(std::move(request), std::move(handlers));
}

void RendererSearch::description_arrived(std::uint64_t search, const std::shared_ptr<Fetch>& fetch,
                                         Result<void> result) {
    // erase returning zero means the fetch was cancelled, or removed by a byebye, after its
    // completion had been posted.
    if (search != m_search || !m_running || m_fetches.erase(fetch->usn) == 0) {
        return;
    }
    // The slot is freed before the result is judged, so the next waiting USN starts whether this
    // one succeeded or not.
    start_fetches();
    if (!fetch->refusal.empty() || !result) {
        const std::string reason = !fetch->refusal.empty() ? fetch->refusal : result.error().message;
        logf("DLNA: description %s not read: %s", fetch->location.c_str(), reason.c_str());
        // A failed read is reported as a throttled search end. The USN stays in m_seen, so it is
        // not fetched again in this search.
        description_failed();
        return;
    }
    auto description = RendererDescription::parse(fetch->body, fetch->usn, fetch->location);
    // A description that cannot be parsed is only logged: no failure is reported, and its USN
    // stays seen.
    if (!description) {
        logf("DLNA: description %s refused: %s", fetch->location.c_str(),
             description.error().message.c_str());
        return;
    }
    logf("DLNA: found renderer %.200s (%.200s)", description->friendly_name.c_str(),
         description->usn.c_str());
    m_renderers.push_back(std::move(*description));
    list_changed();
}

// Undoes everything one USN holds in this search: its sighting and host count, a queued or running
// fetch, and its place in the list. Only a change to the list is reported.
void RendererSearch::remove(const std::string& usn) {
    if (const auto seen = m_seen.find(usn); seen != m_seen.end()) {
        // Lowering the host count lets that host name another USN.
        --m_sightings_per_host[seen->second.sender];
        m_seen.erase(seen);
    }
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), usn), m_waiting.end());
    if (const auto pending = m_fetches.find(usn); pending != m_fetches.end()) {
        m_http.cancel(pending->second);
        m_fetches.erase(pending);
        // The cancelled transfer frees a slot for the next waiting USN.
        start_fetches();
    }
    const auto gone =
        std::remove_if(m_renderers.begin(), m_renderers.end(),
                       [&](const RendererDescription& renderer) { return renderer.usn == usn; });
    if (gone == m_renderers.end()) {
        return;
    }
    m_renderers.erase(gone, m_renderers.end());
    list_changed();
}

void RendererSearch::list_changed() {
    m_list_changed = true;
    schedule_report();
}

void RendererSearch::description_failed() {
    m_failure_unreported = true;
    schedule_report();
}

void RendererSearch::schedule_report() {
    // While a report is held back, new changes simply ride on it, because report_changes reads the
    // flags when the timer fires.
    if (m_report_timer.active()) {
        return;
    }
    const std::int64_t since = m_loop.now_ms() - m_last_report_ms;
    // The first change of a search is reported at once, and since < 0 covers a clock that went
    // back. Example: with an interval of 100 ms, a last report at 1000 and a change at 1030, since
    // is 30 and the timer fires 70 ms later.
    if (!m_reported_once || since >= m_options.report_interval_ms || since < 0) {
        report_changes();
        return;
    }
    m_report_timer =
        Timer(m_loop, m_options.report_interval_ms - since, Repeat::No, [this] { report_changes(); });
}

void RendererSearch::report_changes() {
    m_reported_once = true;
    m_last_report_ms = m_loop.now_ms();
    const bool failed = std::exchange(m_failure_unreported, false);
    // Taken before the listener runs, so a start() called from within on_renderers shows up as a
    // different number.
    const std::uint64_t search = m_search;
    if (std::exchange(m_list_changed, false)) {
        report();
    }
    // A listener that searched again from the report has a new search whose failures are its own.
    if (failed && search == m_search && on_search_end) {
        on_search_end();
    }
}

void RendererSearch::report() {
    if (!on_renderers) {
        return;
    }
    // A copy, so that a listener that starts a new search does not change the list under us.
    const std::vector<RendererDescription> renderers = m_renderers;
    on_renderers(renderers);
}

} // namespace vz::upnp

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
    std::string refusal;
};

RendererSearch::RendererSearch(EventLoop& loop, http::HttpClient& http, Options options)
    : m_loop(loop), m_http(http), m_options(std::move(options)) {}

RendererSearch::~RendererSearch() {
    cancel_fetches();
    if (m_socket) {
        m_socket->close();
    }
}

void RendererSearch::post_on_loop(Task task) {
    m_loop.post([alive = std::weak_ptr<int>(m_alive), task = std::move(task)] {
        if (alive.lock()) {
            task();
        }
    });
}

void RendererSearch::start() {
    ++m_search;
    cancel_fetches();
    m_seen.clear();
    m_renderers.clear();
    m_running = true;
    // Reported from the loop, so that the caller has finished starting before it hears anything.
    post_on_loop([this, search = m_search] {
        if (search == m_search) {
            report();
        }
    });

    if (!m_socket || !m_socket->is_open()) {
        // The same interface as the local server's Wi-Fi URL, so TVs can reach what we cast.
        const auto wifi_address = http::wifi_ipv4_address();
        if (!wifi_address) {
            fail("no network interface to search on");
            return;
        }
        m_socket = std::make_unique<SsdpSocket>(
            [this, alive = std::weak_ptr<int>(m_alive)](std::string datagram, std::string sender) {
                m_loop.post([this, alive, datagram = std::move(datagram), sender = std::move(sender)] {
                    if (alive.lock()) {
                        handle_datagram(datagram, sender);
                    }
                });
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
    m_window = Timer(m_loop, m_options.window_ms, Repeat::No, [this] { finish(); });
}

void RendererSearch::fail(const std::string& reason) {
    logf("DLNA: search failed: %s", reason.c_str());
    m_window.cancel();
    post_on_loop([this, search = m_search] {
        if (search == m_search && m_running) {
            finish();
        }
    });
}

void RendererSearch::finish() {
    m_running = false;
    m_window.cancel();
    cancel_fetches();
    if (m_socket) {
        m_socket->close();
    }
    if (on_search_end) {
        on_search_end();
    }
}

void RendererSearch::cancel_fetches() {
    for (const auto& [usn, transfer] : m_fetches) {
        m_http.cancel(transfer);
    }
    m_fetches.clear();
}

void RendererSearch::handle_datagram(const std::string& datagram, const std::string& sender) {
    if (!m_running) {
        return;
    }
    const SsdpMessage message = SsdpMessage::parse(datagram);
    if (message.kind == SsdpMessage::Kind::Other) {
        return;
    }
    if (message.kind == SsdpMessage::Kind::Notify) {
        // Most renderers send no Location with a byebye; the USN alone names the one that left.
        if (message.nts == "ssdp:byebye") {
            if (!message.usn.empty()) {
                remove(message.usn);
            }
            return;
        }
        if (message.nts != "ssdp:alive" || !RendererDescription::is_av_transport(message.nt)) {
            return;
        }
    }
    if (message.usn.empty() || message.location.empty() || m_seen.count(message.usn) != 0) {
        return;
    }
    // Only renderers with AVTransport are listed, so no other description is fetched.
    if (!RendererDescription::names_av_transport(message.usn)) {
        return;
    }
    m_seen.insert(message.usn);
    const auto location = UpnpUrl::parse(message.location);
    if (!location || location->host != sender) {
        logf("DLNA: description address %s from %s refused", message.location.c_str(), sender.c_str());
        return;
    }
    fetch_description(message.usn, message.location);
}

void RendererSearch::fetch_description(const std::string& usn, const std::string& location) {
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
        if (!head.effective_url.empty() &&
            (!announced || !effective || effective->text() != announced->text())) {
            fetch->refusal = "redirected to " + head.effective_url;
            return false;
        }
        return true;
    };
    handlers.on_data = [fetch, limit = m_options.description_limit](std::string_view chunk) {
        if (fetch->body.size() + chunk.size() > limit) {
            fetch->refusal = "description larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        fetch->body.append(chunk);
        return true;
    };
    handlers.on_complete = [this, &loop = m_loop, alive = std::weak_ptr<int>(m_alive), search = m_search,
                            fetch](Result<void> result) {
        loop.post([this, alive, search, fetch, result = std::move(result)]() mutable {
            if (alive.lock()) {
                description_arrived(search, fetch, std::move(result));
            }
        });
    };
    m_fetches[usn] = m_http.stream(std::move(request), std::move(handlers));
}

void RendererSearch::description_arrived(std::uint64_t search, const std::shared_ptr<Fetch>& fetch,
                                         Result<void> result) {
    if (search != m_search || !m_running || m_fetches.erase(fetch->usn) == 0) {
        return;
    }
    if (!fetch->refusal.empty() || !result) {
        const std::string reason = !fetch->refusal.empty() ? fetch->refusal : result.error().message;
        logf("DLNA: description %s not read: %s", fetch->location.c_str(), reason.c_str());
        return;
    }
    auto description = RendererDescription::parse(fetch->body, fetch->usn, fetch->location);
    if (!description) {
        logf("DLNA: description %s refused: %s", fetch->location.c_str(),
             description.error().message.c_str());
        return;
    }
    logf("DLNA: found renderer %s (%s)", description->friendly_name.c_str(), description->usn.c_str());
    m_renderers.push_back(std::move(*description));
    report();
}

void RendererSearch::remove(const std::string& usn) {
    m_seen.erase(usn);
    if (const auto pending = m_fetches.find(usn); pending != m_fetches.end()) {
        m_http.cancel(pending->second);
        m_fetches.erase(pending);
    }
    const auto gone =
        std::remove_if(m_renderers.begin(), m_renderers.end(),
                       [&](const RendererDescription& renderer) { return renderer.usn == usn; });
    if (gone == m_renderers.end()) {
        return;
    }
    m_renderers.erase(gone, m_renderers.end());
    report();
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

/*
 * Runs an embedded HTTP server whose handler records every request and then picks a reply in a
 * fixed order: a scripted action reply, a scripted path reply, a refusal by the kept transport, a
 * generated SOAP response, or else a 404. One mutex guards the tables, the request log and the
 * transport. A held reply blocks its server thread on a condition variable until release_held() or
 * destruction. The optional transport is a small state machine that successful actions move,
 * either when they arrive or when a held answer leaves.
 */
#include "upnp/FakeRenderer.h"

#include <gtest/gtest.h>

namespace vz::test {

FakeRenderer::FakeRenderer() {
    // The server is made in the body because its handler calls back into this object.
    m_server = http::make_embedded_server(
        http::ServerOptions{}, [this](const http::ServerRequest& request) { return handle(request); });
    auto started = m_server->start(0);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().message);
}

FakeRenderer::~FakeRenderer() {
    {
        const std::lock_guard lock(m_mutex);
        // The flag is set under the lock and waiters woken before stop(), so any handler blocked
        // on a held reply returns.
        m_stopping = true;
    }
    m_released.notify_all();
    m_server->stop();
}

void FakeRenderer::release_held() {
    {
        const std::lock_guard lock(m_mutex);
        // m_let_go is never reset, so held replies coming later pass at once.
        m_let_go = true;
    }
    m_released.notify_all();
}

std::uint16_t FakeRenderer::port() const {
    return m_server->port();
}

std::string FakeRenderer::url(const std::string& path, const std::string& host) const {
    return "http://" + host + ":" + std::to_string(port()) + path;
}

void FakeRenderer::set_reply(const std::string& path, Reply reply) {
    const std::lock_guard lock(m_mutex);
    m_replies[path] = std::move(reply);
}

void FakeRenderer::set_action_reply(const std::string& action, Reply reply) {
    const std::lock_guard lock(m_mutex);
    m_action_replies[action] = std::move(reply);
}

void FakeRenderer::keep_transport(Transport from) {
    const std::lock_guard lock(m_mutex);
    m_transport = std::move(from);
}

FakeRenderer::Transport FakeRenderer::transport() const {
    const std::lock_guard lock(m_mutex);
    return m_transport.value_or(Transport{});
}

std::vector<std::pair<std::string, std::string>>
FakeRenderer::transport_values_locked(const std::string& action) const {
    // With no transport kept, generated action responses carry no out-arguments.
    if (!m_transport) {
        return {};
    }
    if (action == "GetTransportInfo") {
        return {{"CurrentTransportState", m_transport->state},
                {"CurrentTransportStatus", "OK"},
                {"CurrentSpeed", "1"}};
    }
    if (action == "GetMediaInfo") {
        // NrTracks is "1" once a URI has been taken and "0" before.
        return {{"NrTracks", m_transport->current_uri.empty() ? "0" : "1"},
                {"CurrentURI", m_transport->current_uri}};
    }
    return {};
}

std::optional<FakeRenderer::Reply> FakeRenderer::transport_refusal_locked(const std::string& action) const {
    // Only Stop and Play in NO_MEDIA_PRESENT are refused, with UPnP error 701.
    if (m_transport && (action == "Stop" || action == "Play") && m_transport->state == "NO_MEDIA_PRESENT") {
        return fault(701, "Transition not available");
    }
    return std::nullopt;
}

void FakeRenderer::apply_to_transport_locked(const std::string& action, const std::string& body) {
    if (!m_transport) {
        return;
    }
    Transport& transport = *m_transport;
    if (action == "SetAVTransportURI") {
        const auto begin = body.find("<CurrentURI>");
        const auto end = body.find("</CurrentURI>");
        if (begin != std::string::npos && end != std::string::npos && end > begin) {
            transport.current_uri = body.substr(begin + 12, end - begin - 12);
            if (transport.state == "NO_MEDIA_PRESENT") {
                transport.state = "STOPPED";
            }
        }
    } else if (action == "Play") {
        // Play from STOPPED needs a taken URI; in PLAYING nothing changes.
        if (transport.state == "STOPPED" && !transport.current_uri.empty()) {
            transport.playing_uri = transport.current_uri;
            transport.state = "PLAYING";
        } else if (transport.state == "PAUSED_PLAYBACK") {
            transport.state = "PLAYING";
        }
    } else if (action == "Pause") {
        if (transport.state == "PLAYING") {
            transport.state = "PAUSED_PLAYBACK";
        }
    } else if (action == "Stop") {
        if (transport.state == "PLAYING" || transport.state == "PAUSED_PLAYBACK") {
            transport.state = "STOPPED";
            transport.playing_uri.clear();
        }
    }
}

std::vector<FakeRenderer::Request> FakeRenderer::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t FakeRenderer::count(const std::string& path) const {
    std::size_t total = 0;
    // Counts exact path matches over a copy of the log taken under the lock.
    for (const Request& request : requests()) {
        total += request.path == path ? 1 : 0;
    }
    return total;
}

std::vector<std::string> FakeRenderer::actions() const {
    std::vector<std::string> names;
    for (const Request& request : requests()) {
        const auto hash = request.soap_action.find('#');
        if (hash != std::string::npos) {
            // SOAPAction comes quoted, so for "\"urn:...:AVTransport:1#Play\"" the substring
            // starts after '#' and leaves out the closing quote, giving "Play". Headers without
            // '#' are skipped.
            names.push_back(request.soap_action.substr(hash + 1, request.soap_action.size() - hash - 2));
        }
    }
    return names;
}

http::ServerResponse FakeRenderer::handle(const http::ServerRequest& request) {
    Request recorded{request.method,
                     request.path,
                     request.header("SOAPAction").value_or(""),
                     request.header("Content-Type").value_or(""),
                     request.body,
                     std::chrono::steady_clock::now()};
    Reply reply;
    {
        std::unique_lock lock(m_mutex);
        m_requests.push_back(recorded);
        std::string action;
        if (const auto hash = recorded.soap_action.find('#'); hash != std::string::npos) {
            action = recorded.soap_action.substr(hash + 1, recorded.soap_action.size() - hash - 2);
        }
        // A scripted action reply applies only to a SOAP request, and it comes before any path
        // reply for the same control URL.
        if (const auto scripted = m_action_replies.find(action);
            !action.empty() && scripted != m_action_replies.end()) {
            reply = scripted->second;
        } else if (const auto by_path = m_replies.find(request.path); by_path != m_replies.end()) {
            reply = by_path->second;
        } else if (const auto refusal = transport_refusal_locked(action); refusal) {
            reply = *refusal;
        } else if (!action.empty()) {
            const auto type_end = recorded.soap_action.find('#');
            // The service type is taken from after the opening quote up to '#', and the response
            // names it as its namespace.
            reply.body = action_response(recorded.soap_action.substr(1, type_end - 1), action,
                                         transport_values_locked(action));
        } else {
            reply.status = 404;
            reply.body = "not found";
        }
        // The renderer acts when the request comes, whenever its answer leaves, unless told otherwise.
        const bool acts = !action.empty() && reply.status >= 200 && reply.status <= 299;
        const bool acts_later = reply.held && reply.acts_when_answering;
        if (acts && !acts_later) {
            apply_to_transport_locked(action, recorded.body);
        }
        if (reply.held) {
            // The wait gives up m_mutex, so other requests and release_held() go on while this
            // thread is blocked.
            m_released.wait(lock, [this] { return m_stopping || m_let_go; });
        }
        if (acts && acts_later) {
            apply_to_transport_locked(action, recorded.body);
        }
    }
    // The response is built after the lock is released.
    http::ServerResponse response = http::ServerResponse::text(reply.status, reply.body, reply.content_type);
    for (const auto& header : reply.headers) {
        response.headers.push_back(header);
    }
    return response;
}

std::string FakeRenderer::description(const std::string& friendly_name, int version,
                                      const std::string& av_transport_url,
                                      const std::string& rendering_control_url) {
    // The version goes into the device type and the AVTransport and RenderingControl types;
    // ConnectionManager stays at 1.
    const std::string v = std::to_string(version);
    return "<?xml version=\"1.0\"?>\n"
           "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major><minor>0</minor>"
           "</specVersion><device>"
           "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:" +
           v + "</deviceType><friendlyName>" + friendly_name +
           "</friendlyName><modelName>Fake Model</modelName><serviceList>"
           "<service><serviceType>urn:schemas-upnp-org:service:ConnectionManager:1</serviceType>"
           "<controlURL>/upnp/control/ConnectionManager1</controlURL></service>"
           "<service><serviceType>urn:schemas-upnp-org:service:AVTransport:" +
           v + "</serviceType><controlURL>" + av_transport_url +
           "</controlURL></service>"
           "<service><serviceType>urn:schemas-upnp-org:service:RenderingControl:" +
           v + "</serviceType><controlURL>" + rendering_control_url +
           "</controlURL></service>"
           "</serviceList></device></root>\n";
}

std::string FakeRenderer::action_response(const std::string& service_type, const std::string& action,
                                          const std::vector<std::pair<std::string, std::string>>& values) {
    std::string body =
        "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
        action + "Response xmlns:u=\"" + service_type + "\">";
    for (const auto& [name, value] : values) {
        body += "<" + name + ">" + value + "</" + name + ">";
    }
    body += "</u:" + action + "Response></s:Body></s:Envelope>\n";
    return body;
}

FakeRenderer::Reply FakeRenderer::fault(int code, const std::string& description) {
    Reply reply;
    // UPnP errors go out as HTTP 500 with a SOAP fault carrying the code and description.
    reply.status = 500;
    reply.body =
        "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
        std::to_string(code) + "</errorCode><errorDescription>" + description +
        "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>\n";
    return reply;
}

} // namespace vz::test

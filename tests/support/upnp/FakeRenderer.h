#pragma once

#include "platform/http/EmbeddedServer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vz::test {

// A scripted UPnP renderer's HTTP side: descriptions and SOAP control URLs answered from a
// table, every request recorded. Listens on every address, on a free port.
class FakeRenderer {
public:
    struct Reply {
        int status{200};
        std::string body;
        std::string content_type{"text/xml; charset=\"utf-8\""};
        // Held back until release_held() (or until the renderer is destroyed): a renderer that
        // answers only when the test says so, or never.
        bool held{false};
        // With held: the kept transport takes the action only when the answer leaves, as a TV that
        // loads a new address while it holds its answer.
        bool acts_when_answering{false};
        // Extra headers ("Location" of a redirect).
        std::vector<std::pair<std::string, std::string>> headers;
    };
    struct Request {
        std::string method;
        std::string path;
        std::string soap_action;
        std::string content_type;
        std::string body;
        // When the request arrived.
        std::chrono::steady_clock::time_point received{};
    };

    // A renderer's transport as gmediarender keeps it.
    struct Transport {
        std::string state{"NO_MEDIA_PRESENT"};
        // The URI of the last SetAVTransportURI taken.
        std::string current_uri;
        // What plays or is paused; empty while stopped.
        std::string playing_uri;
    };

    static constexpr const char* kAvTransportPath = "/upnp/control/AVTransport1";
    static constexpr const char* kRenderingControlPath = "/upnp/control/RenderingControl1";

    FakeRenderer();
    ~FakeRenderer();
    FakeRenderer(const FakeRenderer&) = delete;
    FakeRenderer& operator=(const FakeRenderer&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    // "http://host:port" + path.
    [[nodiscard]] std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

    // Answers GETs and POSTs of this path; unknown paths get a 404.
    void set_reply(const std::string& path, Reply reply);
    // Answers the SOAP action (by the name after "#" in SOAPAction) on any control path;
    // actions without a reply get an empty "<action>Response".
    void set_action_reply(const std::string& action, Reply reply);

    // From now on keeps a transport, from this one, the way gmediarender does: a new URI is taken
    // while something plays, but what plays goes on; Play does nothing while playing; Play and
    // Stop with no media are refused. Unless scripted, GetTransportInfo and GetMediaInfo answer from it.
    void keep_transport(Transport from);
    [[nodiscard]] Transport transport() const;

    // Answers the requests held so far, and from then on every held reply at once.
    void release_held();

    [[nodiscard]] std::vector<Request> requests() const;
    [[nodiscard]] std::size_t count(const std::string& path) const;
    // The SOAP actions received, in order ("Play", "GetTransportInfo", ...).
    [[nodiscard]] std::vector<std::string> actions() const;

    // A description with AVTransport and RenderingControl at the paths above; service
    // versions and control URLs can be changed for the hostile cases.
    [[nodiscard]] static std::string
    description(const std::string& friendly_name, int version = 1,
                const std::string& av_transport_url = kAvTransportPath,
                const std::string& rendering_control_url = kRenderingControlPath);
    // A SOAP answer "<action>Response" with these out-arguments.
    [[nodiscard]] static std::string
    action_response(const std::string& service_type, const std::string& action,
                    const std::vector<std::pair<std::string, std::string>>& values);
    // A 500 answer with a UPnP error.
    [[nodiscard]] static Reply fault(int code, const std::string& description);

private:
    http::ServerResponse handle(const http::ServerRequest& request);
    // The kept transport's answer values for an action; the reply when it refuses the action.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>>
    transport_values_locked(const std::string& action) const;
    [[nodiscard]] std::optional<Reply> transport_refusal_locked(const std::string& action) const;
    void apply_to_transport_locked(const std::string& action, const std::string& body);

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stopping{false};
    bool m_let_go{false};
    std::map<std::string, Reply> m_replies;
    std::map<std::string, Reply> m_action_replies;
    std::vector<Request> m_requests;
    std::optional<Transport> m_transport;
    std::unique_ptr<http::EmbeddedServer> m_server;
};

} // namespace vz::test

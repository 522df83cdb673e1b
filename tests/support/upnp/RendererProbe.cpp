/*
 * Queries a renderer directly over SOAP to check its state from outside the code under test, and
 * writes test clips with ffmpeg. ask sends one action through the shared HTTP client and pumps the
 * manual loop until the reply is handled; transport_state and reaches_state build on it.
 */
#include "upnp/RendererProbe.h"

#include "platform/upnp/SoapMessage.h"
#include "upnp/NetworkNamespace.h"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vz::test {

std::map<std::string, std::string> RendererProbe::ask(const upnp::RendererDescription& renderer,
                                                      const std::string& action) {
    // GetVolume is the only action routed to RenderingControl, and it also gets the Channel
    // argument. Every other name goes to AVTransport.
    const bool rendering = action == "GetVolume";
    std::vector<std::pair<std::string, std::string>> arguments{{"InstanceID", "0"}};
    if (rendering) {
        arguments.emplace_back("Channel", "Master");
    }
    const upnp::SoapMessage message{rendering ? renderer.rendering_control_type : renderer.av_transport_type,
                                    action, arguments};
    http::Request request;
    request.method = http::Method::Post;
    request.url = rendering ? renderer.rendering_control_control_url : renderer.av_transport_control_url;
    request.headers = {{"SOAPAction", message.soap_action()}};
    request.body = message.envelope();
    request.content_type = "text/xml";
    request.timeout = std::chrono::seconds(3);
    std::optional<std::map<std::string, std::string>> values;
    m_http.fetch(request, [&](Result<http::Response> response) {
        // The optional is filled before the reply is looked at, so an error or an unparsable
        // answer still ends the pump with an empty map.
        values.emplace();
        if (response) {
            if (auto parsed = upnp::SoapMessage::parse_reply(response->body, action)) {
                values = std::move(*parsed);
            }
        }
    });
    // The 5 s limit is longer than the 3 s request timeout, so the client's own timeout normally
    // answers first.
    m_loop.pump_until([&] { return values.has_value(); }, std::chrono::seconds(5));
    return values.value_or(std::map<std::string, std::string>{});
}

std::string RendererProbe::transport_state(const upnp::RendererDescription& renderer) {
    auto values = ask(renderer, "GetTransportInfo");
    // operator[] yields an empty string when the field is absent, including when the renderer did
    // not answer at all.
    return values["CurrentTransportState"];
}

bool RendererProbe::reaches_state(const upnp::RendererDescription& renderer, const std::string& wanted) {
    // 50 tries, 200 ms apart, give about ten seconds of sleep plus the time each request takes.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (transport_state(renderer) == wanted) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

bool make_cast_clip(const std::string& path, int seconds) {
    // clang-format off
    return run_program({
        "ffmpeg", "-v", "error", "-y",
        "-f", "lavfi", "-i", "color=c=blue:size=64x48:rate=5",
        "-f", "lavfi", "-i", "anullsrc=sample_rate=8000:channel_layout=mono",
        "-t", std::to_string(seconds), "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "20k",
        "-c:a", "libvorbis", "-cues_to_front", "1", "-shortest", path}) == 0;
    // clang-format on
}

} // namespace vz::test

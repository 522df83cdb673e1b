#pragma once

#include "base/ManualLoop.h"
#include "platform/http/HttpClient.h"
#include "platform/upnp/RendererDescription.h"

#include <map>
#include <string>

namespace vz::test {

// Asks a renderer the way any control point would, behind the back of the one under test.
class RendererProbe {
public:
    RendererProbe(ManualLoop& loop, http::HttpClient& http) : m_loop(loop), m_http(http) {}

    // The out-arguments of an AVTransport or RenderingControl action with InstanceID 0 (and
    // Channel "Master" for RenderingControl); empty when the renderer does not answer.
    std::map<std::string, std::string> ask(const upnp::RendererDescription& renderer,
                                           const std::string& action);
    // CurrentTransportState.
    std::string transport_state(const upnp::RendererDescription& renderer);
    // Polls until the state is reached or ten seconds pass.
    bool reaches_state(const upnp::RendererDescription& renderer, const std::string& wanted);

private:
    ManualLoop& m_loop;
    http::HttpClient& m_http;
};

// Writes a VP8/Vorbis WebM clip of that many seconds with its index at the front, so that a
// renderer reading it as a stream can still seek. Needs the ffmpeg program.
[[nodiscard]] bool make_cast_clip(const std::string& path, int seconds = 30);

} // namespace vz::test

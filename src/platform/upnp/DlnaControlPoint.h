#pragma once

#include "base/EventLoop.h"
#include "platform/http/HttpClient.h"
#include "platform/upnp/DlnaListener.h"
#include "platform/upnp/RendererControl.h"
#include "platform/upnp/RendererDescription.h"
#include "platform/upnp/RendererSearch.h"

#include <memory>
#include <optional>
#include <string>

namespace vz::upnp {

class ListenerSlot;

// The UPnP AV (DLNA) control point: renderer search over SSDP and control of the chosen
// renderer over SOAP. The app makes one and shares it; screens take turns as its one listener.
class DlnaControlPoint {
public:
    struct Options {
        RendererSearch::Options search;
        RendererControl::Options control;
    };

    // Main loop; the loop and the HTTP client outlive the control point.
    DlnaControlPoint(EventLoop& loop, http::HttpClient& http, Options options = {});
    ~DlnaControlPoint();
    DlnaControlPoint(const DlnaControlPoint&) = delete;
    DlnaControlPoint& operator=(const DlnaControlPoint&) = delete;

    // The process-wide instance, set by the app at launch; empty before that.
    [[nodiscard]] static std::shared_ptr<DlnaControlPoint> shared();
    static void set_shared(std::shared_ptr<DlnaControlPoint> control_point);

    // Replaces the listener. It is held weakly: a listener that is gone is never called.
    void set_listener(std::weak_ptr<DlnaListener> listener);

    // Main loop. Searches for 5 s: on_renderers after each change, then on_search_end.
    void search();

    // The operations below may be called from any thread.
    void choose_renderer(RendererDescription renderer);
    [[nodiscard]] std::optional<RendererDescription> current_renderer() const;
    void set_play_url(std::string url);
    // "2" is a video, sent with video metadata.
    void set_media_type(std::string type);
    void start();
    void play();
    void pause();
    void stop();
    void seek(long seconds);
    void jump(int seconds);
    void step_volume(int delta);
    void set_volume_base(int volume);
    [[nodiscard]] int volume_base() const;
    // The answer reaches the listener's on_volume.
    void get_volume();
    // The answer reaches the listener's on_position.
    void get_position_info();

private:
    std::shared_ptr<ListenerSlot> m_listener;
    RendererSearch m_search;
    std::shared_ptr<RendererControl> m_control;
};

} // namespace vz::upnp

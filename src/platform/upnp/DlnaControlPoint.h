#pragma once

#include "base/EventLoop.h"
#include "platform/http/HttpClient.h"
#include "platform/upnp/DlnaListener.h"
#include "platform/upnp/RendererControl.h"
#include "platform/upnp/RendererDescription.h"
#include "platform/upnp/RendererSearch.h"

#include <memory>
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

    // Main loop. Searches for 5 s: on_renderers after each change, then on_search_end; a
    // description that cannot be read brings an early on_search_end while the search goes on.
    void search();

    // Control of the chosen renderer: choose it, set the play URL and media type, start, play,
    // pause, stop, seek, jump, step the volume, read the volume and the position. Its
    // operations may be called from any thread; answers reach the listener on a background thread.
    [[nodiscard]] RendererControl& control() const { return *m_control; }

private:
    std::shared_ptr<ListenerSlot> m_listener;
    RendererSearch m_search;
    std::shared_ptr<RendererControl> m_control;
};

} // namespace vz::upnp

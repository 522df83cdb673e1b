/*
 * Wires the renderer search and the renderer control to one shared ListenerSlot, so every search
 * event and every renderer reply reaches whichever listener is set when it is delivered, and keeps
 * the process-wide instance behind a mutex.
 */
#include "platform/upnp/DlnaControlPoint.h"

#include "platform/upnp/ListenerSlot.h"

#include <mutex>
#include <utility>

namespace vz::upnp {

namespace {

std::mutex g_shared_mutex;
std::shared_ptr<DlnaControlPoint> g_shared;

// Each reply lambda holds the slot by shared_ptr, so a reply that arrives after the control point
// is gone still finds the slot; notify runs the call at once, which is why capturing by reference
// is enough.
RendererControl::Replies replies_to(const std::shared_ptr<ListenerSlot>& listener) {
    RendererControl::Replies replies;
    replies.on_position = [listener](long rel_time, long track_duration, const std::string& track_uri) {
        listener->notify(
            [&](DlnaListener& target) { target.on_position(rel_time, track_duration, track_uri); });
    };
    replies.on_volume = [listener](const std::string& volume) {
        listener->notify([&](DlnaListener& target) { target.on_volume(volume); });
    };
    return replies;
}

} // namespace

// m_listener is declared before m_search and m_control, so it is built first and replies_to gets a
// live slot.
DlnaControlPoint::DlnaControlPoint(EventLoop& loop, http::HttpClient& http, Options options)
    : m_listener(std::make_shared<ListenerSlot>(loop)), m_search(loop, http, std::move(options.search)),
      m_control(RendererControl::create(loop, http, options.control, replies_to(m_listener))) {
    m_search.on_renderers = [listener = m_listener](const std::vector<RendererDescription>& renderers) {
        listener->notify([&](DlnaListener& target) { target.on_renderers(renderers); });
    };
    m_search.on_search_end = [listener = m_listener] {
        listener->notify([](DlnaListener& target) { target.on_search_end(); });
    };
}

DlnaControlPoint::~DlnaControlPoint() = default;

std::shared_ptr<DlnaControlPoint> DlnaControlPoint::shared() {
    const std::lock_guard lock(g_shared_mutex);
    return g_shared;
}

void DlnaControlPoint::set_shared(std::shared_ptr<DlnaControlPoint> control_point) {
    const std::lock_guard lock(g_shared_mutex);
    g_shared = std::move(control_point);
}

void DlnaControlPoint::set_listener(std::weak_ptr<DlnaListener> listener) {
    m_listener->set(std::move(listener));
}

void DlnaControlPoint::search() {
    m_search.start();
}

} // namespace vz::upnp

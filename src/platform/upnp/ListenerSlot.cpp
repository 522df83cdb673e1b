/*
 * Holds the one listener weakly under a mutex and calls it through a strong reference that is
 * taken only for that call.
 */
#include "platform/upnp/ListenerSlot.h"

#include "base/Log.h"

#include <utility>

namespace vz::upnp {

void ListenerSlot::set(std::weak_ptr<DlnaListener> listener) {
    const std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void ListenerSlot::notify(const std::function<void(DlnaListener&)>& call) {
    std::shared_ptr<DlnaListener> listener;
    {
        const std::lock_guard lock(m_mutex);
        listener = m_listener.lock();
    }
    if (!listener) {
        return;
    }
    try {
        call(*listener);
    } catch (...) {
        log_line("DLNA: the listener threw; ignored");
    }
    if (!m_loop.is_main_thread()) {
        // The empty task owns the reference taken here, so a screen released meanwhile is
        // destroyed with that task, on the main loop.
        m_loop.post([keep = std::move(listener)] {});
    }
}

} // namespace vz::upnp

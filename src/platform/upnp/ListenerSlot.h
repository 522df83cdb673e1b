#pragma once

#include "base/EventLoop.h"
#include "platform/upnp/DlnaListener.h"

#include <functional>
#include <memory>
#include <mutex>

namespace vz::upnp {

// The control point's one listener, held weakly and replaceable from the main loop while
// replies may be delivered from other threads.
class ListenerSlot {
public:
    explicit ListenerSlot(EventLoop& loop) : m_loop(loop) {}

    void set(std::weak_ptr<DlnaListener> listener);
    // Calls the listener if it still exists. When called off the main loop, the reference
    // taken for the call is let go on the main loop, so a screen is never destroyed elsewhere.
    void notify(const std::function<void(DlnaListener&)>& call);

private:
    EventLoop& m_loop;
    std::mutex m_mutex;
    std::weak_ptr<DlnaListener> m_listener;
};

} // namespace vz::upnp

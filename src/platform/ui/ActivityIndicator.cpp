/*
 * Keeps a spinner's animating flag and ties its visibility to that flag while hiding-when-stopped
 * is on. It starts hidden and ignores touches, and its size comes from its style.
 */
#include "platform/ui/ActivityIndicator.h"

namespace vz {

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style, Rect frame) : View(frame), m_style(style) {
    set_class_name("ActivityIndicator");
    set_user_interaction_enabled(false);
    // An empty frame takes its size from size_that_fits: 20 by 20 for Medium, 37 by 37 for Large.
    if (frame.empty()) {
        size_to_fit();
    }
    set_hidden(true);
}

void ActivityIndicator::start_animating() {
    m_animating = true;
    if (m_hides_when_stopped) {
        set_hidden(false);
    }
}

void ActivityIndicator::stop_animating() {
    m_animating = false;
    if (m_hides_when_stopped) {
        set_hidden(true);
    }
}

void ActivityIndicator::set_hides_when_stopped(bool hides) {
    m_hides_when_stopped = hides;
    // Turning hiding on while stopped hides the spinner at once. Turning it off leaves the
    // visibility as it is.
    if (hides && !m_animating) {
        set_hidden(true);
    }
}

Size ActivityIndicator::size_that_fits(Size) const {
    double side = m_style == ActivityIndicatorStyle::Large ? 37 : 20;
    return {side, side};
}

} // namespace vz

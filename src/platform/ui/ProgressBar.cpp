/*
 * Builds the bar view with its class name and user interaction off.
 */
#include "platform/ui/ProgressBar.h"

namespace vz {

ProgressBar::ProgressBar(Rect frame) : View(frame) {
    set_class_name("ProgressBar");
    set_user_interaction_enabled(false);
}

} // namespace vz

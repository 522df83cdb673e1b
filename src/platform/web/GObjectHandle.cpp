/*
 * Drops the reference a GObjectHandle owns; null pointers are skipped.
 */
#include "platform/web/GObjectHandle.h"

#include <glib-object.h>

namespace vz::web {

void GObjectUnref::operator()(void* object) const noexcept {
    if (object != nullptr) {
        g_object_unref(object);
    }
}

} // namespace vz::web

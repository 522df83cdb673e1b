/*
 * Keeps the app's lifecycle in step with a GTK window. The constructor hooks the window's focus,
 * visibility, realize, map and unmap signals, and watch_surface hooks its GDK surface's state;
 * every one of these ends in update(). Realize, map and unmap re-point the surface watch before
 * updating, because the surface may appear or change then. The destructor drops every handler tied
 * to this object, then the surface reference.
 */
#include "platform/desktop/DesktopLifecycle.h"

#include "base/Log.h"
#include "platform/device/AppLifecycle.h"

#include <gtk/gtk.h>

namespace vz {

// GTK calls these from C, so any exception from the lifecycle is logged here instead of passing
// through.
struct DesktopLifecycle::Signals {
    static void changed(GObject*, GParamSpec*, gpointer data) noexcept {
        try {
            static_cast<DesktopLifecycle*>(data)->update();
        } catch (...) {
            log_line("desktop: lifecycle update failed");
        }
    }

    static void window_changed(GtkWidget*, gpointer data) noexcept {
        try {
            auto* self = static_cast<DesktopLifecycle*>(data);
            self->watch_surface();
            self->update();
        } catch (...) {
            log_line("desktop: lifecycle update failed");
        }
    }
};

DesktopLifecycle::DesktopLifecycle(GtkWindow* window, AppLifecycle& lifecycle)
    : m_window(window), m_lifecycle(lifecycle) {
    g_signal_connect(m_window, "notify::is-active", G_CALLBACK(Signals::changed), this);
    g_signal_connect(m_window, "notify::visible", G_CALLBACK(Signals::changed), this);
    g_signal_connect(m_window, "realize", G_CALLBACK(Signals::window_changed), this);
    g_signal_connect(m_window, "unmap", G_CALLBACK(Signals::window_changed), this);
    g_signal_connect(m_window, "map", G_CALLBACK(Signals::window_changed), this);
    watch_surface();
}

DesktopLifecycle::~DesktopLifecycle() {
    g_signal_handlers_disconnect_by_data(m_window, this);
    if (m_surface != nullptr) {
        g_signal_handlers_disconnect_by_data(m_surface, this);
        g_object_unref(m_surface);
    }
}

// Does nothing for an unchanged surface, so handlers are never connected twice; it holds its own
// reference until that surface's handlers are gone.
void DesktopLifecycle::watch_surface() {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(m_window));
    if (surface == m_surface) {
        return;
    }
    if (m_surface != nullptr) {
        g_signal_handlers_disconnect_by_data(m_surface, this);
        g_object_unref(m_surface);
    }
    m_surface = surface == nullptr ? nullptr : GDK_SURFACE(g_object_ref(surface));
    if (m_surface != nullptr) {
        g_signal_connect(m_surface, "notify::state", G_CALLBACK(Signals::changed), this);
    }
}

// A hidden window, or one whose toplevel is minimized, counts as background. An unfocused visible
// window returns to the foreground only from Background; otherwise it resigns active.
void DesktopLifecycle::update() {
    if (m_lifecycle.state() == AppState::NotRunning) {
        return;
    }
    bool minimized = !gtk_widget_get_visible(GTK_WIDGET(m_window));
    if (m_surface != nullptr && GDK_IS_TOPLEVEL(m_surface)) {
        const GdkToplevelState state = gdk_toplevel_get_state(GDK_TOPLEVEL(m_surface));
        minimized = minimized || (state & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
    }
    if (minimized) {
        m_lifecycle.enter_background();
    } else if (gtk_window_is_active(m_window)) {
        m_lifecycle.become_active();
    } else if (m_lifecycle.state() == AppState::Background) {
        m_lifecycle.enter_foreground();
    } else {
        m_lifecycle.resign_active();
    }
}

} // namespace vz

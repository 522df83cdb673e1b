/*
 * X11 helpers for desktop tests: finding the X window of a widget, setting a CARDINAL property on
 * the root window over GDK's own display connection, and running xdotool synchronously.
 */
#include "desktop/DesktopTestKit.h"

#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

namespace vz::test {

// Gives 0 when the widget has no native yet or its surface belongs to a non-X11 GDK backend.
unsigned long x_window_of(GtkWidget* widget) {
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native == nullptr ? nullptr : gtk_native_get_surface(native);
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
        return 0;
    }
    return gdk_x11_surface_get_xid(surface);
}

void set_root_number(const char* name, long value) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    // With format 32, Xlib takes the data as an array of long, so the address of one long holds
    // exactly one item.
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    // Sends the queued request without waiting for a reply.
    XFlush(display);
}

// argv needs mutable char pointers, so the arguments are copied. G_SPAWN_SEARCH_PATH finds the
// program on PATH. The result is true only if the spawn worked and g_spawn_check_wait_status
// reports a successful exit.
bool xdotool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = "xdotool";
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  nullptr, nullptr, &status, &error) != FALSE;
    g_clear_error(&error);
    return ran && g_spawn_check_wait_status(status, nullptr) != FALSE;
}

} // namespace vz::test

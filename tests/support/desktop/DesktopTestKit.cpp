#include "desktop/DesktopTestKit.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>

namespace vz::test {

bool Pixel::near(const Pixel& other, int tolerance) const {
    return std::abs(red - other.red) <= tolerance && std::abs(green - other.green) <= tolerance &&
           std::abs(blue - other.blue) <= tolerance;
}

WidgetImage WidgetImage::of(GtkWidget* widget) {
    WidgetImage image;
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    if (width <= 0 || height <= 0 || native == nullptr || gtk_native_get_renderer(native) == nullptr) {
        return image;
    }
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (node == nullptr) {
        return image;
    }
    const graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(native), node, &viewport);
    gsk_render_node_unref(node);
    image.m_width = gdk_texture_get_width(texture);
    image.m_height = gdk_texture_get_height(texture);
    image.m_bytes.resize(static_cast<std::size_t>(image.m_width) * image.m_height * 4);
    gdk_texture_download(texture, image.m_bytes.data(), static_cast<gsize>(image.m_width) * 4);
    g_object_unref(texture);
    return image;
}

Pixel WidgetImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return {};
    }
    const std::size_t offset = (static_cast<std::size_t>(y) * m_width + x) * 4;
    // Downloads are premultiplied; every pixel of a window is opaque.
    return {m_bytes[offset + 2], m_bytes[offset + 1], m_bytes[offset]};
}

int WidgetImage::count_unlike(const Rect& area, const Pixel& colour, int tolerance) const {
    int count = 0;
    for (int y = static_cast<int>(area.y()); y < static_cast<int>(area.max_y()); ++y) {
        for (int x = static_cast<int>(area.x()); x < static_cast<int>(area.max_x()); ++x) {
            if (!at(x, y).near(colour, tolerance)) {
                ++count;
            }
        }
    }
    return count;
}

unsigned long x_window_of(GtkWidget* widget) {
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native == nullptr ? nullptr : gtk_native_get_surface(native);
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
        return 0;
    }
    return gdk_x11_surface_get_xid(surface);
}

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

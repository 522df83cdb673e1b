#include "desktop/ScreenImage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace vz::test {
namespace {

// One colour component of an X pixel, scaled to 8 bits whatever the visual's depth.
int component(unsigned long pixel, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const unsigned long maximum = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / maximum);
}

struct XImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// A rectangle of window pixels.
struct Area {
    int left{0};
    int top{0};
    int right{0};
    int bottom{0};

    [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
    [[nodiscard]] bool contains(int x, int y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
};

} // namespace

bool Pixel::near(const Pixel& other, int tolerance) const {
    return std::abs(red - other.red) <= tolerance && std::abs(green - other.green) <= tolerance &&
           std::abs(blue - other.blue) <= tolerance;
}

ScreenImage ScreenImage::of(GtkWidget* widget) {
    ScreenImage image;
    if (widget == nullptr || !gtk_widget_get_mapped(widget)) {
        return image;
    }
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native == nullptr ? nullptr : gtk_native_get_surface(native);
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
        return image;
    }
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t origin;
    if (width <= 0 || height <= 0 || !gtk_widget_compute_point(widget, GTK_WIDGET(native), &zero, &origin)) {
        return image;
    }
    // The native widget may lie inset in its surface, behind the window's own shadow.
    double inset_x = 0;
    double inset_y = 0;
    gtk_native_get_surface_transform(native, &inset_x, &inset_y);
    const int scale = gdk_surface_get_scale_factor(surface);
    const int left = static_cast<int>(std::lround((origin.x + inset_x) * scale));
    const int top = static_cast<int>(std::lround((origin.y + inset_y) * scale));

    GdkDisplay* display = gdk_surface_get_display(surface);
    Display* x_display = gdk_x11_display_get_xdisplay(display);
    const Window x_window = gdk_x11_surface_get_xid(surface);
    // Reading goes over the toolkit's own connection, so the server has carried out everything the
    // toolkit drew before it answers.
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    Window child = 0;
    int on_root_x = 0;
    int on_root_y = 0;
    std::unique_ptr<XImage, XImageDeleter> shot;
    Area taken;
    if (XGetWindowAttributes(x_display, x_window, &attributes) != 0 && attributes.map_state == IsViewable &&
        XTranslateCoordinates(x_display, x_window, attributes.root, 0, 0, &on_root_x, &on_root_y, &child) !=
            0) {
        // The server hands out only what lies inside both the window and the screen.
        taken = Area{
            std::max({left, 0, -on_root_x}), std::max({top, 0, -on_root_y}),
            std::min({left + width * scale, attributes.width, WidthOfScreen(attributes.screen) - on_root_x}),
            std::min(
                {top + height * scale, attributes.height, HeightOfScreen(attributes.screen) - on_root_y})};
        if (!taken.empty()) {
            shot.reset(XGetImage(x_display, x_window, taken.left, taken.top,
                                 static_cast<unsigned>(taken.right - taken.left),
                                 static_cast<unsigned>(taken.bottom - taken.top), AllPlanes, ZPixmap));
        }
    }
    if (gdk_x11_display_error_trap_pop(display) != 0 || shot == nullptr) {
        return image;
    }

    image.m_width = width;
    image.m_height = height;
    image.m_pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int window_x = left + x * scale;
            const int window_y = top + y * scale;
            if (!taken.contains(window_x, window_y)) {
                continue;
            }
            const unsigned long pixel = XGetPixel(shot.get(), window_x - taken.left, window_y - taken.top);
            image.m_pixels[static_cast<std::size_t>(y) * width + x] = {component(pixel, shot->red_mask),
                                                                       component(pixel, shot->green_mask),
                                                                       component(pixel, shot->blue_mask)};
        }
    }
    return image;
}

Pixel ScreenImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return {};
    }
    return m_pixels[static_cast<std::size_t>(y) * m_width + x];
}

int ScreenImage::count_unlike(const Rect& area, const Pixel& colour, int tolerance) const {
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

} // namespace vz::test

/*
 * Takes a widget's pixels from the X server's copy of its window. ScreenImage::of finds the
 * widget's X11 surface, gets a WindowPicture of the whole window, and samples it at the widget's
 * position, one device pixel per widget pixel. WindowPicture keeps the last read on the surface
 * itself and reads the server again only after an emission hook on the surface's render signal has
 * counted a new render. at and count_unlike read the result, with positions outside it giving a
 * default Pixel.
 */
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
    // For a 16-bit visual's red mask 0xF800: shift is 11 and maximum is 31, so a raw 31 gives 255
    // and a raw 16 gives 16 * 255 / 31 = 131.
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

    // A zero or negative width or height counts as empty.
    [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
};

// How often GTK has drawn each surface: the X server's copy of a window changes only then.
constexpr char kRenders[] = "vz-test-renders";
// Object-data key under which a surface keeps its last picture; the picture is freed with the
// surface or when it is replaced.
constexpr char kPicture[] = "vz-test-window-picture";

// values[0] is the emitting surface. The count is stored in its object data as a pointer-sized
// integer, starting from 0 when absent.
gboolean count_render(GSignalInvocationHint*, guint, const GValue* values, gpointer) noexcept {
    GObject* surface = G_OBJECT(g_value_get_object(&values[0]));
    const guint renders = GPOINTER_TO_UINT(g_object_get_data(surface, kRenders));
    g_object_set_data(surface, kRenders, GUINT_TO_POINTER(renders + 1));
    return TRUE; // stay for every later render
}

// A whole window as the X server held it after GTK's latest drawing of it. A test that waits for
// a picture reads the server once per frame GTK presents, not once per turn of the loop.
struct WindowPicture {
    guint renders{0};
    int width{0};
    int height{0};
    std::vector<Pixel> pixels;

    [[nodiscard]] Pixel at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return {};
        }
        return pixels[static_cast<std::size_t>(y) * width + x];
    }

    // The surface's window now; null when the server cannot show it.
    static const WindowPicture* of(GdkSurface* surface) {
        // The hook is installed once per process, on the first call. Renders before that go
        // uncounted, and a count of 0 never reuses a kept picture.
        static const bool counting = [] {
            g_signal_add_emission_hook(g_signal_lookup("render", GDK_TYPE_SURFACE), 0, count_render, nullptr,
                                       nullptr);
            return true;
        }();
        static_cast<void>(counting);
        const guint renders = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(surface), kRenders));
        auto* kept = static_cast<WindowPicture*>(g_object_get_data(G_OBJECT(surface), kPicture));
        // Reused only if no render has been counted since it was read.
        if (kept != nullptr && kept->renders == renders && renders > 0) {
            return kept;
        }
        auto taken = read(surface);
        if (!taken) {
            return nullptr;
        }
        taken->renders = renders;
        kept = taken.get();
        // The surface takes ownership. Setting the key again runs the destroy function on the old
        // picture, so kept stays valid only until the next read or the surface's end.
        g_object_set_data_full(G_OBJECT(surface), kPicture, taken.release(), [](gpointer picture) {
            const std::unique_ptr<WindowPicture> owned(static_cast<WindowPicture*>(picture));
        });
        return kept;
    }

    static std::unique_ptr<WindowPicture> read(GdkSurface* surface) {
        GdkDisplay* display = gdk_surface_get_display(surface);
        Display* x_display = gdk_x11_display_get_xdisplay(display);
        const Window x_window = gdk_x11_surface_get_xid(surface);
        // Reading goes over the toolkit's own connection, so the server has carried out everything
        // the toolkit drew before it answers.
        gdk_x11_display_error_trap_push(display);
        XWindowAttributes attributes;
        Window child = 0;
        int on_root_x = 0;
        int on_root_y = 0;
        std::unique_ptr<XImage, XImageDeleter> shot;
        Area taken;
        // XGetImage needs a viewable window, so unmapped windows give no image.
        if (XGetWindowAttributes(x_display, x_window, &attributes) != 0 &&
            attributes.map_state == IsViewable &&
            XTranslateCoordinates(x_display, x_window, attributes.root, 0, 0, &on_root_x, &on_root_y,
                                  &child) != 0) {
            // The server hands out only what lies inside both the window and the screen.
            taken = Area{std::max(0, -on_root_x), std::max(0, -on_root_y),
                         std::min(attributes.width, WidthOfScreen(attributes.screen) - on_root_x),
                         std::min(attributes.height, HeightOfScreen(attributes.screen) - on_root_y)};
            if (!taken.empty()) {
                shot.reset(XGetImage(x_display, x_window, taken.left, taken.top,
                                     static_cast<unsigned>(taken.right - taken.left),
                                     static_cast<unsigned>(taken.bottom - taken.top), AllPlanes, ZPixmap));
            }
        }
        // An X error caught by the trap, an empty area, or a failed XGetImage all give null.
        if (gdk_x11_display_error_trap_pop(display) != 0 || shot == nullptr) {
            return nullptr;
        }
        auto picture = std::make_unique<WindowPicture>();
        picture->width = attributes.width;
        picture->height = attributes.height;
        // The picture keeps the whole window size; pixels outside the area that was read stay
        // default Pixels.
        picture->pixels.resize(static_cast<std::size_t>(picture->width) * picture->height);
        for (int y = taken.top; y < taken.bottom; ++y) {
            for (int x = taken.left; x < taken.right; ++x) {
                const unsigned long pixel = XGetPixel(shot.get(), x - taken.left, y - taken.top);
                picture->pixels[static_cast<std::size_t>(y) * picture->width + x] = {
                    component(pixel, shot->red_mask), component(pixel, shot->green_mask),
                    component(pixel, shot->blue_mask)};
            }
        }
        return picture;
    }
};

} // namespace

// Each channel must lie within the tolerance, inclusive, so a tolerance of 0 means an exact match.
bool Pixel::near(const Pixel& other, int tolerance) const {
    return std::abs(red - other.red) <= tolerance && std::abs(green - other.green) <= tolerance &&
           std::abs(blue - other.blue) <= tolerance;
}

// Gives an empty image when the widget is null or unmapped, has no X11 surface, has no size, or
// its position in the native cannot be computed.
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
    const WindowPicture* window = WindowPicture::of(surface);
    if (window == nullptr) {
        return image;
    }
    // The native widget may lie inset in its surface, behind the window's own shadow.
    double inset_x = 0;
    double inset_y = 0;
    gtk_native_get_surface_transform(native, &inset_x, &inset_y);
    // The picture is in device pixels and the image in widget pixels. With scale 2, origin (10, 5)
    // and no inset, left is 20 and top is 10, so image pixel (3, 1) comes from window pixel (26,
    // 12).
    const int scale = gdk_surface_get_scale_factor(surface);
    const int left = static_cast<int>(std::lround((origin.x + inset_x) * scale));
    const int top = static_cast<int>(std::lround((origin.y + inset_y) * scale));
    image.m_width = width;
    image.m_height = height;
    image.m_pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.m_pixels[static_cast<std::size_t>(y) * width + x] =
                window->at(left + x * scale, top + y * scale);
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

// The rectangle's edges are truncated to int. Positions outside the image read as the default
// Pixel and count when it is not near colour.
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

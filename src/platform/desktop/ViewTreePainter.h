#pragma once

#include "platform/ui/Geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

typedef struct _GdkTexture GdkTexture;
typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;
typedef struct _GtkWidget GtkWidget;

namespace vz {

class EmbeddedView;
class Image;
class MediaFrame;
class View;

// Draws the toolkit's view tree into a GTK snapshot: frames, bounds, clipping, alpha, colours,
// borders and corners, and per kind of view its text, images and values. Embedded web views are
// handed back to the host at their place in the stacking order, so that whatever the tree draws
// later covers them. Main loop only.
class ViewTreePainter {
public:
    // Draws a web view's widget; the snapshot's origin is the widget's parent's origin.
    using WebViewPainter = std::function<void(GtkSnapshot*, const EmbeddedView&)>;

    // The widget gives the fonts (its Pango context).
    ViewTreePainter(GtkWidget* widget, WebViewPainter paint_web_view);
    ~ViewTreePainter();
    ViewTreePainter(const ViewTreePainter&) = delete;
    ViewTreePainter& operator=(const ViewTreePainter&) = delete;

    // Draws the tree; the time (in seconds) turns the spinners.
    void paint(GtkSnapshot* snapshot, View& root, double time_s);

    // A digest of everything paint() would draw at that time: the host redraws when it changes.
    [[nodiscard]] static std::uint64_t fingerprint(View& root, double time_s);

private:
    struct Texture {
        GdkTexture* texture{nullptr};
        bool used{false};
    };
    struct Picture {
        std::shared_ptr<const MediaFrame> frame;
        GdkTexture* texture{nullptr};
        bool used{false};
    };

    void paint_view(GtkSnapshot* snapshot, View& view, Point window_origin, double time_s);
    void paint_content(GtkSnapshot* snapshot, View& view, double time_s);
    void paint_text(GtkSnapshot* snapshot, const std::string& text, const Color& color, double font_size,
                    int alignment, int lines, const Rect& box);
    void paint_image(GtkSnapshot* snapshot, const Image& image, const Rect& box);
    void paint_picture(GtkSnapshot* snapshot, const EmbeddedView& view);
    [[nodiscard]] GdkTexture* texture_for(const Image& image);

    GtkWidget* m_widget;
    WebViewPainter m_paint_web_view;
    // Decoded images by their bytes, and the latest picture of each render view; those not
    // drawn in a frame are dropped after it.
    std::map<std::string, Texture> m_textures;
    std::map<const void*, Picture> m_pictures;
};

} // namespace vz

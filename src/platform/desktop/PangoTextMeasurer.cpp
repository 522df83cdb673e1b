/*
 * Builds Pango layouts in a widget's font context and measures text with them. measure uses the
 * same layout setup that drawing uses, but with no height limit. That way the measured lines are
 * the ones the window would draw, within the same wrap width and line count.
 */
#include "platform/desktop/PangoTextMeasurer.h"

#include <gtk/gtk.h>

namespace vz {

PangoLayout* make_text_layout(GtkWidget* widget, const std::string& text, double font_size, double width,
                              int lines, double height) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, nullptr);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // The size is absolute and given in Pango units, PANGO_SCALE of them per point.
    pango_font_description_set_absolute_size(font, font_size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    if (width <= 0) {
        return layout;
    }
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (lines == 0 && height <= 0) {
        return layout;
    }
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout, lines == 1  ? -1
                                    : lines > 1 ? -lines
                                                : static_cast<int>(height * PANGO_SCALE));
    return layout;
}

// The measurer holds its own reference to the widget, released in the destructor.
PangoTextMeasurer::PangoTextMeasurer(GtkWidget* widget) : m_widget(GTK_WIDGET(g_object_ref(widget))) {}

PangoTextMeasurer::~PangoTextMeasurer() {
    g_object_unref(m_widget);
}

Size PangoTextMeasurer::measure(const std::string& text, const TextLayout& layout) const {
    PangoLayout* pango =
        make_text_layout(m_widget, text, layout.font_size, layout.wrap_width, layout.max_lines, 0);
    PangoRectangle logical{};
    pango_layout_get_extents(pango, nullptr, &logical);
    g_object_unref(pango);
    // The logical extents are in Pango units; adding x to the width and y to the height before
    // rounding up keeps a layout with an offset inside the returned size.
    return {static_cast<double>(PANGO_PIXELS_CEIL(logical.x + logical.width)),
            static_cast<double>(PANGO_PIXELS_CEIL(logical.y + logical.height))};
}

} // namespace vz

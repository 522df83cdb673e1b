#include "desktop/TextFit.h"

#include "platform/ui/Label.h"

#include <gtk/gtk.h>

#include <cmath>
#include <memory>

namespace vz::test {

::testing::AssertionResult text_fits_frame(GtkWidget* widget, const Label& label) {
    const std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(
        gtk_widget_create_pango_layout(widget, label.text().c_str()), &g_object_unref);
    const std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> font(
        pango_font_description_from_string("Sans"), &pango_font_description_free);
    pango_font_description_set_absolute_size(font.get(), label.font_size() * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    if (label.number_of_lines() != 1) {
        pango_layout_set_width(layout.get(), static_cast<int>(label.frame().width() * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    const double width = static_cast<double>(logical.x + logical.width) / PANGO_SCALE;
    const double height = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
    const int lines = pango_layout_get_line_count(layout.get());
    const bool too_many_lines = label.number_of_lines() > 1 && lines > label.number_of_lines();
    if (width <= label.frame().width() && height <= label.frame().height() && !too_many_lines) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "\"" << label.text() << "\" at " << label.font_size() << " pt takes " << width << "×" << height
           << " in " << lines << " lines; its frame is " << label.frame().width() << "×"
           << label.frame().height();
}

} // namespace vz::test

#pragma once

#include "platform/ui/TextMeasurer.h"

#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _PangoLayout PangoLayout;

namespace vz {

// Text as the window draws it: the widget's fonts (its Pango context) at the size in points,
// wrapped between words where they can break and else between characters. A width of 0 or less
// leaves lines unbroken. lines = 1 keeps one line per paragraph, cut short with an ellipsis at
// the width; n > 1 keeps at most n lines; 0 keeps as many as fit in the height, or all of them
// when the height is 0 or less. The caller unrefs the layout.
[[nodiscard]] PangoLayout* make_text_layout(GtkWidget* widget, const std::string& text, double font_size,
                                            double width, int lines, double height);

// Measures with the layouts that the window draws, in whole points rounded up, so that a frame of
// the measured size shows the text whole.
class PangoTextMeasurer final : public TextMeasurer {
public:
    explicit PangoTextMeasurer(GtkWidget* widget);
    ~PangoTextMeasurer() override;
    PangoTextMeasurer(const PangoTextMeasurer&) = delete;
    PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

    [[nodiscard]] Size measure(const std::string& text, const TextLayout& layout) const override;

private:
    GtkWidget* m_widget;
};

} // namespace vz

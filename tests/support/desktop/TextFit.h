#pragma once

#include <gtest/gtest.h>

typedef struct _GtkWidget GtkWidget;

namespace vz {
class Label;
}

namespace vz::test {

// Whether the label's frame holds its whole text as Pango lays it out in the widget's fonts (the
// window's sans-serif face at the label's size): a one-line label's text unwrapped, any other
// wrapped at the frame's width, between words or else between characters.
[[nodiscard]] ::testing::AssertionResult text_fits_frame(GtkWidget* widget, const Label& label);

} // namespace vz::test

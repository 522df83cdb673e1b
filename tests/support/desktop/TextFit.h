#pragma once

#include <gtest/gtest.h>

typedef struct _GtkWidget GtkWidget;

namespace vz {
class Button;
class Label;
} // namespace vz

namespace vz::test {

// Whether the label's frame holds its whole text as the window lays it out (the host's Pango
// measurer, in the widget's fonts at the label's size): a one-line label's text unwrapped, any
// other wrapped at the frame's width and not cut short at its line limit.
[[nodiscard]] ::testing::AssertionResult text_fits_frame(GtkWidget* widget, const Label& label);
// The same for a button's current title, which the window draws on one line.
[[nodiscard]] ::testing::AssertionResult text_fits_frame(GtkWidget* widget, const Button& button);

} // namespace vz::test

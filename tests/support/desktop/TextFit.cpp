/*
 * Checks whether a label's or button's text fits its frame, using a Pango measurer on the given
 * widget, and returns gtest assertion results that carry the measured size and the frame size when
 * the text does not fit.
 */
#include "desktop/TextFit.h"

#include "platform/desktop/PangoTextMeasurer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <string>

namespace vz::test {

namespace {

::testing::AssertionResult fits(GtkWidget* widget, const std::string& text, double font_size, int lines,
                                Size frame) {
    const PangoTextMeasurer measurer(widget);
    // A wrap width of 0 measures a one-line text unwrapped; any other line count, including 0 for
    // no limit, wraps at the frame's width.
    const double wrap_width = lines == 1 ? 0 : frame.width;
    const Size whole = measurer.measure(text, TextLayout{font_size, wrap_width, 0});
    // With a line limit the window cuts the text at that line, whatever room the frame has.
    const Size shown = lines > 1 ? measurer.measure(text, TextLayout{font_size, wrap_width, lines}) : whole;
    // A line-limited height below the whole height means the limit cuts the text.
    if (whole.width <= frame.width && whole.height <= frame.height && shown.height >= whole.height) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "\"" << text << "\" at " << font_size << " pt takes " << whole.width << "×" << whole.height
           << (lines > 1 ? " over its line limit" : "") << "; its frame is " << frame.width << "×"
           << frame.height;
}

} // namespace

::testing::AssertionResult text_fits_frame(GtkWidget* widget, const Label& label) {
    return fits(widget, label.text(), label.font_size(), label.number_of_lines(), label.frame().size);
}

::testing::AssertionResult text_fits_frame(GtkWidget* widget, const Button& button) {
    // Buttons are always measured as one line.
    return fits(widget, button.current_title(), button.font_size(), 1, button.frame().size);
}

} // namespace vz::test

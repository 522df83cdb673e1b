#pragma once

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace vz {
class Window;
}

namespace vz::test {

// What a person at the window would see wrong with the screens it shows now, one line per fault:
// a control or a label (or a web page) that reaches out of the window; two controls that take
// taps lying over each other; a text that its frame cuts at the window's real font size (the
// host's measurer on the widget the window is drawn on); a table whose first row starts under its
// navigation bar. Views that are hidden, or scrolled out of the view that clips them, are not seen.
[[nodiscard]] std::vector<std::string> layout_faults(GtkWidget* canvas, Window& window);

} // namespace vz::test

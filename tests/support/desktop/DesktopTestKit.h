#pragma once

#include "desktop/ScreenImage.h"

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace vz::test {

// The name the window tests knew the picture by, when it was the widget rendered again.
using WidgetImage = ScreenImage;

// The X window of a shown GTK window's widget.
[[nodiscard]] unsigned long x_window_of(GtkWidget* widget);

// Sets a number property of the root window through GDK's own connection to the X server, so
// that the server sees it after every request that GDK has made so far.
void set_root_number(const char* name, long value);

// Runs xdotool with these arguments against the test's X server; true when it succeeded.
bool xdotool(const std::vector<std::string>& arguments);

} // namespace vz::test

#pragma once

#include "platform/ui/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace vz::test {

// One pixel as 8-bit straight components.
struct Pixel {
    int red{0};
    int green{0};
    int blue{0};

    // Every component within the tolerance of the other's.
    [[nodiscard]] bool near(const Pixel& other, int tolerance = 12) const;
};

// What a widget drew, rendered by its window's renderer.
class WidgetImage {
public:
    // Renders the widget as it would draw now; an empty image when it cannot.
    [[nodiscard]] static WidgetImage of(GtkWidget* widget);

    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    [[nodiscard]] Pixel at(int x, int y) const;
    // Pixels in the rectangle that differ from the colour by more than the tolerance.
    [[nodiscard]] int count_unlike(const Rect& area, const Pixel& colour, int tolerance = 40) const;

private:
    int m_width{0};
    int m_height{0};
    std::vector<std::uint8_t> m_bytes; // B, G, R, A rows, as GDK downloads them
};

// The X window of a shown GTK window's widget.
[[nodiscard]] unsigned long x_window_of(GtkWidget* widget);

// Runs xdotool with these arguments against the test's X server; true when it succeeded.
bool xdotool(const std::vector<std::string>& arguments);

} // namespace vz::test

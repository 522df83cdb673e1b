#pragma once

#include "platform/ui/Geometry.h"

#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace vz::test {

// One pixel as 8-bit components.
struct Pixel {
    int red{0};
    int green{0};
    int blue{0};

    // Every component within the tolerance of the other's.
    [[nodiscard]] bool near(const Pixel& other, int tolerance = 12) const;
};

// What the X server shows of a widget: the pixels of its window where the widget lies, as a person
// at the screen sees them once the toolkit has presented a frame. Read it again after pumping the
// loop to see later frames.
class ScreenImage {
public:
    // The widget's area in its shown X window, in the widget's coordinates; empty when the widget
    // is not shown on an X server. Parts of the window off the screen read as black.
    [[nodiscard]] static ScreenImage of(GtkWidget* widget);

    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int height() const { return m_height; }
    // The pixel at a point of the widget; black outside it.
    [[nodiscard]] Pixel at(int x, int y) const;
    // Pixels in the rectangle that differ from the colour by more than the tolerance.
    [[nodiscard]] int count_unlike(const Rect& area, const Pixel& colour, int tolerance = 40) const;

private:
    int m_width{0};
    int m_height{0};
    std::vector<Pixel> m_pixels; // rows from the top
};

} // namespace vz::test

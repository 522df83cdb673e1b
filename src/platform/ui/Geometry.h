#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vz {

// Points, sizes and rectangles in points, with the origin at the top left and y growing down.
struct Point {
    double x{0};
    double y{0};

    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width{0};
    double height{0};

    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top{0};
    double left{0};
    double bottom{0};
    double right{0};

    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    [[nodiscard]] double x() const { return origin.x; }
    [[nodiscard]] double y() const { return origin.y; }
    [[nodiscard]] double width() const { return size.width; }
    [[nodiscard]] double height() const { return size.height; }
    [[nodiscard]] double max_x() const { return origin.x + size.width; }
    [[nodiscard]] double max_y() const { return origin.y + size.height; }
    [[nodiscard]] Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
    [[nodiscard]] bool empty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open: the left and top edges are inside, the right and bottom edges are not.
    [[nodiscard]] bool contains(Point p) const {
        return p.x >= origin.x && p.y >= origin.y && p.x < max_x() && p.y < max_y();
    }
    [[nodiscard]] Rect inset_by(const EdgeInsets& insets) const {
        return {origin.x + insets.left, origin.y + insets.top, size.width - insets.left - insets.right,
                size.height - insets.top - insets.bottom};
    }
    [[nodiscard]] Rect offset_by(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    // The overlap of two rectangles; an empty rectangle at the origin when they do not meet.
    [[nodiscard]] Rect intersection(const Rect& other) const;

    friend bool operator==(const Rect&, const Rect&) = default;
};

std::string to_string(const Rect& rect);

// Components from 0 to 1.
struct Color {
    double red{0};
    double green{0};
    double blue{0};
    double alpha{1};

    static Color white() { return {1, 1, 1, 1}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static Color light_gray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
    // "#RRGGBB" or "#RRGGBBAA".
    static std::optional<Color> from_hex(const std::string& text);

    friend bool operator==(const Color&, const Color&) = default;
};

} // namespace vz

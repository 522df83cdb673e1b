#pragma once

#include "platform/ui/View.h"

#include <string>

namespace vz {

enum class TextAlignment { Left, Center, Right };

// A line (or lines) of text. Labels take no touches, as on the platform.
class Label : public View {
public:
    explicit Label(Rect frame = {});

    [[nodiscard]] const std::string& text() const { return m_text; }
    void set_text(std::string text) { m_text = std::move(text); }
    void append_text(const std::string& more) { m_text += more; }
    [[nodiscard]] const Color& text_color() const { return m_text_color; }
    void set_text_color(const Color& color) { m_text_color = color; }
    [[nodiscard]] double font_size() const { return m_font_size; }
    void set_font_size(double size) { m_font_size = size; }
    [[nodiscard]] TextAlignment alignment() const { return m_alignment; }
    void set_alignment(TextAlignment alignment) { m_alignment = alignment; }
    // 0 means as many lines as the text needs.
    [[nodiscard]] int number_of_lines() const { return m_number_of_lines; }
    void set_number_of_lines(int lines) { m_number_of_lines = lines; }

    // The room the text takes (measure_text), wrapped within the limit's width unless the label
    // has one line.
    [[nodiscard]] Size size_that_fits(Size limit) const override;

private:
    std::string m_text;
    Color m_text_color{Color::black()};
    double m_font_size{17};
    TextAlignment m_alignment{TextAlignment::Left};
    int m_number_of_lines{1};
};

} // namespace vz

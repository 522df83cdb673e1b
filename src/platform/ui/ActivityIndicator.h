/*
 * Declares a spinner view. Its style is fixed at construction, its colour defaults to gray, and it
 * has an animating flag. Hiding-when-stopped is on by default.
 */
#pragma once

#include "platform/ui/View.h"

namespace vz {

// The style only picks the spinner's square size.
enum class ActivityIndicatorStyle { Medium, Large };

// A spinner. While hides_when_stopped holds, stopping hides it and starting shows it.
class ActivityIndicator : public View {
public:
    explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::Medium,
                               Rect frame = {});

    [[nodiscard]] ActivityIndicatorStyle style() const { return m_style; }
    [[nodiscard]] const Color& color() const { return m_color; }
    void set_color(const Color& color) { m_color = color; }
    [[nodiscard]] bool animating() const { return m_animating; }
    void start_animating();
    void stop_animating();
    [[nodiscard]] bool hides_when_stopped() const { return m_hides_when_stopped; }
    void set_hides_when_stopped(bool hides);

    // The limit is ignored; the size depends on the style alone.
    [[nodiscard]] Size size_that_fits(Size limit) const override;

private:
    ActivityIndicatorStyle m_style;
    // The colour is only stored here, and setting it changes nothing else.
    Color m_color{Color::gray()};
    bool m_animating{false};
    bool m_hides_when_stopped{true};
};

} // namespace vz

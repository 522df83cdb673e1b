#pragma once

#include "platform/ui/View.h"

namespace vz {

// A view that shows a part of taller content: its subviews, placed in content coordinates. A drag
// moves the content under the finger; the content offset is how far down the view looks.
class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = {});

    [[nodiscard]] double content_height() const { return m_content_height; }
    void set_content_height(double height);
    [[nodiscard]] double content_offset() const { return bounds().y(); }
    // Kept between the top of the content and its last screenful.
    void set_content_offset(double offset);

    void touches_began(const Touch& touch) override;
    void touches_moved(const Touch& touch) override;
    void touches_cancelled(const Touch& touch) override;

protected:
    // The touch under way has moved too far to be a tap: it scrolls.
    [[nodiscard]] bool dragging() const { return m_dragging; }

private:
    double m_content_height{0};
    Point m_touch_start;
    bool m_dragging{false};
};

} // namespace vz

#include "platform/ui/Label.h"

#include "platform/ui/TextMeasurer.h"

namespace vz {

Label::Label(Rect frame) : View(frame) {
    set_class_name("Label");
    set_user_interaction_enabled(false);
}

Size Label::size_that_fits(Size limit) const {
    // A label of several lines wraps within the width it is offered; one line keeps its length.
    const double wrap_width = m_number_of_lines == 1 ? 0 : limit.width;
    return measure_text(m_text, TextLayout{m_font_size, wrap_width, m_number_of_lines});
}

} // namespace vz

#include "platform/ui/Label.h"

#include "base/Text.h"

namespace vz {

namespace {

// Counts code points, so that Chinese text is not measured as three characters each.
std::size_t code_points(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

} // namespace

Label::Label(Rect frame) : View(frame) {
    set_class_name("Label");
    set_user_interaction_enabled(false);
}

Size Label::size_that_fits(Size) const {
    return {static_cast<double>(code_points(m_text)) * m_font_size * 0.6, m_font_size * 1.2};
}

} // namespace vz

#include "platform/ui/Label.h"

#include "base/Text.h"

namespace vz {

namespace {

// East Asian wide characters (Chinese among them), which take a whole em.
bool is_wide(char32_t code) {
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF && code != 0x303F) ||
           (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
           (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
           (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
}

// The text's width in ems, by code point: a wide character takes one, any other about 0.6.
double width_in_ems(const std::string& text) {
    double ems = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        ems += is_wide(code) ? 1.0 : 0.6;
        i += length;
    }
    return ems;
}

} // namespace

Label::Label(Rect frame) : View(frame) {
    set_class_name("Label");
    set_user_interaction_enabled(false);
}

Size Label::size_that_fits(Size) const {
    return {width_in_ems(m_text) * m_font_size, m_font_size * 1.2};
}

} // namespace vz

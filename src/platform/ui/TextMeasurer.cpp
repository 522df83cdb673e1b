/*
 * Measures text with the measurer installed last, or else with StandInTextMeasurer.
 * StandInTextMeasurer walks the UTF-8 code points and gives each a fixed fraction of the font
 * size. It breaks lines at newlines, or where the next character would overflow wrap_width.
 * Installed measurers are kept as raw pointers in a function-local list. Each
 * TextMeasurerInstallation pushes its measurer there, holds a shared_ptr that keeps it alive
 * meanwhile, and removes it on destruction.
 */
#include "platform/ui/TextMeasurer.h"

#include <algorithm>
#include <vector>

namespace vz {

namespace {

// East Asian wide characters (Chinese among them), which take a whole em.
bool is_wide(char32_t code) {
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF && code != 0x303F) ||
           (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
           (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
           (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
}

// The code point that starts at i, and where the next one starts.
char32_t next_code_point(const std::string& text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The length comes from the lead byte, and any byte below 0xC0 is read as one code point. For
    // example, 0xC3 0xA9 gives length 2 and 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    // A sequence cut short stops at the end of the string; i still advances by the full length,
    // which ends the caller's loop.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    i += length;
    return code;
}

// The installed measurers, the last one in use.
std::vector<const TextMeasurer*>& installed() {
    // A function-local static, so the list exists whenever the first installation or measurement
    // reaches it.
    static std::vector<const TextMeasurer*> measurers;
    return measurers;
}

} // namespace

Size StandInTextMeasurer::measure(const std::string& text, const TextLayout& layout) const {
    std::vector<double> lines{0};
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t code = next_code_point(text, i);
        if (code == '\n') {
            lines.push_back(0);
            continue;
        }
        const double width = (is_wide(code) ? 1.0 : 0.6) * layout.font_size;
        // The lines.back() > 0 test keeps a character from starting a new line while the current
        // one is empty, so a character wider than wrap_width sits alone on its own line.
        if (layout.wrap_width > 0 && lines.back() > 0 && lines.back() + width > layout.wrap_width) {
            lines.push_back(0);
        }
        lines.back() += width;
    }
    // Lines past max_lines are dropped, and the widest remaining line sets the width. With font
    // 10, wrap 20 and "abcd", the lines are 18 and 6 wide, giving 18 by 24.
    if (layout.max_lines > 0 && lines.size() > static_cast<std::size_t>(layout.max_lines)) {
        lines.resize(static_cast<std::size_t>(layout.max_lines));
    }
    return {*std::max_element(lines.begin(), lines.end()),
            static_cast<double>(lines.size()) * layout.font_size * 1.2};
}

Size measure_text(const std::string& text, const TextLayout& layout) {
    if (text.empty()) {
        return {};
    }
    if (!installed().empty()) {
        return installed().back()->measure(text, layout);
    }
    static const StandInTextMeasurer stand_in;
    return stand_in.measure(text, layout);
}

TextMeasurerInstallation::TextMeasurerInstallation(std::shared_ptr<const TextMeasurer> measurer)
    : m_measurer(std::move(measurer)) {
    // A null measurer installs nothing.
    if (m_measurer) {
        installed().push_back(m_measurer.get());
    }
}

TextMeasurerInstallation::~TextMeasurerInstallation() {
    auto& measurers = installed();
    // Installations usually end in the reverse order, but need not.
    if (auto it = std::find(measurers.rbegin(), measurers.rend(), m_measurer.get()); it != measurers.rend()) {
        measurers.erase(std::next(it).base());
    }
}

} // namespace vz

#pragma once

#include "platform/ui/Geometry.h"

#include <memory>
#include <string>

namespace vz {

// How text is laid out for measuring, by the rules the window draws it with.
struct TextLayout {
    double font_size{17};
    // Lines break to fit this width, between words where they can and else between characters;
    // 0 or less: a line ends only at a line break.
    double wrap_width{0};
    // At most this many lines, the last cut short with an ellipsis; 0: as many as the text needs.
    int max_lines{0};
};

// Tells how much room text takes. The host installs one that measures with the fonts it draws
// with; without a host (headless, in tests) a deterministic stand-in measures.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // The width of the widest line and the height of all lines.
    [[nodiscard]] virtual Size measure(const std::string& text, const TextLayout& layout) const = 0;
};

// The stand-in: a wide (East Asian) character takes one em and any other 0.6 em, a line is
// 1.2 em high, and lines break between any two characters.
class StandInTextMeasurer final : public TextMeasurer {
public:
    [[nodiscard]] Size measure(const std::string& text, const TextLayout& layout) const override;
};

// What every view sizes its text by: the measurer installed last, else the stand-in. Empty text
// takes no room. Main loop only.
[[nodiscard]] Size measure_text(const std::string& text, const TextLayout& layout);

// Keeps a measurer installed for as long as it lives; the one before it comes back after it.
class TextMeasurerInstallation {
public:
    explicit TextMeasurerInstallation(std::shared_ptr<const TextMeasurer> measurer);
    ~TextMeasurerInstallation();
    TextMeasurerInstallation(const TextMeasurerInstallation&) = delete;
    TextMeasurerInstallation& operator=(const TextMeasurerInstallation&) = delete;

private:
    std::shared_ptr<const TextMeasurer> m_measurer;
};

} // namespace vz

#pragma once

#include "platform/ui/View.h"

#include <optional>

namespace vz {

// A bar filled from the left. The progress is kept as given; the renderer shows anything above 1
// as full and anything below 0 as empty.
class ProgressBar : public View {
public:
    explicit ProgressBar(Rect frame = {});

    [[nodiscard]] float progress() const { return m_progress; }
    void set_progress(float progress) { m_progress = progress; }
    [[nodiscard]] const std::optional<Color>& progress_tint() const { return m_progress_tint; }
    void set_progress_tint(std::optional<Color> color) { m_progress_tint = color; }
    [[nodiscard]] const std::optional<Color>& track_tint() const { return m_track_tint; }
    void set_track_tint(std::optional<Color> color) { m_track_tint = color; }

private:
    float m_progress{0};
    std::optional<Color> m_progress_tint;
    std::optional<Color> m_track_tint;
};

} // namespace vz

/*
 * Shows small white labels for position, duration, resolution, download speed and a media-switch
 * state, arranged by flow(): shown, non-empty labels are measured, packed into rows from the left
 * up to the given width, and each row is then pushed to the right edge. Text setters go through
 * show(), which asks this view and its parent for layout only when the text really changes. The
 * switch label appears on showStartChangeMedia, and showEndChangeMedia schedules its hiding under
 * one action name, which the next start cancels.
 */
#include "player/PlayerLabelView.h"

#include "base/Log.h"
#include "platform/ui/DelayedCalls.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vz {
namespace {

// The cancel and the perform must use this same name with this view as target, or a pending hide
// would survive a new switch.
constexpr const char* kHideAction = "hideChangeStreamStateLabel";
// The room after each label's text, which keeps the labels apart.
constexpr double kSpacing = 8;
// Measuring against this size gives each label its natural one-line size.
constexpr Size kUnbounded{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};

std::shared_ptr<Label> make_label() {
    auto label = std::make_shared<Label>();
    label->set_text_color(Color::white());
    label->set_font_size(12);
    return label;
}

} // namespace

PlayerLabelView::PlayerLabelView(DelayedCalls& delayed_calls, Rect frame)
    : View(frame), m_delayed_calls(delayed_calls), m_currentPositionLabel(make_label()),
      m_durationLabel(make_label()), m_resolutionLabel(make_label()), m_speedLabel(make_label()),
      m_changeStreamStateLabel(make_label()) {
    set_class_name("PlayerLabelView");
    set_user_interaction_enabled(false);
    m_changeStreamStateLabel->set_hidden(true);
    for (const auto& label : {m_currentPositionLabel, m_durationLabel, m_resolutionLabel, m_speedLabel,
                              m_changeStreamStateLabel}) {
        add_subview(label);
    }
}

// Every frame gets the tallest label's height, so rows are even. Example: items 50, 50 and 60 wide
// (spacing included) in width 120: the first row holds 100, 100 + 60 > 120 opens a second row; row
// one starts at x 20, row two at x 60.
PlayerLabelView::Flow PlayerLabelView::flow(double width) const {
    Flow result;
    std::vector<std::pair<Label*, Size>> shown;
    double line_height = 0;
    for (const auto& label : {m_currentPositionLabel, m_durationLabel, m_resolutionLabel, m_speedLabel,
                              m_changeStreamStateLabel}) {
        if (label->hidden() || label->text().empty()) {
            continue;
        }
        const Size text = label->size_that_fits(kUnbounded);
        shown.emplace_back(label.get(), Size{std::ceil(text.width) + kSpacing, std::ceil(text.height)});
        line_height = std::max(line_height, std::ceil(text.height));
    }
    // Rows fill from the left; each then moves to the right edge.
    std::vector<std::vector<std::pair<Label*, Size>>> rows;
    double row_width = 0;
    for (const auto& item : shown) {
        // The first item always opens a row, so an item wider than the limit still gets a row of
        // its own.
        if (rows.empty() || row_width + item.second.width > width) {
            rows.emplace_back();
            row_width = 0;
        }
        rows.back().push_back(item);
        row_width += item.second.width;
    }
    double y = 0;
    for (const auto& row : rows) {
        double used = 0;
        for (const auto& item : row) {
            used += item.second.width;
        }
        result.size.width = std::max(result.size.width, used);
        // With an infinite width there is no right edge to align to, and everything sits in one
        // row from x 0.
        double x = std::isfinite(width) ? std::max(0.0, width - used) : 0;
        for (const auto& [label, size] : row) {
            result.frames.emplace_back(label, Rect{x, y, size.width, line_height});
            x += size.width;
        }
        y += line_height;
    }
    result.size.height = y;
    return result;
}

Size PlayerLabelView::size_that_fits(Size limit) const {
    // A zero or negative limit counts as unbounded, so the reported size is a single row.
    return flow(limit.width > 0 ? limit.width : kUnbounded.width).size;
}

void PlayerLabelView::layout_subviews() {
    const Rect own = bounds();
    const Flow laid = flow(own.width());
    // The rows stand in the middle of the view's height.
    const double top = std::max(0.0, (own.height() - laid.size.height) / 2);
    for (const auto& label : {m_currentPositionLabel, m_durationLabel, m_resolutionLabel, m_speedLabel,
                              m_changeStreamStateLabel}) {
        // Labels left out of the flow (hidden or empty) get an empty frame instead of keeping an
        // old position.
        label->set_frame(Rect{});
    }
    for (const auto& [label, frame] : laid.frames) {
        label->set_frame(Rect{frame.x(), top + frame.y(), frame.width(), frame.height()});
    }
}

void PlayerLabelView::show(Label& label, std::string text) {
    if (label.text() != text) {
        label.set_text(std::move(text));
        text_changed();
    }
}

void PlayerLabelView::text_changed() {
    set_needs_layout();
    if (View* parent = superview()) {
        parent->set_needs_layout();
    }
}

// Fractions are cut off and hours are not padded: 3725 gives "1:02:05", 65 gives "01:05", 5 gives
// "00:05".
std::string PlayerLabelView::formatTimeInterval(double seconds) {
    // Past the range of the whole number (infinity among them) counts as nothing, like the negatives.
    const std::uint64_t s = std::isnan(seconds) || seconds < 0 || seconds >= 18446744073709551616.0
                                ? 0
                                : static_cast<std::uint64_t>(seconds);
    const auto value = [](std::uint64_t number) {
        return static_cast<unsigned long>(number);
    };
    std::string text;
    if (s >= 3600) {
        text += strprintf("%lu:", value(s / 3600));
        text += strprintf("%02lu:", value((s / 60) % 60));
    } else if (s >= 60) {
        text += strprintf("%02lu:", value((s / 60) % 60));
    } else {
        text += "00:";
    }
    text += strprintf("%02lu", value(s % 60));
    return text;
}

void PlayerLabelView::updateDuration(double seconds) {
    // A new duration also resets the position text to zero.
    show(*m_currentPositionLabel, formatTimeInterval(0));
    show(*m_durationLabel, formatTimeInterval(seconds));
}

void PlayerLabelView::updatePositon(double seconds) {
    show(*m_currentPositionLabel, formatTimeInterval(seconds));
}

void PlayerLabelView::updateResolution(double width, double height) {
    // Only when both are negative do they become zero; a single negative value is shown as it is.
    if (width < 0 && height < 0) {
        width = 0;
        height = 0;
    }
    show(*m_resolutionLabel, strprintf("%.0fX%.0f", width, height));
}

void PlayerLabelView::updateSpeed(double bytes_per_second) {
    // The shown figure is the value over 1024, rounded to a whole number.
    show(*m_speedLabel, strprintf("%.0fKbps", bytes_per_second / 1024));
}

void PlayerLabelView::showStartChangeMedia() {
    // Cancelling first keeps the hide of an earlier end from hiding this new switch state.
    m_delayed_calls.cancel(static_cast<const View*>(this), kHideAction);
    m_changeStreamStateLabel->set_hidden(false);
    show(*m_changeStreamStateLabel, "切换中...");
    // Called even when the text is unchanged, since unhiding the label alone changes the flow.
    text_changed();
}

void PlayerLabelView::showEndChangeMedia(bool success) {
    show(*m_changeStreamStateLabel, success ? "切换成功!" : "切换失败");
    // The weak capture keeps the delayed call from holding the view alive; once the view is gone,
    // the call does nothing.
    std::weak_ptr<View> weak_self = weak_from_this();
    m_delayed_calls.perform(shared_from_this(), kHideAction, kChangeStateHideMs, [weak_self] {
        if (auto self = std::static_pointer_cast<PlayerLabelView>(weak_self.lock())) {
            self->hideChangeStreamStateLabel();
        }
    });
}

void PlayerLabelView::hideChangeStreamStateLabel() {
    // Hiding bypasses show(), so the layout request has to be made here.
    m_changeStreamStateLabel->set_hidden(true);
    text_changed();
}

} // namespace vz

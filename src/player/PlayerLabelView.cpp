#include "player/PlayerLabelView.h"

#include "base/Log.h"
#include "platform/ui/DelayedCalls.h"
#include "platform/ui/Label.h"

#include <cmath>
#include <cstdint>

namespace vz {
namespace {

constexpr const char* kHideAction = "hideChangeStreamStateLabel";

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

void PlayerLabelView::layout_subviews() {
    const Rect own = bounds();
    const double width = own.width() / 5;
    double x = 0;
    for (const auto& label : {m_currentPositionLabel, m_durationLabel, m_resolutionLabel, m_speedLabel,
                              m_changeStreamStateLabel}) {
        label->set_frame(Rect{x, 0, width, own.height()});
        x += width;
    }
}

std::string PlayerLabelView::formatTimeInterval(double seconds) {
    // Past the range of the whole number (infinity among them) counts as nothing, like the negatives.
    const std::uint64_t s =
        std::isnan(seconds) || seconds < 0 || seconds >= 18446744073709551616.0 ? 0 : static_cast<std::uint64_t>(seconds);
    const auto value = [](std::uint64_t number) { return static_cast<unsigned long>(number); };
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
    m_currentPositionLabel->set_text(formatTimeInterval(0));
    m_durationLabel->set_text(formatTimeInterval(seconds));
}

void PlayerLabelView::updatePositon(double seconds) {
    m_currentPositionLabel->set_text(formatTimeInterval(seconds));
}

void PlayerLabelView::updateResolution(double width, double height) {
    if (width < 0 && height < 0) {
        width = 0;
        height = 0;
    }
    m_resolutionLabel->set_text(strprintf("%.0fX%.0f", width, height));
}

void PlayerLabelView::updateSpeed(double bytes_per_second) {
    m_speedLabel->set_text(strprintf("%.0fKbps", bytes_per_second / 1024));
}

void PlayerLabelView::showStartChangeMedia() {
    m_delayed_calls.cancel(static_cast<const View*>(this), kHideAction);
    m_changeStreamStateLabel->set_hidden(false);
    m_changeStreamStateLabel->set_text("切换中...");
}

void PlayerLabelView::showEndChangeMedia(bool success) {
    m_changeStreamStateLabel->set_text(success ? "切换成功!" : "切换失败");
    std::weak_ptr<View> weak_self = weak_from_this();
    m_delayed_calls.perform(shared_from_this(), kHideAction, kChangeStateHideMs, [weak_self] {
        if (auto self = std::static_pointer_cast<PlayerLabelView>(weak_self.lock())) {
            self->hideChangeStreamStateLabel();
        }
    });
}

void PlayerLabelView::hideChangeStreamStateLabel() {
    m_changeStreamStateLabel->set_hidden(true);
}

} // namespace vz

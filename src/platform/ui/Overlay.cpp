#include "platform/ui/Overlay.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiContext.h"

#include <algorithm>

namespace vz {

Overlay::Overlay(UiContext& ui, Rect frame) : View(frame), m_ui(ui) {
    set_class_name("Overlay");
    m_box = std::make_shared<View>();
    m_box->set_class_name("OverlayBox");
    m_box->set_background_color(Color{0, 0, 0, 0.8});
    m_box->set_corner_radius(5);
    m_spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Large);
    m_spinner->set_color(Color::white());
    m_spinner->start_animating();
    m_label = std::make_shared<Label>();
    m_label->set_text_color(Color::white());
    m_label->set_font_size(16);
    m_label->set_alignment(TextAlignment::Center);
    m_label->set_number_of_lines(0);
    m_box->add_subview(m_spinner);
    m_box->add_subview(m_label);
    add_subview(m_box);
}

std::shared_ptr<Overlay> Overlay::show(UiContext& ui, View& on, bool animated) {
    auto overlay = std::make_shared<Overlay>(ui, on.bounds());
    on.add_subview(overlay);
    // The model is shown at once; an animated show only tells the renderer to fade in.
    ui.animate(animated ? kAnimationMs / 1000.0 : 0, [&] { overlay->set_alpha(1); });
    return overlay;
}

std::shared_ptr<Overlay> Overlay::toast(UiContext& ui, View& on, const std::string& text) {
    auto overlay = show(ui, on, true);
    overlay->set_mode(OverlayMode::Text);
    overlay->set_text(text);
    overlay->hide_after(kToastMs, true);
    return overlay;
}

Overlay* Overlay::top_overlay(View& on) {
    const auto& layers = on.subviews();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (auto* overlay = dynamic_cast<Overlay*>(it->get()); overlay && !overlay->m_hiding) {
            return overlay;
        }
    }
    return nullptr;
}

bool Overlay::hide_top(View& on, bool animated) {
    Overlay* top = top_overlay(on);
    if (!top) {
        return false;
    }
    top->hide(animated);
    return true;
}

void Overlay::set_mode(OverlayMode mode) {
    m_mode = mode;
    m_spinner->set_hidden(mode != OverlayMode::Spinner);
    set_needs_layout();
}

const std::string& Overlay::text() const {
    return m_label->text();
}

void Overlay::set_text(std::string text) {
    m_label->set_text(std::move(text));
    set_needs_layout();
}

void Overlay::hide(bool animated) {
    if (m_hiding) {
        return;
    }
    m_hiding = true;
    m_hide_timer.cancel();
    std::weak_ptr<View> weak_self = weak_from_this();
    auto remove = [weak_self](bool) {
        if (auto self = weak_self.lock()) {
            self->remove_from_superview();
        }
    };
    if (!animated) {
        remove(true);
        return;
    }
    m_ui.animate(
        kAnimationMs / 1000.0, [this] { set_alpha(0); }, remove);
}

void Overlay::hide_after(std::int64_t delay_ms, bool animated) {
    m_hide_timer = Timer(m_ui.loop(), delay_ms, Repeat::No, [this, animated] { hide(animated); });
}

void Overlay::layout_subviews() {
    Rect bounds = this->bounds();
    Size box;
    if (m_mode == OverlayMode::Spinner) {
        box = {80, 80};
        m_spinner->set_frame({(box.width - 37) / 2, (box.height - 37) / 2, 37, 37});
        m_label->set_frame({});
    } else {
        Size text = m_label->size_that_fits({bounds.width() - 80, bounds.height()});
        double width = std::min(text.width, bounds.width() - 80);
        box = {width + 40, text.height + 40};
        m_label->set_frame({20, 20, width, text.height});
    }
    m_box->set_frame(
        {(bounds.width() - box.width) / 2, (bounds.height() - box.height) / 2, box.width, box.height});
}

} // namespace vz

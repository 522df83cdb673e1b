/*
 * Provides a full-cover view with a dark rounded box that shows either a spinner or a wrapped
 * message. show adds one over a view's bounds. toast adds a text overlay to the window's floating
 * views, tied to its owner by a weak pointer, and hides it after a delay. Each overlay gets a
 * rising serial, so overlays_on can list those found under a view and in its window, oldest first.
 * top_overlay and hide_top act on the newest. hide marks an overlay as hiding at once, so lookups
 * skip it while it fades.
 */
#include "platform/ui/Overlay.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace vz {

namespace {

std::uint64_t next_serial() {
    // Shared by all overlays; it starts at 1 and only rises, so serials order overlays by when
    // they were made.
    static std::uint64_t serial = 0;
    return ++serial;
}

// The window whose floating views hold the view's toasts: the one it is in, or, for a screen's
// view that is off screen for now (under a full-screen presentation), its screen's.
Window* window_of(View& on) {
    if (Window* window = on.window()) {
        return window;
    }
    // Walks up the superviews to the first one that belongs to a screen and uses that screen's
    // window.
    for (View* v = &on; v; v = v->superview()) {
        if (Screen* screen = v->owning_screen()) {
            return &screen->ui().window();
        }
    }
    return nullptr;
}

} // namespace

Overlay::Overlay(UiContext& ui, Rect frame) : View(frame), m_ui(ui), m_serial(next_serial()) {
    set_class_name("Overlay");
    m_box = std::make_shared<View>();
    m_box->set_class_name("OverlayBox");
    m_box->set_background_color(Color{0, 0, 0, 0.8});
    m_box->set_corner_radius(5);
    m_spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Large);
    m_spinner->set_color(Color::white());
    // The spinner animates from the start; set_mode hides it in text mode.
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
    // The overlay covers the view's bounds as they are at this moment.
    auto overlay = std::make_shared<Overlay>(ui, on.bounds());
    overlay->m_owner = on.weak_from_this();
    on.add_subview(overlay);
    // The model is shown at once; an animated show only tells the renderer to fade in.
    ui.animate(animated ? kAnimationMs / 1000.0 : 0, [&] { overlay->set_alpha(1); });
    return overlay;
}

std::shared_ptr<Overlay> Overlay::toast(UiContext& ui, View& on, const std::string& text) {
    // Above whatever shows, so that a page presented over the view does not hide it.
    auto overlay = std::make_shared<Overlay>(ui, ui.window().bounds());
    overlay->m_owner = on.weak_from_this();
    overlay->set_mode(OverlayMode::Text);
    overlay->set_text(text);
    ui.window().add_floating_subview(overlay);
    ui.animate(kAnimationMs / 1000.0, [&] { overlay->set_alpha(1); });
    // The toast hides itself with a fade after kToastMs.
    overlay->hide_after(kToastMs, true);
    return overlay;
}

std::vector<Overlay*> Overlay::overlays_on(View& on) {
    std::vector<Overlay*> found;
    auto collect = [&](const std::vector<std::shared_ptr<View>>& layers, bool own_only) {
        for (const auto& layer : layers) {
            auto* overlay = dynamic_cast<Overlay*>(layer.get());
            // Overlays among the view's own subviews count whoever owns them. Overlays among the
            // window's views count only when the view owns them. Overlays already hiding are
            // skipped.
            if (overlay && !overlay->m_hiding && (!own_only || overlay->m_owner.lock().get() == &on)) {
                found.push_back(overlay);
            }
        }
    };
    collect(on.subviews(), false);
    // When the view is the window itself, its subviews were already collected above.
    if (Window* window = window_of(on); window && window != &on) {
        collect(window->subviews(), true);
    }
    std::sort(found.begin(), found.end(),
              [](const Overlay* a, const Overlay* b) { return a->m_serial < b->m_serial; });
    return found;
}

Overlay* Overlay::top_overlay(View& on) {
    const std::vector<Overlay*> overlays = overlays_on(on);
    return overlays.empty() ? nullptr : overlays.back();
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
    // A second hide is ignored, and the overlay leaves lookups the moment its first hide begins.
    if (m_hiding) {
        return;
    }
    m_hiding = true;
    // Stops a pending timed hide, so it cannot fire after this one.
    m_hide_timer.cancel();
    std::weak_ptr<View> weak_self = weak_from_this();
    // The removal holds the overlay weakly, so a completion after the overlay is gone does
    // nothing.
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
    // Assigning a new timer replaces any earlier delayed hide.
    m_hide_timer = Timer(m_ui.loop(), delay_ms, Repeat::No, [this, animated] { hide(animated); });
}

View* Overlay::hit_test(Point point) {
    // A text overlay returns no hit, so touches reach the content under it.
    if (m_mode == OverlayMode::Text) {
        return nullptr;
    }
    return View::hit_test(point);
}

void Overlay::layout_subviews() {
    Rect bounds = this->bounds();
    Size box;
    if (m_mode == OverlayMode::Spinner) {
        box = {80, 80};
        // The 37-point spinner is centred in the 80-point box at 21.5 on each side.
        m_spinner->set_frame({(box.width - 37) / 2, (box.height - 37) / 2, 37, 37});
        m_label->set_frame({});
    } else {
        // The text wraps within the bounds less 80, and the box adds 20 on each side. With bounds
        // 320 wide and text 240x40, the box is 280x80, placed 20 from the left.
        Size text = m_label->size_that_fits({bounds.width() - 80, bounds.height()});
        double width = std::min(text.width, bounds.width() - 80);
        box = {width + 40, text.height + 40};
        m_label->set_frame({20, 20, width, text.height});
    }
    m_box->set_frame(
        {(bounds.width() - box.width) / 2, (bounds.height() - box.height) / 2, box.width, box.height});
}

} // namespace vz

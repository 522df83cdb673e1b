#pragma once

#include "base/EventLoop.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class ActivityIndicator;
class Label;
class UiContext;

enum class OverlayMode { Spinner, Text };

// The toast and progress overlay: a box with a spinner (the default) or text. A spinner covers
// the view it is shown on and keeps touches from it while it is up. A toast shows its text above
// everything in the window, presented screens included, and lets touches through to whatever lies
// under it; it still belongs to the view it was shown on. show() and toast() return the overlay
// itself, so that a caller can hide exactly its own one; hide_top() hides the most recently added
// one of a view that is not already hiding.
class Overlay : public View {
public:
    static constexpr std::int64_t kAnimationMs = 300;
    static constexpr std::int64_t kToastMs = 1500;

    Overlay(UiContext& ui, Rect frame);

    // Adds an overlay in spinner mode on top of the view.
    static std::shared_ptr<Overlay> show(UiContext& ui, View& on, bool animated);
    // A text overlay on the view, floating in the window, that hides itself (only itself) kToastMs
    // later.
    static std::shared_ptr<Overlay> toast(UiContext& ui, View& on, const std::string& text);
    // The overlays of the view that are not hiding, the oldest first: those inside it and its
    // toasts. A view that neither is in a window nor is a screen's view has no toasts.
    [[nodiscard]] static std::vector<Overlay*> overlays_on(View& on);
    // The most recently added overlay of the view that is not hiding, if any.
    [[nodiscard]] static Overlay* top_overlay(View& on);
    // Hides that one; false when there is none.
    static bool hide_top(View& on, bool animated);

    [[nodiscard]] OverlayMode mode() const { return m_mode; }
    void set_mode(OverlayMode mode);
    [[nodiscard]] const std::string& text() const;
    void set_text(std::string text);
    [[nodiscard]] bool hiding() const { return m_hiding; }
    // Hides and then removes the overlay; a second call does nothing.
    void hide(bool animated);
    // Hides it after a delay; the pending hide dies with the overlay.
    void hide_after(std::int64_t delay_ms, bool animated);

    // Text lets touches through; a spinner takes those on the view it covers.
    [[nodiscard]] View* hit_test(Point point) override;

protected:
    void layout_subviews() override;

private:
    UiContext& m_ui;
    // The view it was shown on, and its place in the order in which overlays were shown.
    std::weak_ptr<const View> m_owner;
    std::uint64_t m_serial{0};
    OverlayMode m_mode{OverlayMode::Spinner};
    bool m_hiding{false};
    std::shared_ptr<View> m_box;
    std::shared_ptr<ActivityIndicator> m_spinner;
    std::shared_ptr<Label> m_label;
    Timer m_hide_timer;
};

} // namespace vz

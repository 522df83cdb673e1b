#pragma once

#include "base/EventLoop.h"
#include "platform/ui/View.h"

#include <memory>
#include <vector>

namespace vz {

class GestureRecognizer;
class Screen;

// The root of the view tree: it holds the root screen's view and, above it, the views of
// presented screens. The host (or a test) feeds it touches in window coordinates; it follows
// one touch at a time and runs layout passes on the loop.
class Window : public View {
public:
    Window(EventLoop& loop, Size size);
    ~Window() override;

    // Installs the root screen, whose view fills the window, and makes it appear.
    void set_root_screen(std::shared_ptr<Screen> screen);
    [[nodiscard]] Screen* root_screen() const { return m_root_screen.get(); }
    // The root screen's own visible screen: its top screen for a navigation stack, or the
    // screen presented over it.
    [[nodiscard]] Screen* visible_screen() const;

    // The platform's back key: the back action of the screen the user sees on top (what is
    // presented over the stacks, else the top of the stacks and the selected tabs). False when
    // that screen has none.
    bool go_back();

    // Resizes the window (a rotation or a host resize); screen views follow on the next pass.
    void set_size(Size size);
    [[nodiscard]] const EdgeInsets& safe_area_insets() const { return m_safe_area_insets; }
    void set_safe_area_insets(const EdgeInsets& insets);

    // Touches. A touch that begins while another is down is ignored (false), as is one that hits
    // nothing. Moves and ends without a touch down are ignored.
    bool touch_began(Point point);
    bool touch_moved(Point point);
    bool touch_ended(Point point);
    // The system took the touch away: the view and the recognizers see a cancel.
    bool touch_cancelled();
    [[nodiscard]] bool touch_down() const { return static_cast<bool>(m_touch_view); }
    // A touch down and up at one point.
    bool tap(Point point);

    // Adds a view that fills the window above every screen's view, those presented later
    // included, until it leaves the window (toasts). Which touches it takes is its own affair.
    void add_floating_subview(std::shared_ptr<View> view);

    // Asks for a layout pass on the loop; several requests make one pass.
    void schedule_layout();

    // Drops the screens and views; used when the toolkit goes away.
    void teardown();

protected:
    void layout_subviews() override;
    void did_add_subview(View& subview) override;

private:
    void deliver(TouchPhase phase, Point point);
    void end_sequence();

    EventLoop& m_loop;
    std::shared_ptr<Screen> m_root_screen;
    // Floating views, the newest last.
    std::vector<std::weak_ptr<View>> m_floating;
    EdgeInsets m_safe_area_insets;
    bool m_layout_posted{false};
    std::shared_ptr<bool> m_alive{std::make_shared<bool>(true)};

    std::shared_ptr<View> m_touch_view;
    std::vector<std::shared_ptr<GestureRecognizer>> m_touch_recognizers;
    Touch m_touch;
};

} // namespace vz

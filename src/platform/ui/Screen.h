#pragma once

#include "base/EventLoop.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class NavigationScreen;
class TabScreen;
class UiContext;

enum class PresentationStyle {
    FullScreen,     // covers the presenting screen, which disappears
    Sheet,          // slides over it; the presenting screen stays on screen
    OverFullScreen, // covers everything but leaves the presenting screen on screen (alerts)
};

enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

// A screen: the controller of one view tree. Its view loads on first use (load_view, then
// view_did_load); the appearance callbacks come in will/did pairs and reach its child screens.
// Screens are shared, so that timers and callbacks can watch them weakly.
class Screen : public std::enable_shared_from_this<Screen> {
public:
    Screen(UiContext& ui, std::string class_name);
    virtual ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    [[nodiscard]] UiContext& ui() const { return m_ui; }
    [[nodiscard]] const std::string& class_name() const { return m_class_name; }
    [[nodiscard]] const std::string& title() const { return m_title; }
    void set_title(std::string title);

    // A view (a button, as a rule) on the right of the navigation bar while this screen is on top.
    void set_right_bar_item(std::shared_ptr<View> item);
    [[nodiscard]] const std::shared_ptr<View>& right_bar_item() const { return m_right_bar_item; }
    // The same on the left of the bar.
    void set_left_bar_item(std::shared_ptr<View> item);
    [[nodiscard]] const std::shared_ptr<View>& left_bar_item() const { return m_left_bar_item; }

    // The view, loaded on first use.
    [[nodiscard]] View& view();
    [[nodiscard]] std::shared_ptr<View> view_ptr();
    [[nodiscard]] bool is_view_loaded() const { return static_cast<bool>(m_view); }
    void load_view_if_needed();

    // Appearance.
    [[nodiscard]] Appearance appearance() const { return m_appearance; }
    [[nodiscard]] bool is_visible() const { return m_appearance == Appearance::Appeared; }

    // Child screens. add_child does not place the child's view; the parent does that.
    virtual void add_child(std::shared_ptr<Screen> child);
    void remove_from_parent();
    [[nodiscard]] const std::vector<std::shared_ptr<Screen>>& children() const { return m_children; }
    [[nodiscard]] Screen* parent() const { return m_parent; }
    // The nearest enclosing navigation stack or tab container.
    [[nodiscard]] NavigationScreen* navigation_screen() const;
    [[nodiscard]] TabScreen* tab_screen() const;

    // Modal presentation from the outermost screen of this one's tree. A screen that already
    // presents another refuses a second one (logged; no completion).
    void present(std::shared_ptr<Screen> screen, bool animated, Task completion = {});
    // Dismisses what this screen presents, or else the presentation this screen belongs to.
    void dismiss(bool animated, Task completion = {});
    [[nodiscard]] Screen* presented_screen() const { return m_presented.get(); }
    [[nodiscard]] Screen* presenting_screen() const { return m_presenting; }
    [[nodiscard]] PresentationStyle presentation_style() const { return m_presentation_style; }
    void set_presentation_style(PresentationStyle style) { m_presentation_style = style; }

    // Segues from the registry: creates the destination, runs prepare_for_segue, then pushes or
    // presents it. Returns false (logged) for an unknown segue or destination.
    bool perform_segue(const std::string& identifier, const void* sender);

    // Orientation and bar answers; the defaults are the platform's.
    [[nodiscard]] virtual bool should_autorotate() const { return true; }
    [[nodiscard]] virtual OrientationMask supported_interface_orientations() const;
    [[nodiscard]] virtual InterfaceOrientation preferred_interface_orientation_for_presentation() const {
        return InterfaceOrientations::Portrait;
    }
    [[nodiscard]] virtual bool prefers_status_bar_hidden() const { return false; }
    [[nodiscard]] virtual StatusBarStyle preferred_status_bar_style() const {
        return StatusBarStyle::Default;
    }
    [[nodiscard]] virtual bool prefers_home_indicator_auto_hidden() const { return false; }
    // The screen whose answer counts instead of this one's, if any.
    [[nodiscard]] virtual Screen* child_for_home_indicator_auto_hidden() const { return nullptr; }
    // Whether the home indicator hides, following child_for_home_indicator_auto_hidden.
    [[nodiscard]] bool home_indicator_auto_hidden() const;
    // Requests that the platform asks again; the counts let a host (or a test) see them.
    void set_needs_update_of_home_indicator_auto_hidden() { ++m_home_indicator_updates; }
    void set_needs_update_of_supported_interface_orientations() { ++m_orientation_updates; }
    [[nodiscard]] int home_indicator_update_requests() const { return m_home_indicator_updates; }
    [[nodiscard]] int orientation_update_requests() const { return m_orientation_updates; }

    // What the platform's own back gesture or key does on this screen: what the screen's back
    // control (skip, back, cancel) does. False, with nothing done, for a screen without one.
    virtual bool back_action() { return false; }

    // Appearance transitions; containers and the window drive them.
    void begin_appearance_transition(bool appearing, bool animated);
    void end_appearance_transition();

    // Hooks.
    virtual void load_view();
    virtual void view_did_load() {}
    virtual void view_will_appear(bool) {}
    virtual void view_did_appear(bool) {}
    virtual void view_will_disappear(bool) {}
    virtual void view_did_disappear(bool) {}
    virtual void view_will_layout_subviews() {}
    virtual void view_did_layout_subviews() {}
    virtual void prepare_for_segue(Segue&, const void*) {}

protected:
    // Sets the root view; for load_view overrides.
    void set_view(std::shared_ptr<View> view);
    // Sets a window-sized root view whose layout passes run the given function while this
    // screen lives: the root of a container screen.
    std::shared_ptr<View> make_container_view(std::function<void()> layout);
    // The children that share this screen's appearance: by default those whose views are in this
    // screen's view tree.
    [[nodiscard]] virtual std::vector<Screen*> children_for_appearance() const;

private:
    friend class NavigationScreen;
    friend class TabScreen;

    void dismiss_presented(bool animated, Task completion);
    [[nodiscard]] Screen* outermost();
    [[nodiscard]] NavigationScreen* own_or_enclosing_navigation();

    UiContext& m_ui;
    std::string m_class_name;
    std::string m_title;
    std::shared_ptr<View> m_view;
    std::shared_ptr<View> m_right_bar_item;
    std::shared_ptr<View> m_left_bar_item;
    Appearance m_appearance{Appearance::Disappeared};
    bool m_transition_animated{false};
    Screen* m_parent{nullptr};
    std::vector<std::shared_ptr<Screen>> m_children;
    std::shared_ptr<Screen> m_presented;
    Screen* m_presenting{nullptr};
    PresentationStyle m_presentation_style{PresentationStyle::FullScreen};
    int m_home_indicator_updates{0};
    int m_orientation_updates{0};
};

} // namespace vz

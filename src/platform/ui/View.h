#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vz {

class GestureRecognizer;
class Screen;
class Window;

// A rectangle in the tree of views. The tree is what a renderer walks (frame, bounds, hidden,
// alpha, colours and, per subclass, texts, images and values) and what touches are routed through.
// A superview owns its subviews; a subview only points back. Views in a tree are held by
// shared_ptr; a view on the stack works on its own but cannot join a window.
class View : public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Tree.
    [[nodiscard]] View* superview() const { return m_superview; }
    [[nodiscard]] const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    // Adds on top of the other subviews; a view that has a superview moves.
    void add_subview(std::shared_ptr<View> view);
    // Index 0 is the bottom-most; an index past the end adds on top.
    void insert_subview(std::shared_ptr<View> view, std::size_t index);
    void remove_from_superview();
    void bring_subview_to_front(View& view);
    [[nodiscard]] bool is_descendant_of(const View& ancestor) const;
    [[nodiscard]] View* root();
    // The window at the root of the tree, or nothing while the view is not in one.
    [[nodiscard]] Window* window();

    // Geometry: the frame is in the superview's coordinates, the bounds in the view's own.
    [[nodiscard]] const Rect& frame() const { return m_frame; }
    void set_frame(const Rect& frame);
    [[nodiscard]] Rect bounds() const { return {m_bounds_origin, m_frame.size}; }
    void set_bounds_origin(Point origin) { m_bounds_origin = origin; }
    [[nodiscard]] Point center() const { return m_frame.center(); }
    void set_center(Point center);

    // Look.
    [[nodiscard]] bool hidden() const { return m_hidden; }
    void set_hidden(bool hidden) { m_hidden = hidden; }
    [[nodiscard]] double alpha() const { return m_alpha; }
    void set_alpha(double alpha);
    [[nodiscard]] const std::optional<Color>& background_color() const { return m_background_color; }
    void set_background_color(std::optional<Color> color) { m_background_color = color; }
    [[nodiscard]] std::optional<Color> tint_color() const;
    void set_tint_color(std::optional<Color> color) { m_tint_color = color; }
    [[nodiscard]] bool clips_to_bounds() const { return m_clips_to_bounds; }
    void set_clips_to_bounds(bool clips) { m_clips_to_bounds = clips; }
    [[nodiscard]] double corner_radius() const { return m_corner_radius; }
    void set_corner_radius(double radius) { m_corner_radius = radius; }
    [[nodiscard]] double border_width() const { return m_border_width; }
    [[nodiscard]] const std::optional<Color>& border_color() const { return m_border_color; }
    void set_border(double width, std::optional<Color> color);
    // Hidden, fully transparent or inside a hidden ancestor.
    [[nodiscard]] bool effectively_hidden() const;

    // Identity.
    [[nodiscard]] bool user_interaction_enabled() const { return m_user_interaction_enabled; }
    void set_user_interaction_enabled(bool enabled) { m_user_interaction_enabled = enabled; }
    [[nodiscard]] int tag() const { return m_tag; }
    void set_tag(int tag) { m_tag = tag; }
    // The kind of view, for look-ups by name ("MPVolumeSlider") and for the renderer.
    [[nodiscard]] const std::string& class_name() const { return m_class_name; }
    void set_class_name(std::string name) { m_class_name = std::move(name); }
    // This view or the first descendant (depth first, bottom to top) with the tag or class name.
    [[nodiscard]] View* view_with_tag(int tag);
    [[nodiscard]] View* find_by_class_name(const std::string& name);

    // Conversion between coordinate systems; a null view means the window's (root's) coordinates.
    [[nodiscard]] Point convert_point_to(Point point, const View* target) const;
    [[nodiscard]] Point convert_point_from(Point point, const View* source) const;
    [[nodiscard]] Rect convert_rect_to(const Rect& rect, const View* target) const;
    [[nodiscard]] Rect convert_rect_from(const Rect& rect, const View* source) const;

    // Hit testing, point in the view's own coordinates. The standard rules: a hidden, nearly
    // transparent or non-interactive view and everything in it is skipped; subviews are tried
    // from the top; a point outside the view's bounds reaches none of its subviews.
    [[nodiscard]] virtual View* hit_test(Point point);
    [[nodiscard]] virtual bool point_inside(Point point) const;

    // The part of the view that the window's safe-area insets leave free, in its own coordinates.
    [[nodiscard]] Rect safe_area_layout_frame() const;

    // Layout: passes run on the loop after a change, or at once through layout_if_needed().
    void set_needs_layout();
    [[nodiscard]] bool needs_layout() const { return m_needs_layout; }
    void layout_if_needed();
    [[nodiscard]] virtual Size size_that_fits(Size limit) const;
    void size_to_fit();

    // Gestures attached to this view; they see touches that begin on it or in it.
    void add_gesture_recognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void remove_gesture_recognizer(const GestureRecognizer& recognizer);
    [[nodiscard]] const std::vector<std::shared_ptr<GestureRecognizer>>& gesture_recognizers() const {
        return m_recognizers;
    }

    // The touch sequence of the view that it began on; the default does nothing.
    virtual void touches_began(const Touch& touch);
    virtual void touches_moved(const Touch& touch);
    virtual void touches_ended(const Touch& touch);
    virtual void touches_cancelled(const Touch& touch);

    // The screen whose root view this is, if any.
    [[nodiscard]] Screen* owning_screen() const { return m_owning_screen; }

protected:
    virtual void layout_subviews() {}
    // Runs after the view joined or left a superview.
    virtual void did_move_to_superview() {}
    // Runs after a subview was added or moved within this view.
    virtual void did_add_subview(View&) {}

private:
    friend class Screen;

    void detach_child(View& child);
    [[nodiscard]] Point to_root(Point point) const;
    [[nodiscard]] Point from_root(Point point) const;

    View* m_superview{nullptr};
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
    Rect m_frame;
    Point m_bounds_origin;
    bool m_hidden{false};
    double m_alpha{1.0};
    std::optional<Color> m_background_color;
    std::optional<Color> m_tint_color;
    std::optional<Color> m_border_color;
    double m_border_width{0};
    double m_corner_radius{0};
    bool m_clips_to_bounds{false};
    bool m_user_interaction_enabled{true};
    int m_tag{0};
    std::string m_class_name{"View"};
    bool m_needs_layout{true};
    Screen* m_owning_screen{nullptr};
};

} // namespace vz

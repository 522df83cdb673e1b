/*
 * Walks a window's view tree and collects layout faults as text lines, one per fault. Inspection
 * visits each view that is not hidden, checks its shown frame against the window bounds and its
 * text against its frame, and keeps the enabled controls that a tap at their centre reaches as tap
 * targets; a table adds its first cell as a target and is checked against its navigation bar. Only
 * after the whole tree is visited does check_taps compare every pair of targets for overlap, so
 * run must visit before it checks taps. Each fault line starts with the view's class, its text and
 * its window frame.
 */
#include "desktop/ScreenLayout.h"

#include "desktop/TextFit.h"
#include "platform/device/SystemVolumeView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/EmbeddedView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include <sstream>

namespace vz::test {

namespace {

// Half a point either way is rounding, not a fault.
constexpr double kSlack = 0.5;

// The view's own bounds converted with a null target view, which the callers here treat as window
// coordinates.
Rect window_frame(const View& view) {
    return view.convert_rect_to(Rect{{0, 0}, view.frame().size}, nullptr);
}

// The part of the view that its clipping ancestors let show, in window coordinates.
Rect shown_frame(const View& view) {
    // Every clipping ancestor is intersected, not just the nearest, since each one can cut
    // further; a view scrolled out of a clipper ends up empty.
    Rect shown = window_frame(view);
    for (const View* above = view.superview(); above != nullptr; above = above->superview()) {
        if (above->clips_to_bounds()) {
            shown = shown.intersection(window_frame(*above));
        }
    }
    return shown;
}

// Containment with kSlack allowed on every edge: an inner x of -0.4 against an outer x of 0
// passes, while -0.6 fails.
bool inside(const Rect& inner, const Rect& outer) {
    return inner.x() >= outer.x() - kSlack && inner.y() >= outer.y() - kSlack &&
           inner.max_x() <= outer.max_x() + kSlack && inner.max_y() <= outer.max_y() + kSlack;
}

// The one-line identity used in fault messages: the class name, the quoted label text or button
// title if there is one, then the window origin and size, e.g. Label "Play" at (10, 20) 80×24.
std::string describe(const View& view) {
    std::ostringstream out;
    out << view.class_name();
    if (const auto* label = dynamic_cast<const Label*>(&view)) {
        out << " \"" << label->text() << "\"";
    } else if (const auto* button = dynamic_cast<const Button*>(&view)) {
        out << " \"" << button->current_title() << "\"";
    }
    const Rect frame = window_frame(view);
    out << " at (" << frame.x() << ", " << frame.y() << ") " << frame.width() << "×" << frame.height();
    return out.str();
}

// Whether a touch on the view reaches it: every view up to the window takes touches.
bool interactive(const View& view) {
    // Starts at the view itself, so a view with interaction turned off is not interactive even
    // when every ancestor is.
    for (const View* v = &view; v != nullptr; v = v->superview()) {
        if (!v->user_interaction_enabled()) {
            return false;
        }
    }
    return true;
}

// An enabled control that a tap reaches, with the part of it that shows in window coordinates,
// kept for the overlap pass.
struct TapTarget {
    const View* view;
    Rect shown;
};

// Holds the state of one layout check; layout_faults builds a fresh one for each call.
class Inspection {
public:
    Inspection(GtkWidget* canvas, Window& window) : m_canvas(canvas), m_window(window) {}

    std::vector<std::string> run() {
        visit(m_window);
        check_taps();
        // The faults are moved out; calling run again would visit the tree again with the earlier
        // tap targets still held.
        return std::move(m_faults);
    }

private:
    void visit(View& view) {
        // The system volume view lies off-screen on purpose: it keeps the system's own volume
        // display away while the player shows its own.
        if (view.effectively_hidden() || dynamic_cast<SystemVolumeView*>(&view) != nullptr) {
            // Returning here skips the children too, so nothing under a hidden view is checked.
            return;
        }
        const Rect shown = shown_frame(view);
        // A view clipped entirely out of sight is not checked, but its children are still visited.
        if (!shown.empty()) {
            check(view, shown);
        }
        for (const auto& child : view.subviews()) {
            visit(*child);
        }
    }

    void check(View& view, const Rect& shown) {
        auto* label = dynamic_cast<Label*>(&view);
        auto* button = dynamic_cast<Button*>(&view);
        auto* control = dynamic_cast<Control*>(&view);
        // Only controls, embedded views and labels with text count for the window-bounds check;
        // empty labels and plain containers may reach past the window.
        const bool seen = control != nullptr || dynamic_cast<EmbeddedView*>(&view) != nullptr ||
                          (label != nullptr && !label->text().empty());
        if (seen && !inside(shown, m_window.bounds())) {
            fault(view, "reaches out of the window");
        }
        if (label != nullptr && !label->text().empty()) {
            if (auto fits = text_fits_frame(m_canvas, *label); !fits) {
                fault(view, fits.message());
            }
        }
        if (button != nullptr && !button->current_title().empty()) {
            if (auto fits = text_fits_frame(m_canvas, *button); !fits) {
                fault(view, fits.message());
            }
        }
        // A control becomes a tap target only when it is enabled, every view up to the window
        // takes touches, and a hit test at its shown centre lands on it or inside it.
        if (control != nullptr && control->enabled() && interactive(view) && reached(view, shown)) {
            m_taps.push_back({&view, shown});
        }
        if (auto* table = dynamic_cast<TableView*>(&view)) {
            check_table(*table);
        }
    }

    // A tap in the middle of what shows of the view reaches the view (or a view inside it):
    // nothing covers it there.
    bool reached(View& view, const Rect& shown) {
        // The centre of the shown part is used, not the centre of the full frame, so a
        // half-clipped control is tested where it can be touched.
        View* hit = m_window.hit_test(shown.center());
        return hit != nullptr && (hit == &view || hit->is_descendant_of(view));
    }

    void check_table(TableView& table) {
        // Only section 0 is looked at; an empty first section skips both the row tap target and
        // the navigation-bar check.
        if (table.number_of_rows(0) == 0) {
            return;
        }
        TableViewCell* first = table.cell_at({0, 0});
        if (first == nullptr || first->effectively_hidden()) {
            return;
        }
        // The first cell is recorded, but the hit only has to land in the table, so a hit on
        // another cell of the same table also counts.
        if (interactive(table)) {
            const Rect shown = shown_frame(*first);
            if (!shown.empty() && reached(table, shown)) {
                m_taps.push_back({first, shown});
            }
        }
        // Climbs from the table to the first ancestor that has an owning screen.
        const Screen* screen = nullptr;
        for (const View* v = &table; v != nullptr && screen == nullptr; v = v->superview()) {
            screen = v->owning_screen();
        }
        NavigationScreen* navigation = screen ? screen->navigation_screen() : nullptr;
        // There is no bar check unless a loaded navigation screen shows its bar.
        if (navigation == nullptr || !navigation->is_view_loaded() || navigation->bar_hidden() ||
            navigation->bar().effectively_hidden()) {
            return;
        }
        const double bar_bottom = window_frame(navigation->bar()).max_y();
        // A fault when the row's top lies more than kSlack above the bar's bottom: with the bar
        // bottom at 64, a row at 63.4 is a fault and a row at 63.6 is not.
        if (window_frame(*first).y() < bar_bottom - kSlack) {
            std::ostringstream out;
            out << "is the first row, above the navigation bar's bottom at " << bar_bottom;
            fault(*first, out.str());
        }
    }

    // Each pair is compared once (k > i), and pairs where one view lies inside the other are not
    // reported.
    void check_taps() {
        for (std::size_t i = 0; i < m_taps.size(); ++i) {
            for (std::size_t k = i + 1; k < m_taps.size(); ++k) {
                const TapTarget& a = m_taps[i];
                const TapTarget& b = m_taps[k];
                if (a.view->is_descendant_of(*b.view) || b.view->is_descendant_of(*a.view)) {
                    continue;
                }
                const Rect both = a.shown.intersection(b.shown);
                // An overlap counts only when it is both wider and taller than kSlack, so controls
                // that merely share an edge pass; the fault is filed under the earlier-visited
                // target.
                if (both.width() > kSlack && both.height() > kSlack) {
                    fault(*a.view, "takes taps over " + describe(*b.view));
                }
            }
        }
    }

    void fault(const View& view, const std::string& what) { m_faults.push_back(describe(view) + " " + what); }

    // The widget whose fonts text_fits_frame measures with.
    GtkWidget* m_canvas;
    Window& m_window;
    std::vector<TapTarget> m_taps;
    std::vector<std::string> m_faults;
};

} // namespace

std::vector<std::string> layout_faults(GtkWidget* canvas, Window& window) {
    return Inspection(canvas, window).run();
}

} // namespace vz::test

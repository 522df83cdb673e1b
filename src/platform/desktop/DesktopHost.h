#pragma once

#include "platform/ui/Geometry.h"
#include "platform/web/WebView.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

typedef struct _GdkEvent GdkEvent;
typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;
typedef struct _GtkApplication GtkApplication;
typedef struct _GtkEventController GtkEventController;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace vz {

class EmbeddedView;
class TextMeasurerInstallation;
class UiContext;
class View;
class ViewTreePainter;

// Shows the toolkit's window in a GTK window: draws the view tree on each frame that changed it,
// puts the web views' widgets where their embedded views are, turns pointer and touch input into
// the toolkit's touches, and makes Escape what the top screen's back control does. Main loop only.
class DesktopHost {
public:
    // Opens GTK on the default display, unless it is open already; false without a display.
    [[nodiscard]] static bool open_display();

    // GTK must be open. The application may be null (tests); the window then belongs to none.
    DesktopHost(UiContext& ui, GtkApplication* application);
    ~DesktopHost();
    DesktopHost(const DesktopHost&) = delete;
    DesktopHost& operator=(const DesktopHost&) = delete;

    // Wraps the web process pool, so that the web views it makes show in this window.
    [[nodiscard]] std::shared_ptr<web::WebProcessPool>
    host_web_views(std::shared_ptr<web::WebProcessPool> pool);

    void present();
    [[nodiscard]] GtkWindow* window() const { return m_window; }
    // The widget the tree is drawn on; it fills the window.
    [[nodiscard]] GtkWidget* canvas() const { return m_canvas; }
    // The widget showing a web view of the wrapped pool, if it is one.
    [[nodiscard]] GtkWidget* widget_for(const web::WebView* web_view) const;

    // Swaps the window between portrait and landscape.
    void set_landscape(bool landscape);
    // A black layer over the whole window, from 0 (none) to 1 (opaque).
    void set_dimming(double opacity);

    // The user asked to close the window. The window stays until the host goes.
    std::function<void()> on_close;

    // GTK's entry points, in the implementation file.
    struct CanvasHooks;

private:
    struct WebViewRegistry;
    struct Placement {
        Rect frame;
        bool visible{false};

        friend bool operator==(const Placement&, const Placement&) = default;
    };

    void paint(GtkWidget* canvas, GtkSnapshot* snapshot);
    void allocate(int width, int height);
    void on_tick(double time_s);
    bool on_input(GdkEvent* event);
    // The mouse wheel scrolls the scroll view (a table, say) under the pointer; the toolkit knows
    // no wheel otherwise.
    bool scroll(GdkEvent* event);
    bool go_back();
    [[nodiscard]] std::map<const web::WebView*, Placement> placements();
    [[nodiscard]] Point canvas_point(GdkEvent* event) const;

    UiContext& m_ui;
    GtkWindow* m_window{nullptr};
    GtkWidget* m_canvas{nullptr};
    GtkEventController* m_input{nullptr};
    GtkEventController* m_keys{nullptr};
    std::unique_ptr<ViewTreePainter> m_painter;
    std::unique_ptr<TextMeasurerInstallation> m_text_measurer;
    std::shared_ptr<WebViewRegistry> m_web_views;
    std::map<const web::WebView*, Placement> m_placements;
    std::uint64_t m_drawn{0};
    bool m_drawn_once{false};
    double m_dimming{0};
    // The way a rotation turns the window, until the window has turned.
    std::optional<bool> m_turning_to_landscape;
    double m_time_s{0};
    // Input goes to the toolkit until the pointer (or the one touch) that began there lifts.
    bool m_toolkit_touch{false};
    const void* m_touch_sequence{nullptr};
    unsigned m_tick_id{0};
};

} // namespace vz

/*
 * Connects the toolkit's view tree to a GTK window. A custom canvas widget hands drawing and
 * allocation to the host. A frame-clock tick polls the tree: it queues a redraw when the tree's
 * fingerprint changes and re-places web view widgets when their frames change. Pointer, touch,
 * wheel and Escape events become window calls, unless they land in a web view, whose own widget
 * then takes them. Web views from a wrapped process pool have their engine widgets parented into
 * the canvas and tracked in a registry, which the pool and views reach through weak pointers.
 */
#include "platform/desktop/DesktopHost.h"

#include "base/Log.h"
#include "platform/desktop/PangoTextMeasurer.h"
#include "platform/desktop/ViewTreePainter.h"
#include "platform/ui/EmbeddedView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitGtkView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

// The widget that the view tree is drawn on and that holds the web views' widgets.
struct VzHostCanvas {
    // Must stay first, so that a GtkWidget pointer to the canvas can be cast to VzHostCanvas.
    GtkWidget parent_instance;
    // Null before the host sets it and after the host's destructor clears it; the snapshot and
    // allocation hooks check it.
    vz::DesktopHost* host;
};

struct VzHostCanvasClass {
    GtkWidgetClass parent_class;
};

// Defines vz_host_canvas_get_type and vz_host_canvas_parent_class, and needs the init and
// class_init functions below.
G_DEFINE_TYPE(VzHostCanvas, vz_host_canvas, GTK_TYPE_WIDGET)

namespace vz {

struct DesktopHost::CanvasHooks {
    static VzHostCanvas* canvas(GtkWidget* widget) { return reinterpret_cast<VzHostCanvas*>(widget); }

    // Each hook catches everything, because exceptions must not unwind through GTK's C frames.
    static void snapshot(GtkWidget* widget, GtkSnapshot* snapshot) noexcept {
        try {
            if (DesktopHost* host = canvas(widget)->host) {
                host->paint(widget, snapshot);
            }
        } catch (...) {
            log_line("desktop: drawing failed");
        }
    }

    static void size_allocate(GtkWidget* widget, int width, int height, int) noexcept {
        try {
            if (DesktopHost* host = canvas(widget)->host) {
                host->allocate(width, height);
            }
        } catch (...) {
            log_line("desktop: layout failed");
        }
    }

    // Zero minimums let the window shrink the canvas to any size, and -1 means the canvas has no
    // baseline.
    static void measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural, int* minimum_baseline,
                        int* natural_baseline) noexcept {
        // The window decides the size; the tree follows it.
        *minimum = 0;
        *natural = 0;
        *minimum_baseline = -1;
        *natural_baseline = -1;
    }

    // A widget's children must be unparented before it goes. The loop also copes with dispose
    // running more than once, when no children remain.
    static void dispose(GObject* object) noexcept {
        GtkWidget* widget = GTK_WIDGET(object);
        while (GtkWidget* child = gtk_widget_get_first_child(widget)) {
            gtk_widget_unparent(child);
        }
        G_OBJECT_CLASS(vz_host_canvas_parent_class)->dispose(object);
    }

    // Frame time is in microseconds, so 2,500,000 becomes 2.5 seconds. Returning continue keeps
    // the callback until the destructor removes it.
    static gboolean tick(GtkWidget*, GdkFrameClock* clock, gpointer data) noexcept {
        try {
            static_cast<DesktopHost*>(data)->on_tick(
                static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1e6);
        } catch (...) {
            log_line("desktop: frame update failed");
        }
        return G_SOURCE_CONTINUE;
    }

    // True stops the event from reaching the canvas's children. On failure, false lets it go on.
    static gboolean input(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) noexcept {
        try {
            return static_cast<DesktopHost*>(data)->on_input(event) ? TRUE : FALSE;
        } catch (...) {
            log_line("desktop: input failed");
            return FALSE;
        }
    }

    // Only Escape is consumed, and only when go_back handles it. Other keys reach the focused
    // widget.
    static gboolean key_pressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                                gpointer data) noexcept {
        try {
            return keyval == GDK_KEY_Escape && static_cast<DesktopHost*>(data)->go_back() ? TRUE : FALSE;
        } catch (...) {
            log_line("desktop: key failed");
            return FALSE;
        }
    }

    static gboolean close_request(GtkWindow*, gpointer data) noexcept {
        try {
            auto* host = static_cast<DesktopHost*>(data);
            // Without an on_close, the close button does nothing, because the request is refused
            // either way.
            if (host->on_close) {
                host->on_close();
            }
        } catch (...) {
            log_line("desktop: closing failed");
        }
        return TRUE; // the window goes with the host
    }
};

} // namespace vz

static void vz_host_canvas_init(VzHostCanvas* self) {
    self->host = nullptr;
}

static void vz_host_canvas_class_init(VzHostCanvasClass* klass) {
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->snapshot = vz::DesktopHost::CanvasHooks::snapshot;
    widget_class->size_allocate = vz::DesktopHost::CanvasHooks::size_allocate;
    widget_class->measure = vz::DesktopHost::CanvasHooks::measure;
    G_OBJECT_CLASS(klass)->dispose = vz::DesktopHost::CanvasHooks::dispose;
}

namespace vz {
namespace {
// How far a table scrolls for one step of the mouse wheel, in points.
constexpr double kWheelStep = 40;
} // namespace

// The web views of the wrapped pool whose widgets sit in the canvas.
struct DesktopHost::WebViewRegistry {
    // Null outside the host's lifetime, so adopt then ignores widgets.
    GtkWidget* canvas{nullptr};
    // Keyed by the HostedWebView wrapper's address, which is the pointer its destructor later
    // releases.
    std::map<const web::WebView*, GtkWidget*> widgets;

    void adopt(const web::WebView* view, GtkWidget* widget) {
        if (canvas == nullptr || widget == nullptr) {
            return;
        }
        // Stays hidden until a tick finds a frame for it, so it never shows at a stale place.
        gtk_widget_set_child_visible(widget, FALSE);
        gtk_widget_set_parent(widget, canvas);
        widgets[view] = widget;
    }

    // The page may drop its web view from inside one of the engine's signals: the widget leaves
    // the window once the loop is back, and is no longer drawn or placed meanwhile.
    void release(const web::WebView* view) {
        auto found = widgets.find(view);
        if (found == widgets.end()) {
            return;
        }
        // The extra reference keeps the widget alive until the idle callback runs. g_object_unref,
        // given as the destroy notify, drops it afterwards.
        GtkWidget* widget = GTK_WIDGET(g_object_ref(found->second));
        widgets.erase(found);
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) noexcept -> gboolean {
                // The host's destructor or the canvas's dispose may already have unparented it.
                if (gtk_widget_get_parent(GTK_WIDGET(data)) != nullptr) {
                    gtk_widget_unparent(GTK_WIDGET(data));
                }
                return G_SOURCE_REMOVE;
            },
            widget, g_object_unref);
    }

    [[nodiscard]] GtkWidget* widget_for(const web::WebView* view) const {
        auto found = widgets.find(view);
        return found == widgets.end() ? nullptr : found->second;
    }
};

namespace {

// A web view of the wrapped pool: the same view, whose widget the host shows while it lives.
class HostedWebView final : public web::WebView {
public:
    // The registry is held as weak_ptr<void> only to test whether the host still lives.
    HostedWebView(std::unique_ptr<web::WebView> view, std::weak_ptr<void> registry,
                  std::function<void(const web::WebView*)> release)
        : m_view(std::move(view)), m_registry(std::move(registry)), m_release(std::move(release)) {}
    ~HostedWebView() override {
        // The widget leaves the window before the engine lets it go.
        if (!m_registry.expired()) {
            // This runs before m_view is destroyed, since members go after the destructor body.
            // Once the host is gone, there is nothing to release.
            m_release(this);
        }
    }
    HostedWebView(const HostedWebView&) = delete;
    HostedWebView& operator=(const HostedWebView&) = delete;

    void set_delegate(std::weak_ptr<web::WebViewDelegate> delegate) override {
        // Every call is forwarded unchanged to the wrapped engine view.
        m_view->set_delegate(std::move(delegate));
    }
    void load(const std::string& url) override { m_view->load(url); }
    void evaluate_script(const std::string& script) override { m_view->evaluate_script(script); }
    [[nodiscard]] std::string url() const override { return m_view->url(); }
    [[nodiscard]] web::Rect frame() const override { return m_view->frame(); }
    void set_frame(const web::Rect& frame) override { m_view->set_frame(frame); }
    web::CookieStore& cookie_store() override { return m_view->cookie_store(); }

private:
    std::unique_ptr<web::WebView> m_view;
    std::weak_ptr<void> m_registry;
    std::function<void(const web::WebView*)> m_release;
};

class HostedProcessPool final : public web::WebProcessPool {
public:
    using Adopt = std::function<void(const web::WebView*, GtkWidget*)>;
    using Release = std::function<void(const web::WebView*)>;

    HostedProcessPool(std::shared_ptr<web::WebProcessPool> pool, std::weak_ptr<void> registry, Adopt adopt,
                      Release release)
        : m_pool(std::move(pool)), m_registry(std::move(registry)), m_adopt(std::move(adopt)),
          m_release(std::move(release)) {}

    std::unique_ptr<web::WebView> create_web_view(const web::WebViewConfiguration& configuration) override {
        auto view = m_pool->create_web_view(configuration);
        if (!view) {
            return nullptr;
        }
        // Only an engine view of this type hands over a widget. Other views are wrapped but never
        // shown in the canvas.
        auto* engine_view = dynamic_cast<web::WebKitGtkView*>(view.get());
        auto hosted = std::make_unique<HostedWebView>(std::move(view), m_registry, m_release);
        if (engine_view != nullptr && !m_registry.expired()) {
            // The widget is registered under the wrapper's address, which is the pointer returned
            // to the caller.
            m_adopt(hosted.get(), engine_view->take_widget());
        }
        return hosted;
    }

    web::CookieStore& cookie_store() override { return m_pool->cookie_store(); }

    // The views are the wrapped pool's, and they ask it whom their bridge answers.
    void set_bridge_address(std::string address) override {
        m_pool->set_bridge_address(address);
        WebProcessPool::set_bridge_address(std::move(address));
    }

private:
    std::shared_ptr<web::WebProcessPool> m_pool;
    std::weak_ptr<void> m_registry;
    Adopt m_adopt;
    Release m_release;
};

// Walks up from the hit view, so a point over anything nested inside an embedded web view counts.
// A null view gives false.
bool inside_web_view(View* view) {
    for (; view != nullptr; view = view->superview()) {
        if (auto* embedded = dynamic_cast<EmbeddedView*>(view); embedded && embedded->web_view()) {
            return true;
        }
    }
    return false;
}

void collect_web_frames(View& view, std::map<const web::WebView*, Rect>& frames) {
    // A hidden or fully transparent view hides its whole subtree, so its web views get no frame.
    if (view.hidden() || view.alpha() <= 0.0) {
        return;
    }
    if (auto* embedded = dynamic_cast<EmbeddedView*>(&view); embedded && embedded->web_view()) {
        // The view's own bounds are converted to the tree window's coordinates, which are the
        // canvas's because allocate sizes that window to the canvas.
        frames[embedded->web_view()] = view.convert_rect_to(Rect{{0, 0}, view.frame().size}, nullptr);
    }
    for (const auto& child : view.subviews()) {
        collect_web_frames(*child, frames);
    }
}

} // namespace

bool DesktopHost::open_display() {
    // Unlike gtk_init, this returns false instead of ending the process when no display can be
    // opened.
    return gtk_init_check() != FALSE;
}

DesktopHost::DesktopHost(UiContext& ui, GtkApplication* application)
    : m_ui(ui), m_web_views(std::make_shared<WebViewRegistry>()) {
    // The GTK window's default size starts from the toolkit window's frame.
    const Size size = ui.window().frame().size;
    m_window = GTK_WINDOW(gtk_window_new());
    if (application != nullptr) {
        gtk_window_set_application(m_window, application);
    }
    gtk_window_set_title(m_window, "Verezod");
    gtk_window_set_default_size(m_window, static_cast<int>(size.width), static_cast<int>(size.height));

    m_canvas = GTK_WIDGET(g_object_new(vz_host_canvas_get_type(), nullptr));
    // Set before the window is shown, so that the first snapshot already reaches the host.
    reinterpret_cast<VzHostCanvas*>(m_canvas)->host = this;
    // Focusable, so that a press on the canvas can take focus back from a web view.
    gtk_widget_set_focusable(m_canvas, TRUE);
    gtk_window_set_child(m_window, m_canvas);
    m_web_views->canvas = m_canvas;
    // The toolkit sizes its texts with the fonts that the painter draws them with.
    m_text_measurer =
        std::make_unique<TextMeasurerInstallation>(std::make_shared<PangoTextMeasurer>(m_canvas));

    m_painter =
        std::make_unique<ViewTreePainter>(m_canvas, [this](GtkSnapshot* snapshot, const EmbeddedView& view) {
            GtkWidget* widget = m_web_views->widget_for(view.web_view());
            if (widget != nullptr && gtk_widget_get_child_visible(widget)) {
                gtk_widget_snapshot_child(m_canvas, widget, snapshot);
            }
        });

    m_input = gtk_event_controller_legacy_new();
    // The capture phase gives the host each event before any web widget inside the canvas sees it.
    // Returning false passes the event on to them.
    gtk_event_controller_set_propagation_phase(m_input, GTK_PHASE_CAPTURE);
    g_signal_connect(m_input, "event", G_CALLBACK(CanvasHooks::input), this);
    gtk_widget_add_controller(m_canvas, m_input);

    m_keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(m_keys, GTK_PHASE_CAPTURE);
    g_signal_connect(m_keys, "key-pressed", G_CALLBACK(CanvasHooks::key_pressed), this);
    // Attached to the window in the capture phase, so that Escape is seen even while a web view
    // has focus.
    gtk_widget_add_controller(GTK_WIDGET(m_window), m_keys);

    g_signal_connect(m_window, "close-request", G_CALLBACK(CanvasHooks::close_request), this);
    m_tick_id = gtk_widget_add_tick_callback(m_canvas, CanvasHooks::tick, this, nullptr);
}

DesktopHost::~DesktopHost() {
    // Callbacks are cut first, so that none of them reaches a half torn-down host.
    gtk_widget_remove_tick_callback(m_canvas, m_tick_id);
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(m_input, this);
    g_signal_handlers_disconnect_by_data(m_keys, this);
    // With host null, the snapshot and allocation hooks do nothing from here on.
    reinterpret_cast<VzHostCanvas*>(m_canvas)->host = nullptr;
    for (auto& [view, widget] : m_web_views->widgets) {
        gtk_widget_unparent(widget);
    }
    m_web_views->widgets.clear();
    m_web_views->canvas = nullptr;
    // Dropping the registry expires the weak pointers held by the wrapped pool and its views, so
    // their later releases are skipped.
    m_web_views.reset();
    m_painter.reset();
    m_text_measurer.reset();
    // Destroyed last, after the painter and text measurer that were built on its canvas.
    gtk_window_destroy(m_window);
}

std::shared_ptr<web::WebProcessPool> DesktopHost::host_web_views(std::shared_ptr<web::WebProcessPool> pool) {
    // A null pool gives null. The returned pool keeps only weak references to the registry, so it
    // may outlive the host.
    if (!pool) {
        return nullptr;
    }
    std::weak_ptr<WebViewRegistry> registry = m_web_views;
    return std::make_shared<HostedProcessPool>(
        std::move(pool), registry,
        [registry](const web::WebView* view, GtkWidget* widget) {
            if (auto live = registry.lock()) {
                live->adopt(view, widget);
            }
        },
        [registry](const web::WebView* view) {
            if (auto live = registry.lock()) {
                live->release(view);
            }
        });
}

void DesktopHost::present() {
    gtk_window_present(m_window);
}

GtkWidget* DesktopHost::widget_for(const web::WebView* web_view) const {
    return m_web_views->widget_for(web_view);
}

void DesktopHost::set_landscape(bool landscape) {
    // Before the first allocation the canvas is 0 by 0, so the default size decides the current
    // orientation.
    int width = gtk_widget_get_width(m_canvas);
    int height = gtk_widget_get_height(m_canvas);
    if (width <= 0 || height <= 0) {
        gtk_window_get_default_size(m_window, &width, &height);
    }
    // For example, 400 by 800 asked for landscape: 400 > 800 is false, so the default size becomes
    // 800 by 400. A window that is already in the asked orientation is left alone.
    if ((width > height) == landscape) {
        return;
    }
    gtk_window_set_default_size(m_window, height, width);
    if (gtk_widget_get_mapped(GTK_WIDGET(m_window))) {
        // A shown window keeps its size; one that cannot be resized takes its default size, and
        // gets back its resize handles once it has it.
        gtk_window_set_resizable(m_window, FALSE);
        // allocate turns resizing back on once the window reports the asked orientation.
        m_turning_to_landscape = landscape;
    }
}

void DesktopHost::set_dimming(double opacity) {
    // Values outside 0 to 1 are clamped: 1.5 dims fully and -0.2 not at all.
    m_dimming = std::clamp(opacity, 0.0, 1.0);
    gtk_widget_queue_draw(m_canvas);
}

void DesktopHost::paint(GtkWidget* canvas, GtkSnapshot* snapshot) {
    m_painter->paint(snapshot, m_ui.window(), m_time_s);
    // The dimming is drawn after the whole tree, web widgets included, so it covers them too.
    if (m_dimming > 0) {
        const GdkRGBA black{0, 0, 0, static_cast<float>(m_dimming)};
        const graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gtk_widget_get_width(canvas)),
                                                       static_cast<float>(gtk_widget_get_height(canvas)));
        gtk_snapshot_append_color(snapshot, &black, &all);
    }
}

void DesktopHost::allocate(int width, int height) {
    const Size size{static_cast<double>(width), static_cast<double>(height)};
    // The tree is resized only when the size really changes.
    if (m_ui.window().frame().size != size) {
        m_ui.window().set_size(size);
    }
    // The screen may hold the window to a smaller size than asked; turned is enough.
    if (m_turning_to_landscape && *m_turning_to_landscape == (size.width > size.height)) {
        m_turning_to_landscape.reset();
        gtk_window_set_resizable(m_window, TRUE);
    }
    // Each visible web widget is placed at its view's rounded frame, but never below the minimum
    // size GTK measures for it. A frame of 10.4, 20.6, 99.5 by 50 becomes 10, 21, 100 by 50,
    // unless the widget needs more.
    for (const auto& [view, placement] : m_placements) {
        GtkWidget* widget = m_web_views->widget_for(view);
        if (widget == nullptr || !placement.visible) {
            continue;
        }
        int minimum_width = 0;
        int minimum_height = 0;
        gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum_width, nullptr, nullptr, nullptr);
        gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, &minimum_height, nullptr, nullptr, nullptr);
        const GtkAllocation box{
            static_cast<int>(std::lround(placement.frame.x())),
            static_cast<int>(std::lround(placement.frame.y())),
            std::max(minimum_width, static_cast<int>(std::lround(placement.frame.width()))),
            std::max(minimum_height, static_cast<int>(std::lround(placement.frame.height())))};
        gtk_widget_size_allocate(widget, &box, -1);
    }
}

std::map<const web::WebView*, DesktopHost::Placement> DesktopHost::placements() {
    // Each adopted widget gets an entry. It is marked visible with its window frame when a shown
    // view embeds it, and gets a default Placement otherwise.
    std::map<const web::WebView*, Rect> frames;
    collect_web_frames(m_ui.window(), frames);
    std::map<const web::WebView*, Placement> result;
    for (const auto& [view, widget] : m_web_views->widgets) {
        auto found = frames.find(view);
        result[view] = found == frames.end() ? Placement{} : Placement{found->second, true};
    }
    return result;
}

void DesktopHost::on_tick(double time_s) {
    m_time_s = time_s;
    // Comparing with the last placements avoids reallocating on every frame. A change sets each
    // widget's visibility and queues an allocation, which is where the widgets move.
    auto now = placements();
    if (now != m_placements) {
        for (const auto& [view, placement] : now) {
            gtk_widget_set_child_visible(m_web_views->widget_for(view), placement.visible ? TRUE : FALSE);
        }
        m_placements = std::move(now);
        gtk_widget_queue_allocate(m_canvas);
    }
    // A fingerprint of the tree at this time decides redraws. The first tick always draws, and
    // later ticks draw only when the fingerprint changes.
    const std::uint64_t digest = ViewTreePainter::fingerprint(m_ui.window(), time_s);
    if (!m_drawn_once || digest != m_drawn) {
        m_drawn = digest;
        m_drawn_once = true;
        gtk_widget_queue_draw(m_canvas);
    }
}

Point DesktopHost::canvas_point(GdkEvent* event) const {
    double x = 0;
    double y = 0;
    GtkNative* native = gtk_widget_get_native(m_canvas);
    // A position that is missing or NaN is replaced by the pointer's position on the surface.
    if (!gdk_event_get_position(event, &x, &y) || std::isnan(x) || std::isnan(y)) {
        // Some events (the wheel's, on X11) come without a place: the pointer's is theirs.
        x = 0;
        y = 0;
        GdkDevice* pointer =
            gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(m_canvas)));
        gdk_surface_get_device_position(gtk_native_get_surface(native), pointer, &x, &y, nullptr);
    }
    double dx = 0;
    double dy = 0;
    // Event positions are surface coordinates. Removing the surface transform gives the native
    // widget's coordinates, which compute_point maps into the canvas; the native ones are kept if
    // that fails.
    gtk_native_get_surface_transform(native, &dx, &dy);
    const graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x - dx), static_cast<float>(y - dy));
    graphene_point_t out = in;
    if (!gtk_widget_compute_point(GTK_WIDGET(native), m_canvas, &in, &out)) {
        out = in;
    }
    return {out.x, out.y};
}

bool DesktopHost::on_input(GdkEvent* event) {
    Window& window = m_ui.window();
    const GdkEventType type = gdk_event_get_event_type(event);
    // Touch events carry one sequence per finger, and only the finger that began the followed
    // touch is tracked.
    const bool touch = type == GDK_TOUCH_BEGIN || type == GDK_TOUCH_UPDATE || type == GDK_TOUCH_END ||
                       type == GDK_TOUCH_CANCEL;
    if (touch && m_touch_sequence != nullptr && gdk_event_get_event_sequence(event) != m_touch_sequence) {
        // One finger at a time: the others go nowhere while the toolkit follows one.
        return m_toolkit_touch;
    }
    switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN: {
        // A secondary button is consumed unless it is over a web view, but it starts no touch.
        if (type == GDK_BUTTON_PRESS && gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY) {
            return !inside_web_view(window.hit_test(canvas_point(event)));
        }
        // A second press while a touch is being followed is swallowed.
        if (m_toolkit_touch) {
            return true;
        }
        const Point point = canvas_point(event);
        if (inside_web_view(window.hit_test(point))) {
            return false; // the web view's own widget takes it
        }
        gtk_widget_grab_focus(m_canvas);
        // The window decides whether it follows this touch; a refused press is still consumed.
        m_toolkit_touch = window.touch_began(point);
        if (m_toolkit_touch && type == GDK_TOUCH_BEGIN) {
            // Only touches record a sequence. Mouse presses leave it null, so the finger filter
            // above does not apply to them.
            m_touch_sequence = gdk_event_get_event_sequence(event);
        }
        return true;
    }
    case GDK_MOTION_NOTIFY:
    case GDK_TOUCH_UPDATE:
        // Motion with no followed touch, such as hovering, passes on to the widgets.
        if (!m_toolkit_touch) {
            return false;
        }
        window.touch_moved(canvas_point(event));
        return true;
    case GDK_BUTTON_RELEASE:
    case GDK_TOUCH_END:
        if (!m_toolkit_touch) {
            return false;
        }
        // Releasing another button keeps the primary drag going.
        if (type == GDK_BUTTON_RELEASE && gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY) {
            return true;
        }
        m_toolkit_touch = false;
        m_touch_sequence = nullptr;
        window.touch_ended(canvas_point(event));
        return true;
    case GDK_TOUCH_CANCEL:
    case GDK_GRAB_BROKEN:
        if (!m_toolkit_touch) {
            return false;
        }
        m_toolkit_touch = false;
        m_touch_sequence = nullptr;
        window.touch_cancelled();
        return true;
    case GDK_SCROLL:
        return scroll(event);
    default:
        return false;
    }
}

bool DesktopHost::scroll(GdkEvent* event) {
    // Only the nearest ScrollView ancestor of the hit view scrolls. The wheel is consumed even
    // when there is none, or when the direction is not handled.
    View* view = m_ui.window().hit_test(canvas_point(event));
    if (inside_web_view(view)) {
        return false; // pages scroll themselves
    }
    for (; view != nullptr; view = view->superview()) {
        if (auto* scrolling = dynamic_cast<ScrollView*>(view)) {
            double dx = 0;
            double dy = 0;
            switch (gdk_scroll_event_get_direction(event)) {
            case GDK_SCROLL_UP:
                dy = -1;
                break;
            case GDK_SCROLL_DOWN:
                dy = 1;
                break;
            case GDK_SCROLL_SMOOTH:
                gdk_scroll_event_get_deltas(event, &dx, &dy);
                break;
            default:
                break;
            }
            // A notch down moves the offset 40 points, and a smooth delta of 0.5 moves it 20.
            scrolling->set_content_offset(scrolling->content_offset() + dy * kWheelStep);
            return true;
        }
    }
    return true;
}

// Its result tells key_pressed whether Escape was used.
bool DesktopHost::go_back() {
    // Escape is the screen's own back control, so that the screen's leaving work runs too.
    return m_ui.window().go_back();
}

} // namespace vz

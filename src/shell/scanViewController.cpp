/*
 * Runs the QR scanner screen. load_view builds a black root with a top bar and a clipped main
 * area, and view_did_load opens and wires the camera session. The appearance hooks start and stop
 * the session, and layout puts the preview beneath everything else in the main area. A report with
 * codes stops the session, then posts the circle's placement and the result to the UI loop.
 * onResult pops the screen before telling the delegate. Every callback holds the screen weakly and
 * does nothing once it has gone.
 */
#include "shell/scanViewController.h"

#include "base/Log.h"
#include "platform/device/DeviceScreen.h"
#include "platform/media/MediaSurfaceView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"

namespace vz {
namespace {

// The top bar's height: the main area starts this far down and is this much shorter than the
// window.
constexpr double kBarHeight = 44;
constexpr double kCircleSize = 60;

Rect to_rect(const MediaRect& rect) {
    return Rect{rect.x, rect.y, rect.width, rect.height};
}

// The codes on one line, each text as an excerpt: a scanned code is outside input.
std::string describe(const std::vector<MetadataObject>& objects) {
    // The text starts as "(", so a size above 1 means an entry is already in and the separator is
    // needed. Two codes give "(a r1, b r2)" and no codes give "()".
    std::string text = "(";
    for (const MetadataObject& object : objects) {
        text += (text.size() > 1 ? ", " : "") + log_excerpt(object.stringValue) + " " +
                to_string(to_rect(object.bounds));
    }
    return text + ")";
}

} // namespace

scanViewController::scanViewController(UiContext& ui, Services services)
    : Screen(ui, kClassName), m_services(std::move(services)) {}

// Dropping the metadata callback before stopping means a late report from the session no longer
// reaches this screen.
scanViewController::~scanViewController() {
    if (m_session) {
        m_session->on_metadata = nullptr;
        m_session->stop_running();
    }
}

void scanViewController::load_view() {
    const Rect bounds = ui().window().bounds();
    auto root = std::make_shared<View>(bounds);
    root->set_background_color(Color::black());

    // Clipped so that the fill-scaled preview cannot draw over the bar above it.
    auto main_view = std::make_shared<View>(Rect{0, kBarHeight, bounds.width(), bounds.height() - kBarHeight});
    main_view->set_clips_to_bounds(true);
    root->add_subview(main_view);
    m_main_view = main_view;

    auto nav = std::make_shared<View>(Rect{0, 0, bounds.width(), kBarHeight});
    nav->set_class_name("NavigationBar");
    nav->set_background_color(Color::white());
    auto title = std::make_shared<Label>(Rect{60, 0, bounds.width() - 120, kBarHeight});
    title->set_text("扫一扫");
    title->set_alignment(TextAlignment::Center);
    nav->add_subview(title);
    auto back = std::make_shared<Button>(ButtonType::System, Rect{0, 0, 60, kBarHeight});
    back->set_title("返回");
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // The tap holds the screen weakly, so a tap after the screen has gone does nothing.
    back->add_target(this, "onBack:", ControlEvent::TouchUpInside, [this, weak_self](Control& sender) {
        if (auto self = weak_self.lock()) {
            onBack(&sender);
        }
    });
    nav->add_subview(back);
    root->add_subview(nav);
    m_nav = nav;

    // Hidden until place_circle shows it over the first code found.
    auto circle = std::make_shared<ImageView>(Rect{0, 0, kCircleSize, kCircleSize}, ui().resources().image("scan_circle"));
    circle->set_hidden(true);
    root->add_subview(circle);
    m_scan_circle = circle;

    set_view(root);
}

void scanViewController::view_did_load() {
    // With no open_camera, or a null session from it, the screen runs without a camera, and every
    // later hook checks m_session.
    m_session = m_services.open_camera ? m_services.open_camera() : nullptr;
    if (!m_session) {
        log_line("初始化input失败,no camera");
        return;
    }
    // Each failed step skips the rest of the setup, so no metadata callback is installed and no
    // code is ever reported.
    if (auto opened = m_session->open_input(); !opened) {
        logf("初始化input失败,%s", opened.error().message.c_str());
        return;
    }
    if (!m_session->add_input()) {
        log_line("添加input失败");
        return;
    }
    log_line("添加input成功");
    if (!m_session->add_qr_output()) {
        log_line("添加output失败");
        return;
    }
    log_line("添加output成功");
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_session->on_metadata = [this, weak_self](const std::vector<MetadataObject>& objects, std::uint64_t generation) {
        // Both the screen and the session must still exist before the report is handled.
        if (auto self = weak_self.lock(); self && m_session) {
            captureOutput(*m_session, objects, generation);
        }
    };
}

void scanViewController::view_did_appear(bool) {
    if (m_session) {
        m_session->start_running();
    }
    log_line("开始扫描");
}

void scanViewController::view_did_disappear(bool) {
    // The camera runs only while the scanner is on screen.
    if (m_session) {
        m_session->stop_running();
    }
}

void scanViewController::view_will_layout_subviews() {
    View* main = main_view();
    View* bar = nav();
    if (main == nullptr) {
        return;
    }
    const Rect safe = view().safe_area_layout_frame();
    logf("self.view - layoutFrame - %s", to_string(safe).c_str());
    // The bar's height with its fraction dropped; the safe area's own origin is not used.
    const double bar_height = bar != nullptr ? static_cast<double>(static_cast<long>(bar->frame().height())) : 0;
    main->set_frame(Rect{0, bar_height, safe.width(), safe.height() - bar_height});

    if (!m_session) {
        return;
    }
    // The preview is made once, on the first layout that has a session; later layouts only resize
    // it.
    if (!m_previewLayer) {
        m_previewLayer = std::make_shared<MediaSurfaceView>(m_session->preview());
    }
    m_previewLayer->set_frame(main->bounds());
    m_previewLayer->surface()->set_bounds(main->bounds().width(), main->bounds().height());
    m_previewLayer->surface()->set_scaling_mode(MediaScalingMode::Fill);
    // Index 0 keeps the preview under other subviews. The check stops it from being inserted again
    // on every layout.
    if (main->subviews().empty() || main->subviews().front() != m_previewLayer) {
        main->insert_subview(m_previewLayer, 0);
    }
}

void scanViewController::captureOutput(CaptureSession& output,
                                       const std::vector<MetadataObject>& didOutputMetadataObjects,
                                       std::uint64_t) {
    logf("come:%s", describe(didOutputMetadataObjects).c_str());
    // A report that was on its way when the session stopped changes nothing.
    if (didOutputMetadataObjects.empty() || !output.is_running()) {
        return;
    }
    // Stopping first makes any later report fail the is_running check, so only the first report
    // with codes counts.
    output.stop_running();
    // A copy: its text and bounds go by value into the posted tasks.
    const MetadataObject first = didOutputMetadataObjects.front();
    logf("come2:%s", log_excerpt(first.stringValue).c_str());
    show_circle(first);
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // Queued after the circle's task from show_circle.
    ui().loop().post([this, weak_self, text = first.stringValue] {
        if (auto self = weak_self.lock()) {
            onResult(text);
        }
    });
}

void scanViewController::show_circle(const MetadataObject& object) {
    std::weak_ptr<Screen> weak_self = weak_from_this();
    // The object is captured by value, so the caller's vector need not outlive the task.
    ui().loop().post([this, weak_self, object] {
        if (auto self = weak_self.lock()) {
            place_circle(object);
        }
    });
}

void scanViewController::place_circle(const MetadataObject& object) {
    log_line("main_queue");
    ImageView* circle = scan_circle();
    if (circle == nullptr) {
        return;
    }
    circle->set_hidden(false);
    const MediaRect& b = object.bounds;
    logf("x:%f,y:%f,w:%f,h:%F", b.x, b.y, b.width, b.height);
    // The bounds come in the camera's own orientation, turned a quarter against the screen's.
    const Rect screen = main_screen_bounds();
    // Example: screen 375x812 and bounds x 0.4, y 0.3, h 0.2. Then half = 0.2*375*0.5 = 37.5, x =
    // 375*0.7 - 52.5 = 210, y = 812*0.4 + 37.5 = 362.3. The circle keeps its size.
    const double half = b.height * screen.width() * 0.5;
    const Rect frame = circle->frame();
    circle->set_frame(Rect{screen.width() * (1 - b.y) - (half + 15), screen.height() * b.x + half, frame.width(),
                           frame.height()});
}

void scanViewController::onResult(const std::string& text) {
    auto delegate = m_delegate.lock();
    // With no delegate left, nothing happens and the scanner stays open.
    if (!delegate) {
        return;
    }
    auto protector = shared_from_this(); // popping may release the scanner
    // Popped before the delegate is told, so the delegate sees the stack without the scanner.
    onBack(nullptr);
    delegate->onResult(text);
}

void scanViewController::onBack(Control*) {
    // If the scanner is not on a stack, nothing happens.
    if (NavigationScreen* stack = navigation_screen()) {
        stack->pop_screen(*this, true);
    }
}

Rect scanViewController::main_screen_bounds() const {
    // Falls back to the window's bounds when no main screen was given.
    return m_services.main_screen != nullptr ? m_services.main_screen->bounds() : ui().window().bounds();
}

} // namespace vz

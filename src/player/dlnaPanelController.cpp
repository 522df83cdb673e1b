#include "player/dlnaPanelController.h"

#include "base/Log.h"
#include "base/Text.h"
#include "downloads/bigFileData.h"
#include "downloads/webServer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiContext.h"
#include "platform/ui/Window.h"
#include "platform/upnp/DlnaControlPoint.h"
#include "player/PlayerControlVC.h"
#include "player/PlayerLabelView.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace vz {
namespace {

// The panel's layout, in points. Rows stand in one column, centred in the window, whose gaps
// shrink when the window is short.
constexpr double kMargin = 20;
constexpr double kColumnMostWidth = 480;
constexpr double kTopGap = 40;
constexpr double kTitleFont = 20;
constexpr double kNameFont = 15;
constexpr double kTimeFont = 14;
constexpr double kButtonFont = 15;
constexpr double kRowHeight = 44;
constexpr double kTransportHeight = 60;
constexpr double kInnerGap = 8;
// The widest position text there is room for without a new layout.
constexpr const char* kWidestTime = "00:00:00";

// Renderers refuse what they take for a download; the title's suffix names the video type.
std::string video_type_for_name(const std::string& name) {
    static constexpr std::pair<const char*, const char*> kTypes[] = {
        {".mp4", "video/mp4"},        {".m4v", "video/x-m4v"},
        {".mkv", "video/x-matroska"}, {".webm", "video/webm"},
        {".mov", "video/quicktime"},  {".avi", "video/x-msvideo"},
        {".ts", "video/mp2t"},        {".m2ts", "video/mp2t"},
        {".flv", "video/x-flv"},      {".wmv", "video/x-ms-wmv"},
        {".3gp", "video/3gpp"},       {".mpg", "video/mpeg"},
        {".mpeg", "video/mpeg"},      {".rmvb", "application/vnd.rn-realmedia-vbr"},
    };
    const std::string lower = ascii_lower(name);
    for (const auto& [suffix, type] : kTypes) {
        if (ends_with(lower, suffix)) {
            return type;
        }
    }
    return {};
}

// A volume as the renderer wrote it: its leading number, a fraction and anything after it
// dropped, kept within 0..100; nothing when it does not begin with a number.
std::optional<int> parse_volume(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t digits = text[begin] == '+' || text[begin] == '-' ? begin + 1 : begin;
    if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') {
        return std::nullopt;
    }
    return static_cast<int>(std::clamp(leading_int64(text), 0LL, 100LL));
}

// The size of a text in the toolkit's measure, on one line.
Size text_size(const std::string& text, double font_size) {
    Label probe;
    probe.set_font_size(font_size);
    probe.set_text(text);
    return probe.size_that_fits(Size{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()});
}

std::shared_ptr<Button> make_button(const std::string& title) {
    auto button = std::make_shared<Button>(ButtonType::Custom);
    button->set_title(title);
    button->set_title_color(Color::black());
    button->set_font_size(kButtonFont);
    button->set_background_color(Color{0.94, 0.94, 0.94, 1});
    button->set_corner_radius(8);
    return button;
}

std::shared_ptr<Label> make_label(double font_size, TextAlignment alignment = TextAlignment::Center) {
    auto label = std::make_shared<Label>();
    label->set_font_size(font_size);
    label->set_alignment(alignment);
    return label;
}

// Places views side by side in equal parts of a row, with a gap between them.
void split_row(const std::vector<View*>& views, double x, double y, double width, double height) {
    const double count = static_cast<double>(views.size());
    const double part = (width - kInnerGap * (count - 1)) / count;
    for (View* view : views) {
        view->set_frame(Rect{x, y, std::max(0.0, part), height});
        x += part + kInnerGap;
    }
}

} // namespace

dlnaPanelController::dlnaPanelController(UiContext& ui, Services services)
    : Screen(ui, kClassName), m_loop(ui.loop()), m_services(std::move(services)) {}

dlnaPanelController::~dlnaPanelController() = default;

std::shared_ptr<upnp::DlnaControlPoint> dlnaPanelController::manager() const {
    return m_dlnaManager.lock();
}

bool dlnaPanelController::will_start_renderer() const {
    return !m_castUrl.empty() && !m_dlnaManager.expired();
}

std::weak_ptr<upnp::DlnaListener> dlnaPanelController::weak_listener() {
    return std::shared_ptr<upnp::DlnaListener>(shared_from_this(), static_cast<upnp::DlnaListener*>(this));
}

void dlnaPanelController::startDlnaByUrl(const std::string& url, const std::string& name,
                                         const std::string& cookie, std::int64_t filesize) {
    m_name = name;
    const std::shared_ptr<webServer>& server = m_services.localServer;
    if (!server) {
        log_line("dlna: no local server");
        return;
    }
    const std::string type = video_type_for_name(name);
    // A title that names no type leaves the server to read it from the video's first bytes.
    auto serve_as_video = [&server, &type](const std::string& key) {
        if (type.empty()) {
            server->set_content_type_from_bytes(key);
        } else {
            server->setContentTypeForKey(key, type);
        }
    };
    // Only a big file that the server holds is served from its entry; any other loopback URL is
    // a stream like a remote one.
    const std::string key = webServer::isBigFileUrl(url) ? webServer::getKeyByUrl(url) : std::string();
    if (!key.empty() && server->getBigFileDataForKey(key)) {
        serve_as_video(key);
        m_castUrl = server->getPublicUrlByKey(key);
    } else {
        // A remote stream reaches the renderer through the local server, which fetches its
        // slices with the video's cookie. The entry stays for the life of the process.
        bigFileData bigFile = bigFileData::initWithFullSize(
            filesize, {partFileData::initWithUrl(url, cookie, filesize)}, false);
        serve_as_video(bigFile.key());
        m_castUrl = server->addBigFileForPublicUrl(std::move(bigFile));
    }
    auto dlna = manager();
    if (m_castUrl.empty() || !dlna) {
        // Nothing goes to the renderer: it would be told to fetch nothing.
        logf("dlna: no Wi-Fi address to cast %s", name.c_str());
        return;
    }
    dlna->control().set_play_url(m_castUrl);
    dlna->control().set_media_type("2");
    dlna->set_listener(weak_listener());
}

void dlnaPanelController::load_view() {
    auto root = std::make_shared<View>(ui().window().bounds());
    root->set_background_color(Color::white());
    set_view(root);
}

void dlnaPanelController::view_did_load() {
    // The window draws the panel from the push on, before it has come on screen, and rows take
    // the height of their texts: every text is there from the start, so that no control moves
    // under a finger reaching for it.
    m_videoNameLabel = make_label(kTitleFont);
    m_videoNameLabel->set_number_of_lines(2);
    m_videoNameLabel->set_text(m_name);
    m_tvNameLabel = make_label(kNameFont);
    m_tvNameLabel->set_text_color(Color::gray());
    m_tvNameLabel->set_text(m_deviceName);
    m_videoTimeLabel = make_label(kTimeFont, TextAlignment::Left);
    m_videoTimeLabel->set_text(PlayerLabelView::formatTimeInterval(0));
    m_videoDurationLabel = make_label(kTimeFont, TextAlignment::Right);
    m_videoDurationLabel->set_text(PlayerLabelView::formatTimeInterval(0));
    m_btnPlayPause = make_button("");
    // Coming on screen starts the renderer playing, so the button offers to pause from the start.
    m_btnPlayPause->set_image(
        ui().resources().image(will_start_renderer() ? "button_dlna_pause" : "button_dlna_play"));
    m_btnVideoBack = make_button("-10s");
    m_btnVideoGo = make_button("+10s");
    m_btnVolumeDecrease = make_button("音量-");
    m_btnVolumePlus = make_button("音量+");
    m_btnStopDlna = make_button("停止投屏");
    m_btnStopDlna->set_title_color(Color{0.8, 0.1, 0.1, 1});
    m_btnBackView = make_button("返回");
    m_progressBar = std::make_shared<Slider>();
    // The seek goes out when the finger lifts, not on every step of the drag.
    m_progressBar->set_continuous(false);
    for (const std::shared_ptr<View>& item : std::initializer_list<std::shared_ptr<View>>{
             m_videoNameLabel, m_tvNameLabel, m_videoTimeLabel, m_progressBar, m_videoDurationLabel,
             m_btnVideoBack, m_btnPlayPause, m_btnVideoGo, m_btnVolumeDecrease, m_btnVolumePlus,
             m_btnBackView, m_btnStopDlna}) {
        view().add_subview(item);
    }
    layout_panel();

    std::weak_ptr<Screen> weak_self = weak_from_this();
    auto wire = [&](Control& control, const char* name, ControlEvents events,
                    void (dlnaPanelController::*action)()) {
        control.add_target(this, name, events, [weak_self, action](Control&) {
            if (auto self = std::static_pointer_cast<dlnaPanelController>(weak_self.lock())) {
                ((*self).*action)();
            }
        });
    };
    wire(*m_btnPlayPause, "onPlayPause:", ControlEvent::TouchUpInside, &dlnaPanelController::onPlayPause);
    wire(*m_btnVideoBack, "onVideoBackAction:", ControlEvent::TouchUpInside,
         &dlnaPanelController::onVideoBackAction);
    wire(*m_btnVideoGo, "onVideoGoAction:", ControlEvent::TouchUpInside,
         &dlnaPanelController::onVideoGoAction);
    wire(*m_btnVolumeDecrease, "onVolumeDecreaseAction:", ControlEvent::TouchUpInside,
         &dlnaPanelController::onVolumeDecreaseAction);
    wire(*m_btnVolumePlus, "onVolumePlusAction:", ControlEvent::TouchUpInside,
         &dlnaPanelController::onVolumePlusAction);
    wire(*m_progressBar, "progressChangedAction:", ControlEvent::ValueChanged,
         &dlnaPanelController::progressChangedAction);
    wire(*m_btnStopDlna, "onStopDlnaAction:", ControlEvent::TouchUpInside,
         &dlnaPanelController::onStopDlnaAction);
    wire(*m_btnBackView, "onBackViewAction:", ControlEvent::TouchUpInside,
         &dlnaPanelController::onBackViewAction);

    if (auto dlna = manager()) {
        dlna->set_listener(weak_listener());
    }
    m_status = "paused";
    m_progressBar->set_maximum_value(0);
    m_progressBar->set_value(0);
}

void dlnaPanelController::view_will_layout_subviews() {
    layout_panel();
}

void dlnaPanelController::layout_panel() {
    const Rect safe = view().safe_area_layout_frame();
    const double width = std::min(kColumnMostWidth, std::max(0.0, safe.width() - 2 * kMargin));
    const double x = safe.x() + (safe.width() - width) / 2;

    // The title takes a second line when it is wider than the column; beyond that it ends in "…".
    const Size title = text_size(m_videoNameLabel->text(), kTitleFont);
    const double title_height = title.width > width ? 2 * title.height : title.height;
    const double name_height = text_size(m_tvNameLabel->text(), kNameFont).height;
    const double time_width = std::max({text_size(kWidestTime, kTimeFont).width,
                                        text_size(m_videoTimeLabel->text(), kTimeFont).width,
                                        text_size(m_videoDurationLabel->text(), kTimeFont).width});

    // Rows and the gaps above them; the gaps give way first when the window is short.
    const double heights[] = {title_height,     name_height, kRowHeight,
                              kTransportHeight, kRowHeight,  kRowHeight};
    const double gaps[] = {kTopGap, kInnerGap, 48, 32, 24, 48};
    double rows = 0;
    double wanted_gaps = 0;
    for (std::size_t i = 0; i < std::size(heights); ++i) {
        rows += heights[i];
        wanted_gaps += gaps[i];
    }
    const double room = std::max(0.0, safe.height() - kMargin - rows);
    const double scale = std::min(1.0, room / wanted_gaps);
    double y = safe.y();
    std::size_t row = 0;
    auto next_row = [&] {
        y += gaps[row] * scale;
        const double height = heights[row];
        ++row;
        return height;
    };

    double height = next_row();
    m_videoNameLabel->set_frame(Rect{x, y, width, height});
    y += height;
    height = next_row();
    m_tvNameLabel->set_frame(Rect{x, y, width, height});
    y += height;

    height = next_row();
    const double slider_width = std::max(0.0, width - 2 * (time_width + kInnerGap));
    m_videoTimeLabel->set_frame(Rect{x, y, time_width, height});
    m_progressBar->set_frame(Rect{x + time_width + kInnerGap, y, slider_width, height});
    m_videoDurationLabel->set_frame(Rect{x + width - time_width, y, time_width, height});
    y += height;

    height = next_row();
    split_row({m_btnVideoBack.get(), m_btnPlayPause.get(), m_btnVideoGo.get()}, x, y, width, height);
    y += height;
    height = next_row();
    split_row({m_btnVolumeDecrease.get(), m_btnVolumePlus.get()}, x, y, width, height);
    y += height;
    height = next_row();
    split_row({m_btnBackView.get(), m_btnStopDlna.get()}, x, y, width, height);
}

void dlnaPanelController::view_did_appear(bool) {
    auto dlna = manager();
    if (!dlna || m_castUrl.empty()) {
        logf("dlna: nothing to cast to %s", m_deviceName.c_str());
        return;
    }
    dlna->control().start();
    dlna->control().get_volume();
    // The poll holds the panel weakly: a panel that has gone polls no more.
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_timer = Timer(m_loop, kPollMs, Repeat::Yes, [weak_self] {
        if (auto self = std::static_pointer_cast<dlnaPanelController>(weak_self.lock())) {
            self->loadDlnaTime();
        }
    });
    onPlayPause();
}

void dlnaPanelController::view_did_disappear(bool) {
    // Gone from the stack, by Back, Stop or with the player.
    m_timer.cancel();
}

OrientationMask dlnaPanelController::supported_interface_orientations() const {
    return OrientationMasks::Portrait;
}

void dlnaPanelController::loadDlnaTime() {
    if (auto dlna = manager()) {
        dlna->control().get_position_info();
    }
}

void dlnaPanelController::onPlayPause() {
    auto dlna = manager();
    Resources& resources = ui().resources();
    if (m_status == "playing") {
        m_status = "paused";
        if (dlna) {
            dlna->control().pause();
        }
        m_btnPlayPause->set_image(resources.image("button_dlna_play"));
    } else {
        m_status = "playing";
        if (dlna) {
            dlna->control().play();
        }
        m_btnPlayPause->set_image(resources.image("button_dlna_pause"));
    }
}

void dlnaPanelController::onVideoBackAction() {
    if (auto dlna = manager()) {
        dlna->control().play();
        dlna->control().jump(-kJumpSeconds);
    }
}

void dlnaPanelController::onVideoGoAction() {
    if (auto dlna = manager()) {
        dlna->control().play();
        dlna->control().jump(kJumpSeconds);
    }
}

void dlnaPanelController::onVolumeDecreaseAction() {
    if (auto dlna = manager()) {
        dlna->control().step_volume(-kVolumeStep);
    }
}

void dlnaPanelController::onVolumePlusAction() {
    if (auto dlna = manager()) {
        dlna->control().step_volume(kVolumeStep);
    }
}

void dlnaPanelController::progressChangedAction() {
    if (auto dlna = manager()) {
        dlna->control().play();
        dlna->control().seek(static_cast<long>(std::floor(m_progressBar->value())));
    }
}

void dlnaPanelController::onStopDlnaAction() {
    close(true);
}

void dlnaPanelController::onBackViewAction() {
    close(false);
}

void dlnaPanelController::close(bool stop_renderer) {
    // A second tap during the pop finds the panel closed and pops nothing below it.
    if (m_closed) {
        return;
    }
    m_closed = true;
    auto protector = shared_from_this();
    if (stop_renderer) {
        if (auto dlna = manager()) {
            dlna->control().stop();
        }
    }
    m_timer.cancel();
    if (NavigationScreen* navigation = navigation_screen()) {
        navigation->pop_screen(*this, true);
    }
    if (auto controls = m_playerVcDelegate.lock()) {
        if (!m_services.isIpad) {
            controls->forceOrientationSet(4);
        }
        controls->setIsForcePortrait(false);
        controls->stopLoadingAnimation();
    }
}

void dlnaPanelController::on_position(long rel_time, long track_duration, const std::string& track_uri) {
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_loop.post([weak_self, rel_time, track_duration, track_uri] {
        if (auto self = std::static_pointer_cast<dlnaPanelController>(weak_self.lock())) {
            self->show_position(rel_time, track_duration, track_uri);
        }
    });
}

void dlnaPanelController::show_position(long rel_time, long track_duration, const std::string& track_uri) {
    if (!is_view_loaded()) {
        return;
    }
    m_videoTimeLabel->set_text(PlayerLabelView::formatTimeInterval(static_cast<double>(rel_time)));
    m_videoDurationLabel->set_text(PlayerLabelView::formatTimeInterval(static_cast<double>(track_duration)));
    // Until it has taken our address a renderer may answer for the track it played before, whose
    // length is not this video's; once it has, the track is ours whatever the renderer calls it
    // (some leave the name empty or write it their own way). A renderer may also learn the length
    // better as it plays.
    const auto dlna = manager();
    const bool taken = dlna && dlna->control().taken_play_url() == m_castUrl;
    const bool another_track = !taken && !track_uri.empty() && track_uri != m_castUrl;
    const auto length = static_cast<float>(track_duration);
    if (track_duration > 0 && !another_track && m_progressBar->maximum_value() != length) {
        m_progressBar->set_maximum_value(length);
    }
    m_progressBar->set_value(static_cast<float>(rel_time));
    // A time of a hundred hours or more needs wider labels.
    for (const Label* label : {m_videoTimeLabel.get(), m_videoDurationLabel.get()}) {
        if (text_size(label->text(), kTimeFont).width > label->frame().width()) {
            view().set_needs_layout();
        }
    }
}

void dlnaPanelController::on_volume(const std::string& current_volume) {
    const std::optional<int> volume = parse_volume(current_volume);
    if (!volume) {
        logf("dlna: volume %s is no number", current_volume.substr(0, 16).c_str());
    }
    std::weak_ptr<Screen> weak_self = weak_from_this();
    m_loop.post([weak_self, volume] {
        auto self = std::static_pointer_cast<dlnaPanelController>(weak_self.lock());
        if (!self) {
            return;
        }
        auto dlna = self->manager();
        if (!dlna) {
            return;
        }
        if (volume) {
            dlna->control().set_volume_base(*volume);
        }
        dlna->control().get_position_info();
    });
}

} // namespace vz

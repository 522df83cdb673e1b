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
#include <utility>

namespace vz {
namespace {

constexpr double kMargin = 20;
constexpr double kRowHeight = 44;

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

std::shared_ptr<Button> make_button(const std::string& title) {
    auto button = std::make_shared<Button>(ButtonType::Custom);
    button->set_title(title);
    button->set_title_color(Color::black());
    return button;
}

std::shared_ptr<Label> make_label() {
    auto label = std::make_shared<Label>();
    label->set_alignment(TextAlignment::Center);
    return label;
}

} // namespace

dlnaPanelController::dlnaPanelController(UiContext& ui, Services services)
    : Screen(ui, kClassName), m_loop(ui.loop()), m_services(std::move(services)) {}

dlnaPanelController::~dlnaPanelController() = default;

std::shared_ptr<upnp::DlnaControlPoint> dlnaPanelController::manager() const {
    return m_dlnaManager.lock();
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
    // Only a big file that the server holds is served from its entry; any other loopback URL is
    // a stream like a remote one.
    const std::string key = webServer::isBigFileUrl(url) ? webServer::getKeyByUrl(url) : std::string();
    if (!key.empty() && server->getBigFileDataForKey(key)) {
        if (!type.empty()) {
            server->setContentTypeForKey(key, type);
        }
        m_castUrl = server->getPublicUrlByKey(key);
    } else {
        // A remote stream reaches the renderer through the local server, which fetches its
        // slices with the video's cookie. The entry stays for the life of the process.
        bigFileData bigFile = bigFileData::initWithFullSize(
            filesize, {partFileData::initWithUrl(url, cookie, filesize)}, false);
        if (!type.empty()) {
            server->setContentTypeForKey(bigFile.key(), type);
        }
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
    m_videoNameLabel = make_label();
    m_tvNameLabel = make_label();
    m_videoTimeLabel = make_label();
    m_videoDurationLabel = make_label();
    m_btnPlayPause = std::make_shared<Button>(ButtonType::Custom);
    m_btnPlayPause->set_image(ui().resources().image("button_dlna_play"));
    m_btnVideoBack = make_button("-10s");
    m_btnVideoGo = make_button("+10s");
    m_btnVolumeDecrease = make_button("音量-");
    m_btnVolumePlus = make_button("音量+");
    m_btnStopDlna = make_button("停止投屏");
    m_btnBackView = make_button("返回");
    m_progressBar = std::make_shared<Slider>();
    // The seek goes out when the finger lifts, not on every step of the drag.
    m_progressBar->set_continuous(false);

    const double width = view().bounds().width();
    const double inner = width - 2 * kMargin;
    const double third = inner / 3;
    double y = 80;
    auto row = [&](const std::shared_ptr<View>& item, double x, double w) {
        item->set_frame(Rect{x, y, w, kRowHeight});
        view().add_subview(item);
    };
    row(m_videoNameLabel, kMargin, inner);
    y += kRowHeight;
    row(m_tvNameLabel, kMargin, inner);
    y += kRowHeight * 2;
    row(m_videoTimeLabel, kMargin, third);
    row(m_progressBar, kMargin + third, third);
    row(m_videoDurationLabel, kMargin + 2 * third, third);
    y += kRowHeight * 1.5;
    row(m_btnVideoBack, kMargin, third);
    row(m_btnPlayPause, kMargin + third, third);
    row(m_btnVideoGo, kMargin + 2 * third, third);
    y += kRowHeight * 1.5;
    row(m_btnVolumeDecrease, kMargin, inner / 2);
    row(m_btnVolumePlus, kMargin + inner / 2, inner / 2);
    y += kRowHeight * 2;
    row(m_btnBackView, kMargin, inner / 2);
    row(m_btnStopDlna, kMargin + inner / 2, inner / 2);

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

void dlnaPanelController::view_did_appear(bool) {
    m_videoNameLabel->set_text(m_name);
    m_tvNameLabel->set_text(m_deviceName);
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
    // Until it runs our address a renderer may answer for the track it played before, whose
    // length is not this video's; and a renderer may learn the length better as it plays.
    const auto length = static_cast<float>(track_duration);
    if (track_duration > 0 && track_uri == m_castUrl && m_progressBar->maximum_value() != length) {
        m_progressBar->set_maximum_value(length);
    }
    m_progressBar->set_value(static_cast<float>(rel_time));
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

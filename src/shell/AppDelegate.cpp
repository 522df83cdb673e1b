/*
 * Runs the app's launch and lifecycle work from the injected services. At launch it starts
 * statistics and the optional crash reporter, builds the user agent and globals, sets the signal
 * and audio session, and creates the process pool and local server. Background and foreground
 * moves go to the media player, a background task and the local server. forceOrientationSet stores
 * one of four flags that supportedInterfaceOrientationsForWindow reads back through the provider
 * registered at launch. Each activation reloads failed tab pages and, when the pasteboard's change
 * count has grown, reads the text later and offers to open a magnet link found in it through the
 * tab shell.
 */
#include "shell/AppDelegate.h"

#include "base/Log.h"
#include "base/Text.h"
#include "downloads/tools.h"
#include "downloads/webServer.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/AlertScreen.h"
#include "platform/ui/NavigationScreen.h"
#include "platform/ui/Window.h"
#include "shell/DeviceIdentifiers.h"
#include "shell/FirstViewController.h"
#include "shell/SecondViewController.h"
#include "shell/myPageViewController.h"
#include "shell/tabBarController.h"

#include <algorithm>
#include <csignal>
#include <vector>

namespace vz {
namespace {

// Gives "(null)" when no options were kept, since an empty launch dictionary is stored as nullopt;
// otherwise "{key = value; ...}" with each value shortened by log_excerpt.
std::string describe(const std::optional<LaunchOptions>& options) {
    if (!options) {
        return "(null)";
    }
    std::vector<std::string> entries;
    for (const auto& [key, value] : *options) {
        entries.push_back(key + " = " + log_excerpt(value));
    }
    return "{" + join(entries, "; ") + "}";
}

constexpr std::string_view kMagnetPrefix = "magnet:?xt=urn:btih:";
constexpr std::size_t kMinHashDigits = 32;
constexpr std::size_t kMaxHashDigits = 40;

// The first magnet link or bare info-hash in the text, as the search for an optional
// "magnet:?xt=urn:btih:" (any case) followed by 32 to 40 hex digits finds it: the leftmost
// match, with at most 40 digits.
std::optional<std::string> find_magnet_link(std::string_view text) {
    // The length of the run of hex digits that starts at each position.
    std::vector<std::size_t> run(text.size() + 1, 0);
    // Walks backwards so each entry is one more than the next for a hex digit and zero otherwise;
    // run[text.size()] stays 0 as the end sentinel. For "ab1z" run becomes 3, 2, 1, 0, 0.
    for (std::size_t index = text.size(); index-- > 0;) {
        run[index] = hex_digit_value(text[index]) >= 0 ? run[index + 1] + 1 : 0;
    }
    for (std::size_t start = 0; start < text.size(); ++start) {
        // The index just past a prefix starting here; the check hash <= text.size() keeps both
        // substr and run[hash] in range.
        const std::size_t hash = start + kMagnetPrefix.size();
        // The prefix is compared in lower case, and it is tested before the bare hash at the same
        // start, so a prefixed link comes back with its prefix.
        if (hash <= text.size() && ascii_lower(text.substr(start, kMagnetPrefix.size())) == kMagnetPrefix &&
            run[hash] >= kMinHashDigits) {
            // A longer run is cut to 40 digits: a prefix followed by 45 hex digits returns the
            // prefix and the first 40.
            return std::string(text.substr(start, kMagnetPrefix.size() + std::min(run[hash], kMaxHashDigits)));
        }
        // Starts are tried left to right, so the first position where a run of 32 or more digits
        // begins wins.
        if (run[start] >= kMinHashDigits) {
            return std::string(text.substr(start, std::min(run[start], kMaxHashDigits)));
        }
    }
    return std::nullopt;
}

} // namespace

AppDelegate::AppDelegate(Services services) : m_services(std::move(services)) {}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::did_finish_launching(const LaunchOptions& options) {
    m_services.statistics.start(m_services.statistics_app_id);
    // The crash reporter is optional; without a starter function launch goes on without it.
    if (m_services.start_crash_reporter) {
        m_services.start_crash_reporter(m_services.crash_reporter_app_id);
    }
    m_globals.main_host = m_services.main_host;
    m_globals.client_ver_ua = "verezod_ios_" + tools::getLocalAppVersion();

    const std::string model = m_services.device.model();
    // Dots become underscores before the version enters the user agent, so "16.4.1" becomes
    // "16_4_1".
    const std::string system_version = replace_all(m_services.device.system_version(), ".", "_");
    logf("deviceModel:%s", model.c_str());

    m_globals.isIpad = m_services.device.idiom() == DeviceIdiom::Tablet;
    logf("IsPad:%d", m_globals.isIpad ? 1 : 0);
    std::weak_ptr<AppDelegate> weak_self = weak_from_this();
    // The provider holds only a weak pointer; once the delegate is gone it answers All.
    m_services.orientation.set_supported_orientations_provider([weak_self] {
        auto self = weak_self.lock();
        return self ? self->supportedInterfaceOrientationsForWindow() : OrientationMasks::All;
    });

    m_globals.userAgent =
        AppGlobals::make_userAgent(model, m_globals.isIpad, system_version, m_globals.client_ver_ua);
    logf("ua:%s", m_globals.userAgent.c_str());

    // With SIGPIPE ignored, a write to a closed socket returns an error instead of ending the
    // process; a failure to ignore it is only logged.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        log_line("cannot ignore SIGPIPE");
    }

    // The session's answers are not looked at: a failure there changes nothing else.
    (void)m_services.audio_session.set_category(AudioCategory::Playback, AudioCategoryOption::DuckOthers);
    (void)m_services.audio_session.set_active(true);

    m_launch = options.empty() ? std::nullopt : std::optional<LaunchOptions>(options);
    logf("application:%s", describe(m_launch).c_str());

    // Both factories are optional, and the pool they give may be null, so the bridge address is
    // set only on a real pool.
    if (m_services.make_process_pool) {
        m_globals.processPool = m_services.make_process_pool();
        // Every page's bridge answers the service's own frames only.
        if (m_globals.processPool) {
            m_globals.processPool->set_bridge_address(m_globals.main_host);
        }
    }
    m_globals.is_splash = 0;
    // With the count reset, the first activation examines any copy whose change count is above
    // zero.
    m_change_count = 0;

    if (m_services.make_local_server) {
        m_localServer = m_services.make_local_server();
    }

    m_globals.uuid = DeviceIdentifiers::identifier_for_vendor(m_services.library_folder);
    m_globals.idfa = DeviceIdentifiers::advertising_identifier();
    m_globals.start_time = 0;
    return true;
}

// The media player hears first, then a background task is begun before the local server is told.
void AppDelegate::did_enter_background() {
    MediaPlayer::application_did_enter_background();
    beginTask();
    if (m_localServer) {
        m_localServer->enter_background();
    }
}

void AppDelegate::will_enter_foreground() {
    log_line("进入前台");
    // endBack runs even when no task was begun, passing whatever identifier is stored.
    endBack();
    if (m_localServer) {
        m_localServer->enter_foreground();
    }
}

// Codes 1 to 4 force portrait, upside down, landscape left and landscape right; any other code
// clears all four flags and only asks for a rotation.
void AppDelegate::forceOrientationSet(int code, Screen* inView) {
    m_isForcePortrait = code == 1;
    m_isForcePortraitU = code == 2;
    m_isForceLandscapeL = code == 3;
    m_isForceLandscapeR = code == 4;
    const bool landscape = code == 3 || code == 4;
    if (code >= 1 && code <= 4) {
        OrientationService& orientation = m_services.orientation;
        if (m_services.device.system_version_at_least(16, 0)) {
            if (inView != nullptr) {
                inView->set_needs_update_of_supported_interface_orientations();
                if (NavigationScreen* navigation = inView->navigation_screen()) {
                    navigation->set_needs_update_of_supported_interface_orientations();
                }
            }
            const auto on_error = [](const Error& error) {
                logf("orientation request refused: %s", error.message.c_str());
            };
            // For either landscape code the window is first asked for portrait, then for the
            // target mask; masks[0] is never read since code is 1 to 4 here.
            if (landscape) {
                orientation.request_geometry_update(OrientationMasks::Portrait, on_error);
            }
            const OrientationMask masks[] = {0, OrientationMasks::Portrait, OrientationMasks::PortraitUpsideDown,
                                             OrientationMasks::LandscapeLeft, OrientationMasks::LandscapeRight};
            orientation.request_geometry_update(masks[code], on_error);
        } else {
            if (landscape) {
                orientation.set_device_orientation(DeviceOrientations::Portrait);
            }
            // On older systems the code itself is passed as the device orientation.
            orientation.set_device_orientation(code);
        }
    }
    m_services.orientation.attempt_rotation_to_device_orientation();
}

OrientationMask AppDelegate::supportedInterfaceOrientationsForWindow() const {
    // At most one flag is set by forceOrientationSet; with none, a tablet allows every orientation
    // and a phone only portrait.
    if (m_isForcePortrait) {
        return OrientationMasks::Portrait;
    }
    if (m_isForceLandscapeR) {
        return OrientationMasks::LandscapeRight;
    }
    if (m_isForceLandscapeL) {
        return OrientationMasks::LandscapeLeft;
    }
    if (m_isForcePortraitU) {
        return OrientationMasks::PortraitUpsideDown;
    }
    return m_globals.isIpad ? OrientationMasks::All : OrientationMasks::Portrait;
}

void AppDelegate::beginTask() {
    log_line("begin=============");
    std::weak_ptr<AppDelegate> weak_self = weak_from_this();
    // The expiry handler ends the task through endBack, which also resets the stored identifier to
    // kInvalidBackgroundTask.
    m_backIden = m_services.background_tasks.begin([weak_self] {
        if (auto self = weak_self.lock()) {
            log_line("将要挂起=============");
            self->endBack();
        }
    });
}

void AppDelegate::endBack() {
    m_services.background_tasks.end(m_backIden);
    log_line("end=============");
    m_backIden = kInvalidBackgroundTask;
}

tabBarController* AppDelegate::getTabBarController() const {
    Screen* root = m_window ? m_window->root_screen() : nullptr;
    logf("rootViewController:%s", root ? root->class_name().c_str() : "(null)");
    // The root is only logged; the result is the visible screen, null when there is no window or
    // another screen is visible.
    return m_window ? dynamic_cast<tabBarController*>(m_window->visible_screen()) : nullptr;
}

void AppDelegate::did_become_active() {
    log_line("applicationDidBecomeActive");
    tabBarController* shell = getTabBarController();
    logf("当前根类：：%s", shell ? shell->class_name().c_str() : "(null)");
    // The exact class name must match, so a subclass of the shell is turned away here.
    if (!shell || shell->class_name() != tabBarController::kClassName) {
        return;
    }
    if (shell->main_page().first_load_failed()) {
        shell->main_page().go_home();
    }
    if (shell->download_page().first_load_failed()) {
        shell->download_page().go_home();
    }
    if (shell->my_page().first_load_failed()) {
        shell->my_page().load_home();
    }
    Pasteboard* pasteboard = m_services.pasteboard;
    if (!pasteboard) {
        return;
    }
    const std::int64_t count = pasteboard->change_count();
    // Only a grown change count leads to a read; an unchanged or smaller count means nothing new
    // was copied.
    if (count <= m_change_count) {
        return;
    }
    const std::int64_t examined = m_change_count;
    // The count moves on before the asynchronous read so a second activation does not read the
    // same copy; examined is captured so a failed read can roll it back.
    m_change_count = count;
    std::weak_ptr<AppDelegate> weak_self = weak_from_this();
    pasteboard->read_string([weak_self, examined, count](PasteboardText read) {
        if (auto self = weak_self.lock()) {
            self->examine_paste_text(read, examined, count);
        }
    });
}

void AppDelegate::examine_paste_text(const PasteboardText& read, std::int64_t examined, std::int64_t count) {
    // A read that gave up has not seen the text: the copy is looked at again at the next
    // activation, however the copying app does then.
    if (!read) {
        logf("the copied text waits: %s", read.error().message.c_str());
        examine_again(examined, count);
        return;
    }
    const std::optional<std::string>& text = *read;
    // A read that succeeded without a string does not roll the count back, so that copy is not
    // examined again.
    if (!text) {
        return;
    }
    std::optional<std::string> link = find_magnet_link(*text);
    // Text equal to the last offered one is not offered again, even under a newer change count.
    if (!link || text == m_prev_paste_text) {
        return;
    }
    // The read answers later: by then another screen may cover the shell. The copy then waits
    // for the next activation with the shell on top, and counts as offered only once it is.
    if (!can_alert()) {
        log_line("the copied link waits: the tab shell is not on top");
        examine_again(examined, count);
        return;
    }
    // The link and text are stored before the alert; if no root screen exists the alert is
    // skipped, yet this text still counts as offered.
    m_paste_url = std::move(link);
    logf("匹配到的链接:%s", m_paste_url->c_str());
    m_prev_paste_text = text;
    alert_paste();
}

// Example: examined 3, count 5; if m_change_count is still 5 it goes back to 3, so the next
// activation sees 5 > 3 and reads again. If it reached 7 meanwhile, it stays 7.
void AppDelegate::examine_again(std::int64_t examined, std::int64_t count) {
    // Unless a later activation has moved on to a newer copy meanwhile.
    if (m_change_count == count) {
        m_change_count = examined;
    }
}

bool AppDelegate::can_alert() const {
    // What is presented over the stack counts as the visible screen too.
    return m_window != nullptr && dynamic_cast<tabBarController*>(m_window->visible_screen()) != nullptr;
}

void AppDelegate::alert_paste() {
    Screen* root = m_window ? m_window->root_screen() : nullptr;
    if (!root) {
        return;
    }
    auto alert = std::make_shared<AlertScreen>(root->ui(), "提示", "检测到您复制了磁力链接，是否打开？");
    std::weak_ptr<AppDelegate> weak_self = weak_from_this();
    alert->add_action("确定", AlertActionStyle::Default, [weak_self] {
        // The link of the moment the user confirms, not of the moment the alert was built.
        if (auto self = weak_self.lock(); self && self->m_paste_url) {
            self->home_open_url(*self->m_paste_url);
        }
    });
    alert->add_action("取消", AlertActionStyle::Cancel);
    root->present(alert, true);
}

// Reports success even when no tab shell is visible and the address is dropped.
bool AppDelegate::open_url(const std::string& url, const LaunchOptions&) {
    logf("openURL:%s", log_excerpt(url).c_str());
    home_open_url(url);
    return true;
}

// Does nothing unless the visible screen is the tab shell.
void AppDelegate::home_open_url(const std::string& url) {
    if (tabBarController* shell = getTabBarController()) {
        shell->home_open_magnet(url);
    }
}

} // namespace vz

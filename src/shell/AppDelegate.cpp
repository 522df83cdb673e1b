#include "shell/AppDelegate.h"

#include "base/Log.h"
#include "base/Text.h"
#include "downloads/tools.h"
#include "downloads/webServer.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/NavigationScreen.h"
#include "shell/DeviceIdentifiers.h"

#include <csignal>

namespace vz {
namespace {

std::string describe(const std::optional<LaunchOptions>& options) {
    if (!options) {
        return "(null)";
    }
    std::vector<std::string> entries;
    for (const auto& [key, value] : *options) {
        entries.push_back(key + " = " + value);
    }
    return "{" + join(entries, "; ") + "}";
}

} // namespace

AppDelegate::AppDelegate(Services services) : m_services(std::move(services)) {}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::did_finish_launching(const LaunchOptions& options) {
    m_services.statistics.start(m_services.statistics_app_id);
    if (m_services.start_crash_reporter) {
        m_services.start_crash_reporter(m_services.crash_reporter_app_id);
    }
    m_globals.main_host = m_services.main_host;
    m_globals.client_ver_ua = "verezod_ios_" + tools::getLocalAppVersion();

    const std::string model = m_services.device.model();
    const std::string system_version = replace_all(m_services.device.system_version(), ".", "_");
    logf("deviceModel:%s", model.c_str());

    m_globals.isIpad = m_services.device.idiom() == DeviceIdiom::Tablet;
    logf("IsPad:%d", m_globals.isIpad ? 1 : 0);
    std::weak_ptr<AppDelegate> weak_self = weak_from_this();
    m_services.orientation.set_supported_orientations_provider([weak_self] {
        auto self = weak_self.lock();
        return self ? self->supportedInterfaceOrientationsForWindow() : OrientationMasks::All;
    });

    m_globals.userAgent =
        AppGlobals::make_userAgent(model, m_globals.isIpad, system_version, m_globals.client_ver_ua);
    logf("ua:%s", m_globals.userAgent.c_str());

    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        log_line("cannot ignore SIGPIPE");
    }

    // The session's answers are not looked at: a failure there changes nothing else.
    (void)m_services.audio_session.set_category(AudioCategory::Playback, AudioCategoryOption::DuckOthers);
    (void)m_services.audio_session.set_active(true);

    m_launch = options.empty() ? std::nullopt : std::optional<LaunchOptions>(options);
    logf("application:%s", describe(m_launch).c_str());

    if (m_services.make_process_pool) {
        m_globals.processPool = m_services.make_process_pool();
        // Every page's bridge answers the service's own frames only.
        if (m_globals.processPool) {
            m_globals.processPool->set_bridge_address(m_globals.main_host);
        }
    }
    m_globals.is_splash = 0;
    m_change_count = 0;

    if (m_services.make_local_server) {
        m_localServer = m_services.make_local_server();
    }

    m_globals.uuid = DeviceIdentifiers::identifier_for_vendor(m_services.library_folder);
    m_globals.idfa = DeviceIdentifiers::advertising_identifier();
    m_globals.start_time = 0;
    return true;
}

void AppDelegate::did_enter_background() {
    MediaPlayer::application_did_enter_background();
    beginTask();
    if (m_localServer) {
        m_localServer->enter_background();
    }
}

void AppDelegate::will_enter_foreground() {
    log_line("进入前台");
    endBack();
    if (m_localServer) {
        m_localServer->enter_foreground();
    }
}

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
            orientation.set_device_orientation(code);
        }
    }
    m_services.orientation.attempt_rotation_to_device_orientation();
}

OrientationMask AppDelegate::supportedInterfaceOrientationsForWindow() const {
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

} // namespace vz

#pragma once

#include "platform/device/AppLifecycleDelegate.h"

#include <memory>
#include <string>

namespace vz {

enum class AppState { NotRunning, Inactive, Active, Background };

// Delivers the app's lifecycle events to its delegate in the platform's order: the host (focus
// and minimise of the window) or a test drives it. Going to the background from active passes
// through resign-active first; coming back passes through enter-foreground.
class AppLifecycle {
public:
    void set_delegate(std::weak_ptr<AppLifecycleDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] AppState state() const { return m_state; }

    bool finish_launching(const LaunchOptions& options = {});
    void become_active();
    void resign_active();
    void enter_background();
    void enter_foreground();
    bool open_url(const std::string& url, const LaunchOptions& options = {});

private:
    std::weak_ptr<AppLifecycleDelegate> m_delegate;
    AppState m_state{AppState::NotRunning};
};

} // namespace vz

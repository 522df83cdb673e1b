/*
 * Keeps the app state and moves it only along allowed steps, telling the weakly held delegate
 * after each change; calls that do not fit the current state return without effect. The state is
 * set before the delegate hears, so a delegate that reads state() already sees the new one.
 */
#include "platform/device/AppLifecycle.h"

namespace vz {

bool AppLifecycle::finish_launching(const LaunchOptions& options) {
    if (m_state != AppState::NotRunning) {
        return false;
    }
    m_state = AppState::Inactive;
    // Without a living delegate, launching still moves to Inactive and succeeds.
    auto delegate = m_delegate.lock();
    return delegate ? delegate->did_finish_launching(options) : true;
}

void AppLifecycle::become_active() {
    if (m_state == AppState::Active || m_state == AppState::NotRunning) {
        return;
    }
    // From the background the delegate hears will_enter_foreground before did_become_active.
    if (m_state == AppState::Background) {
        enter_foreground();
    }
    m_state = AppState::Active;
    if (auto delegate = m_delegate.lock()) {
        delegate->did_become_active();
    }
}

void AppLifecycle::resign_active() {
    if (m_state != AppState::Active) {
        return;
    }
    m_state = AppState::Inactive;
    if (auto delegate = m_delegate.lock()) {
        delegate->will_resign_active();
    }
}

void AppLifecycle::enter_background() {
    if (m_state == AppState::Background || m_state == AppState::NotRunning) {
        return;
    }
    // From Active this first sends will_resign_active; from Inactive it does nothing.
    resign_active();
    m_state = AppState::Background;
    if (auto delegate = m_delegate.lock()) {
        delegate->did_enter_background();
    }
}

void AppLifecycle::enter_foreground() {
    if (m_state != AppState::Background) {
        return;
    }
    m_state = AppState::Inactive;
    if (auto delegate = m_delegate.lock()) {
        delegate->will_enter_foreground();
    }
}

bool AppLifecycle::open_url(const std::string& url, const LaunchOptions& options) {
    auto delegate = m_delegate.lock();
    return delegate && delegate->open_url(url, options);
}

} // namespace vz

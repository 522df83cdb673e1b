#pragma once

#include <map>
#include <string>

namespace vz {

// Launch options by key; "url" holds the URL the app was opened with, if any.
using LaunchOptions = std::map<std::string, std::string>;

// What the app hears of its own life. Every operation is optional.
class AppLifecycleDelegate {
public:
    virtual ~AppLifecycleDelegate() = default;

    virtual bool did_finish_launching(const LaunchOptions&) { return true; }
    virtual void did_become_active() {}
    virtual void will_resign_active() {}
    virtual void did_enter_background() {}
    virtual void will_enter_foreground() {}
    // Whether the app took the URL.
    virtual bool open_url(const std::string&, const LaunchOptions&) { return false; }
};

} // namespace vz

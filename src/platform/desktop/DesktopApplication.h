#pragma once

#include "base/Result.h"

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkApplication GtkApplication;

namespace vz {

// The app as a desktop application: one instance per session. A second start hands its URLs
// (magnet: links, as a rule) to the running instance and ends. Main loop only.
class DesktopApplication {
public:
    static constexpr const char* kApplicationId = "app.verezod.Verezod";

    explicit DesktopApplication(const std::string& application_id = kApplicationId);
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    // Registers with the session bus (and opens GTK): true for the first instance, false when
    // another one runs already. Without a session bus the app runs as a first instance.
    [[nodiscard]] Result<bool> register_instance();
    // From a second instance: hands the URLs to the first one, waiting until they are sent.
    void open_in_first_instance(const std::vector<std::string>& urls);

    [[nodiscard]] GtkApplication* application() const { return m_application; }

    // In the first instance: a URL that a later start handed over, exactly as given.
    std::function<void(const std::string& url)> on_open_url;
    // In the first instance: a later start without URLs.
    std::function<void()> on_activate;

    // GTK's entry points, in the implementation file.
    struct Signals;

private:
    GtkApplication* m_application;
};

// The URLs (the arguments with a scheme, such as magnet:) among the command line's arguments.
[[nodiscard]] std::vector<std::string> launch_urls(int argc, char** argv);

// Where the app's resources are: VEREZOD_RESOURCES when set, else share/verezod/resources
// beside an installed program, else the source tree's.
[[nodiscard]] std::string desktop_resources_root();

} // namespace vz

#pragma once

typedef struct _GtkWindow GtkWindow;
typedef struct _GdkSurface GdkSurface;

namespace vz {

class AppLifecycle;

// Drives the app's lifecycle from its window: a focused window is active, an unfocused one
// inactive, a minimised (or unmapped) one in the background. Main loop only.
class DesktopLifecycle {
public:
    DesktopLifecycle(GtkWindow* window, AppLifecycle& lifecycle);
    ~DesktopLifecycle();
    DesktopLifecycle(const DesktopLifecycle&) = delete;
    DesktopLifecycle& operator=(const DesktopLifecycle&) = delete;

    // Brings the lifecycle in line with the window now.
    void update();

    // GTK's entry points, in the implementation file.
    struct Signals;

private:
    void watch_surface();

    GtkWindow* m_window;
    AppLifecycle& m_lifecycle;
    GdkSurface* m_surface{nullptr};
};

} // namespace vz

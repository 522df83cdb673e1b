/*
 * Wraps a GtkApplication so that one instance runs per session. The constructor routes the open
 * and activate signals through Signals to the on_open_url and on_activate callbacks.
 * register_instance tells whether this process is the first one. A later process calls
 * open_in_first_instance to send its URLs over the session bus before it exits. The free functions
 * pick the URL arguments and find the resource folder.
 */
#include "platform/desktop/DesktopApplication.h"

#include "base/Log.h"
#include "platform/device/UrlOpener.h"
#include "platform/ui/Resources.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace vz {

struct DesktopApplication::Signals {
    // g_file_get_uri allocates a string that g_free releases, and null or empty URIs are skipped.
    // The try block keeps exceptions out of GLib's C frames.
    static void open(GApplication*, GFile** files, int count, const char*, gpointer data) noexcept {
        auto* self = static_cast<DesktopApplication*>(data);
        try {
            for (int i = 0; i < count; ++i) {
                char* uri = g_file_get_uri(files[i]);
                const std::string url = uri == nullptr ? std::string() : std::string(uri);
                g_free(uri);
                if (!url.empty() && self->on_open_url) {
                    self->on_open_url(url);
                }
            }
        } catch (...) {
            log_line("desktop: opening a handed-over URL failed");
        }
    }

    static void activate(GApplication*, gpointer data) noexcept {
        auto* self = static_cast<DesktopApplication*>(data);
        try {
            if (self->on_activate) {
                self->on_activate();
            }
        } catch (...) {
            log_line("desktop: activation failed");
        }
    }
};

DesktopApplication::DesktopApplication(const std::string& application_id)
    : m_application(gtk_application_new(application_id.c_str(), G_APPLICATION_HANDLES_OPEN)) {
    g_signal_connect(m_application, "open", G_CALLBACK(Signals::open), this);
    g_signal_connect(m_application, "activate", G_CALLBACK(Signals::activate), this);
}

DesktopApplication::~DesktopApplication() {
    // Handlers are disconnected before the reference goes, because the application object may
    // outlive this wrapper.
    g_signal_handlers_disconnect_by_data(m_application, this);
    g_object_unref(m_application);
}

Result<bool> DesktopApplication::register_instance() {
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(m_application), nullptr, &error)) {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return Error{1, "cannot register the application: " + message};
    }
    // A remote registration means another process already owns the name.
    return !g_application_get_is_remote(G_APPLICATION(m_application));
}

void DesktopApplication::open_in_first_instance(const std::vector<std::string>& urls) {
    GApplication* application = G_APPLICATION(m_application);
    if (urls.empty()) {
        g_application_activate(application);
    } else {
        std::vector<GFile*> files;
        for (const std::string& url : urls) {
            files.push_back(g_file_new_for_uri(url.c_str()));
        }
        g_application_open(application, files.data(), static_cast<int>(files.size()), "");
        for (GFile* file : files) {
            g_object_unref(file);
        }
    }
    // The calls above only queue messages. Flushing waits until they are sent, so the process can
    // exit right after.
    if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
        GError* error = nullptr;
        if (!g_dbus_connection_flush_sync(bus, nullptr, &error)) {
            logf("desktop: handing over to the running app failed: %s",
                 error != nullptr ? error->message : "?");
            g_clear_error(&error);
        }
    }
}

std::vector<std::string> launch_urls(int argc, char** argv) {
    std::vector<std::string> urls;
    // Index 0 is the program path, so it is skipped.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && !url_scheme(argv[i]).empty()) {
            urls.emplace_back(argv[i]);
        }
    }
    return urls;
}

std::string desktop_resources_root() {
    if (std::getenv("VEREZOD_RESOURCES") == nullptr) {
        std::error_code error;
        // /proc/self/exe links to the running program, and its grandparent folder is the install
        // prefix: /opt/app/bin/app looks under /opt/app/share. Any filesystem error falls back to
        // the default root.
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            const std::filesystem::path installed =
                program.parent_path().parent_path() / "share/verezod/resources";
            if (std::filesystem::is_directory(installed, error)) {
                return installed.string();
            }
        }
    }
    return Resources::default_root();
}

} // namespace vz

/*
 * Works out the app's three folders, keeps one process-wide copy of them and creates them on disk.
 * from_environment() picks the locations from an override variable, or else from the environment
 * and GLib's user-directory lookups. current() builds that choice once under a mutex and keeps it
 * in a function-local optional until set_current() replaces it. Callers get copies, so a later
 * set_current() does not change values already handed out.
 */
#include "base/AppFolders.h"

#include "base/Log.h"

#include <glib.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace vz {
namespace {

// Function-local statics are built on first use, so the lock and the cache exist before any caller
// reaches them, whatever the static initialisation order.
std::mutex& folders_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<AppFolders>& current_folders() {
    static std::optional<AppFolders> folders;
    return folders;
}

// An unset variable and one set to the empty string both give "", so callers treat them alike.
std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

AppFolders AppFolders::under(const std::string& root) {
    return AppFolders{root + "/Documents", root + "/Library", root + "/tmp"};
}

AppFolders AppFolders::from_environment() {
    // A non-empty override wins over every lookup below, e.g. VEREZOD_HOME=/x gives /x/Documents,
    // /x/Library and /x/tmp.
    const std::string home_override = env_or_empty("VEREZOD_HOME");
    if (!home_override.empty()) {
        return under(home_override);
    }
    // Downloads fall back from the environment variable to GLib's user-dirs lookup to
    // $HOME/Downloads; with neither set and home /home/a, documents become
    // /home/a/Downloads/Verezod.
    std::string downloads = env_or_empty("XDG_DOWNLOAD_DIR");
    if (downloads.empty()) {
        const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        if (special != nullptr) {
            downloads = special;
        }
    }
    if (downloads.empty()) {
        downloads = std::string(g_get_home_dir()) + "/Downloads";
    }
    return AppFolders{downloads + "/Verezod", std::string(g_get_user_data_dir()) + "/verezod",
                      std::string(g_get_user_cache_dir()) + "/verezod/tmp"};
}

AppFolders AppFolders::current() {
    std::lock_guard lock(folders_mutex());
    // The environment is read on the first call only; later changes to it are not seen.
    if (!current_folders()) {
        current_folders() = from_environment();
    }
    return *current_folders();
}

void AppFolders::set_current(const AppFolders& folders) {
    std::lock_guard lock(folders_mutex());
    current_folders() = folders;
}

// Tries all three folders even after a failure, logging each one, and returns false if any failed.
bool AppFolders::create() const {
    bool ok = true;
    if (g_mkdir_with_parents(documents.c_str(), 0755) != 0) {
        logf("cannot create folder %s", documents.c_str());
        ok = false;
    }
    // The library holds the download list and the parts' cookies; partial files are private too.
    for (const std::string* folder : {&library, &temporary}) {
        // The chmod also tightens a folder that already existed with wider permissions, because
        // g_mkdir_with_parents leaves an existing folder's mode alone.
        if (g_mkdir_with_parents(folder->c_str(), 0700) != 0 || chmod(folder->c_str(), 0700) != 0) {
            logf("cannot create folder %s", folder->c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace vz

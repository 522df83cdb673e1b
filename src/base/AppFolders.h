#pragma once

#include <string>

namespace vz {

// The app's three folders: finished downloads, the library (db.sql and record files) and a
// private temporary folder for partial files.
struct AppFolders {
    std::string documents;
    std::string library;
    std::string temporary;

    // VEREZOD_HOME=R puts them at R/Documents, R/Library and R/tmp; otherwise they follow
    // the XDG base directories.
    [[nodiscard]] static AppFolders from_environment();
    // All three under one root.
    [[nodiscard]] static AppFolders under(const std::string& root);

    // The folders the process uses: from the environment until set_current() is called.
    [[nodiscard]] static AppFolders current();
    static void set_current(const AppFolders& folders);

    // Creates the three folders; the library and the temporary one are private to the user.
    [[nodiscard]] bool create() const;
};

} // namespace vz

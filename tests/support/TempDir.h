#pragma once

#include "base/AppFolders.h"

#include <string>

namespace vz::test {

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Points the process's app folders at a fresh temporary root for the life of the object.
class ScopedAppFolders {
public:
    ScopedAppFolders();
    ~ScopedAppFolders();
    ScopedAppFolders(const ScopedAppFolders&) = delete;
    ScopedAppFolders& operator=(const ScopedAppFolders&) = delete;

    [[nodiscard]] const AppFolders& folders() const { return m_folders; }

private:
    TempDir m_root;
    AppFolders m_previous;
    AppFolders m_folders;
};

// Writes bytes to a file, replacing it.
void write_file(const std::string& path, const std::string& bytes);
// Reads a whole file; empty when missing.
std::string read_file(const std::string& path);

} // namespace vz::test

/*
 * TempDir creates a unique folder under the system temporary directory with mkdtemp and removes it
 * recursively on destruction, ignoring errors. ScopedAppFolders builds app folders inside its own
 * TempDir, makes them the process's current folders, and restores the previous ones when it ends.
 * write_file and read_file move whole files as raw bytes.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vz::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "verezod-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place in pattern's buffer, so pattern then holds the
    // created path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // The error_code overload reports failure through error instead of throwing from a destructor.
    std::filesystem::remove_all(m_path, error);
}

// m_root is declared before m_folders, so its path exists when m_folders is built from it.
// m_previous is saved before set_current replaces it.
ScopedAppFolders::ScopedAppFolders()
    : m_previous(AppFolders::current()), m_folders(AppFolders::under(m_root.path())) {
    if (!m_folders.create()) {
        throw std::runtime_error("cannot create app folders");
    }
    AppFolders::set_current(m_folders);
}

ScopedAppFolders::~ScopedAppFolders() {
    AppFolders::set_current(m_previous);
}

void write_file(const std::string& path, const std::string& bytes) {
    // Opening or writing failures are silent; the stream is not checked.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace vz::test

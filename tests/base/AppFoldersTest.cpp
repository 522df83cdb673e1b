/*
 * Checks how AppFolders derives its documents, library and temporary folders from the environment.
 * With VEREZOD_HOME set, all three sit under that root, and create() leaves the library and
 * temporary folders at mode 0700 even when one already exists. Without it, documents goes under
 * XDG_DOWNLOAD_DIR. Each test sets its variables just before from_environment() and unsets them
 * right after.
 */
#include "base/AppFolders.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace vz {
namespace {

TEST(AppFolders, HomeOverrideMovesAllThreeUnderOneRoot) {
    test::TempDir root;
    ::setenv("VEREZOD_HOME", root.path().c_str(), 1);
    const AppFolders folders = AppFolders::from_environment();
    ::unsetenv("VEREZOD_HOME");
    EXPECT_EQ(folders.documents, root.path() + "/Documents");
    EXPECT_EQ(folders.library, root.path() + "/Library");
    EXPECT_EQ(folders.temporary, root.path() + "/tmp");
    // A library left open by an older build is closed up too.
    ASSERT_EQ(::mkdir(folders.library.c_str(), 0755), 0);
    ASSERT_TRUE(folders.create());
    for (const std::string& folder : {folders.temporary, folders.library}) {
        SCOPED_TRACE(folder);
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST(AppFolders, XdgFoldersWithoutOverride) {
    ::unsetenv("VEREZOD_HOME");
    ::setenv("XDG_DOWNLOAD_DIR", "/srv/dl", 1);
    const AppFolders folders = AppFolders::from_environment();
    ::unsetenv("XDG_DOWNLOAD_DIR");
    EXPECT_EQ(folders.documents, "/srv/dl/Verezod");
    // No exact path is asserted here, because the rest depends on the user's environment.
    EXPECT_NE(folders.temporary.find("/verezod/tmp"), std::string::npos);
    EXPECT_NE(folders.temporary, "/tmp");
    EXPECT_NE(folders.library.find("/verezod"), std::string::npos);
}

} // namespace
} // namespace vz

/*
 * Tests the FFileTool helpers against a scratch folder. Existence also holds for folders and fails
 * for the empty path, and a missing file has size zero. A move refuses to replace an existing
 * target and skips empty or missing sources, and removal takes a folder with everything under it
 * while any failure passes silently.
 */
#include "downloads/FFileTool.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vz {
namespace {

TEST(FFileTool, ExistsAndSize) {
    test::TempDir dir;
    test::write_file(dir.file("a"), "12345");
    // The empty path counts as absent rather than raising an error.
    EXPECT_FALSE(FFileTool::fileExists(""));
    EXPECT_FALSE(FFileTool::fileExists(dir.file("missing")));
    EXPECT_TRUE(FFileTool::fileExists(dir.file("a")));
    EXPECT_TRUE(FFileTool::fileExists(dir.path()));
    EXPECT_EQ(FFileTool::fileSize(dir.file("a")), 5);
    EXPECT_EQ(FFileTool::fileSize(dir.file("missing")), 0);
}

TEST(FFileTool, MoveNeverOverwritesAndSkipsEmptySources) {
    test::TempDir dir;
    test::write_file(dir.file("src"), "new");
    test::write_file(dir.file("dst"), "old");
    test::write_file(dir.file("empty"), "");

    // dst already exists, so the move does nothing; src keeps its bytes for the last move below.
    FFileTool::moveFile(dir.file("src"), dir.file("dst"));
    EXPECT_EQ(test::read_file(dir.file("src")), "new");
    EXPECT_EQ(test::read_file(dir.file("dst")), "old");

    // A zero-byte source is not moved at all, so it stays where it was and no target appears.
    FFileTool::moveFile(dir.file("empty"), dir.file("moved-empty"));
    EXPECT_FALSE(FFileTool::fileExists(dir.file("moved-empty")));
    EXPECT_TRUE(FFileTool::fileExists(dir.file("empty")));

    FFileTool::moveFile(dir.file("missing"), dir.file("moved-missing"));
    EXPECT_FALSE(FFileTool::fileExists(dir.file("moved-missing")));

    // Once the target is free the same source moves, so the earlier refusal came from the existing
    // target alone.
    FFileTool::moveFile(dir.file("src"), dir.file("fresh"));
    EXPECT_FALSE(FFileTool::fileExists(dir.file("src")));
    EXPECT_EQ(test::read_file(dir.file("fresh")), "new");
}

TEST(FFileTool, RemoveTakesFoldersWithTheirContents) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("sub/deeper"));
    test::write_file(dir.file("sub/deeper/f"), "x");
    FFileTool::removeFile(dir.file("sub"));
    EXPECT_FALSE(FFileTool::fileExists(dir.file("sub")));
    // Neither this call nor the one on the empty path may throw or fail the test.
    FFileTool::removeFile(dir.file("never-was")); // a failure is dropped
    FFileTool::removeFile("");
}

} // namespace
} // namespace vz

/*
 * Tests bigFileData, which groups the parts of one download under a key and can keep them as a
 * record in the library folder. The key comes from the total size and the first part's URL only.
 * When asked, the record is written as "total|url,cookie,size|..." with owner-only permissions,
 * and it is logged with cookies masked. It is read back by key, separators inside fields survive
 * the round trip, broken records read as none or with defaults, and keys that are not plain names
 * never become paths.
 */
#include "downloads/bigFileData.h"

#include "base/Log.h"
#include "downloads/tools.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vz {
namespace {

class bigFileDataTest : public ::testing::Test {
protected:
    test::ScopedAppFolders m_folders;
    // A key's record is a file named by the key, directly inside the library folder of the scoped
    // app folders.
    std::string record(const std::string& key) const { return m_folders.folders().library + "/" + key; }
};

TEST_F(bigFileDataTest, KeyIsMd5OfTotalAndFirstUrl) {
    LogCapture capture;
    auto file =
        bigFileData::initWithFullSize(300, {partFileData::initWithUrl("http://h/a", "c", 300)}, false);
    EXPECT_EQ(file.key(), tools::stringMD5("300http://h/a"));
    EXPECT_TRUE(capture.contains("big_file_key:" + file.key()));
    auto again =
        bigFileData::initWithFullSize(300, {partFileData::initWithUrl("http://h/a", "other", 1)}, false);
    EXPECT_EQ(again.key(), file.key());
    // The false argument keeps the record from being written, so reading it gives nothing.
    EXPECT_FALSE(test::read_file(record(file.key())).size());
}

TEST_F(bigFileDataTest, RecordRoundTripsInThePlainFormat) {
    LogCapture capture;
    auto file = bigFileData::initWithFullSize(
        300, {partFileData::initWithUrl("U1", "C1", 100), partFileData::initWithUrl("U2", "", 200)}, true);
    // Parts follow the total in order, each as url, cookie, size; an empty cookie leaves an empty
    // field between two commas.
    EXPECT_EQ(test::read_file(record(file.key())), "300|U1,C1,100|U2,,200");
    // Cookies are credentials: the log shows where they stand, never what they are.
    EXPECT_TRUE(capture.contains("save_to_file_data:300|U1,***,100|U2,,200"));
    struct stat info {};
    ASSERT_EQ(::stat(record(file.key()).c_str(), &info), 0);
    // Owner read and write only, since the record holds cookies.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto back = bigFileData::initFromFileWithKey(file.key());
    EXPECT_TRUE(capture.contains("initFromFileWithKey:" + record(file.key()) + ",300|U1,***,100|U2,,200"));
    EXPECT_FALSE(capture.contains("C1"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->key(), file.key());
    EXPECT_EQ(back->fullSize(), 300);
    EXPECT_EQ(back->partFiles(), file.partFiles());
    // The 3 matches the three bar-separated fields of the record: one total and two parts.
    EXPECT_TRUE(capture.contains("data_arr:3"));
}

TEST_F(bigFileDataTest, SeparatorsInsideUrlAndCookieSurviveTheRecord) {
    // Both URL and cookie carry commas, bars and percent signs, so a plain split on separators
    // would break them; the round trip must still give both parts back unchanged.
    const std::vector<partFileData> parts = {
        partFileData::initWithUrl("http://h/a?x=1,2|3&p=%41", "sid=a,b|c; t=%2C", 10),
        partFileData::initWithUrl("http://h/b", "k=v", 20),
    };
    auto file = bigFileData::initWithFullSize(30, parts, true);
    auto back = bigFileData::initFromFileWithKey(file.key());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->partFiles(), parts);
}

TEST_F(bigFileDataTest, BrokenRecordsReadAsNoneOrDefaults) {
    const struct {
        const char* name;
        std::optional<std::string> content;
        bool readable;
    } cases[] = {
        {"aaaa1", std::nullopt, false}, // missing
        {"aaaa2", "", false},           // empty
        {"aaaa3", "300", false},        // only a total
        {"aaaa4", "\xff|x,y,1", false}, // not UTF-8
        {"aaaa5", "300|U,C,abc", true}, // size that is not a number reads 0
        {"aaaa6", "300|U", true},       // short part field
    };
    // Each case writes its content under a short plain key, or writes nothing, then reads; every
    // readable case must give one part with url U, size 0 and total 300.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content) {
            test::write_file(record(c.name), *c.content);
        }
        auto back = bigFileData::initFromFileWithKey(c.name);
        EXPECT_EQ(back.has_value(), c.readable);
        if (back) {
            ASSERT_EQ(back->partFiles().size(), 1u);
            EXPECT_EQ(back->partFiles()[0].url, "U");
            // Size 0 in both readable cases: "abc" does not parse as a number, and "300|U" has no
            // size field at all.
            EXPECT_EQ(back->partFiles()[0].size, 0);
            EXPECT_EQ(back->fullSize(), 300);
        }
    }
}

TEST_F(bigFileDataTest, KeysThatAreNotPlainNamesNeverReachTheFileSystem) {
    // A valid record outside the library folder, which a key climbing out with .. must not reach.
    test::write_file(m_folders.folders().documents + "/x", "300|U,C,1");
    EXPECT_FALSE(bigFileData::initFromFileWithKey("../Documents/x"));
    EXPECT_FALSE(bigFileData::initFromFileWithKey(""));
    // record_path itself refuses a key holding a slash and gives nothing.
    EXPECT_FALSE(bigFileData::record_path("a/b"));
}

} // namespace
} // namespace vz

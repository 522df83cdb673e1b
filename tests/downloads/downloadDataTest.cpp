#include "downloads/downloadData.h"

#include "base/Log.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace vz {
namespace {

class downloadDataTest : public ::testing::Test {
protected:
    test::ScopedAppFolders m_folders;
};

TEST_F(downloadDataTest, FirstLaunchCreatesTableAndSecondFindsIt) {
    {
        LogCapture log;
        auto store = downloadData::init_();
        EXPECT_TRUE(log.contains("打开成功"));
        EXPECT_TRUE(log.contains("创建表成功"));
        EXPECT_FALSE(log.contains("表存在"));
        ASSERT_TRUE(store->add("t1", "http://a/1", "c=1", "a.mp4", 10));
    }
    // The list holds cookies: only the user may read it, also when an older build left it open.
    const std::string path = m_folders.folders().library + "/db.sql";
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    LogCapture log;
    auto store = downloadData::init_();
    EXPECT_TRUE(log.contains("表存在"));
    EXPECT_FALSE(log.contains("创建表"));
    const auto rows = store->getList();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(downloadDataTest, RowsReadBackWithTheirTypesInOrder) {
    auto store = downloadData::init_();
    const auto empty = store->getList();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    const std::int64_t big = 5'000'000'123LL;
    const std::string long_url = "http://127.0.0.1:7100/" + std::string(400, 'x');
    ASSERT_TRUE(store->add("t1", long_url, "user_id=abc", "电影 1.mp4", big));
    ASSERT_TRUE(store->add("t2", "http://b/2", "", "b.jpg", 7));
    ASSERT_TRUE(store->updateProgress("t2", 100));

    const auto rows = store->getList();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    const auto& first = (*rows)[0];
    EXPECT_EQ(first["task_id"], "t1");
    EXPECT_EQ(first["url"], long_url);
    EXPECT_EQ(first["cookie"], "user_id=abc");
    EXPECT_EQ(first["filename"], "电影 1.mp4");
    ASSERT_TRUE(first["filesize"].is_number_float());
    EXPECT_EQ(first["filesize"].get<double>(), static_cast<double>(big));
    ASSERT_TRUE(first["progress"].is_number_integer());
    EXPECT_EQ(first["progress"], 0);
    ASSERT_TRUE(first["id"].is_number_integer());
    EXPECT_EQ((*rows)[1]["task_id"], "t2");
    EXPECT_EQ((*rows)[1]["progress"], 100);
    EXPECT_GT((*rows)[1]["id"].get<int>(), first["id"].get<int>());
}

TEST_F(downloadDataTest, UpdateAndDeleteActOnEveryRowOfTheIdAndSucceedForUnknownIds) {
    auto store = downloadData::init_();
    ASSERT_TRUE(store->add("same", "u1", "", "a", 1));
    ASSERT_TRUE(store->add("same", "u2", "", "b", 2));
    ASSERT_TRUE(store->add("other", "u3", "", "c", 3));

    EXPECT_TRUE(store->updateProgress("same", 42));
    EXPECT_TRUE(store->updateProgress("missing", 42));
    auto rows = store->getList();
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0]["progress"], 42);
    EXPECT_EQ((*rows)[1]["progress"], 42);
    EXPECT_EQ((*rows)[2]["progress"], 0);

    LogCapture log;
    EXPECT_TRUE(store->delete_task("same"));
    EXPECT_TRUE(store->delete_task("missing"));
    EXPECT_EQ(log.count("delete ok"), 2u);
    rows = store->getList();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0]["task_id"], "other");
}

TEST_F(downloadDataTest, TableNameIsAValueNotSql) {
    auto store = downloadData::init_();
    EXPECT_TRUE(store->isExistTable("downloadList"));
    EXPECT_FALSE(store->isExistTable("nothing"));
    EXPECT_FALSE(store->isExistTable("x' or '1'='1"));
    EXPECT_FALSE(store->isExistTable("downloadList'; drop table downloadList; --"));
    EXPECT_TRUE(store->isExistTable("downloadList"));
}

TEST_F(downloadDataTest, NullReadsAsEmptyTextAndBadSqlGivesNothing) {
    auto store = downloadData::init_();
    ASSERT_TRUE(store->querySql("insert into downloadList(task_id) values ('n')"));
    const auto rows = store->getList();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0]["url"], "");
    EXPECT_EQ((*rows)[0]["progress"], "");

    LogCapture log;
    EXPECT_FALSE(store->querySql("select nonsense from"));
    EXPECT_TRUE(log.contains("准备语句编译失败"));
}

TEST_F(downloadDataTest, UnusableDatabaseFailsEveryOperation) {
    std::filesystem::create_directories(m_folders.folders().library + "/db.sql");
    auto store = downloadData::init_();
    EXPECT_FALSE(store->add("t", "u", "c", "f", 1));
    EXPECT_FALSE(store->updateProgress("t", 1));
    EXPECT_FALSE(store->delete_task("t"));
    EXPECT_FALSE(store->getList());
}

} // namespace
} // namespace vz

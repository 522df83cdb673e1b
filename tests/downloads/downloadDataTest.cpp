#include "downloads/downloadData.h"

#include "base/Log.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <vector>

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

// Runs SQL on a database file the way another program would, outside the store.
void run_sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The files that a damaged list was moved to.
std::vector<std::string> set_aside_files(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("db.sql.damaged-")) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

TEST_F(downloadDataTest, ADamagedListIsMovedAsideAndANewOneStarts) {
    const std::string library = m_folders.folders().library;
    const std::string path = library + "/db.sql";
    // A list of an earlier launch with enough rows to span many pages.
    const auto earlier_list = [&] {
        auto store = downloadData::init_();
        for (int row = 0; row < 200; ++row) {
            ASSERT_TRUE(
                store->add("t" + std::to_string(row), "http://a/" + std::string(1000, 'u'), "c", "f", row));
        }
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
        bool damaged;
    };
    const std::vector<Case> cases{
        {"garbage bytes", [&] { write_bytes(path, std::string(4096, 'x') + "not a database"); }, true},
        {"a truncated file",
         [&] {
             earlier_list();
             std::filesystem::resize_file(path, std::filesystem::file_size(path) / 3);
         },
         true},
        {"a page overwritten",
         [&] {
             earlier_list();
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(4096 * 3);
             file << std::string(4096, '\xff');
         },
         true},
        {"a list of another shape",
         [&] { run_sql(path, "create table downloadList (id integer primary key, name text)"); }, true},
        {"a view in the list's place", [&] { run_sql(path, "create view downloadList as select 1 as id"); },
         true},
        {"an empty file", [&] { write_bytes(path, ""); }, false},
        {"a list with one column more",
         [&] {
             run_sql(path,
                     "create table downloadList (id integer primary key autoincrement,task_id varchar(20),"
                     "filesize double,filename varchar(255),progress integer,url varchar(255),"
                     "cookie varchar(20),added text)");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(library);
        std::filesystem::create_directories(library);
        c.damage();
        const std::string damaged_bytes = test::read_file(path);

        LogCapture log;
        auto store = downloadData::init_();
        EXPECT_EQ(log.contains("db.sql is damaged"), c.damaged);
        EXPECT_FALSE(log.contains("创建表失败"));
        const auto aside = set_aside_files(library);
        if (c.damaged) {
            // The damaged file is kept as it was, under a dated name.
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(test::read_file(aside.front()), damaged_bytes);
            const auto rows = store->getList();
            ASSERT_TRUE(rows);
            EXPECT_TRUE(rows->empty());
        } else {
            EXPECT_TRUE(aside.empty());
        }
        // New downloads are kept, and the next launch finds them.
        ASSERT_TRUE(store->add("new", "http://b/1", "", "new.mp4", 5));
        store.reset();
        LogCapture relaunch;
        store = downloadData::init_();
        EXPECT_FALSE(relaunch.contains("db.sql is damaged"));
        const auto rows = store->getList();
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ((*rows)[0]["task_id"], "new");
        EXPECT_EQ(set_aside_files(library).size(), aside.size());
    }
}

} // namespace
} // namespace vz

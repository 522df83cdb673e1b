/*
 * Tests downloadData, the SQLite download list kept as db.sql in the library folder. init_ opens
 * or creates it and sets it to owner-only access; add, updateProgress, delete_task and getList
 * work on the downloadList table, and each row comes back as an object whose fields keep their SQL
 * types. Most of the file covers damage. A file that is not a sound list is moved aside under a
 * db.sql.damaged- name, its still readable rows are carried into a fresh list, and the log reports
 * how many rows were saved and at most how many were lost. Helpers write to the file from outside
 * the store, find the table's pages through SQLite's dbstat view, and overwrite chosen pages to
 * damage them.
 */
#include "downloads/downloadData.h"

#include "base/Log.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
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
        // On a fresh folder the log must show the open and the table creation, and must not show
        // that the table was found.
        auto store = downloadData::init_();
        EXPECT_TRUE(log.contains("打开成功"));
        EXPECT_TRUE(log.contains("创建表成功"));
        EXPECT_FALSE(log.contains("表存在"));
        ASSERT_TRUE(store->add("t1", "http://a/1", "c=1", "a.mp4", 10));
    }
    // The list holds cookies: only the user may read it, also when an older build left it open.
    const std::string path = m_folders.folders().library + "/db.sql";
    // Loosen the file to 0644, as a list left readable would be; the next init_ must bring it back
    // to 0600.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    LogCapture log;
    auto store = downloadData::init_();
    EXPECT_TRUE(log.contains("表存在"));
    EXPECT_FALSE(log.contains("创建表"));
    // The row added by the first store is still there after that store was closed.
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

    // Past the range of 32 bits, so it must not pass through an int; it comes back as a double,
    // which holds it exactly since it lies below 2^53.
    const std::int64_t big = 5'000'000'123LL;
    // Longer than the varchar(255) in the schema; SQLite does not enforce declared lengths, so it
    // reads back whole.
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
    // Types follow the stored values: filesize is a float, while progress and id are integers.
    ASSERT_TRUE(first["filesize"].is_number_float());
    EXPECT_EQ(first["filesize"].get<double>(), static_cast<double>(big));
    ASSERT_TRUE(first["progress"].is_number_integer());
    EXPECT_EQ(first["progress"], 0);
    ASSERT_TRUE(first["id"].is_number_integer());
    EXPECT_EQ((*rows)[1]["task_id"], "t2");
    EXPECT_EQ((*rows)[1]["progress"], 100);
    // ids grow with insertion, and getList gives rows in that order.
    EXPECT_GT((*rows)[1]["id"].get<int>(), first["id"].get<int>());
}

TEST_F(downloadDataTest, UpdateAndDeleteActOnEveryRowOfTheIdAndSucceedForUnknownIds) {
    auto store = downloadData::init_();
    // task_id is not unique, so two rows share "same" and both follow every update and delete.
    ASSERT_TRUE(store->add("same", "u1", "", "a", 1));
    ASSERT_TRUE(store->add("same", "u2", "", "b", 2));
    ASSERT_TRUE(store->add("other", "u3", "", "c", 3));

    EXPECT_TRUE(store->updateProgress("same", 42));
    // An id with no rows still reports success.
    EXPECT_TRUE(store->updateProgress("missing", 42));
    auto rows = store->getList();
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0]["progress"], 42);
    EXPECT_EQ((*rows)[1]["progress"], 42);
    EXPECT_EQ((*rows)[2]["progress"], 0);

    LogCapture log;
    EXPECT_TRUE(store->delete_task("same"));
    EXPECT_TRUE(store->delete_task("missing"));
    // One log line per delete_task call, the one that matched nothing included.
    EXPECT_EQ(log.count("delete ok"), 2u);
    rows = store->getList();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0]["task_id"], "other");
}

TEST_F(downloadDataTest, TableNameIsAValueNotSql) {
    auto store = downloadData::init_();
    // The name is bound as a value, so quoted SQL in it matches no table and runs nothing; the
    // last check shows the table is still there.
    EXPECT_TRUE(store->isExistTable("downloadList"));
    EXPECT_FALSE(store->isExistTable("nothing"));
    EXPECT_FALSE(store->isExistTable("x' or '1'='1"));
    EXPECT_FALSE(store->isExistTable("downloadList'; drop table downloadList; --"));
    EXPECT_TRUE(store->isExistTable("downloadList"));
}

TEST_F(downloadDataTest, NullReadsAsEmptyTextAndBadSqlGivesNothing) {
    auto store = downloadData::init_();
    // querySql runs raw SQL; this row sets only task_id and leaves every other column NULL.
    ASSERT_TRUE(store->querySql("insert into downloadList(task_id) values ('n')"));
    const auto rows = store->getList();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0]["url"], "");
    // NULL reads as empty text, even in the integer progress column.
    EXPECT_EQ((*rows)[0]["progress"], "");

    LogCapture log;
    // A statement that does not compile gives nothing, and the prepare failure is logged.
    EXPECT_FALSE(store->querySql("select nonsense from"));
    EXPECT_TRUE(log.contains("准备语句编译失败"));
}

TEST_F(downloadDataTest, UnusableDatabaseFailsEveryOperation) {
    // A folder stands where db.sql should be, so the database can't be opened; every operation
    // then reports failure instead of throwing.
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
    // The SQLite error text, if any, goes into the failure message; sqlite3_free accepts a null
    // pointer.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

void write_bytes(const std::string& path, const std::string& bytes) {
    // Binary and truncating, so the file holds exactly these bytes and nothing older.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The files that a damaged list was moved to.
std::vector<std::string> set_aside_files(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The rest of the name varies, so only the prefix is matched.
        if (entry.path().filename().string().starts_with("db.sql.damaged-")) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// Closes the store and launches again, which finds a sound list; gives its rows.
std::vector<downloadData::Row> relaunch(std::unique_ptr<downloadData>& store) {
    // The old store is closed first, so the new launch reads the file as it was left on disk.
    store.reset();
    LogCapture log;
    store = downloadData::init_();
    // The list the previous store left, fresh or carried over, must count as sound and never be
    // set aside again.
    EXPECT_FALSE(log.contains("db.sql is damaged"));
    auto rows = store->getList();
    EXPECT_TRUE(rows);
    // When getList fails the caller gets an empty vector, so its size checks fail rather than read
    // nothing.
    return rows.value_or(std::vector<downloadData::Row>{});
}

TEST_F(downloadDataTest, ADamagedListIsMovedAsideAndANewOneStarts) {
    const std::string library = m_folders.folders().library;
    const std::string path = library + "/db.sql";
    struct Case {
        const char* name;
        std::function<void()> damage;
        bool damaged;
    };
    // Each case builds db.sql and tells whether init_ must call it damaged. An empty file is a new
    // database to SQLite, and a table with one extra trailing column still has every column the
    // store uses, so neither of these is set aside.
    const std::vector<Case> cases{
        {"garbage bytes", [&] { write_bytes(path, std::string(4096, 'x') + "not a database"); }, true},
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
        // A clean library folder for each case, so set-aside files from earlier cases are not
        // counted.
        std::filesystem::remove_all(library);
        std::filesystem::create_directories(library);
        c.damage();
        // The damaged bytes are kept to check that the set-aside copy matches them byte for byte.
        const std::string damaged_bytes = test::read_file(path);

        LogCapture log;
        auto store = downloadData::init_();
        EXPECT_EQ(log.contains("db.sql is damaged"), c.damaged);
        // The table must be created without failure, also after a damaged file has been moved
        // away.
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
        const auto rows = relaunch(store);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["task_id"], "new");
        // The relaunch set nothing further aside.
        EXPECT_EQ(set_aside_files(library).size(), aside.size());
    }
}

// A leaf page of the list's table: its page number and how many rows it holds.
struct Leaf {
    std::int64_t page;
    std::size_t rows;
};

// The page size every page is checked against; page n starts at byte (n-1)*4096, so page 3 starts
// at 8192.
constexpr std::int64_t kPageSize = 4096;

// The pages of downloadList: its root and its leaves in rowid order.
struct Pages {
    std::int64_t root{0};
    std::vector<Leaf> leaves;
};

// Reads the pages through SQLite's page statistics. The lists here are built so that the root is
// the one interior page: the leaves are then its children in order.
Pages list_pages(const std::string& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    Pages pages;
    std::size_t interior = 0;
    sqlite3_stmt* statement = nullptr;
    // dbstat gives one row per page of the table; ordering by path visits the root first and then
    // its children left to right, which is rowid order.
    EXPECT_EQ(
        sqlite3_prepare_v2(db,
                           "select pageno, pagetype, ncell, pgsize from dbstat where name='downloadList' "
                           "order by path",
                           -1, &statement, nullptr),
        SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        EXPECT_EQ(sqlite3_column_int64(statement, 3), kPageSize);
        // Anything other than a leaf is taken as the root, and the check on interior below
        // confirms that there was exactly one such page.
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        if (type == "leaf") {
            pages.leaves.push_back({sqlite3_column_int64(statement, 0),
                                    static_cast<std::size_t>(sqlite3_column_int64(statement, 2))});
        } else {
            pages.root = sqlite3_column_int64(statement, 0);
            ++interior;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    EXPECT_EQ(interior, 1u);
    return pages;
}

// The positions, in id order, of the rows on the leaves picked.
std::set<std::size_t> rows_on(const std::vector<Leaf>& leaves, const std::set<std::size_t>& picked) {
    std::set<std::size_t> rows;
    // first is the position of the first row on the current leaf. For leaves holding 10, 12 and 11
    // rows with picked {1}, this gives positions 10 to 21.
    std::size_t first = 0;
    for (std::size_t leaf = 0; leaf < leaves.size(); ++leaf) {
        // The inner loop runs only for picked leaves, yet first still advances past every leaf.
        for (std::size_t row = first; picked.contains(leaf) && row < first + leaves[leaf].rows; ++row) {
            rows.insert(row);
        }
        first += leaves[leaf].rows;
    }
    return rows;
}

void overwrite(const std::string& path, std::int64_t offset, const std::string& bytes) {
    // Opened for reading and writing, so the file keeps its other bytes rather than being
    // truncated.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(offset);
    file << bytes;
}

void overwrite_page(const std::string& path, std::int64_t page) {
    // Page numbers start at 1, so page 1 begins at offset 0; the whole page is filled with 0xff
    // bytes.
    overwrite(path, (page - 1) * kPageSize, std::string(kPageSize, '\xff'));
}

TEST_F(downloadDataTest, ADamagedListKeepsEveryRowThatStillReads) {
    const std::string library = m_folders.folders().library;
    const std::string path = library + "/db.sql";
    // A list of an earlier launch, a few hundred rows over many pages, every column distinct.
    constexpr int kRows = 400;
    {
        auto store = downloadData::init_();
        // One transaction keeps the set-up quick; the rows are the store's own writes.
        ASSERT_TRUE(store->querySql("begin"));
        for (int row = 0; row < kRows; ++row) {
            // A 13-digit and a 7-digit zero-padded number, 20 characters in all and distinct for
            // each row; for row 5 this is 0001700000005 followed by 0000005.
            const std::string task_id = strprintf("%013d%07d", 1700000000 + row, row);
            ASSERT_TRUE(store->add(task_id, strprintf("http://127.0.0.1:7100/%032d/part%d.mp4", row, row),
                                   strprintf("user_id=%d", row), strprintf("电影 %d.mp4", row),
                                   5'000'000'000LL + row * 7919LL));
            // Progress cycles through 0 to 100.
            ASSERT_TRUE(store->updateProgress(task_id, row % 101));
        }
        ASSERT_TRUE(store->querySql("commit"));
    }
    // The sound file is saved once and written back before each case.
    const std::string earlier_bytes = test::read_file(path);

    struct Case {
        const char* name;
        // Damages the file and gives the positions, in id order, of the rows that no longer read.
        std::function<std::set<std::size_t>(const Pages& pages)> damage;
        // Whether the list tells how many rows it held at most.
        bool bound_known{true};
    };
    // Overwrites the leaves that pick chooses by their positions among count leaves.
    const auto overwrite_leaves = [&](std::function<std::set<std::size_t>(std::size_t count)> pick) {
        // pick is held by value and path by reference; the damage function overwrites the chosen
        // leaves and gives their rows as lost.
        return [&path, pick](const Pages& pages) {
            const std::set<std::size_t> picked = pick(pages.leaves.size());
            for (const std::size_t leaf : picked) {
                overwrite_page(path, pages.leaves.at(leaf).page);
            }
            return rows_on(pages.leaves, picked);
        };
    };
    const auto all_leaves = [](const std::vector<Leaf>& leaves) {
        std::set<std::size_t> picked;
        for (std::size_t leaf = 0; leaf < leaves.size(); ++leaf) {
            picked.insert(leaf);
        }
        return rows_on(leaves, picked);
    };
    const std::vector<Case> cases{
        {"a leaf page in the middle overwritten",
         overwrite_leaves([](std::size_t count) { return std::set<std::size_t>{count / 2}; })},
        {"the first leaf page overwritten",
         overwrite_leaves([](std::size_t) { return std::set<std::size_t>{0}; })},
        {"the last leaf page overwritten",
         overwrite_leaves([](std::size_t count) { return std::set<std::size_t>{count - 1}; })},
        {"two neighbouring leaf pages overwritten", overwrite_leaves([](std::size_t) {
             // The fixed positions here and below need at least 10 leaves; the loop asserts at
             // least 12.
             return std::set<std::size_t>{4, 5};
         })},
        {"every other leaf page of a stretch overwritten", overwrite_leaves([](std::size_t) {
             return std::set<std::size_t>{3, 5, 7, 9};
         })},
        {"a leaf page overwritten with a copy of another",
         [&](const Pages& pages) {
             const std::vector<Leaf>& leaves = pages.leaves;
             // The third leaf from the end takes a byte copy of leaf 1, so it looks like a sound
             // page but holds rows of leaf 1. The expected list drops the target's rows and adds
             // none, so leaf 1's rows must not appear twice.
             const std::size_t target = leaves.size() - 3;
             const std::string bytes = test::read_file(path);
             overwrite(
                 path, (leaves.at(target).page - 1) * kPageSize,
                 bytes.substr(static_cast<std::size_t>((leaves.at(1).page - 1) * kPageSize), kPageSize));
             return rows_on(leaves, {target});
         }},
        {"the file cut short",
         [&](const Pages& pages) {
             const std::vector<Leaf>& leaves = pages.leaves;
             // The file keeps every page up to and including the one holding the leaf two thirds
             // along; with 15 leaves that is leaf 10. Leaves on later pages count as lost.
             const std::int64_t kept_pages = leaves.at(leaves.size() * 2 / 3).page;
             std::filesystem::resize_file(path, static_cast<std::uintmax_t>(kept_pages * kPageSize));
             std::set<std::size_t> cut;
             for (std::size_t leaf = 0; leaf < leaves.size(); ++leaf) {
                 if (leaves[leaf].page > kept_pages) {
                     cut.insert(leaf);
                 }
             }
             // Leaves need not lie in page order, so the test checks that the cut removed at least
             // one.
             EXPECT_FALSE(cut.empty());
             return rows_on(leaves, cut);
         }},
        {"the table's root page overwritten",
         [&](const Pages& pages) {
             // With the root gone, the table leads to no leaf, and every row is expected as lost.
             overwrite_page(path, pages.root);
             return all_leaves(pages.leaves);
         }},
        {"the header overwritten",
         [&](const Pages& pages) {
             // The first 100 bytes are the SQLite file header; without it the number of rows the
             // list held can't be told, hence bound_known false.
             overwrite(path, 0, std::string(100, 'x'));
             return all_leaves(pages.leaves);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(library);
        std::filesystem::create_directories(library);
        test::write_file(path, earlier_bytes);
        // Reading through the store first gives the expected rows, in id order.
        const auto earlier_rows = downloadData::init_()->getList();
        ASSERT_TRUE(earlier_rows);
        ASSERT_EQ(earlier_rows->size(), static_cast<std::size_t>(kRows));
        const Pages pages = list_pages(path);
        // Enough leaves for the fixed positions 3 to 9 and for a cut that keeps some pages.
        ASSERT_GE(pages.leaves.size(), 12u);
        // The store's own launch above changed nothing of the file.
        ASSERT_EQ(test::read_file(path), earlier_bytes);
        const std::set<std::size_t> lost = c.damage(pages);
        const std::string damaged_bytes = test::read_file(path);
        std::vector<downloadData::Row> kept;
        // The expected rows are the earlier ones minus those on damaged leaves, still in id order.
        for (std::size_t row = 0; row < earlier_rows->size(); ++row) {
            if (!lost.contains(row)) {
                kept.push_back((*earlier_rows)[row]);
            }
        }

        LogCapture log;
        auto store = downloadData::init_();
        EXPECT_TRUE(log.contains("db.sql is damaged"));
        // The lost count is stated as an upper bound, "up to".
        EXPECT_TRUE(log.contains(c.bound_known ? strprintf("damaged list: %zu rows saved, up to %zu lost",
                                                           kept.size(), lost.size())
                                               : "damaged list: 0 rows saved, an unknown number lost"))
            << ::testing::PrintToString(log.lines());
        const auto aside = set_aside_files(library);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(test::read_file(aside.front()), damaged_bytes);

        // Every row that reads is there as it was, id, size, progress and all, in its order.
        const auto rows = store->getList();
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), kept.size());
        for (std::size_t row = 0; row < kept.size(); ++row) {
            // Comparing the dumps checks types as well as values, so a float size that came back
            // as an integer would fail.
            EXPECT_EQ((*rows)[row].dump(), kept[row].dump());
        }
        // The new list goes on like any other.
        ASSERT_TRUE(store->add("new", "http://b/1", "", "new.mp4", 5));
        // The update reaches a carried-over row only if its task_id survived the move; when
        // nothing was kept, the new row takes it.
        ASSERT_TRUE(
            store->updateProgress(kept.empty() ? "new" : kept.front()["task_id"].get<std::string>(), 77));
        const auto relaunched = relaunch(store);
        ASSERT_EQ(relaunched.size(), kept.size() + 1);
        EXPECT_EQ(relaunched.back()["task_id"], "new");
        EXPECT_EQ(relaunched.front()["progress"], 77);
    }
}

TEST_F(downloadDataTest, RowsWithFieldsTheStoreNeverWritesAreNotCarried) {
    const std::string library = m_folders.folders().library;
    const std::string path = library + "/db.sql";
    {
        auto store = downloadData::init_();
        ASSERT_TRUE(store->querySql("begin"));
        // 120 rows with 100-character URLs, enough to spread over at least three leaves.
        for (int row = 0; row < 120; ++row) {
            ASSERT_TRUE(
                store->add(strprintf("t%d", row), "http://a/" + std::string(100, 'u'), "c", "f.mp4", row));
        }
        ASSERT_TRUE(store->querySql("commit"));
    }
    // Rows as a damaged page can hand them back, each wrong in one field.
    const std::vector<std::string> hostile{
        "x'00ff', 1.0, 'f', 0, 'u', 'c'",               // a task id that is no text
        "'', 1.0, 'f', 0, 'u', 'c'",                    // an empty task id
        "'a', 'big', 'f', 0, 'u', 'c'",                 // a size that is no number
        "'b', null, 'f', 0, 'u', 'c'",                  // no size
        "'c', 1.0, 'f', 'done', 'u', 'c'",              // a progress that is no integer
        "'d', 1.0, cast(x'ff41' as text), 0, 'u', 'c'", // a name that is not UTF-8
        "'e', 1.0, 'f', 0, cast(x'6100' as text), 'c'", // a URL with a NUL
        "'f', 1.0, 'f', 0, 'u', x'01'",                 // a cookie that is no text
    };
    for (const std::string& values : hostile) {
        // Written by an outside connection after the store has closed, so these rows get the
        // highest ids and follow the 120 rows.
        run_sql(path, "insert into downloadList(task_id,filesize,filename,progress,url,cookie) values (" +
                          values + ")");
    }
    // A sound row after them, with out-of-range numbers that the readers saturate.
    run_sql(path, "insert into downloadList(task_id,filesize,filename,progress,url,cookie) values "
                  "('sound', 1e300, null, -5, 'http://c/1', null)");
    const std::vector<Leaf> leaves = list_pages(path).leaves;
    ASSERT_GE(leaves.size(), 3u);
    // Damaging the second leaf makes the list count as damaged so that the carry-over runs; the
    // hostile rows sit on other pages, are read, and must each be refused for their bad field.
    overwrite_page(path, leaves.at(1).page);

    LogCapture log;
    auto store = downloadData::init_();
    // Saved are the rows of every other leaf plus sound; the bound on lost rows is leaf 1's rows
    // plus the eight refused ones. If leaf 1 held 30 rows, this gives 91 saved and up to 38 lost.
    EXPECT_TRUE(log.contains(strprintf("damaged list: %zu rows saved, up to %zu lost",
                                       120 - leaves.at(1).rows + 1, leaves.at(1).rows + hostile.size())))
        << ::testing::PrintToString(log.lines());
    const auto rows = store->getList();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 120 - leaves.at(1).rows + 1);
    for (const auto& row : *rows) {
        // No refused row slips through: every carried task_id is one of the store's own t rows or
        // sound.
        EXPECT_TRUE(row["task_id"].get<std::string>().starts_with("t") || row["task_id"] == "sound");
    }
    const auto& sound = rows->back();
    EXPECT_EQ(sound["task_id"], "sound");
    // The size and the negative progress come back as written, and the NULL filename reads as
    // empty text.
    EXPECT_EQ(sound["filesize"], 1e300);
    EXPECT_EQ(sound["progress"], -5);
    EXPECT_EQ(sound["filename"], "");
}

} // namespace
} // namespace vz

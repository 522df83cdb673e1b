#include "downloads/downloadData.h"

#include "base/AppFolders.h"
#include "base/Log.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vz {
namespace {

constexpr const char* kCreateTable =
    "create table downloadList (id integer primary key autoincrement,task_id varchar(20),filesize "
    "double,filename varchar(255),progress integer,url varchar(255),cookie varchar(20))";
constexpr const char* kTableExists =
    "select count(*) as 'count' from sqlite_master where type ='table' and name =?";
constexpr const char* kInsert =
    "insert into downloadList(task_id,url,cookie,filename,filesize,progress)  values (?,?,?,?,?,0)";
constexpr const char* kUpdateProgress = "update downloadList set progress=? where task_id=?";
constexpr const char* kDelete = "delete from  downloadList where task_id=?";
constexpr const char* kSelectAll = "select * from downloadList order by id asc";
// Statements that a list of the right shape prepares: every column the store reads or writes.
constexpr const char* kShapeChecks[] = {
    "select id,task_id,filesize,filename,progress,url,cookie from downloadList limit 0",
    kInsert,
    kUpdateProgress,
    kDelete,
};
constexpr const char* kListExists = "select count(*) from sqlite_master where name='downloadList'";

std::string database_path() {
    return AppFolders::current().library + "/db.sql";
}

bool is_damage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const noexcept {
        // Finalizing repeats the last step's error, which the caller has already seen.
        (void)sqlite3_finalize(statement);
    }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Statement prepare(sqlite3* db, const char* sql) {
    if (db == nullptr) {
        return nullptr;
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        StatementCloser{}(raw);
        return nullptr;
    }
    return Statement{raw};
}

bool bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

// Binds the texts to parameters 1, 2, ... in order.
bool bind_texts(sqlite3_stmt* statement, std::initializer_list<const std::string*> texts) {
    int index = 1;
    for (const std::string* text : texts) {
        if (!bind_text(statement, index++, *text)) {
            return false;
        }
    }
    return true;
}

Json column_value(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int(statement, column);
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int length = sqlite3_column_bytes(statement, column);
        return text == nullptr ? std::string{} : std::string(text, static_cast<std::size_t>(length));
    }
    default:
        // NULL, and blobs, which no operation writes.
        return std::string{};
    }
}

} // namespace

void downloadData::Closer::operator()(sqlite3* db) const noexcept {
    if (sqlite3_close(db) != SQLITE_OK) {
        logf("db close failed: %s", sqlite3_errmsg(db));
    }
}

std::unique_ptr<downloadData> downloadData::init_() {
    auto store = std::make_unique<downloadData>();
    bool opened = store->open();
    // A damaged list would fail every launch from here on, new downloads included: it is kept
    // aside for whoever wants to look at it, and a new list starts.
    if (opened) {
        if (const auto damage = store->damage()) {
            opened = store->set_aside(*damage) && store->open();
        }
    }
    if (opened && !store->isExistTable("downloadList")) {
        store->createTable();
    }
    return store;
}

std::optional<std::string> downloadData::damage() {
    sqlite3* db = m_db.get();
    sqlite3_stmt* raw = nullptr;
    int code = sqlite3_prepare_v2(db, "pragma quick_check", -1, &raw, nullptr);
    Statement check{raw};
    if (code == SQLITE_OK) {
        code = sqlite3_step(check.get());
    }
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        // A busy or unreadable file is not a damaged one: it is left as it is.
        return is_damage(code) ? std::optional<std::string>(sqlite3_errmsg(db)) : std::nullopt;
    }
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (code == SQLITE_ROW && (verdict == nullptr || std::string_view(verdict) != "ok")) {
        return std::string(verdict == nullptr ? "integrity check failed" : verdict);
    }
    check.reset();

    // A list of another shape refuses every row the store writes.
    Statement exists = prepare(db, kListExists);
    if (!exists || sqlite3_step(exists.get()) != SQLITE_ROW || sqlite3_column_int64(exists.get(), 0) == 0) {
        return std::nullopt;
    }
    for (const char* sql : kShapeChecks) {
        if (!prepare(db, sql)) {
            const int refused = sqlite3_errcode(db);
            if (refused == SQLITE_ERROR || is_damage(refused)) {
                return "downloadList has another shape: " + std::string(sqlite3_errmsg(db));
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool downloadData::set_aside(const std::string& damage) {
    m_db.reset();
    const std::string path = database_path();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = {};
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0) {
        std::snprintf(stamp, sizeof stamp, "%lld", static_cast<long long>(now));
    }
    std::string aside = path + ".damaged-" + stamp;
    for (int attempt = 2; ::access(aside.c_str(), F_OK) == 0; ++attempt) {
        aside = path + ".damaged-" + stamp + "-" + std::to_string(attempt);
    }
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
        logf("db.sql is damaged (%s) and could not be moved aside", damage.c_str());
        return false;
    }
    logf("db.sql is damaged (%s): moved aside to %s, the download list starts empty", damage.c_str(),
         aside.c_str());
    return true;
}

downloadData::downloadData() = default;
downloadData::~downloadData() = default;

bool downloadData::open() {
    const std::string path = database_path();
    // The list holds cookies: the file is private to the user, also one made by an older build.
    // SQLite gives its journal the database's mode.
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made < 0 || ::fchmod(made, 0600) != 0) {
        logf("db file mode not set: %s", path.c_str());
    }
    if (made >= 0 && ::close(made) != 0) {
        logf("db file not closed: %s", path.c_str());
    }
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // A failed open still hands back a handle that must be closed.
    std::unique_ptr<sqlite3, Closer> db{raw};
    if (opened != SQLITE_OK) {
        log_line("打开失败");
        return false;
    }
    m_db = std::move(db);
    log_line("打开成功");
    return true;
}

bool downloadData::isExistTable(const std::string& name) {
    Statement statement = prepare(m_db.get(), kTableExists);
    if (!statement || !bind_text(statement.get(), 1, name)) {
        return false;
    }
    if (sqlite3_step(statement.get()) != SQLITE_ROW || sqlite3_column_int64(statement.get(), 0) == 0) {
        return false;
    }
    log_line("表存在");
    return true;
}

bool downloadData::createTable() {
    const bool created =
        m_db && sqlite3_exec(m_db.get(), kCreateTable, nullptr, nullptr, nullptr) == SQLITE_OK;
    log_line(created ? "创建表成功" : "创建表失败");
    return created;
}

bool downloadData::add(const std::string& task_id, const std::string& url, const std::string& cookie,
                       const std::string& filename, std::int64_t filesize) {
    Statement statement = prepare(m_db.get(), kInsert);
    if (!statement) {
        return false;
    }
    const bool done = bind_texts(statement.get(), {&task_id, &url, &cookie, &filename}) &&
                      sqlite3_bind_int64(statement.get(), 5, filesize) == SQLITE_OK &&
                      sqlite3_step(statement.get()) == SQLITE_DONE;
    log_line(done ? "add ok" : "add fail");
    return done;
}

bool downloadData::updateProgress(const std::string& task_id, std::int32_t progress) {
    Statement statement = prepare(m_db.get(), kUpdateProgress);
    return statement && sqlite3_bind_int(statement.get(), 1, progress) == SQLITE_OK &&
           bind_text(statement.get(), 2, task_id) && sqlite3_step(statement.get()) == SQLITE_DONE;
}

bool downloadData::delete_task(const std::string& task_id) {
    Statement statement = prepare(m_db.get(), kDelete);
    if (!statement) {
        return false;
    }
    const bool done = bind_text(statement.get(), 1, task_id) && sqlite3_step(statement.get()) == SQLITE_DONE;
    log_line(done ? "delete ok" : "delete fail");
    return done;
}

std::optional<std::vector<downloadData::Row>> downloadData::getList() {
    return querySql(kSelectAll);
}

std::optional<std::vector<downloadData::Row>> downloadData::querySql(const std::string& sql) {
    Statement statement = prepare(m_db.get(), sql.c_str());
    if (!statement) {
        log_line("准备语句编译失败");
        return std::nullopt;
    }
    std::vector<Row> rows;
    const int columns = sqlite3_column_count(statement.get());
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement.get())) == SQLITE_ROW) {
        Row row = Json::object();
        for (int column = 0; column < columns; ++column) {
            const char* name = sqlite3_column_name(statement.get(), column);
            if (name != nullptr) {
                row[name] = column_value(statement.get(), column);
            }
        }
        rows.push_back(std::move(row));
    }
    if (stepped != SQLITE_DONE) {
        logf("query failed: %s", sqlite3_errmsg(m_db.get()));
    }
    return rows;
}

} // namespace vz

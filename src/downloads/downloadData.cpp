#include "downloads/downloadData.h"

#include "base/AppFolders.h"
#include "base/Log.h"
#include "base/Numbers.h"
#include "base/Text.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <set>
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
// A damaged list is read in rowid order, up from a rowid or down from one; the columns after the
// rowid are the ones a carried row keeps, in the order of the insert below.
constexpr const char* kReadUp =
    "select rowid,id,task_id,filesize,filename,progress,url,cookie from downloadList "
    "where rowid>=? order by rowid";
constexpr const char* kReadDown =
    "select rowid,id,task_id,filesize,filename,progress,url,cookie from downloadList "
    "where rowid<=? order by rowid desc";
constexpr int kCarriedColumns = 7;
constexpr const char* kInsertCarried =
    "insert into downloadList(id,task_id,filesize,filename,progress,url,cookie) values (?,?,?,?,?,?,?)";
constexpr const char* kSequence = "select seq from sqlite_sequence where name='downloadList'";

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

struct ValueFreer {
    void operator()(sqlite3_value* value) const noexcept { sqlite3_value_free(value); }
};
// A stored value copied as it is, type and bytes, so that a carried row reads back unchanged.
using Value = std::unique_ptr<sqlite3_value, ValueFreer>;
using CarriedRow = std::array<Value, kCarriedColumns>;

enum class Null { Allowed, Refused };

// Whether column is text that the store could have written: UTF-8 without NUL, not empty where
// NULL is refused.
bool is_stored_text(sqlite3_stmt* statement, int column, Null null) {
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL) {
        return null == Null::Allowed;
    }
    if (type != SQLITE_TEXT) {
        return false;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const int length = sqlite3_column_bytes(statement, column);
    return text != nullptr && is_valid_utf8(std::string_view(text, static_cast<std::size_t>(length))) &&
           (null == Null::Allowed || length > 0);
}

// Whether a row read from a damaged list (columns as in kReadUp) holds what the store writes. A
// damaged page can hand back any bytes; out-of-range numbers are left to the readers, who
// saturate them.
bool is_sound_row(sqlite3_stmt* statement, std::int64_t rowid) {
    const int filesize_type = sqlite3_column_type(statement, 3);
    return sqlite3_column_type(statement, 1) == SQLITE_INTEGER &&
           sqlite3_column_int64(statement, 1) == rowid && is_stored_text(statement, 2, Null::Refused) &&
           (filesize_type == SQLITE_FLOAT || filesize_type == SQLITE_INTEGER) &&
           is_stored_text(statement, 4, Null::Allowed) &&
           sqlite3_column_type(statement, 5) == SQLITE_INTEGER &&
           is_stored_text(statement, 6, Null::Allowed) && is_stored_text(statement, 7, Null::Allowed);
}

// The ids from first up to, not including, end.
std::uint64_t ids_between(std::int64_t first, std::int64_t end) {
    return end > first ? static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(first) : 0;
}

// Reads what still reads of a damaged downloadList. Every read that reaches a damaged page fails,
// so the walk reads up to the damage, seeks ever further ahead until a seek lands on a page that
// reads, and reads back from there down to the damage. A page that reads but lies between two
// damaged ones can be passed over when the steps of the seek jump it.
class ListWalk {
public:
    explicit ListWalk(sqlite3* db) : m_db(db), m_up(prepare(db, kReadUp)), m_down(prepare(db, kReadDown)) {}

    [[nodiscard]] bool prepared() const { return m_up && m_down; }

    // Walks the whole list. Gives how many rows at most were lost (refused, or in ids that did
    // not read), or nothing when no bound is known.
    [[nodiscard]] std::optional<std::uint64_t> walk();

    [[nodiscard]] std::map<std::int64_t, CarriedRow> take_rows() { return std::move(m_rows); }

private:
    enum class Direction { Up, Down };
    struct Stretch {
        std::optional<std::int64_t> lowest;
        std::optional<std::int64_t> highest;
        bool broken{false};
    };
    enum class Landing { Row, End, Damage };
    struct Seek {
        Landing landing;
        std::int64_t rowid{0};
    };

    // Reads rows from `from` on in the direction until the end, the damage, or (down) a row below
    // floor.
    Stretch read(Direction direction, std::int64_t from, std::int64_t floor);
    // What the first row at or after `at` is.
    Seek seek(std::int64_t at);
    bool start(sqlite3_stmt* statement, std::int64_t from);
    void keep(sqlite3_stmt* statement, std::int64_t rowid);
    [[nodiscard]] std::optional<std::int64_t> sequence();

    sqlite3* m_db;
    Statement m_up;
    Statement m_down;
    std::map<std::int64_t, CarriedRow> m_rows;
    std::set<std::int64_t> m_refused;
};

std::optional<std::uint64_t> ListWalk::walk() {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::lowest();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // Autoincrement hands out no id above the sequence: it bounds a tail that does not read.
    const std::optional<std::int64_t> last_id = sequence();
    const std::int64_t last = last_id.value_or(highest);
    std::uint64_t unread = 0;
    std::int64_t from = lowest;
    for (;;) {
        const Stretch up = read(Direction::Up, from, lowest);
        if (!up.broken || up.highest == highest) {
            break;
        }
        // The store's ids start at 1.
        const std::int64_t gap = up.highest ? *up.highest + 1 : std::max<std::int64_t>(from, 1);
        // Steps that grow with the distance keep a long run of damage to a few hundred seeks.
        std::int64_t at = gap;
        Seek found = seek(at);
        while (found.landing == Landing::Damage && at < last) {
            at = saturating_add(at, std::max<std::int64_t>(1, saturating_sub(at, gap) / 16));
            found = seek(at);
        }
        if (found.landing == Landing::Damage) {
            if (!last_id) {
                return std::nullopt;
            }
            unread += ids_between(gap, saturating_add(last, 1));
            break;
        }
        // No row lies between `at` and the row found; those before `at` may read backwards.
        const std::int64_t after = found.landing == Landing::Row ? found.rowid : at;
        const Stretch down = after > gap ? read(Direction::Down, after - 1, gap) : Stretch{};
        unread += ids_between(gap, down.lowest.value_or(std::min(after, saturating_add(last, 1))));
        if (found.landing == Landing::End || found.rowid <= from) {
            break;
        }
        from = found.rowid;
    }
    return unread + m_refused.size();
}

ListWalk::Stretch ListWalk::read(Direction direction, std::int64_t from, std::int64_t floor) {
    sqlite3_stmt* statement = direction == Direction::Up ? m_up.get() : m_down.get();
    Stretch stretch;
    if (!start(statement, from)) {
        stretch.broken = true;
        return stretch;
    }
    for (;;) {
        const int stepped = sqlite3_step(statement);
        if (stepped == SQLITE_DONE) {
            return stretch;
        }
        const std::int64_t rowid = sqlite3_column_int64(statement, 0);
        // A damaged page may hand back rows out of order; they end the stretch like an error.
        const bool in_order = direction == Direction::Up
                                  ? rowid >= from && (!stretch.highest || rowid > *stretch.highest)
                                  : rowid <= from && (!stretch.lowest || rowid < *stretch.lowest);
        if (stepped != SQLITE_ROW || !in_order) {
            stretch.broken = true;
            return stretch;
        }
        if (rowid < floor) {
            return stretch;
        }
        keep(statement, rowid);
        stretch.lowest = std::min(stretch.lowest.value_or(rowid), rowid);
        stretch.highest = std::max(stretch.highest.value_or(rowid), rowid);
    }
}

ListWalk::Seek ListWalk::seek(std::int64_t at) {
    if (!start(m_up.get(), at)) {
        return {Landing::Damage};
    }
    const int stepped = sqlite3_step(m_up.get());
    if (stepped == SQLITE_DONE) {
        return {Landing::End};
    }
    const std::int64_t rowid = sqlite3_column_int64(m_up.get(), 0);
    if (stepped == SQLITE_ROW && rowid >= at) {
        return {Landing::Row, rowid};
    }
    return {Landing::Damage};
}

bool ListWalk::start(sqlite3_stmt* statement, std::int64_t from) {
    // A reset repeats the error of the last step, which the walk has taken already.
    (void)sqlite3_reset(statement);
    return sqlite3_bind_int64(statement, 1, from) == SQLITE_OK;
}

void ListWalk::keep(sqlite3_stmt* statement, std::int64_t rowid) {
    if (m_rows.contains(rowid) || m_refused.contains(rowid)) {
        return;
    }
    CarriedRow row;
    for (int column = 0; column < kCarriedColumns; ++column) {
        row[column].reset(sqlite3_value_dup(sqlite3_column_value(statement, column + 1)));
    }
    const bool copied = std::ranges::all_of(row, [](const Value& value) { return value != nullptr; });
    if (!copied || !is_sound_row(statement, rowid)) {
        m_refused.insert(rowid);
        return;
    }
    m_rows.emplace(rowid, std::move(row));
}

std::optional<std::int64_t> ListWalk::sequence() {
    Statement statement = prepare(m_db, kSequence);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW ||
        sqlite3_column_type(statement.get(), 0) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    return sqlite3_column_int64(statement.get(), 0);
}

} // namespace

struct downloadData::Salvage {
    // By rowid, the order of the list.
    std::map<std::int64_t, CarriedRow> rows;
    // How many rows at most did not read; nothing when no bound is known.
    std::optional<std::uint64_t> lost;
};

void downloadData::Closer::operator()(sqlite3* db) const noexcept {
    if (sqlite3_close(db) != SQLITE_OK) {
        logf("db close failed: %s", sqlite3_errmsg(db));
    }
}

std::unique_ptr<downloadData> downloadData::init_() {
    auto store = std::make_unique<downloadData>();
    bool opened = store->open();
    // A damaged list would fail every launch from here on, new downloads included: it is kept
    // aside for whoever wants to look at it, and a new list starts with the rows that still read.
    if (opened) {
        if (const auto damage = store->damage()) {
            opened = store->replace_damaged(*damage);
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

bool downloadData::replace_damaged(const std::string& damage) {
    // What still reads is taken before the file goes.
    const std::optional<Salvage> salvaged = salvage();
    const std::optional<std::string> aside = set_aside();
    if (!aside) {
        logf("db.sql is damaged (%s) and could not be moved aside", damage.c_str());
        return false;
    }
    if (!salvaged) {
        logf("db.sql is damaged (%s): moved aside to %s, the download list starts empty", damage.c_str(),
             aside->c_str());
        return open();
    }
    logf("db.sql is damaged (%s): moved aside to %s", damage.c_str(), aside->c_str());
    if (!open()) {
        return false;
    }
    if (!createTable() || !carry(*salvaged)) {
        logf("damaged list: %zu rows read, none saved", salvaged->rows.size());
    } else if (!salvaged->lost) {
        logf("damaged list: %zu rows saved, an unknown number lost", salvaged->rows.size());
    } else if (*salvaged->lost == 0) {
        logf("damaged list: %zu rows saved, none lost", salvaged->rows.size());
    } else {
        logf("damaged list: %zu rows saved, up to %llu lost", salvaged->rows.size(),
             static_cast<unsigned long long>(*salvaged->lost));
    }
    return true;
}

std::optional<downloadData::Salvage> downloadData::salvage() {
    sqlite3* db = m_db.get();
    // Without it SQLite refuses all of a file shorter than its header says, also the pages that
    // are there. Nothing is written through this connection, which closes after the walk.
    if (sqlite3_exec(db, "pragma writable_schema=on", nullptr, nullptr, nullptr) != SQLITE_OK) {
        logf("damaged list: %s", sqlite3_errmsg(db));
    }
    // Rows are carried only from a list of the store's own shape: in another shape their
    // columns have no meaning the store knows.
    for (const char* sql : kShapeChecks) {
        if (!prepare(db, sql)) {
            return is_damage(sqlite3_errcode(db)) ? std::optional<Salvage>(Salvage{}) : std::nullopt;
        }
    }
    ListWalk walk(db);
    if (!walk.prepared()) {
        return Salvage{};
    }
    Salvage salvage;
    salvage.lost = walk.walk();
    salvage.rows = walk.take_rows();
    return salvage;
}

std::optional<std::string> downloadData::set_aside() {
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
        return std::nullopt;
    }
    return aside;
}

bool downloadData::carry(const Salvage& salvage) {
    sqlite3* db = m_db.get();
    if (sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) != SQLITE_OK) {
        logf("damaged list: rows not written: %s", sqlite3_errmsg(db));
        return false;
    }
    Statement insert = prepare(db, kInsertCarried);
    bool written = insert != nullptr;
    for (auto row = salvage.rows.begin(); written && row != salvage.rows.end(); ++row) {
        (void)sqlite3_reset(insert.get()); // the previous step was done
        for (int column = 0; written && column < kCarriedColumns; ++column) {
            written = sqlite3_bind_value(insert.get(), column + 1, row->second[column].get()) == SQLITE_OK;
        }
        written = written && sqlite3_step(insert.get()) == SQLITE_DONE;
    }
    insert.reset();
    if (written && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK) {
        return true;
    }
    logf("damaged list: rows not written: %s", sqlite3_errmsg(db));
    // Nothing of the batch is kept; a failed rollback leaves it to SQLite's own on close.
    (void)sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    return false;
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

#pragma once

#include "base/Json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vz {

// The download list that outlives the process: one row per task in "db.sql" of the library
// folder. Main loop only.
class downloadData {
public:
    // One row: column name to value (text, 32-bit integer or double; NULL reads as "").
    using Row = Json;

    // Opens the library folder's "db.sql" and creates the table when it is missing. The store
    // is returned even when the database could not be opened; its operations then fail.
    [[nodiscard]] static std::unique_ptr<downloadData> init_();

    // A store without a connection; init_() opens it.
    downloadData();
    ~downloadData();
    downloadData(const downloadData&) = delete;
    downloadData& operator=(const downloadData&) = delete;

    bool open();
    [[nodiscard]] bool isExistTable(const std::string& name);
    bool createTable();
    bool add(const std::string& task_id, const std::string& url, const std::string& cookie,
             const std::string& filename, std::int64_t filesize);
    bool updateProgress(const std::string& task_id, std::int32_t progress);
    bool delete_task(const std::string& task_id);
    // Every row, oldest first; nothing when the query cannot be prepared.
    [[nodiscard]] std::optional<std::vector<Row>> getList();
    [[nodiscard]] std::optional<std::vector<Row>> querySql(const std::string& sql);

private:
    // The rows of a damaged list that still read, checked, with their stored values.
    struct Salvage;

    // Why the open database cannot serve as the list (a damaged file, or a downloadList table of
    // another shape); nothing when it can, or when it cannot be read for another reason.
    [[nodiscard]] std::optional<std::string> damage();
    // Moves the damaged file aside and opens a new list, which gets the rows that still read.
    bool replace_damaged(const std::string& damage);
    // Reads the rows of the open list that still read; nothing when the list has another shape
    // than the one this store writes.
    [[nodiscard]] std::optional<Salvage> salvage();
    // Closes the database and moves its file to a dated name beside it, which it gives.
    [[nodiscard]] std::optional<std::string> set_aside();
    // Writes salvaged rows, ids and all, into the open list, all or none.
    [[nodiscard]] bool carry(const Salvage& salvage);

    struct Closer {
        void operator()(sqlite3* db) const noexcept;
    };

    std::unique_ptr<sqlite3, Closer> m_db;
};

} // namespace vz

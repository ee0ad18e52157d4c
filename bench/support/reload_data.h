/*
 * Provides helpers shared by the reload benchmarks: a wall-clock timer, a baseline that reads
 * every cell a select returns, and a writer of test entities. fillEntities works through an
 * already open TKQDM_BSJDW and writes everything in one transaction. Per entity it writes one
 * AuditedDeptInfo row, and in each of the four tables of kTables a category root with 25 folders
 * of 9 files: 251 rows per table and 1,004 per entity. readAll and kTables let a benchmark read
 * those same tables as plainly as SQLite allows.
 */
#pragma once
// Shared by the reload benchmarks: entities with 1,000 visible materials each (4 categories
// x 25 folders x (1 folder row + 9 files)), written straight into the entity database.
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <string>

#include "shell/untKQDM_BSJDW.h"

namespace unitarc::bench {

// Returns the steady-clock seconds of one call of work. Captures only need to live for that call.
inline double timed(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a select and reads every column of every row as text: the least a view of the rows
// costs. Returns the cells that were not NULL.
inline std::size_t readAll(sqlite3* db, const std::string& sql) {
    std::size_t cells = 0;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    const int columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c)
            if (sqlite3_column_text(s, c)) ++cells;
    sqlite3_finalize(s);
    return cells;
}

// The order matches kCategories in fillEntities, so table t gets category kCategories[t].
inline constexpr const char* kTables[] = {"FinanceDataInfo", "FinanceResourceInfo", "TransResourceInfo",
                                          "AuditResourceInfo"};

inline void fillEntities(TKQDM_BSJDW& dm, int entities) {
    constexpr int kFoldersPerCategory = 25;
    constexpr int kFilesPerFolder = 9;
    constexpr const char* kCategories[] = {"财务数据", "财务资料", "业务资料", "审计资料"};
    sqlite3* db = dm.conUNITARC.handle();
    dm.conUNITARC.execute("BEGIN");
    // The counter is shared across entities and tables, so DirIndex is unique and rising over the
    // whole fill. Entity 0's first table gets 1..251 and its second 252..502.
    long long index = 0;
    for (int e = 0; e < entities; ++e) {
        const std::string code = "ENT" + std::to_string(e);
        // The code and numbers are generated here and pasted into the SQL text.
        dm.conUNITARC.execute("insert into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName, DeptIndex, KQTag, Type, "
                              "Name, ImageIndex) values ('" + code + "', '单位" + std::to_string(e) + "', " +
                              std::to_string(e + 1) + ", 0, 'JBXX', '基本信息', 0)");
        for (int t = 0; t < 4; ++t) {
            // Prepared once per table per entity, because a table name cannot be bound as a
            // parameter.
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(db,
                               (std::string("insert into ") + kTables[t] +
                                " (AuditedDeptCode, DirID, PDirID, DirIndex, KQTag, FileTag, Name, NodeID, FileID, "
                                "FileName, ImageIndex, CanVisible) values (?, ?, ?, ?, 0, ?, ?, ?, '', ?, ?, 1)")
                                   .c_str(),
                               -1, &insert, nullptr);
            auto row = [&](const std::string& id, const std::string& parent, int fileTag, const std::string& name) {
                const std::string fileName = fileTag ? name + ".DOC" : std::string();
                sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 3, parent.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 4, ++index);
                sqlite3_bind_int(insert, 5, fileTag);
                sqlite3_bind_text(insert, 6, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 7, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 8, fileName.c_str(), -1, SQLITE_TRANSIENT);
                // ImageIndex repeats FileTag: 1 for files, 0 for roots and folders.
                sqlite3_bind_int(insert, 9, fileTag);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            };
            // IDs nest by level; for example, ENT3R2F7M4 is file 4 of folder 7 under category 2 of
            // entity 3.
            const std::string root = code + "R" + std::to_string(t);
            row(root, "", 0, kCategories[t]);
            for (int f = 0; f < kFoldersPerCategory; ++f) {
                const std::string folder = root + "F" + std::to_string(f);
                row(folder, root, 0, "文件夹" + std::to_string(f));
                for (int i = 0; i < kFilesPerFolder; ++i)
                    row(folder + "M" + std::to_string(i), folder, 1, "资料" + std::to_string(i));
            }
            sqlite3_finalize(insert);
        }
    }
    dm.conUNITARC.execute("COMMIT");
}

}  // namespace unitarc::bench

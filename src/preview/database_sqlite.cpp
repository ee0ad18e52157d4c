// SQLite files in the database browser, opened read-only and defensively: the file may come
// from anywhere, its views run arbitrary SQL, so every statement has a deadline.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>

#include "preview/database_detail.h"
#include "preview/format.h"

namespace unitarc::preview::detail {

namespace {

using Clock = std::chrono::steady_clock;

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// "file:" URI of a path, for the immutable open.
std::string fileUri(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char ch : std::filesystem::absolute(path).string()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?immutable=1";
}

class SqliteDatabase : public Database {
public:
    SqliteDatabase(Connection db, const DatabaseLimits& limits) : m_db(std::move(db)), m_limits(limits) {
        sqlite3_progress_handler(m_db.get(), 1000, &SqliteDatabase::pastDeadline, this);
    }

    // The tables and views; false with the cause when the schema does not read.
    bool list(std::string& cause) {
        Statement statement;
        if (!prepare("Select type, name From sqlite_master Where type In ('table', 'view') "
                     "And name Not Like 'sqlite\\_%' Escape '\\'",
                     statement, cause))
            return false;
        int rc;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            const auto* type = sqlite3_column_text(statement.get(), 0);
            const auto* name = sqlite3_column_text(statement.get(), 1);
            if (!type || !name) continue;
            TableEntry entry;
            entry.name = reinterpret_cast<const char*>(name);
            entry.type = std::string_view(reinterpret_cast<const char*>(type)) == "view" ? kViewType : kTableType;
            m_tables.push_back(std::move(entry));
        }
        if (rc != SQLITE_DONE) {
            cause = failure("the schema does not read").cause;
            return false;
        }
        sortEntries(m_tables);
        return true;
    }

    Result<TableData> readTable(const std::string& name, const std::optional<SortBy>& sort) override {
        const bool listed = std::any_of(m_tables.begin(), m_tables.end(),
                                        [&](const TableEntry& e) { return e.name == name; });
        if (!listed) return Failure{"no table or view named " + name};
        std::string sql = selectTable(name);
        if (sort) sql = sortedSelect(sql, sort->column, sort->order);

        Statement statement;
        std::string cause;
        if (!prepare(sql, statement, cause)) return Failure{cause};
        TableData data;
        const int columns = sqlite3_column_count(statement.get());
        for (int c = 0; c < columns; ++c) {
            const char* column = sqlite3_column_name(statement.get(), c);
            data.columns.emplace_back(column ? column : "");
        }
        std::size_t cells = 0;
        std::size_t bytes = 0;
        int rc;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            if (cells + static_cast<std::size_t>(columns) > m_limits.cells || bytes > m_limits.textBytes) {
                data.truncated = true;
                break;
            }
            std::vector<std::string> row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                row.push_back(cellText(statement.get(), c));
                bytes += row.back().size();
            }
            cells += static_cast<std::size_t>(columns);
            data.rows.push_back(std::move(row));
        }
        if (!data.truncated && rc != SQLITE_DONE) return failure("the rows do not read");
        return data;
    }

private:
    static int pastDeadline(void* self) {
        return Clock::now() > static_cast<SqliteDatabase*>(self)->m_deadline ? 1 : 0;
    }

    bool prepare(const std::string& sql, Statement& statement, std::string& cause) {
        m_deadline = Clock::now() + m_limits.time;
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(m_db.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
        statement.reset(raw);
        if (rc != SQLITE_OK || !raw) {
            cause = "SQLite: " + std::string(sqlite3_errmsg(m_db.get())) + " in " + sql;
            return false;
        }
        return true;
    }

    Failure failure(const std::string& what) const {
        if (sqlite3_errcode(m_db.get()) == SQLITE_INTERRUPT) return Failure{"SQLite: " + what + ": out of time"};
        return Failure{"SQLite: " + what + ": " + sqlite3_errmsg(m_db.get())};
    }

    static std::string cellText(sqlite3_stmt* statement, int column) {
        switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                return std::to_string(sqlite3_column_int64(statement, column));
            case SQLITE_FLOAT:
                return formatNumber(sqlite3_column_double(statement, column));
            case SQLITE_TEXT: {
                const auto* text = sqlite3_column_text(statement, column);
                const int size = sqlite3_column_bytes(statement, column);
                return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                            : std::string();
            }
            case SQLITE_BLOB:
                return "(BLOB)";
            default:
                return {};
        }
    }

    Connection m_db;
    DatabaseLimits m_limits;
    Clock::time_point m_deadline{};
};

Connection openConnection(const std::string& name, int flags, std::string& cause) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) {
        cause = "SQLite: " + std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        return nullptr;
    }
    // Names in double quotes are names: a quoted column that does not exist is an error,
    // never a string to sort by. Nothing in the file is trusted to run with side effects.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_exec(db.get(), "PRAGMA cell_size_check=ON; PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
    return db;
}

}  // namespace

Result<std::unique_ptr<Database>> openSqlite(const std::filesystem::path& path, const DatabaseLimits& limits) {
    std::string cause;
    // A plain read-only open first; a file that needs writing to be read (a write-ahead log
    // in a read-only folder, a journal left behind) is then read as it lies.
    for (const bool immutable : {false, true}) {
        std::string attempt;
        Connection db = immutable ? openConnection(fileUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, attempt)
                                  : openConnection(path.string(), SQLITE_OPEN_READONLY, attempt);
        if (db) {
            auto database = std::make_unique<SqliteDatabase>(std::move(db), limits);
            if (database->list(attempt)) return std::unique_ptr<Database>(std::move(database));
        }
        if (cause.empty()) cause = attempt;
    }
    return Failure{cause};
}

}  // namespace unitarc::preview::detail

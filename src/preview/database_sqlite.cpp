// SQLite files in the database browser, opened read-only and defensively: the file may come
// from anywhere, its views run arbitrary SQL, so every statement has a deadline.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>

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

// What kind of failure SQLite's last error on the connection is.
Fault faultOf(sqlite3* db) {
    switch (sqlite3_errcode(db) & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Fault::Busy;
        case SQLITE_INTERRUPT:
            return Fault::TimedOut;
        case SQLITE_NOMEM:
            return Fault::Memory;
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return Fault::Unreadable;
        default:
            return Fault::Damaged;
    }
}

// The rows of one statement, stepped as the grid asks for them. Between fetches the statement
// stays open (an SQLite read holds the file's shared lock) until pause() lets it go; the next
// fetch then runs the statement again past the rows already read.
class SqliteCursor : public TableCursor {
public:
    using Prepare = std::function<bool(const std::string& sql, Statement& statement, Failure& failure)>;

    SqliteCursor(sqlite3* db, std::string sql, std::string part, const DatabaseLimits& limits, Prepare prepare)
        : m_db(db), m_sql(std::move(sql)), m_part(std::move(part)), m_limits(limits), m_prepare(std::move(prepare)) {}

    // Prepares the statement: its columns, or why it does not run.
    bool start(Failure& failure) {
        if (!m_prepare(m_sql, m_statement, failure)) return false;
        const int columns = sqlite3_column_count(m_statement.get());
        for (int c = 0; c < columns; ++c) {
            const char* column = sqlite3_column_name(m_statement.get(), c);
            m_columns.emplace_back(column ? column : "");
        }
        return true;
    }

    Result<std::size_t> fetch(std::size_t rows, RowStore& into) override {
        if (m_atEnd || m_truncated) return std::size_t{0};
        if (!m_statement) {
            // Past the rows already read; a file changed meanwhile shows its rows as they are now.
            const std::string sql = "Select * From (" + m_sql + ") Limit -1 Offset " + std::to_string(m_read);
            Failure failure;
            if (!m_prepare(sql, m_statement, failure)) return failure;
        }
        m_deadline = Clock::now() + m_limits.time;
        sqlite3_progress_handler(m_db, 1000, &SqliteCursor::pastDeadline, this);
        const std::size_t columns = m_columns.size();
        const std::size_t bytesBefore = into.bytes();
        std::size_t added = 0;
        while (added < rows) {
            // A batch is also bounded by its text: a thousand rows of long memos are enough.
            if (added > 0 && into.bytes() - bytesBefore > kBatchBytes) break;
            if ((into.size() + 1) * std::max<std::size_t>(columns, 1) > m_limits.cells || into.bytes() > m_limits.bytes) {
                m_truncated = true;
                break;
            }
            const int rc = sqlite3_step(m_statement.get());
            if (rc == SQLITE_DONE) {
                m_atEnd = true;
                break;
            }
            if (rc != SQLITE_ROW) {
                Failure failure = failureOf("the rows do not read");
                m_statement.reset();
                sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
                return failure;
            }
            if (columns == 0) {
                into.addRow({});
            } else {
                for (int c = 0; c < static_cast<int>(columns); ++c) addCell(c, into);
            }
            ++added;
        }
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        m_read += added;
        if (m_atEnd || m_truncated) m_statement.reset();
        return added;
    }

    void pause() override { m_statement.reset(); }

private:
    static constexpr std::size_t kBatchBytes = 16u << 20;

    static int pastDeadline(void* self) {
        return Clock::now() > static_cast<SqliteCursor*>(self)->m_deadline ? 1 : 0;
    }

    Failure failureOf(const std::string& what) const {
        const Fault fault = faultOf(m_db);
        if (fault == Fault::TimedOut) return Failure{"SQLite: " + what + ": out of time", fault, m_part};
        return Failure{"SQLite: " + what + ": " + sqlite3_errmsg(m_db), fault, m_part};
    }

    void addCell(int column, RowStore& into) const {
        sqlite3_stmt* statement = m_statement.get();
        switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER: {
                char text[24];
                const auto end = std::to_chars(text, text + sizeof text, sqlite3_column_int64(statement, column)).ptr;
                into.addCell(std::string_view(text, static_cast<std::size_t>(end - text)));
                break;
            }
            case SQLITE_FLOAT:
                into.addCell(formatNumber(sqlite3_column_double(statement, column)));
                break;
            case SQLITE_TEXT: {
                const auto* text = sqlite3_column_text(statement, column);
                const int size = sqlite3_column_bytes(statement, column);
                into.addCell(text ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                                  : std::string_view());
                break;
            }
            case SQLITE_BLOB:
                into.addCell("(BLOB)");
                break;
            default:
                into.addCell({});
                break;
        }
    }

    sqlite3* m_db;
    std::string m_sql;
    std::string m_part;
    DatabaseLimits m_limits;
    Prepare m_prepare;
    Statement m_statement;
    std::size_t m_read = 0;
    Clock::time_point m_deadline{};
};

class SqliteDatabase : public Database {
public:
    SqliteDatabase(Connection db, const DatabaseLimits& limits) : m_db(std::move(db)), m_limits(limits) {}

    // The tables and views; false with the failure when the schema does not read.
    bool list(Failure& failure) {
        Statement statement;
        if (!prepare("Select type, name From sqlite_master Where type In ('table', 'view') "
                     "And name Not Like 'sqlite\\_%' Escape '\\'",
                     statement, failure))
            return false;
        m_deadline = Clock::now() + m_limits.time;
        sqlite3_progress_handler(m_db.get(), 1000, &SqliteDatabase::pastDeadline, this);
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
        sqlite3_progress_handler(m_db.get(), 0, nullptr, nullptr);
        if (rc != SQLITE_DONE) {
            const Fault fault = faultOf(m_db.get());
            failure = Failure{"SQLite: the schema does not read: " + std::string(sqlite3_errmsg(m_db.get())), fault, {}};
            return false;
        }
        sortEntries(m_tables);
        return true;
    }

    Result<std::unique_ptr<TableCursor>> openTable(const std::string& name, const std::optional<SortBy>& sort) override {
        const bool listed = std::any_of(m_tables.begin(), m_tables.end(),
                                        [&](const TableEntry& e) { return e.name == name; });
        if (!listed) return Failure{"no table or view named " + name, Fault::Damaged, name};
        std::string sql = selectTable(name);
        if (sort) sql = sortedSelect(sql, sort->column, sort->order);
        auto cursor = std::make_unique<SqliteCursor>(
            m_db.get(), sql, name, m_limits,
            [this, name](const std::string& text, Statement& statement, Failure& failure) {
                if (prepare(text, statement, failure)) return true;
                failure.part = name;
                return false;
            });
        Failure failure;
        if (!cursor->start(failure)) return failure;
        return std::unique_ptr<TableCursor>(std::move(cursor));
    }

private:
    static int pastDeadline(void* self) {
        return Clock::now() > static_cast<SqliteDatabase*>(self)->m_deadline ? 1 : 0;
    }

    bool prepare(const std::string& sql, Statement& statement, Failure& failure) {
        m_deadline = Clock::now() + m_limits.time;
        sqlite3_progress_handler(m_db.get(), 1000, &SqliteDatabase::pastDeadline, this);
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(m_db.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
        sqlite3_progress_handler(m_db.get(), 0, nullptr, nullptr);
        statement.reset(raw);
        if (rc != SQLITE_OK || !raw) {
            failure = Failure{"SQLite: " + std::string(sqlite3_errmsg(m_db.get())) + " in " + sql, faultOf(m_db.get()), {}};
            return false;
        }
        return true;
    }

    Connection m_db;
    DatabaseLimits m_limits;
    Clock::time_point m_deadline{};
};

Connection openConnection(const std::string& name, int flags, const DatabaseLimits& limits, Failure& failure) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) {
        failure = Failure{"SQLite: " + std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)),
                          raw ? faultOf(raw) : Fault::Unreadable, {}};
        return nullptr;
    }
    // Another program writing the file holds it for a moment; past that the reading says so.
    sqlite3_busy_timeout(db.get(), static_cast<int>(limits.busy.count()));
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
    Failure first;
    // A plain read-only open first; a file that needs writing to be read (a write-ahead log
    // in a read-only folder, a journal left behind) is then read as it lies. Never one that
    // another program is writing: that would show half of its change.
    for (const bool immutable : {false, true}) {
        Failure attempt;
        Connection db = immutable ? openConnection(fileUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, limits, attempt)
                                  : openConnection(path.string(), SQLITE_OPEN_READONLY, limits, attempt);
        if (db) {
            auto database = std::make_unique<SqliteDatabase>(std::move(db), limits);
            if (database->list(attempt)) return std::unique_ptr<Database>(std::move(database));
        }
        if (!immutable) first = attempt;
        if (attempt.fault == Fault::Busy || attempt.fault == Fault::TimedOut) break;
    }
    return first;
}

}  // namespace unitarc::preview::detail

/*
 * Wraps SQLite for the host. open returns an owning handle. Statement borrows an existing raw
 * connection and forwards binding, stepping and column reads to the library statement. exec,
 * hasTable and hasColumn are one-shot helpers built on these. Callers chain bind calls, then call
 * step once per row or run to drain the rows.
 */
#include "svc/sql.h"

namespace hostwork::sql {

Db open(const std::string& path, bool create) {
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // The handle is wrapped before rc is checked, so a handle that sqlite3_open_v2 allocates even
    // on failure is still closed when db goes out of scope.
    Db db(raw);
    if (rc != SQLITE_OK) return nullptr;
    // A locked database is retried for up to 5000 ms before a call reports busy.
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

Statement::Statement(sqlite3* db, const std::string& sql)
    : m_connection(unitarc::db::Connection::borrow(db)), m_statement(*m_connection, sql) {}

Statement& Statement::bind(int index, const std::string& text) {
    m_statement.bindText(index, text);
    return *this;
}

Statement& Statement::bind(int index, long long value) {
    m_statement.bindInt64(index, value);
    return *this;
}

bool Statement::step() { return m_statement.step(); }

void Statement::run() {
    while (step()) {
    }
}

std::string Statement::text(int column) const { return m_statement.text(column); }

long long Statement::integer(int column) const { return m_statement.int64(column); }

bool Statement::isNull(int column) const { return m_statement.isNull(column); }

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    // The SQLite message is copied before sqlite3_free releases it, and only then is the exception
    // thrown.
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "SQLite error";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

bool hasTable(sqlite3* db, const std::string& table) {
    Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    st.bind(1, table);
    return st.step();
}

bool hasColumn(sqlite3* db, const std::string& table, const std::string& column) {
    Statement st(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE");
    st.bind(1, table).bind(2, column);
    return st.step();
}

}  // namespace hostwork::sql

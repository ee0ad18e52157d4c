// The streaming statement: prepare, bind, step, read columns of the current row.
#include "platform/db_statement.h"

#include <utility>

#include "platform/db_detail.h"

namespace unitarc::db {

// m_written keeps the caller's text for error messages, while m_sql holds the rewritten text that
// is prepared. A prepare error is thrown again with the caller's SQL appended and its code kept.
Statement::Statement(Connection& connection, std::string_view sql)
    : m_db(connection.handle()), m_written(sql), m_sql(detail::rewriteJet(sql)) {
    if (!m_db) throw Error("the connection is not open: " + m_written);
    std::string_view rest;
    detail::StatementHandle prepared;
    try {
        prepared = detail::prepare(m_db, m_sql, &rest);
        // The rest is checked only when a first statement exists. If the throw happens, prepared
        // still owns the handle and finalizes it as the constructor exits.
        if (prepared && detail::prepare(m_db, rest)) throw Error("the text holds more than one statement");
    } catch (const Error& e) {
        throw Error(std::string(e.what()) + ": " + m_written, e.code());
    }
    if (!prepared) throw Error("no statement in the text: " + m_written);
    // Ownership moves to m_statement, which the destructor finalizes.
    m_statement = prepared.release();
}

Statement::~Statement() { sqlite3_finalize(m_statement); }

// The moved-from object is left with a null handle. Finalizing a null handle does nothing, so its
// destructor is harmless.
Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)),
      m_statement(std::exchange(other.m_statement, nullptr)),
      m_written(std::move(other.m_written)),
      m_sql(std::move(other.m_sql)),
      m_row(std::exchange(other.m_row, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The current statement is finalized before this object takes the other one's.
        sqlite3_finalize(m_statement);
        m_db = std::exchange(other.m_db, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_written = std::move(other.m_written);
        m_sql = std::move(other.m_sql);
        m_row = std::exchange(other.m_row, false);
    }
    return *this;
}

// Error keeps only the low byte of sqlite3_errcode, which is the primary result code.
void Statement::fail() const { throw Error(std::string(sqlite3_errmsg(m_db)) + ": " + m_written, sqlite3_errcode(m_db)); }

void Statement::checkBind(int rc) const {
    if (rc != SQLITE_OK) fail();
}

void Statement::bindText(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view only has to live through this call.
    checkBind(sqlite3_bind_text(m_statement, index, text.data(), detail::checkedSize(text.size()), SQLITE_TRANSIENT));
}

void Statement::bindInt64(int index, long long value) { checkBind(sqlite3_bind_int64(m_statement, index, value)); }
void Statement::bindReal(int index, double value) { checkBind(sqlite3_bind_double(m_statement, index, value)); }
void Statement::bindNull(int index) { checkBind(sqlite3_bind_null(m_statement, index)); }

bool Statement::step() {
    const int rc = sqlite3_step(m_statement);
    // m_row is set before the check, so a failed step leaves no current row.
    m_row = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail();
    return m_row;
}

void Statement::reset() {
    m_row = false;
    // A failed step is reported again by reset: it was already thrown by step().
    sqlite3_reset(m_statement);
}

int Statement::columnCount() const { return sqlite3_column_count(m_statement); }

std::string Statement::columnName(int column) const {
    // The range is checked first; an out-of-range index and a null name throw the same error.
    const char* name = column >= 0 && column < columnCount() ? sqlite3_column_name(m_statement, column) : nullptr;
    if (!name) throw Error("no column " + std::to_string(column) + ": " + m_written);
    return name;
}

int Statement::columnIndex(std::string_view name) const {
    for (int i = 0; i < columnCount(); ++i) {
        const char* column = sqlite3_column_name(m_statement, i);
        if (column && detail::equalsNoCase(column, name)) return i;
    }
    return -1;
}

sqlite3_stmt* Statement::current(int column) const {
    if (!m_row) throw Error("no current row: " + m_written);
    // sqlite3_data_count is 0 when no row is current, and otherwise it is the row's column count.
    if (column < 0 || column >= sqlite3_data_count(m_statement))
        throw Error("no column " + std::to_string(column) + ": " + m_written);
    return m_statement;
}

std::string Statement::text(int column) const {
    sqlite3_stmt* s = current(column);
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    // The length comes from sqlite3_column_bytes, so zero bytes inside the text survive. A null
    // pointer gives "".
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, column))) : std::string();
}

long long Statement::int64(int column) const { return sqlite3_column_int64(current(column), column); }
double Statement::real(int column) const { return sqlite3_column_double(current(column), column); }
bool Statement::isNull(int column) const { return sqlite3_column_type(current(column), column) == SQLITE_NULL; }
Value Statement::value(int column) const { return detail::readColumn(current(column), column); }

}  // namespace unitarc::db

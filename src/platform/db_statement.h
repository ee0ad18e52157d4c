#pragma once
// A prepared statement walked row by row, for reads that need a few columns of many rows
// and would waste a snapshot of every column.
#include <string>
#include <string_view>

#include "platform/db_connection.h"
#include "platform/db_value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace unitarc::db {

class Statement {
public:
    // Prepares one statement of Jet SQL on an open connection, which must outlive it.
    // Throws Error with SQLite's message and the SQL.
    Statement(Connection& connection, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The text SQLite reads, after the rewrites of the dialect.
    const std::string& sql() const { return m_sql; }

    // Parameters count from 1. Binding while rows are being read needs a reset() first.
    void bindText(int index, std::string_view text);
    void bindInt64(int index, long long value);
    void bindReal(int index, double value);
    void bindNull(int index);

    // Moves to the next row: true while there is one. A statement that writes runs at
    // its first step.
    bool step();
    // Back before the first row; bound values stay.
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    // The first column of that name, without regard to the case of Latin letters; -1 when absent.
    int columnIndex(std::string_view name) const;

    // Columns of the current row; throw Error when there is none or the column is out of range.
    std::string text(int column) const;  // null ""
    long long int64(int column) const;   // null 0
    double real(int column) const;       // null 0
    bool isNull(int column) const;
    // The column as its stored type: what a Query's field of the same row holds.
    Value value(int column) const;

private:
    [[noreturn]] void fail() const;
    void checkBind(int rc) const;
    sqlite3_stmt* current(int column) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    std::string m_written;  // as the caller wrote it, for errors
    std::string m_sql;
    bool m_row = false;
};

}  // namespace unitarc::db

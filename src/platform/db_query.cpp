// The query: a snapshot of a select's rows, its cursor and look-ups, and the posting of
// edits back to the one table a select reads.
#include "platform/db_query.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "platform/db_detail.h"

namespace unitarc::db {

namespace {

using detail::bindValue;
using detail::checkedSize;
using detail::equalsNoCase;
using detail::fail;
using detail::forEachWord;
using detail::lowerAscii;
using detail::prepare;
using detail::readColumn;
using detail::run;
using detail::StatementHandle;

// The rowid column's alias in the widened select. Names are collected only from the fields after
// it, so it never shows up as a field.
constexpr std::string_view kRowidAlias = "__rowid__";

// Makes an identifier usable in SQL by wrapping it in double quotes and doubling each double quote
// inside it. For example, my"tab becomes "my""tab".
std::string quoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

// A query and its clones share this through a shared_ptr, so a row posted through one of them is
// seen by all. The cell of row r and column c sits at r * columns() + c.
struct Query::Snapshot {
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> byName;  // lower-cased; the first of equal names wins
    std::vector<Value> cells;                             // row-major
    std::size_t rows = 0;

    // The table behind a single-table select, and each field's column in it.
    bool editable = false;
    std::string database;
    std::string table;
    // For each field, the name of its column in the table. post() uses these to name the columns
    // it sets, inserts and reads back. The list is filled only when the select is editable.
    std::vector<std::string> origins;
    // One rowid for each snapshot row, in row order. post() uses it in WHERE rowid=? and appends
    // to it when it inserts a row.
    std::vector<long long> rowids;

    // Repeated locates on one field go through a text -> first row index.
    std::unordered_map<std::size_t, unsigned> locateCalls;
    std::unordered_map<std::size_t, std::unordered_map<std::string, std::size_t>> locateIndex;

    std::size_t columns() const { return names.size(); }
    // With 3 columns, row 2 and column 1 is cells[2 * 3 + 1], which is cells[7].
    Value& at(std::size_t row, std::size_t column) { return cells[row * columns() + column]; }
    const Value& at(std::size_t row, std::size_t column) const { return cells[row * columns() + column]; }
    // post() calls this after it rewrites a row. The counts and indexes were built from the old
    // values, so they are dropped and rebuilt on later look-ups.
    void changed() {
        locateCalls.clear();
        locateIndex.clear();
    }
};

namespace {

// Finds the table a select reads all its fields from, and the word "select" to widen
// it with the rowid. Grouped selects are left read-only: their rows are not table rows.
bool singleTableSource(std::string_view sql, sqlite3_stmt* statement, std::size_t* selectEnd,
                       std::string* database, std::string* table) {
    const int count = sqlite3_column_count(statement);
    // Only a statement that returns columns and writes nothing can be widened.
    // sqlite3_stmt_readonly is false for INSERT, UPDATE and the like.
    if (count == 0 || !sqlite3_stmt_readonly(statement)) return false;
    bool first = true, isSelect = false, grouped = false;
    // Only the first word decides whether this is a select. Any later word equal to "group",
    // ignoring case, marks it as grouped.
    forEachWord(sql, [&](std::size_t start, std::size_t length) {
        const std::string_view word = sql.substr(start, length);
        if (first) {
            isSelect = equalsNoCase(word, "select");
            *selectEnd = start + length;
            first = false;
        } else if (equalsNoCase(word, "group")) {
            grouped = true;
        }
    });
    if (!isSelect || grouped) return false;
    for (int i = 0; i < count; ++i) {
        const char* t = sqlite3_column_table_name(statement, i);
        const char* d = sqlite3_column_database_name(statement, i);
        // A column with no table, database or origin makes the whole select read-only. Expressions
        // and constants are such columns.
        if (!t || !d || !sqlite3_column_origin_name(statement, i)) return false;
        // Every column must come from the same table in the same database. The first column sets
        // what the others are compared with.
        if (i == 0) {
            *table = t;
            *database = d;
        } else if (*table != t || *database != d) {
            return false;
        }
    }
    return true;
}

}  // namespace

Query::Query(Connection* connection) : m_connection(connection) {}
Query::~Query() = default;
Query::Query(Query&&) noexcept = default;
Query& Query::operator=(Query&&) noexcept = default;

// open() calls this first as well, so a reopened query starts at row 0, in browse state, with no
// pending values. The sql text and the connection are kept.
void Query::close() {
    m_data.reset();
    m_row = 0;
    m_state = State::Browse;
    m_pending.clear();
}

// Prepares the rewritten text and widens it with the rowid when it reads one table. It then steps
// through every row into a new snapshot. m_data is set only after all rows are read, so a failure
// partway through leaves the query closed.
void Query::open() {
    if (!m_connection || !m_connection->isOpen()) throw Error("the query has no open connection");
    sqlite3* db = m_connection->handle();
    close();

    const std::string text = detail::rewriteJet(sql);
    std::string_view rest;
    StatementHandle statement = prepare(db, text, &rest);
    if (!statement) throw Error("the query has no SQL text");
    // prepare hands back the text that follows the first statement in rest. If a statement can be
    // prepared from that rest, the text held two statements.
    if (prepare(db, rest)) throw Error("the query holds more than one statement");

    auto data = std::make_shared<Snapshot>();
    std::size_t selectEnd = 0;
    // For example, "select a, b from t" becomes "select rowid as __rowid__, a, b from t".
    if (singleTableSource(text, statement.get(), &selectEnd, &data->database, &data->table)) {
        // The same select with the rowid in front, so posts can find their row.
        std::string widened = text.substr(0, selectEnd);
        widened += " rowid as ";
        widened += kRowidAlias;
        widened += ",";
        widened += text.substr(selectEnd);
        sqlite3_stmt* raw = nullptr;
        // If the widened text fails to prepare, the first statement is kept and the query stays
        // read-only.
        if (sqlite3_prepare_v2(db, widened.c_str(), checkedSize(widened.size()), &raw, nullptr) == SQLITE_OK) {
            StatementHandle withRowid(raw);
            const char* t = sqlite3_column_table_name(raw, 0);
            const char* origin = sqlite3_column_origin_name(raw, 0);
            // A view's rowid is no table's: such a select stays read-only.
            if (t && origin && data->table == t && sqlite3_column_count(raw) == sqlite3_column_count(statement.get()) + 1) {
                statement = std::move(withRowid);
                data->editable = true;
            }
        } else {
            sqlite3_finalize(raw);
        }
    }

    // The offset skips the rowid column, so names, origins and cells all index fields from 0.
    const int offset = data->editable ? 1 : 0;
    const int count = sqlite3_column_count(statement.get()) - offset;
    sqlite3_stmt* s = statement.get();
    data->names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(s, i + offset);
        data->names.emplace_back(name ? name : "");
        data->byName.emplace(lowerAscii(data->names.back()), static_cast<std::size_t>(i));
        if (data->editable) data->origins.emplace_back(sqlite3_column_origin_name(s, i + offset));
    }
    // All rows are read now. The statement handle is finalized when open() returns, so later
    // cursor moves never touch SQLite.
    for (;;) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail(db);
        if (data->editable) data->rowids.push_back(sqlite3_column_int64(s, 0));
        for (int i = 0; i < count; ++i) data->cells.push_back(readColumn(s, i + offset));
        ++data->rows;
    }
    m_data = std::move(data);
}

bool Query::isOpen() const { return m_data != nullptr; }

bool Query::eof() const {
    if (!m_data) return true;
    // While appending, eof() stays false even past the last row, so a loop on !eof() still sees
    // the row being built. Otherwise the position m_row == rows is the end.
    if (m_state == State::Insert) return false;
    return m_row >= m_data->rows;
}

bool Query::isEmpty() const { return !m_data || m_data->rows == 0; }
std::size_t Query::recordCount() const { return m_data ? m_data->rows : 0; }
std::size_t Query::recNo() const { return m_row; }

// Each cursor move and each locate posts pending edits first. If post() throws, the cursor stays
// where it was.
void Query::checkBrowse() {
    if (m_state != State::Browse) post();
}

void Query::first() {
    checkBrowse();
    m_row = 0;
}

void Query::next() {
    checkBrowse();
    if (m_data && m_row < m_data->rows) ++m_row;
}

void Query::moveTo(std::size_t row) {
    checkBrowse();
    // The row is clamped to the end: moveTo(10) on 4 rows leaves m_row at 4, where eof() is true.
    m_row = m_data ? std::min(row, m_data->rows) : 0;
}

int Query::fieldIndex(std::string_view field) const {
    if (!m_data) return -1;
    const auto it = m_data->byName.find(lowerAscii(field));
    return it == m_data->byName.end() ? -1 : static_cast<int>(it->second);
}

std::size_t Query::requireField(std::string_view field) const {
    if (!m_data) throw Error("the query is not open");
    const int index = fieldIndex(field);
    if (index < 0) throw Error("no field named " + std::string(field));
    return static_cast<std::size_t>(index);
}

const Value& Query::value(std::string_view field) const {
    static const Value null;
    // The field is looked up first, so an unknown name throws even while editing. While editing or
    // appending, a pending value for the field takes precedence. During an insert with no value
    // set, the field reads as a static null.
    const std::size_t column = requireField(field);
    if (m_state != State::Browse) {
        for (const auto& [index, v] : m_pending)
            if (index == column) return v;
        if (m_state == State::Insert) return null;
    }
    // This check comes after the pending lookup because a row being inserted has no snapshot row
    // yet.
    if (m_row >= m_data->rows) throw Error("no current row");
    return m_data->at(m_row, column);
}

bool Query::isNull(std::string_view field) const {
    return std::holds_alternative<std::monostate>(value(field));
}

std::vector<std::string> Query::fieldNames() const { return m_data ? m_data->names : std::vector<std::string>{}; }

// Reads the snapshot directly, ignoring both the cursor and any pending values.
const Value& Query::valueAt(std::size_t row, std::size_t column) const {
    if (!m_data) throw Error("the query is not open");
    if (row >= m_data->rows || column >= m_data->columns()) throw Error("no such row or field");
    return m_data->at(row, column);
}

bool Query::locate(std::string_view field, std::string_view value) {
    // requireField throws before any pending edit is posted, and it has already made sure m_data
    // is set.
    const std::size_t column = requireField(field);
    checkBrowse();
    Snapshot& data = *m_data;
    std::optional<std::size_t> found;
    // A one-off look-up scans; a field looked up again earns an index.
    if (++data.locateCalls[column] < 2) {
        for (std::size_t row = 0; row < data.rows && !found; ++row) {
            const Value& v = data.at(row, column);
            const auto* s = std::get_if<std::string>(&v);  // text needs no conversion
            // A text cell is compared as it stands; other values are compared through valueText.
            // So the integer 42 matches "42", and a null cell matches "".
            if (s ? *s == value : valueText(v) == value) found = row;
        }
    } else {
        auto [it, created] = data.locateIndex.try_emplace(column);
        auto& index = it->second;
        if (created) {
            index.reserve(data.rows);
            // try_emplace keeps the earliest row for each text, which gives the same first match
            // as the scan.
            for (std::size_t row = 0; row < data.rows; ++row) index.try_emplace(valueText(data.at(row, column)), row);
        }
        const auto hit = index.find(std::string(value));
        if (hit != index.end()) found = hit->second;
    }
    if (!found) return false;
    m_row = *found;
    return true;
}

// The copy shares m_data but takes neither the cursor, the state nor pending edits. It browses
// from row 0.
Query Query::clone() const {
    Query copy(m_connection);
    copy.sql = sql;
    copy.m_data = m_data;
    return copy;
}

bool Query::isEditable() const { return m_data && m_data->editable; }

// Calling edit() while already editing keeps the values set so far. When appending, checkBrowse
// first posts the new row, and the edit then applies to that row.
void Query::edit() {
    if (!m_data) throw Error("the query is not open");
    if (m_state == State::Edit) return;
    checkBrowse();
    if (m_row >= m_data->rows) throw Error("no current row to edit");
    m_state = State::Edit;
}

// Appending while editing posts the edit first. Appending while already appending posts the
// previous new row first. During the insert, m_row stays where it was.
void Query::append() {
    if (!m_data) throw Error("the query is not open");
    checkBrowse();
    m_state = State::Insert;
}

void Query::setValue(std::string_view field, Value v) {
    const std::size_t column = requireField(field);
    if (m_state == State::Browse) edit();
    // Setting the same field again replaces its pending value. Each field therefore appears once
    // in m_pending and once in the statement.
    for (auto& [index, pending] : m_pending) {
        if (index == column) {
            pending = std::move(v);
            return;
        }
    }
    m_pending.emplace_back(column, std::move(v));
}

// Nothing has been written yet, so both the snapshot and the cursor stay as they were.
void Query::cancel() {
    m_pending.clear();
    m_state = State::Browse;
}

void Query::post() {
    if (m_state == State::Browse) return;
    // A query that is not editable throws here, even for an edit with no values set.
    if (!m_data->editable) throw Error("the query cannot be updated: it does not read one table");
    if (!m_connection || !m_connection->isOpen()) throw Error("the query has no open connection");
    sqlite3* db = m_connection->handle();
    Snapshot& data = *m_data;
    // For example, database main and table t give "main"."t".
    const std::string target = quoteName(data.database) + "." + quoteName(data.table);

    if (m_state == State::Edit && m_pending.empty()) {
        m_state = State::Browse;
        return;
    }

    long long rowid = 0;
    std::string statementText;
    // With a pending value for a field whose origin is name, this builds UPDATE "main"."t" SET
    // "name"=? WHERE rowid=?. Values are bound in m_pending order, and the rowid is bound last.
    if (m_state == State::Edit) {
        statementText = "UPDATE " + target + " SET ";
        for (std::size_t i = 0; i < m_pending.size(); ++i) {
            if (i) statementText += ", ";
            statementText += quoteName(data.origins[m_pending[i].first]) + "=?";
        }
        statementText += " WHERE rowid=?";
        rowid = data.rowids[m_row];
    } else if (m_pending.empty()) {
        // An append with no values set inserts a row of column defaults.
        statementText = "INSERT INTO " + target + " DEFAULT VALUES";
    } else {
        std::string columns, marks;
        for (std::size_t i = 0; i < m_pending.size(); ++i) {
            if (i) {
                columns += ", ";
                marks += ", ";
            }
            columns += quoteName(data.origins[m_pending[i].first]);
            marks += "?";
        }
        statementText = "INSERT INTO " + target + " (" + columns + ") VALUES (" + marks + ")";
    }

    StatementHandle write = prepare(db, statementText);
    int parameter = 1;
    for (const auto& [index, v] : m_pending) bindValue(db, write.get(), parameter++, v);
    if (m_state == State::Edit) {
        if (sqlite3_bind_int64(write.get(), parameter, rowid) != SQLITE_OK) fail(db);
    }
    run(db, write.get());
    // No changes means the snapshot's rowid has no row left. The throw leaves the state and the
    // pending values as they were.
    if (m_state == State::Edit && sqlite3_changes64(db) == 0) throw Error("the row to update no longer exists");
    if (m_state == State::Insert) rowid = sqlite3_last_insert_rowid(db);

    // Read the row back as stored: the column types decide what a value became.
    std::string reread = "SELECT ";
    for (std::size_t i = 0; i < data.origins.size(); ++i) {
        if (i) reread += ", ";
        reread += quoteName(data.origins[i]);
    }
    // Even with no fields, the select still needs one column.
    if (data.origins.empty()) reread += "1";
    reread += " FROM " + target + " WHERE rowid=?";
    StatementHandle read = prepare(db, reread);
    if (sqlite3_bind_int64(read.get(), 1, rowid) != SQLITE_OK) fail(db);
    const int rc = sqlite3_step(read.get());
    // SQLITE_DONE means the row was not found, so the snapshot row is filled with nulls below.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(db);

    std::size_t row = m_row;
    // A new row is added at the end of the snapshot, and cells grows by one row of nulls before
    // being filled.
    if (m_state == State::Insert) {
        row = data.rows;
        data.cells.resize(data.cells.size() + data.columns());
        data.rowids.push_back(rowid);
        ++data.rows;
    }
    for (std::size_t i = 0; i < data.columns(); ++i)
        data.at(row, i) = rc == SQLITE_ROW ? readColumn(read.get(), static_cast<int>(i)) : Value{};
    data.changed();

    // After an insert, the cursor lands on the new row.
    m_row = row;
    m_pending.clear();
    m_state = State::Browse;
}

}  // namespace unitarc::db

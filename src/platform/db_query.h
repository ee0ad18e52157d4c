#pragma once
// The ADO-like query: a client-side snapshot of a select's rows walked with a cursor, with
// look-ups, clones and the editing of single-table selects.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db_connection.h"
#include "platform/db_value.h"

namespace unitarc::db {

// A query: close, set SQL, open, then walk a snapshot of its rows with a cursor.
// Single-table selects can be edited, appended to and posted back.
class Query {
public:
    explicit Query(Connection* connection = nullptr);
    ~Query();
    Query(Query&&) noexcept;
    Query& operator=(Query&&) noexcept;

    void setConnection(Connection* connection) { m_connection = connection; }
    Connection* connection() const { return m_connection; }

    std::string sql;
    void close();                      // drops pending edits
    void open();                       // throws Error
    void open(std::string_view text) { close(); sql = text; open(); }
    bool isOpen() const;

    bool eof() const;
    bool isEmpty() const;
    std::size_t recordCount() const;
    std::size_t recNo() const;         // 0-based cursor position
    // Moving the cursor posts a pending edit first.
    void first();
    void next();
    void moveTo(std::size_t row);

    // Fields of the current row, by name (case-insensitive). Throws Error for an
    // unknown name or when there is no current row. While editing, a value set with
    // setValue() is what reads back.
    const Value& value(std::string_view field) const;
    std::string text(std::string_view field) const { return valueText(value(field)); }
    long long integer(std::string_view field) const { return valueInt(value(field)); }
    double number(std::string_view field) const { return valueDouble(value(field)); }
    bool isNull(std::string_view field) const;
    std::vector<std::string> fieldNames() const;
    const Value& valueAt(std::size_t row, std::size_t column) const;
    int fieldIndex(std::string_view field) const;  // -1 when absent

    // Moves to the first row whose field equals the value exactly (text comparison).
    // Leaves the cursor where it was when no row matches.
    bool locate(std::string_view field, std::string_view value);

    // An independent cursor over the same snapshot, for look-ups without moving this one.
    // It starts at the first row; rows posted through either are seen by both.
    Query clone() const;

    // Editing the current row or a new one; post() writes it back with one statement
    // and re-reads the row as stored. Only a select over one table can be posted.
    bool isEditable() const;
    void edit();
    void append();
    void setValue(std::string_view field, Value v);  // starts an edit when browsing
    void post();
    void cancel();

private:
    struct Snapshot;
    std::size_t requireField(std::string_view field) const;
    void checkBrowse();
    Connection* m_connection = nullptr;
    std::shared_ptr<Snapshot> m_data;
    std::size_t m_row = 0;
    enum class State { Browse, Edit, Insert } m_state = State::Browse;
    std::vector<std::pair<std::size_t, Value>> m_pending;  // field index, new value
};

}  // namespace unitarc::db

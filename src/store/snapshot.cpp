/*
 * Reads a statement's whole result into memory, with a column look-up by name.
 */
#include "store/snapshot.h"

#include "platform/text.h"

namespace unitarc::store {

int Snapshot::column(std::string_view name) const {
    // Both sides are upper-cased in Latin letters only, so "dirid" finds "DirID"; the scan returns
    // the first such column.
    const std::string wanted = text::upperLatin(name);
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (text::upperLatin(columns[i]) == wanted) return static_cast<int>(i);
    return -1;
}

Snapshot readSnapshot(db::Connection& connection, std::string_view sql) {
    db::Statement statement(connection, sql);
    Snapshot snapshot;
    const int count = statement.columnCount();
    for (int c = 0; c < count; ++c) snapshot.columns.push_back(statement.columnName(c));
    while (statement.step()) {
        // Each row takes exactly count values, so it is as long as columns.
        std::vector<db::Value>& row = snapshot.rows.emplace_back();
        row.reserve(static_cast<std::size_t>(count));
        for (int c = 0; c < count; ++c) row.push_back(statement.value(c));
    }
    return snapshot;
}

}  // namespace unitarc::store

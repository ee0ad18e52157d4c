#pragma once
// The one writer of material rows. Every row of a material table, from a package, the
// project binding or a material operation, goes in through a prepared statement over the
// category's columns, its values bound from a MaterialRow: no value is ever spliced into SQL.
#include <optional>
#include <string>
#include <vector>

#include "platform/db.h"
#include "store/records.h"
#include "store/schema.h"

namespace unitarc::store {

class RowWriter {
public:
    // Prepares on first use. Throws std::invalid_argument for a kind that is no material category.
    RowWriter(db::Connection& connection, schema::Kind kind);

    schema::Kind kind() const { return m_kind; }

    // Inserts the row as given, with that DirIndex. Every column of the table is written:
    // 被审计单位识别码 is the entity code, Type the row's own (the category's code when it has
    // none), a CreateTime that is not a finite number is NULL. Throws db::Error.
    void insert(const MaterialRow& row, long long dirIndex);
    // Sets every column of the row whose DirID is row.dirId but DirID, PDirID and DirIndex,
    // and with keepAuditIds also FileID and 审计机关代码. False when no row has that DirID;
    // throws db::Error.
    bool update(const MaterialRow& row, bool keepAuditIds = false);

    // The statements' text, for tests and diagnostics.
    static std::string insertSql(schema::Kind kind);
    static std::string updateSql(schema::Kind kind, bool keepAuditIds);

private:
    db::Connection& m_connection;
    schema::Kind m_kind;
    const schema::Table* m_table;
    std::optional<db::Statement> m_insert, m_update, m_updateKeeping;
};

// The next DirIndex of a table: its largest plus one (1 for an empty table). Throws db::Error.
long long nextDirIndex(db::Connection& connection, schema::Kind kind);

// What a material operation's row carries besides the caller's values: KQTag 1, a new file
// id, and the project's audit organ for audit materials.
void completeForWrite(const Context& ctx, MaterialRow& row);

}  // namespace unitarc::store

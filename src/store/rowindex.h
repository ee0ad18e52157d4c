#pragma once
// The rows of one category of one entity, read once and indexed: the climb to ancestors, the
// children of a row and the companion of a financial-data item, without a query per row.
// The writer of packages works on it; the record operations keep their own statements
// where those are what a caller sees.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/context.h"
#include "store/records.h"
#include "store/schema.h"

namespace unitarc::store {

// Every row of one category of one entity, read once, in the table's row order: the
// ancestors, children and companions are found here instead of by a query per row.
class RowIndex {
public:
    // Errors of the database propagate.
    void load(const Context& ctx, schema::Kind kind, const std::string& code);
    // Only what an operation on one folder needs: the folder and its ancestors, every folder
    // that leads to the same place on disk (same names, level by level, in any letter case)
    // with its ancestors, and the rows in those folders. An entity of many thousands of rows
    // costs a few indexed look-ups instead of a walk over all of them.
    void loadFolder(const Context& ctx, schema::Kind kind, const std::string& code, const std::string& folderDirId);

    schema::Kind kind() const { return m_kind; }
    const std::vector<MaterialRow>& rows() const { return m_rows; }
    const MaterialRow* find(const std::string& dirId) const;
    // The category's root row: the first row whose PDirID is empty; null when none.
    const MaterialRow* root() const;
    // Rows whose PDirID is dirId, in row order.
    std::vector<const MaterialRow*> children(const std::string& dirId) const;
    // The names of the row's ancestors from the outermost inwards, each followed by "/":
    // the climb stops at a PDirID of "", "0" or "-1", at a missing row, or at a loop.
    // nullopt when a name is not one plain path component.
    std::optional<std::string> ancestorPath(const std::string& dirId) const;

    // Rows under parentDirId whose Name equals name in any case of Latin letters, in row order.
    std::vector<const MaterialRow*> siblingsNamed(const std::string& parentDirId, const std::string& name) const;
    // The other row of a financial-data item: a file (FileTag 1) with the same PDirID and
    // Name (Latin letters in any case) and another DirID; null when none.
    const MaterialRow* companion(const std::string& parentDirId, const std::string& dirId,
                                 const std::string& name) const;

private:
    void clear(schema::Kind kind);
    // Adds the rows of a statement that selects "rowid As RowKey, *" of the kind's table.
    void append(db::Statement& query, const std::string& code);

    schema::Kind m_kind = schema::Kind::FinanceData;
    std::vector<MaterialRow> m_rows;
    std::unordered_map<std::string, std::size_t> m_byDirId;
    std::unordered_map<std::string, std::vector<std::size_t>> m_byParent;
    // Only financial data looks up siblings by name: indexed on the first look-up.
    mutable std::unordered_map<std::string, std::vector<std::size_t>> m_byParentAndName;
    mutable bool m_siblingsIndexed = false;
};

}  // namespace unitarc::store

#pragma once
// The database browser's data: the tables and views of a Jet database (through libmdb) or of
// an SQLite database, and the rows of one of them as text, sorted by a column on request.
// Files are only ever read.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "preview/result.h"

namespace unitarc::preview {

inline constexpr const char* kTableType = "TABLE";
inline constexpr const char* kViewType = "VIEW";

struct TableEntry {
    std::string name;
    std::string description;  // "" when the file keeps none
    std::string modified;     // as formatDateTime writes it; "" when the file keeps none
    std::string created;
    std::string type;         // kTableType or kViewType
};

struct TableData {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // one text per column, "" for null
    bool truncated = false;  // the limits stopped the reading; the rows are the first ones
};

enum class SortOrder { Ascending, Descending };

struct SortBy {
    std::string column;
    SortOrder order = SortOrder::Ascending;
};

// What one reading of a table may cost: past the cells or the text the rows are cut (and
// marked); past the time the reading fails.
struct DatabaseLimits {
    std::size_t cells = 5'000'000;
    std::size_t textBytes = 256u << 20;
    std::chrono::milliseconds time{30'000};
};

class Database {
public:
    virtual ~Database() = default;

    // Tables first, then views, each by name without regard to the case of Latin letters;
    // system tables, links and action queries are left out.
    const std::vector<TableEntry>& tables() const { return m_tables; }

    // The rows of a listed table or view, in the file's order or sorted by one column.
    // A Jet view is listed but not run: reading one fails.
    virtual Result<TableData> readTable(const std::string& name, const std::optional<SortBy>& sort = {}) = 0;

protected:
    std::vector<TableEntry> m_tables;
};

// Opens the file for reading: an SQLite database by its header, else a Jet database.
Result<std::unique_ptr<Database>> openDatabase(const std::filesystem::path& path, const DatabaseLimits& limits = {});

// SQL of the SQLite browser: a name in double quotes, inner quotes doubled; the statement of
// a table; and a statement wrapped to sort by one of its columns.
std::string quoteName(std::string_view name);
std::string selectTable(std::string_view table);
std::string sortedSelect(std::string_view select, std::string_view column, SortOrder order);

}  // namespace unitarc::preview

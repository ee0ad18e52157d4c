#pragma once
// The database browser's data: the tables and views of a Jet database (through libmdb) or of
// an SQLite database, and the rows of one of them as text, sorted by a column on request,
// read a batch at a time as the grid needs them. Files are only ever read.
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// Rows of text kept in blocks of a megabyte: a cell costs its text and eight bytes, not a
// string of its own, and the store grows a block at a time, never copying what it holds, so
// that a grid of a hundred thousand rows stays near the size of its text.
class RowStore {
public:
    class Row {
    public:
        Row(const RowStore& store, std::size_t row) : m_store(&store), m_row(row) {}
        std::string_view operator[](std::size_t column) const { return m_store->cell(m_row, column); }
        std::size_t size() const { return m_store->columns(); }

    private:
        const RowStore* m_store;
        std::size_t m_row;
    };

    RowStore() = default;
    explicit RowStore(std::size_t columns) : m_columns(columns) {}

    std::size_t columns() const { return m_columns; }
    std::size_t size() const { return m_columns == 0 ? m_emptyRows : m_ends.size() / m_columns; }
    bool empty() const { return size() == 0; }
    // "" for a null, and for a column past the row's end.
    std::string_view cell(std::size_t row, std::size_t column) const;
    Row operator[](std::size_t row) const { return Row(*this, row); }
    Row front() const { return Row(*this, 0); }
    // What the rows take, text and index (the limits count this).
    std::size_t bytes() const { return m_textBytes + m_ends.size() * sizeof(std::uint64_t); }

    // A row is its cells added in column order.
    void addCell(std::string_view text);
    void addRow(const std::vector<std::string>& cells);
    // Keeps only the rows in this order (each index once).
    void reorder(const std::vector<std::size_t>& order);
    void clear();

private:
    static constexpr std::size_t kBlockBytes = 1u << 20;

    std::size_t m_columns = 0;
    std::size_t m_emptyRows = 0;  // rows of a table without columns
    std::vector<std::string> m_blocks;
    std::size_t m_textBytes = 0;
    // Per cell its block (high half) and where its text ends in it (low half); it begins where
    // the cell before ends when that one is in the same block, else at the block's start.
    std::vector<std::uint64_t> m_ends;
};

struct TableData {
    std::vector<std::string> columns;
    RowStore rows;
    bool truncated = false;  // the limits stopped the reading; the rows are the first ones
};

enum class SortOrder { Ascending, Descending };

struct SortBy {
    std::string column;
    SortOrder order = SortOrder::Ascending;
};

// What one reading of a table may cost: past the cells or the memory of the rows held the
// rows are cut (and marked); past the time one fetch fails.
struct DatabaseLimits {
    std::size_t cells = 20'000'000;
    std::size_t bytes = 256u << 20;  // RowStore::bytes() of all rows read
    std::chrono::milliseconds time{30'000};
    // How long a reading waits for another program's write to the file to end.
    std::chrono::milliseconds busy{1'000};
};

// Rows read a batch at a time, the file held (an SQLite read) only while rows are read or
// until pause().
class TableCursor {
public:
    virtual ~TableCursor() = default;

    const std::vector<std::string>& columns() const { return m_columns; }
    // Appends at most `rows` further rows to `into` (which has as many columns); the number
    // appended. A fetch past the limits appends nothing more and marks the reading truncated.
    virtual Result<std::size_t> fetch(std::size_t rows, RowStore& into) = 0;
    // Lets go of the file until the next fetch, which then goes on where this one stopped.
    virtual void pause() {}
    bool atEnd() const { return m_atEnd; }
    bool truncated() const { return m_truncated; }

protected:
    std::vector<std::string> m_columns;
    bool m_atEnd = false;
    bool m_truncated = false;
};

class Database {
public:
    virtual ~Database() = default;

    // Tables first, then views, each by name without regard to the case of Latin letters;
    // system tables, links and action queries are left out.
    const std::vector<TableEntry>& tables() const { return m_tables; }

    // The rows of a listed table or view, in the file's order or sorted by one column, to be
    // fetched. A Jet view is listed but not run: reading one fails.
    virtual Result<std::unique_ptr<TableCursor>> openTable(const std::string& name,
                                                           const std::optional<SortBy>& sort = {}) = 0;
    // Every row at once, within the limits.
    Result<TableData> readTable(const std::string& name, const std::optional<SortBy>& sort = {});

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

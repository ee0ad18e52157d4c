/*
 * Holds the shared parts of the database browser: case-blind ordering of names and of the table
 * list, the RowStore that packs cells into megabyte blocks, the reading of a whole table, the SQL
 * text of the SQLite browser, and the choice of reader by the file's first bytes. readTable opens
 * a cursor and fetches batches into one RowStore until the cursor reaches its end or is cut by the
 * limits. Each cell in a RowStore is found through a packed block-and-offset value.
 */
#include "preview/database.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "preview/database_detail.h"

namespace unitarc::preview {

namespace detail {

// Only ASCII A to Z are folded; other bytes compare as unsigned values. A prefix sorts first, so
// "ab" against "AbC" gives -1.
int compareText(std::string_view a, std::string_view b) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = lower(static_cast<unsigned char>(a[i]));
        const int y = lower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return 0;
}

void sortEntries(std::vector<TableEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const TableEntry& a, const TableEntry& b) {
        // Tables go ahead of everything else. stable_sort keeps entries that compare equal, such
        // as names that differ only in case, in their listed order.
        if (a.type != b.type) return a.type == kTableType;
        return compareText(a.name, b.name) < 0;
    });
}

}  // namespace detail

// A column or row out of range gives an empty view, the same as a null.
std::string_view RowStore::cell(std::size_t row, std::size_t column) const {
    if (column >= m_columns) return {};
    const std::size_t at = row * m_columns + column;
    if (at >= m_ends.size()) return {};
    const std::uint64_t end = m_ends[at];
    const std::size_t block = static_cast<std::size_t>(end >> 32);
    const std::size_t stop = static_cast<std::size_t>(end & 0xFFFFFFFFu);
    // A cell starts where the previous one ends only when both are in the same block. With ends
    // (0,5), (0,9), (1,4), cell 1 is bytes 5 to 9 of block 0 and cell 2 is bytes 0 to 4 of block
    // 1.
    const std::size_t start = at > 0 && (m_ends[at - 1] >> 32) == block ? static_cast<std::size_t>(m_ends[at - 1] & 0xFFFFFFFFu) : 0;
    return std::string_view(m_blocks[block]).substr(start, stop - start);
}

void RowStore::addCell(std::string_view text) {
    // Offsets are held in 32 bits.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("a cell too long for a row store");
    // A cell that does not fit in the last block starts a new one, as large as it needs.
    if (m_blocks.empty() || m_blocks.back().size() + text.size() > m_blocks.back().capacity()) {
        // Checking against capacity keeps any append within what was reserved, so a block's text
        // is never reallocated. A cell over a megabyte gets a block of its own size.
        m_blocks.emplace_back().reserve(std::max(kBlockBytes, text.size()));
    }
    std::string& block = m_blocks.back();
    block.append(text);
    m_textBytes += text.size();
    // For example, the third block with an end offset of 100 is stored as (2<<32)|100.
    m_ends.push_back(static_cast<std::uint64_t>(m_blocks.size() - 1) << 32 | block.size());
}

void RowStore::addRow(const std::vector<std::string>& cells) {
    // A table without columns stores no cells, so its rows are only counted.
    if (m_columns == 0) {
        ++m_emptyRows;
        return;
    }
    // Short rows are padded with empty cells and extra cells are dropped. Every row is then
    // exactly m_columns wide, which cell() relies on when it computes row*columns+column.
    for (std::size_t c = 0; c < m_columns; ++c) addCell(c < cells.size() ? std::string_view(cells[c]) : std::string_view());
}

void RowStore::reorder(const std::vector<std::size_t>& order) {
    if (m_columns == 0) return;
    // Copies the rows into a fresh store in the new order and replaces this one, so the old blocks
    // are freed together. Rows missing from order are dropped.
    RowStore sorted(m_columns);
    sorted.m_ends.reserve(m_ends.size());
    for (const std::size_t row : order)
        for (std::size_t c = 0; c < m_columns; ++c) sorted.addCell(cell(row, c));
    *this = std::move(sorted);
}

void RowStore::clear() {
    m_emptyRows = 0;
    m_blocks.clear();
    // clear keeps the capacity; shrink_to_fit gives the memory back.
    m_blocks.shrink_to_fit();
    m_textBytes = 0;
    m_ends.clear();
    m_ends.shrink_to_fit();
}

Result<TableData> Database::readTable(const std::string& name, const std::optional<SortBy>& sort) {
    auto cursor = openTable(name, sort);
    if (!cursor) return cursor.failure();
    TableData data;
    data.columns = (*cursor)->columns();
    data.rows = RowStore(data.columns.size());
    while (!(*cursor)->atEnd() && !(*cursor)->truncated()) {
        // Fetches batches of 65536 rows.
        auto fetched = (*cursor)->fetch(std::size_t{1} << 16, data.rows);
        if (!fetched) return fetched.failure();
        // A fetch that adds nothing while the cursor is neither at its end nor cut would loop
        // forever, so it is reported as damage.
        if (*fetched == 0 && !(*cursor)->atEnd() && !(*cursor)->truncated())
            return Failure{"the reading stopped without reaching the end", Fault::Damaged, name};
    }
    data.truncated = (*cursor)->truncated();
    return data;
}

std::string quoteName(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        // Doubles each quote, so a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string selectTable(std::string_view table) { return "Select * From " + quoteName(table); }

std::string sortedSelect(std::string_view select, std::string_view column, SortOrder order) {
    // Wraps the select as a subquery so any select can be sorted, for example Select * From
    // (Select * From "t") Order By "c" DESC.
    return "Select * From (" + std::string(select) + ") Order By " + quoteName(column) +
           (order == SortOrder::Descending ? " DESC" : " ASC");
}

Result<std::unique_ptr<Database>> openDatabase(const std::filesystem::path& path, const DatabaseLimits& limits) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure{"database file does not open: " + path.string() + ": " + std::strerror(errno), Fault::Unreadable, {}};
    char header[20] = {};
    in.read(header, sizeof header);
    // head holds only the bytes actually read, so a short file cannot match the 16-byte SQLite
    // header.
    const std::string_view head(header, static_cast<std::size_t>(in.gcount()));
    if (head.substr(0, 16) == std::string_view("SQLite format 3\0", 16)) return detail::openSqlite(path, limits);
    // Jet needs all 20 bytes: four fixed bytes, then one of the two format names at offset 4.
    if (head.size() == sizeof header && head.substr(0, 4) == std::string_view("\0\1\0\0", 4) &&
        (head.substr(4, 15) == "Standard Jet DB" || head.substr(4, 15) == "Standard ACE DB"))
        return detail::openJet(path, limits);
    // Too short for a header, or a header of neither kind: nothing of a database is left.
    return Failure{"neither a Jet nor an SQLite database: " + path.string(), Fault::Damaged, {}};
}

}  // namespace unitarc::preview

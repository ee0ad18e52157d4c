#include "preview/database.h"

#include <algorithm>
#include <fstream>

#include "preview/database_detail.h"

namespace unitarc::preview {

namespace detail {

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
        if (a.type != b.type) return a.type == kTableType;
        return compareText(a.name, b.name) < 0;
    });
}

}  // namespace detail

std::string quoteName(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string selectTable(std::string_view table) { return "Select * From " + quoteName(table); }

std::string sortedSelect(std::string_view select, std::string_view column, SortOrder order) {
    return "Select * From (" + std::string(select) + ") Order By " + quoteName(column) +
           (order == SortOrder::Descending ? " DESC" : " ASC");
}

Result<std::unique_ptr<Database>> openDatabase(const std::filesystem::path& path, const DatabaseLimits& limits) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure{"database file does not open: " + path.string()};
    char header[20] = {};
    in.read(header, sizeof header);
    const std::string_view head(header, static_cast<std::size_t>(in.gcount()));
    if (head.substr(0, 16) == std::string_view("SQLite format 3\0", 16)) return detail::openSqlite(path, limits);
    if (head.size() == sizeof header && head.substr(0, 4) == std::string_view("\0\1\0\0", 4) &&
        (head.substr(4, 15) == "Standard Jet DB" || head.substr(4, 15) == "Standard ACE DB"))
        return detail::openJet(path, limits);
    return Failure{"neither a Jet nor an SQLite database: " + path.string()};
}

}  // namespace unitarc::preview

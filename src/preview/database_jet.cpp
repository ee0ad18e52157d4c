// Jet databases in the database browser, through libmdb, read-only, in a child process for
// each reading (isolated.h). Values are taken from the row as libmdb cracks it rather than
// from its bound buffers: dates come back garbled from its formatting before 1900, and text
// is cut at the bind size.
#include <glib.h>  // first: mdbtools.h includes it inside extern "C", where its C++ parts fail
#include <mdbtools.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "preview/database_detail.h"
#include "preview/format.h"
#include "preview/isolated.h"

namespace unitarc::preview::detail {

namespace {

struct HandleCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using Handle = std::unique_ptr<MdbHandle, HandleCloser>;
using Table = std::unique_ptr<MdbTableDef, TableFreer>;

struct GFreer {
    void operator()(char* text) const { g_free(text); }
};
std::string adopt(char* text) {
    std::unique_ptr<char, GFreer> owned(text);
    return text ? std::string(text) : std::string();
}

// Query kinds kept in the upper bits of a query's flags; these return rows.
bool isRowQuery(long flags) {
    const long kind = flags & 0xF0;
    return kind == 0x00 || kind == 0x10 || kind == 0x80;  // select, crosstab, union
}

bool isNumericType(int type) {
    switch (type) {
        case MDB_BOOL: case MDB_BYTE: case MDB_INT: case MDB_LONGINT: case MDB_COMPLEX: case MDB_MONEY:
        case MDB_FLOAT: case MDB_DOUBLE: case MDB_DATETIME: case MDB_NUMERIC:
            return true;
        default:
            return false;
    }
}

std::string formatSingle(float value) {
    if (value == 0) return "0";
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    std::string out(buf, end);
    for (char& c : out)
        if (c == 'e') c = 'E';
    return out;
}

// "1234.5600" as the grid shows money: no trailing zeros.
std::string trimDecimals(std::string text) {
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

struct Cell {
    std::string text;
    bool null = true;
    double number = 0;  // for sorting numeric columns
};

// The value of a column of the row libmdb has just fetched.
Cell cellOf(MdbHandle* mdb, MdbColumn* col) {
    Cell cell;
    if (col->col_type == MDB_BOOL) {
        // libmdb keeps a yes/no in the null bit and reports it as the value's length.
        const bool yes = col->cur_value_len == 0;
        cell.text = yes ? "True" : "False";
        cell.null = false;
        cell.number = yes ? -1 : 0;
        return cell;
    }
    const int start = col->cur_value_start;
    const int size = col->cur_value_len;
    const auto pageSize = static_cast<int>(mdb->fmt->pg_size);
    if (size <= 0 || start < 0 || start >= pageSize || size > pageSize - start) return cell;
    const auto fits = [&](int bytes) { return bytes <= size; };
    unsigned char* page = mdb->pg_buf;
    cell.null = false;
    switch (col->col_type) {
        case MDB_BYTE:
            if (!fits(1)) return Cell{};
            cell.number = mdb_get_byte(page, start);
            cell.text = std::to_string(static_cast<int>(cell.number));
            break;
        case MDB_INT:
            if (!fits(2)) return Cell{};
            cell.number = static_cast<short>(mdb_get_int16(page, start));
            cell.text = std::to_string(static_cast<int>(cell.number));
            break;
        case MDB_LONGINT:
        case MDB_COMPLEX:
            if (!fits(4)) return Cell{};
            cell.number = static_cast<std::int32_t>(mdb_get_int32(page, start));
            cell.text = std::to_string(static_cast<long long>(cell.number));
            break;
        case MDB_FLOAT: {
            if (!fits(4)) return Cell{};
            const float value = mdb_get_single(page, start);
            cell.number = value;
            cell.text = formatSingle(value);
            break;
        }
        case MDB_DOUBLE:
            if (!fits(8)) return Cell{};
            cell.number = mdb_get_double(page, start);
            cell.text = formatNumber(cell.number);
            break;
        case MDB_DATETIME:
            if (!fits(8)) return Cell{};
            cell.number = mdb_get_double(page, start);
            cell.text = formatDateTime(cell.number);
            break;
        case MDB_MONEY:
            if (!fits(8)) return Cell{};
            cell.text = trimDecimals(adopt(mdb_money_to_string(mdb, start)));
            break;
        case MDB_NUMERIC:
            if (!fits(17)) return Cell{};
            cell.text = trimDecimals(adopt(mdb_numeric_to_string(mdb, start, col->col_scale, col->col_prec)));
            break;
        case MDB_TEXT:
            // UTF-8 takes at most three bytes per byte of the file's text; libmdb writes
            // into a buffer of the bind size and cuts there.
            mdb_set_bind_size(mdb, 3 * static_cast<std::size_t>(size) + 16);
            cell.text = adopt(mdb_col_to_string(mdb, page, start, MDB_TEXT, size));
            break;
        case MDB_MEMO: {
            if (!fits(MDB_MEMO_OVERHEAD)) return Cell{};
            // A memo's length is in its header; inline and single-page ones are within a page.
            const auto declared = static_cast<std::size_t>(mdb_get_int32(page, start) & 0x00FFFFFF);
            const std::size_t longest = std::max<std::size_t>(declared, static_cast<std::size_t>(pageSize));
            mdb_set_bind_size(mdb, 3 * longest + 16);
            cell.text = adopt(mdb_col_to_string(mdb, page, start, MDB_MEMO, size));
            break;
        }
        case MDB_REPID:
            if (!fits(16)) return Cell{};
            cell.text = adopt(mdb_col_to_string(mdb, page, start, MDB_REPID, size));
            break;
        case MDB_BINARY: {
            static const char* hex = "0123456789ABCDEF";
            for (int i = 0; i < size; ++i) {
                cell.text += hex[page[start + i] >> 4];
                cell.text += hex[page[start + i] & 15];
            }
            break;
        }
        case MDB_OLE:
            cell.text = "(BLOB)";
            break;
        default:
            cell.null = true;
            break;
    }
    if (cell.null || !isNumericType(col->col_type)) return cell;
    if (col->col_type == MDB_MONEY || col->col_type == MDB_NUMERIC) {
        const char* first = cell.text.data();
        std::from_chars(first, first + cell.text.size(), cell.number);
    }
    return cell;
}

MdbColumn* columnAt(MdbTableDef* table, unsigned i) {
    return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
}

int columnNamed(MdbTableDef* table, std::string_view name) {
    for (unsigned i = 0; i < table->num_cols; ++i)
        if (columnAt(table, i)->name == name) return static_cast<int>(i);
    for (unsigned i = 0; i < table->num_cols; ++i)
        if (compareText(columnAt(table, i)->name, name) == 0) return static_cast<int>(i);
    return -1;
}

std::string description(MdbCatalogEntry* entry) {
    if (!entry->props) return {};
    for (unsigned i = 0; i < entry->props->len; ++i) {
        auto* props = static_cast<MdbProperties*>(g_ptr_array_index(entry->props, i));
        if (!props || props->name || !props->hash) continue;  // the object's own, not a column's
        if (const auto* text = static_cast<const char*>(g_hash_table_lookup(props->hash, "Description")))
            return text;
    }
    return {};
}

// Jet 3 keeps text in the code page of the machine that wrote it; libmdb assumes 1252.
// The header names the code page: a Chinese database says 936 and is read so.
void useCodePage(MdbHandle* mdb) {
    const unsigned codePage = mdb->f->code_page;
    if (mdb->f->jet_version != MDB_VER_JET3 || codePage == 0 || codePage == 1252) return;
    const std::string name = "CP" + std::to_string(codePage);
    iconv_t in = iconv_open("UTF-8", name.c_str());
    iconv_t out = iconv_open(name.c_str(), "UTF-8");
    const auto invalid = reinterpret_cast<iconv_t>(-1);
    if (in == invalid || out == invalid) {
        if (in != invalid) iconv_close(in);
        if (out != invalid) iconv_close(out);
        return;
    }
    mdb_iconv_close(mdb);
    mdb->iconv_in = in;
    mdb->iconv_out = out;
}

// The database as libmdb reads it, inside the reader's child process.
class JetFile {
public:
    bool open(const std::string& path, std::string& cause) {
        m_mdb.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
        if (!m_mdb) {
            cause = "Jet: the file does not open as a database";
            return false;
        }
        useCodePage(m_mdb.get());
        if (!mdb_read_catalog(m_mdb.get(), MDB_ANY)) {
            cause = "Jet: the catalog does not read";
            return false;
        }
        return true;
    }

    std::vector<TableEntry> entries(const DatabaseLimits& limits) {
        std::vector<TableEntry> list;
        const auto times = objectTimes(limits);
        GPtrArray* catalog = m_mdb->catalog;
        for (unsigned i = 0; catalog && i < catalog->len; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
            if (!entry || entry->object_name[0] == '~') continue;  // hidden queries of forms
            TableEntry item;
            if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry)) {
                item.type = kTableType;
            } else if (entry->object_type == MDB_QUERY && isRowQuery(entry->flags)) {
                item.type = kViewType;
            } else {
                continue;
            }
            item.name = entry->object_name;
            item.description = description(entry);
            if (const auto found = times.find({item.name, entry->object_type}); found != times.end()) {
                item.created = found->second.first;
                item.modified = found->second.second;
            }
            list.push_back(std::move(item));
        }
        return list;
    }

    Result<TableData> read(const std::string& name, const std::optional<SortBy>& sort, const DatabaseLimits& limits) {
        Table table = open(name, MDB_TABLE);
        if (!table) return Failure{"Jet: the table " + name + " does not open"};
        int sortColumn = -1;
        if (sort) {
            sortColumn = columnNamed(table.get(), sort->column);
            if (sortColumn < 0) return Failure{"Jet: no column " + sort->column + " in " + name};
        }
        TableData data;
        for (unsigned i = 0; i < table->num_cols; ++i) data.columns.emplace_back(columnAt(table.get(), i)->name);
        if (table->num_cols == 0) return data;

        std::vector<Cell> keys;
        std::size_t cells = 0;
        std::size_t bytes = 0;
        mdb_rewind_table(table.get());
        while (mdb_fetch_row(table.get())) {
            if (cells + table->num_cols > limits.cells || bytes > limits.textBytes) {
                data.truncated = true;
                break;
            }
            std::vector<std::string> row;
            row.reserve(table->num_cols);
            for (unsigned i = 0; i < table->num_cols; ++i) {
                Cell cell = cellOf(m_mdb.get(), columnAt(table.get(), i));
                bytes += cell.text.size();
                row.push_back(cell.text);
                if (static_cast<int>(i) == sortColumn) keys.push_back(std::move(cell));
            }
            cells += table->num_cols;
            data.rows.push_back(std::move(row));
        }
        if (sort) {
            const int type = columnAt(table.get(), static_cast<unsigned>(sortColumn))->col_type;
            sortRows(data, keys, isNumericType(type), sort->order);
        }
        return data;
    }

private:
    Table open(const std::string& name, int type) {
        GPtrArray* catalog = m_mdb->catalog;
        for (unsigned i = 0; catalog && i < catalog->len; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
            if (entry && entry->object_type == type && name == entry->object_name) {
                Table table(mdb_read_table(entry));
                if (!table || !mdb_read_columns(table.get()) || table->columns->len < table->num_cols) return nullptr;
                return table;
            }
        }
        return nullptr;
    }

    // Creation and change times of every object, by name and kind, from the system table.
    std::map<std::pair<std::string, int>, std::pair<std::string, std::string>> objectTimes(
        const DatabaseLimits& limits) {
        std::map<std::pair<std::string, int>, std::pair<std::string, std::string>> times;
        Table objects = open("MSysObjects", MDB_TABLE);
        if (!objects) return times;
        const int nameColumn = columnNamed(objects.get(), "Name");
        const int typeColumn = columnNamed(objects.get(), "Type");
        const int createdColumn = columnNamed(objects.get(), "DateCreate");
        const int updatedColumn = columnNamed(objects.get(), "DateUpdate");
        if (nameColumn < 0 || typeColumn < 0 || createdColumn < 0 || updatedColumn < 0) return times;
        const auto cell = [&](int column) {
            return cellOf(m_mdb.get(), columnAt(objects.get(), static_cast<unsigned>(column)));
        };
        mdb_rewind_table(objects.get());
        while (mdb_fetch_row(objects.get()) && times.size() < limits.cells) {
            const Cell name = cell(nameColumn);
            const Cell type = cell(typeColumn);
            if (name.null || type.null) continue;
            times[{name.text, static_cast<int>(type.number) & 0x7F}] = {cell(createdColumn).text,
                                                                       cell(updatedColumn).text};
        }
        return times;
    }

    static void sortRows(TableData& data, const std::vector<Cell>& keys, bool numeric, SortOrder order) {
        if (keys.size() != data.rows.size()) return;
        std::vector<std::size_t> index(keys.size());
        for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
        // Nulls come first going up, last going down, as the database sorts them.
        const auto less = [&](std::size_t a, std::size_t b) {
            const Cell& x = keys[a];
            const Cell& y = keys[b];
            if (x.null || y.null) return x.null && !y.null;
            if (numeric) return x.number < y.number;
            return compareText(x.text, y.text) < 0;
        };
        if (order == SortOrder::Ascending) {
            std::stable_sort(index.begin(), index.end(), less);
        } else {
            std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) { return less(b, a); });
        }
        std::vector<std::vector<std::string>> rows;
        rows.reserve(index.size());
        for (const std::size_t i : index) rows.push_back(std::move(data.rows[i]));
        data.rows = std::move(rows);
    }

    Handle m_mdb;
};

constexpr std::uint32_t kMoreRows = 1;
// A Jet database holds at most 32,768 objects.
constexpr std::uint32_t kMostObjects = 65536;
constexpr std::uint32_t kNoMoreRows = 0;

// The front the window holds: the list read once, every table read afresh by a child.
class JetDatabase : public Database {
public:
    JetDatabase(std::string path, const DatabaseLimits& limits) : m_path(std::move(path)), m_limits(limits) {}

    bool list(std::string& cause) {
        const auto work = [&](Writer& out) {
            JetFile file;
            std::string why;
            if (!file.open(m_path, why)) return writeFailure(out, why);
            const auto entries = file.entries(m_limits);
            if (entries.size() > kMostObjects) return writeFailure(out, "Jet: more objects than a database holds");
            writeSuccess(out);
            out.number(static_cast<std::uint32_t>(entries.size()));
            for (const TableEntry& e : entries) {
                out.text(e.name);
                out.text(e.description);
                out.text(e.modified);
                out.text(e.created);
                out.number(e.type == kViewType ? 1 : 0);
            }
        };
        const auto read = [&](Reader& in, std::string& why) {
            if (!readOutcome(in, why)) return false;
            std::uint32_t count = 0;
            if (!in.number(count) || count > kMostObjects) return broken(in, why);
            for (std::uint32_t i = 0; i < count; ++i) {
                TableEntry e;
                std::uint32_t view = 0;
                if (!in.text(e.name) || !in.text(e.description) || !in.text(e.modified) || !in.text(e.created) ||
                    !in.number(view))
                    return broken(in, why);
                e.type = view ? kViewType : kTableType;
                m_tables.push_back(std::move(e));
            }
            return true;
        };
        Isolation isolation;
        isolation.time = m_limits.time;
        isolation.answerBytes = 64u << 20;
        if (!runIsolated(isolation, work, read, cause)) return false;
        sortEntries(m_tables);
        return true;
    }

    Result<TableData> readTable(const std::string& name, const std::optional<SortBy>& sort) override {
        const auto listed = std::find_if(m_tables.begin(), m_tables.end(),
                                         [&](const TableEntry& e) { return e.name == name; });
        if (listed == m_tables.end()) return Failure{"Jet: no table or view named " + name};
        if (listed->type != kTableType) return Failure{"Jet: the query " + name + " is not run by this preview"};

        const auto work = [&](Writer& out) {
            JetFile file;
            std::string why;
            if (!file.open(m_path, why)) return writeFailure(out, why);
            const auto data = file.read(name, sort, m_limits);
            if (!data) return writeFailure(out, data.cause());
            writeSuccess(out);
            out.number(data->truncated ? 1 : 0);
            out.number(static_cast<std::uint32_t>(data->columns.size()));
            for (const std::string& column : data->columns) out.text(column);
            for (const auto& row : data->rows) {
                out.number(kMoreRows);
                for (const std::string& cell : row) out.text(cell);
            }
            out.number(kNoMoreRows);
        };
        TableData data;
        const auto read = [&](Reader& in, std::string& why) {
            if (!readOutcome(in, why)) return false;
            std::uint32_t truncated = 0, columns = 0;
            if (!in.number(truncated) || !in.number(columns) || columns > MDB_MAX_COLS) return broken(in, why);
            data.truncated = truncated != 0;
            data.columns.resize(columns);
            for (std::string& column : data.columns)
                if (!in.text(column)) return broken(in, why);
            std::size_t cells = 0;
            for (;;) {
                std::uint32_t more = 0;
                if (!in.number(more)) return broken(in, why);
                if (more == kNoMoreRows) return true;
                cells += columns;
                if (columns == 0 || cells > m_limits.cells) return broken(in, why);
                std::vector<std::string> row(columns);
                for (std::string& cell : row)
                    if (!in.text(cell)) return broken(in, why);
                data.rows.push_back(std::move(row));
            }
        };
        Isolation isolation;
        isolation.time = m_limits.time;
        isolation.answerBytes = m_limits.textBytes + m_limits.cells * 4 + (std::size_t{1} << 20);
        std::string cause;
        if (!runIsolated(isolation, work, read, cause)) return Failure{cause};
        return data;
    }

private:
    static bool broken(const Reader& in, std::string& why) {
        why = "Jet: " + (in.cause().empty() ? std::string("the reader's answer is damaged") : in.cause());
        return false;
    }

    std::string m_path;
    DatabaseLimits m_limits;
};

}  // namespace

Result<std::unique_ptr<Database>> openJet(const std::filesystem::path& path, const DatabaseLimits& limits) {
    auto database = std::make_unique<JetDatabase>(path.string(), limits);
    std::string cause;
    if (!database->list(cause)) return Failure{cause};
    return std::unique_ptr<Database>(std::move(database));
}

}  // namespace unitarc::preview::detail

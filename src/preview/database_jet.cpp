// Jet databases in the database browser, through libmdb, read-only, in a child process for
// each reading (isolated.h). Values are taken from the row as libmdb cracks it rather than
// from its bound buffers: dates come back garbled from its formatting before 1900, and text
// is cut at the bind size.
#include <glib.h>  // first: mdbtools.h includes it inside extern "C", where its C++ parts fail
#include <mdbtools.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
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
    void operator()(void* memory) const { g_free(memory); }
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

// Text of the file (code page or UCS-2, as libmdb converts it) as UTF-8.
std::string fileText(MdbHandle* mdb, const unsigned char* text, std::size_t size) {
    std::string out(3 * size + 16, '\0');
    const int length = mdb_unicode2ascii(mdb, reinterpret_cast<const char*>(text), size, out.data(), out.size());
    out.resize(length > 0 ? std::min(static_cast<std::size_t>(length), out.size()) : 0);
    return out;
}

// The object's own "Description" in a property blob (LvProp): a signature, then blocks of a
// 32-bit length and a 16-bit kind; kind 0x80 lists the property names, kinds 0 and 1 hold
// values, for the object itself when the block names no column. Only that one value is
// decoded: libmdb's catalog decodes every property of every column, at 16 KB each.
std::string ownDescription(MdbHandle* mdb, const unsigned char* blob, std::size_t size) {
    const auto int16 = [&](std::size_t at) { return static_cast<std::size_t>(blob[at] | blob[at + 1] << 8); };
    const auto int32 = [&](std::size_t at) { return int16(at) | int16(at + 2) << 16; };
    if (size < 4 || (std::memcmp(blob, "KKD", 4) != 0 && std::memcmp(blob, "MR2", 4) != 0)) return {};
    std::vector<std::string> names;
    for (std::size_t pos = 4; pos + 6 <= size;) {
        const std::size_t length = int32(pos);
        const std::size_t kind = int16(pos + 4);
        if (length < 6 || length > size - pos) break;
        const std::size_t begin = pos + 6, end = pos + length;
        pos = end;
        if (kind == 0x80) {
            for (std::size_t at = begin; at + 2 <= end;) {
                const std::size_t n = int16(at);
                at += 2;
                if (n > end - at) break;
                names.push_back(fileText(mdb, blob + at, n));
                at += n;
            }
        } else if ((kind == 0x00 || kind == 0x01) && begin + 6 <= end) {
            if (int16(begin + 4) != 0) continue;  // a column's properties
            for (std::size_t at = begin + 6; at + 8 <= end;) {
                const std::size_t record = int16(at);
                const int type = blob[at + 3];
                const std::size_t name = int16(at + 4);
                const std::size_t value = int16(at + 6);
                if (record < 8 || record > end - at) break;
                if (name < names.size() && names[name] == "Description" && value <= record - 8 &&
                    (type == MDB_TEXT || type == MDB_MEMO))
                    return fileText(mdb, blob + at + 8, value);
                at += record;
            }
        }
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

constexpr std::uint32_t kMoreRows = 1;
// A Jet database holds at most 32,768 objects.
constexpr std::uint32_t kMostObjects = 65536;
constexpr std::uint32_t kNoMoreRows = 0;
// How a table's rows ended: all read, cut at the limits, or short of what the table counts.
constexpr std::uint32_t kAllRows = 0;
constexpr std::uint32_t kCutRows = 1;
constexpr std::uint32_t kShortRows = 2;

// The database as libmdb reads it, inside the reader's child process. Its system table of
// objects is read here rather than through libmdb's catalog, which decodes the properties
// of every object and column (most of a listing's time).
class JetFile {
public:
    bool open(const std::string& path, std::string& cause) {
        m_mdb.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
        if (!m_mdb) {
            cause = "Jet: the file does not open as a database";
            return false;
        }
        struct stat st {};
        const std::size_t pageSize = m_mdb->fmt->pg_size;
        if (!m_mdb->f->stream || ::fstat(fileno(m_mdb->f->stream), &st) != 0 || pageSize == 0 || st.st_size <= 0 ||
            static_cast<std::size_t>(st.st_size) % pageSize != 0) {
            cause = "Jet: the file is not a whole number of pages";
            return false;
        }
        m_pages = static_cast<std::size_t>(st.st_size) / pageSize;
        useCodePage(m_mdb.get());
        return true;
    }

    // The tables and row-returning queries; false with the cause when the system table of
    // objects reads short or names a table past the file's end (pages of it are gone).
    bool entries(const DatabaseLimits& limits, std::vector<TableEntry>& list, std::string& cause) {
        return scanObjects(limits, true, [&](const Object& object) {
            if (!listed(object)) return;
            TableEntry item;
            item.type = object.kind == MDB_TABLE ? kTableType : kViewType;
            item.name = object.name;
            item.description = object.description;
            item.created = object.created;
            item.modified = object.modified;
            list.push_back(std::move(item));
        }, cause);
    }

    // Writes the table's columns and rows to the parent as they are read (sorted ones once all
    // are read), then the end and whether the limits cut the rows.
    void write(const std::string& name, const std::optional<SortBy>& sort, const DatabaseLimits& limits, Writer& out) {
        Table table = open(name);
        if (!table) return writeFailure(out, "Jet: the table " + name + " does not open");
        int sortColumn = -1;
        if (sort) {
            sortColumn = columnNamed(table.get(), sort->column);
            if (sortColumn < 0) return writeFailure(out, "Jet: no column " + sort->column + " in " + name);
        }
        const unsigned columns = table->num_cols;
        writeSuccess(out);
        out.number(columns);
        for (unsigned i = 0; i < columns; ++i) out.text(columnAt(table.get(), i)->name);

        bool truncated = false;
        RowStore rows(columns);  // only for a sort
        std::vector<Cell> keys;
        std::size_t count = 0;
        std::size_t bytes = 0;
        mdb_rewind_table(table.get());
        while (columns > 0 && mdb_fetch_row(table.get())) {
            if ((count + 1) * columns > limits.cells || bytes + count * columns * sizeof(std::uint64_t) > limits.bytes) {
                truncated = true;
                break;
            }
            if (!sort) out.number(kMoreRows);
            for (unsigned i = 0; i < columns; ++i) {
                Cell cell = cellOf(m_mdb.get(), columnAt(table.get(), i));
                bytes += cell.text.size();
                if (!sort) {
                    out.text(cell.text);
                    continue;
                }
                rows.addCell(cell.text);
                if (static_cast<int>(i) == sortColumn) {
                    cell.text.shrink_to_fit();
                    keys.push_back(std::move(cell));
                }
            }
            ++count;
        }
        if (sort) {
            const int type = columnAt(table.get(), static_cast<unsigned>(sortColumn))->col_type;
            sortRows(rows, keys, isNumericType(type), sort->order);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                out.number(kMoreRows);
                for (unsigned i = 0; i < columns; ++i) out.text(rows.cell(r, i));
            }
        }
        out.number(kNoMoreRows);
        // Fewer rows than the table's definition counts: its pages end early.
        const bool shortOfRows = !truncated && columns > 0 && count < table->num_rows;
        out.number(shortOfRows ? kShortRows : truncated ? kCutRows : kAllRows);
    }

private:
    // A table of the database by its name in the system table of objects.
    Table open(const std::string& name) {
        if (name == kObjects) return openAt(kObjectsPage, name);
        std::size_t page = 0;
        std::string cause;
        const DatabaseLimits limits;
        if (!scanObjects(limits, false, [&](const Object& object) {
                if (object.kind == MDB_TABLE && object.name == name) page = object.page;
            }, cause) || page == 0)
            return nullptr;
        return openAt(page, name);
    }

    struct Object {
        std::string name;
        int kind = 0;     // MDB_TABLE, MDB_QUERY, ...
        long flags = 0;
        bool system = false;
        std::size_t page = 0;  // a table's definition
        std::string created, modified;
        std::string description;
    };

    // A table of the user's or a query that returns rows; not the hidden queries of forms.
    static bool listed(const Object& object) {
        if (object.name.empty() || object.name[0] == '~') return false;
        return (object.kind == MDB_TABLE && !object.system) || (object.kind == MDB_QUERY && isRowQuery(object.flags));
    }

    // Each object of the system table of objects; false with the cause when the table reads
    // short of the rows its definition counts, or names a table past the file's end.
    bool scanObjects(const DatabaseLimits& limits, bool withProperties,
                     const std::function<void(const Object&)>& each, std::string& cause) {
        Table table = openAt(kObjectsPage, kObjects);
        if (!table) {
            cause = "Jet: the system table of objects does not open";
            return false;
        }
        const int nameColumn = columnNamed(table.get(), "Name");
        const int typeColumn = columnNamed(table.get(), "Type");
        const int idColumn = columnNamed(table.get(), "Id");
        const int flagsColumn = columnNamed(table.get(), "Flags");
        const int createdColumn = columnNamed(table.get(), "DateCreate");
        const int updatedColumn = columnNamed(table.get(), "DateUpdate");
        const int propsColumn = withProperties ? columnNamed(table.get(), "LvProp") : -1;
        if (nameColumn < 0 || typeColumn < 0 || idColumn < 0) {
            cause = "Jet: the system table of objects lacks its columns";
            return false;
        }
        const auto cell = [&](int column) {
            return column < 0 ? Cell{} : cellOf(m_mdb.get(), columnAt(table.get(), static_cast<unsigned>(column)));
        };
        // The property blob is read through libmdb's binding of its column.
        std::vector<char> bound(MDB_BIND_SIZE);
        int boundLength = 0;
        MdbColumn* props = propsColumn < 0 ? nullptr : columnAt(table.get(), static_cast<unsigned>(propsColumn));
        if (props && props->col_type == MDB_OLE)
            mdb_bind_column(table.get(), propsColumn + 1, bound.data(), &boundLength);
        else
            props = nullptr;

        mdb_rewind_table(table.get());
        std::size_t rows = 0;
        for (;;) {
            // Text cells raise the bind size; the bound blob's header is copied at the default.
            mdb_set_bind_size(m_mdb.get(), MDB_BIND_SIZE);
            boundLength = 0;
            if (!mdb_fetch_row(table.get()) || rows >= limits.cells) break;
            ++rows;
            const Cell name = cell(nameColumn);
            const Cell type = cell(typeColumn);
            const Cell id = cell(idColumn);
            if (name.null || type.null || id.null) continue;
            Object object;
            object.name = name.text;
            object.kind = static_cast<int>(type.number) & 0x7F;
            object.flags = static_cast<long>(cell(flagsColumn).number);
            object.page = static_cast<std::size_t>(static_cast<long long>(id.number) & 0x00FFFFFF);
            MdbCatalogEntry entry{};
            entry.object_type = object.kind;
            entry.flags = static_cast<int>(object.flags);
            object.system = mdb_is_system_table(&entry);
            if (object.kind == MDB_TABLE && object.page >= m_pages) {
                cause = "Jet: the table " + object.name + " lies past the end of the file";
                return false;
            }
            object.created = cell(createdColumn).text;
            object.modified = cell(updatedColumn).text;
            // Only the objects a listing shows: forms and reports keep most of the properties.
            if (props && boundLength > 0 && listed(object)) {
                std::size_t size = 0;
                std::unique_ptr<unsigned char, GFreer> blob(
                    static_cast<unsigned char*>(mdb_ole_read_full(m_mdb.get(), props, &size)));
                if (blob) object.description = ownDescription(m_mdb.get(), blob.get(), size);
            }
            each(object);
        }
        if (rows < table->num_rows && rows < limits.cells) {
            cause = "Jet: the system table of objects reads short";
            return false;
        }
        return true;
    }

    Table openAt(std::size_t page, const std::string& name) {
        if (page >= m_pages) return nullptr;
        // libmdb keeps a pointer to the catalog entry in the table's definition.
        auto entry = std::make_unique<MdbCatalogEntry>();
        entry->mdb = m_mdb.get();
        std::snprintf(entry->object_name, sizeof entry->object_name, "%s", name.c_str());
        entry->object_type = MDB_TABLE;
        entry->table_pg = page;
        Table table(mdb_read_table(entry.get()));
        if (!table || !mdb_read_columns(table.get()) || table->columns->len < table->num_cols) return nullptr;
        m_entries.push_back(std::move(entry));
        return table;
    }

    static void sortRows(RowStore& rows, const std::vector<Cell>& keys, bool numeric, SortOrder order) {
        if (keys.size() != rows.size()) return;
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
        rows.reorder(index);
    }

    static constexpr const char* kObjects = "MSysObjects";
    static constexpr std::size_t kObjectsPage = 2;

    // Declared first, so that the tables' entries outlive the handle's close.
    std::vector<std::unique_ptr<MdbCatalogEntry>> m_entries;
    Handle m_mdb;
    std::size_t m_pages = 0;
};


// Whether a reading that failed ran out of its time.
bool outOfTime(std::chrono::steady_clock::time_point started, const DatabaseLimits& limits) {
    return std::chrono::steady_clock::now() - started >= limits.time;
}

bool broken(const Reader& in, std::string& why) {
    why = "Jet: " + (in.cause().empty() ? std::string("the reader's answer is damaged") : in.cause());
    return false;
}

// The file and the limits, as a job's first arguments.
std::vector<std::string> jobArgs(const std::string& path, const DatabaseLimits& limits) {
    return {path, std::to_string(limits.cells), std::to_string(limits.bytes), std::to_string(limits.time.count())};
}

bool parseJobArgs(const std::vector<std::string>& args, std::size_t count, DatabaseLimits& limits) {
    if (args.size() < 4 || args.size() > count) return false;
    try {
        limits.cells = std::stoull(args[1]);
        limits.bytes = std::stoull(args[2]);
        limits.time = std::chrono::milliseconds(std::stoll(args[3]));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// A table read whole by a reader as it opens, the rows stored as the child sends them; the
// first fetch hands them all over.
class JetCursor : public TableCursor {
public:
    JetCursor(std::string path, std::string name, std::optional<SortBy> sort, const DatabaseLimits& limits)
        : m_path(std::move(path)), m_name(std::move(name)), m_sort(std::move(sort)), m_limits(limits) {}

    bool read(Failure& failure) {
        Job job{"jet-table", jobArgs(m_path, m_limits)};
        job.args.push_back(m_name);
        if (m_sort) {
            job.args.push_back(m_sort->column);
            job.args.push_back(m_sort->order == SortOrder::Ascending ? "asc" : "desc");
        }
        const auto read = [&](Reader& in, std::string& why) {
            if (!readOutcome(in, why)) return false;
            std::uint32_t columns = 0;
            if (!in.number(columns) || columns > MDB_MAX_COLS) return broken(in, why);
            m_columns.resize(columns);
            for (std::string& column : m_columns)
                if (!in.text(column)) return broken(in, why);
            m_rows = RowStore(columns);
            std::string text;
            for (;;) {
                std::uint32_t more = 0;
                if (!in.number(more)) return broken(in, why);
                if (more == kNoMoreRows) break;
                if (columns == 0 || (m_rows.size() + 1) * columns > m_limits.cells) return broken(in, why);
                for (std::uint32_t i = 0; i < columns; ++i) {
                    if (!in.text(text)) return broken(in, why);
                    m_rows.addCell(text);
                }
            }
            std::uint32_t ending = kAllRows;
            if (!in.number(ending)) return broken(in, why);
            if (ending == kShortRows) {
                why = "Jet: the table " + m_name + " has fewer rows than it counts";
                return false;
            }
            m_cut = ending == kCutRows;
            return true;
        };
        Isolation isolation;
        isolation.time = m_limits.time;
        isolation.answerBytes = m_limits.bytes + m_limits.cells * 4 + (std::size_t{1} << 20);
        std::string cause;
        const auto started = std::chrono::steady_clock::now();
        if (runIsolated(isolation, job, read, cause)) return true;
        failure = Failure{cause, outOfTime(started, m_limits) ? Fault::TimedOut : Fault::Damaged, m_name};
        return false;
    }

    Result<std::size_t> fetch(std::size_t, RowStore& into) override {
        if (m_atEnd) return std::size_t{0};
        m_atEnd = true;
        m_truncated = m_cut;
        const std::size_t count = m_rows.size();
        if (into.empty() && into.columns() == m_rows.columns()) {
            into = std::move(m_rows);
        } else {
            for (std::size_t r = 0; r < count; ++r)
                for (std::size_t c = 0; c < m_rows.columns(); ++c) into.addCell(m_rows.cell(r, c));
        }
        m_rows.clear();
        return count;
    }

private:
    std::string m_path;
    std::string m_name;
    std::optional<SortBy> m_sort;
    DatabaseLimits m_limits;
    RowStore m_rows;
    bool m_cut = false;
};

// The front the window holds: the list read once, every table read afresh by a child.
class JetDatabase : public Database {
public:
    JetDatabase(std::string path, const DatabaseLimits& limits) : m_path(std::move(path)), m_limits(limits) {}

    // The tables and views with the columns of each table.
    bool list(Failure& failure) {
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
        std::string cause;
        const auto started = std::chrono::steady_clock::now();
        if (!runIsolated(isolation, Job{"jet-list", jobArgs(m_path, m_limits)}, read, cause)) {
            failure = Failure{cause, outOfTime(started, m_limits) ? Fault::TimedOut : Fault::Damaged, {}};
            return false;
        }
        sortEntries(m_tables);
        return true;
    }

    Result<std::unique_ptr<TableCursor>> openTable(const std::string& name, const std::optional<SortBy>& sort) override {
        const auto listed = std::find_if(m_tables.begin(), m_tables.end(),
                                         [&](const TableEntry& e) { return e.name == name; });
        if (listed == m_tables.end()) return Failure{"Jet: no table or view named " + name, Fault::Damaged, name};
        if (listed->type != kTableType)
            return Failure{"Jet: the query " + name + " is not run by this preview", Fault::Unsupported, name};

        auto cursor = std::make_unique<JetCursor>(m_path, name, sort, m_limits);
        Failure failure;
        if (!cursor->read(failure)) return failure;
        return std::unique_ptr<TableCursor>(std::move(cursor));
    }

private:
    std::string m_path;
    DatabaseLimits m_limits;
};

}  // namespace

Result<std::unique_ptr<Database>> openJet(const std::filesystem::path& path, const DatabaseLimits& limits) {
    auto database = std::make_unique<JetDatabase>(path.string(), limits);
    Failure failure;
    if (!database->list(failure)) return failure;
    return std::unique_ptr<Database>(std::move(database));
}

}  // namespace unitarc::preview::detail

namespace unitarc::preview::detail {

void jetListJob(Writer& out, const std::vector<std::string>& args) {
    DatabaseLimits limits;
    if (!parseJobArgs(args, 4, limits)) return writeFailure(out, "Jet: the listing's arguments are wrong");
    JetFile file;
    std::string why;
    if (!file.open(args[0], why)) return writeFailure(out, why);
    std::vector<TableEntry> entries;
    if (!file.entries(limits, entries, why)) return writeFailure(out, why);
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
}

void jetTableJob(Writer& out, const std::vector<std::string>& args) {
    DatabaseLimits limits;
    if (!parseJobArgs(args, 7, limits) || args.size() == 6) return writeFailure(out, "Jet: the reading's arguments are wrong");
    std::optional<SortBy> sort;
    if (args.size() == 7) sort = SortBy{args[5], args[6] == "asc" ? SortOrder::Ascending : SortOrder::Descending};
    JetFile file;
    std::string why;
    if (!file.open(args[0], why)) return writeFailure(out, why);
    file.write(args[4], sort, limits, out);
}

}  // namespace unitarc::preview::detail

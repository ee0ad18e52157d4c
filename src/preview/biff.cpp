/*
 * Turns a legacy BIFF8 spreadsheet file into the preview answer that `writeBiff8` writes to a
 * Writer. The file is memory-mapped, then `workbookStream` walks the compound file's FAT and
 * directory to find the Workbook stream as a list of sectors. `Records` reads records from that
 * view, `Continued` joins a record with its CONTINUE records so the shared strings can be read
 * across them, and `readGlobals` collects shared strings, date formats and sheet offsets.
 * `writeBiff8` then reads each sheet twice: once for its extent, then for its cells.
 */
#include "preview/biff.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "preview/codepage.h"
#include "preview/format.h"

namespace unitarc::preview::detail {

namespace {

// Written after each sheet's cells to end them; no row number can reach it, since rows are capped
// at 65536.
constexpr std::uint32_t kEndOfSheet = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// After the first cell at row 200 or later, the output is flushed once per sheet.
constexpr std::size_t kFirstFlush = 200;  // rows: the first screen goes out at once

// Little-endian: the bytes 0x34 0x12 read as 0x1234.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// memcpy reads the eight bytes as an IEEE double without an unaligned or aliasing access; it
// assumes a little-endian host.
double f64(const unsigned char* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}


// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
void appendUtf16(std::string& out, const unsigned char* p, std::size_t units) {
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = u16(p + 2 * i);
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate in the last unit falls
        // through to the lone-surrogate case.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            const char32_t low = u16(p + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
}

// Characters stored one byte each are Latin-1.
void appendLatin1(std::string& out, const unsigned char* p, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) appendUtf8(out, p[i]);
}

// ---- the compound file, mapped: only the pages the reading touches are read, so that the
// first rows go out before the rest of a large file is even in memory.

class Mapped {
public:
    ~Mapped() {
        if (m_data) ::munmap(const_cast<unsigned char*>(m_data), m_size);
    }
    // Returns false for a missing, unreadable or empty file. The mapping stays valid after the
    // descriptor is closed and lasts until the destructor.
    bool map(const std::string& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
            ::close(fd);
            return false;
        }
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) return false;
        ::madvise(p, static_cast<std::size_t>(st.st_size), MADV_SEQUENTIAL);
        m_data = static_cast<const unsigned char*>(p);
        m_size = static_cast<std::size_t>(st.st_size);
        return true;
    }
    const unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

// The workbook stream as its chain of sectors in the mapped file.
class StreamView {
public:
    // Length of the workbook stream in bytes; reads past it are refused.
    std::uint64_t size = 0;
    // Sector size in bytes, 512 or 4096.
    std::size_t sector = 0;
    const unsigned char* base = nullptr;
    // File sector numbers of the stream, in stream order; entry i holds stream bytes i*sector up
    // to (i+1)*sector.
    std::vector<std::uint32_t> sectors;

    // `n` bytes at `at`: a pointer into the file when they lie in one sector, else a copy.
    const unsigned char* bytes(std::uint64_t at, std::size_t n, std::string& scratch) const {
        // The returned pointer is either into the mapping or into `scratch`, so it is only valid
        // until `scratch` is next changed.
        if (at + n > size) return nullptr;
        const std::size_t first = static_cast<std::size_t>(at / sector);
        const std::size_t offset = static_cast<std::size_t>(at % sector);
        if (offset + n <= sector) return sectorData(first) + offset;
        scratch.clear();
        std::size_t s = first, o = offset;
        // Example: with 512-byte sectors, at 510 and n 4 take 2 bytes from the end of sector 0 and
        // 2 from the start of sector 1.
        while (scratch.size() < n) {
            const std::size_t take = std::min(n - scratch.size(), sector - o);
            scratch.append(reinterpret_cast<const char*>(sectorData(s) + o), take);
            ++s;
            o = 0;
        }
        return reinterpret_cast<const unsigned char*>(scratch.data());
    }

private:
    // File sector n begins at (n + 1) * sector because the header fills the place of sector zero.
    // There is no bounds check here; `workbookStream` checks every listed sector when it builds
    // the chain.
    const unsigned char* sectorData(std::size_t index) const { return base + (std::size_t{sectors[index]} + 1) * sector; }
};

// Fills `stream` from the mapped file, or returns false with a short reason in `whyNot`.
bool workbookStream(const Mapped& file, StreamView& stream, std::string& whyNot) {
    const unsigned char* data = file.data();
    const std::size_t fileSize = file.size();
    if (fileSize < 512 || std::memcmp(data, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
        return whyNot = "no compound file", false;
    // Header offset 30 holds the sector size as a power of two.
    const unsigned shift = u16(data + 30);
    if (shift != 9 && shift != 12) return whyNot = "sector size", false;
    const std::size_t sector = std::size_t{1} << shift;
    // Example: a 2048-byte file with 512-byte sectors has (2047) / 512 = 3 whole sectors after the
    // header; a partial last sector does not count.
    const std::size_t sectors = fileSize <= sector ? 0 : (fileSize - 1) / sector;  // whole ones after the header
    // Gives null for any sector number past the file, so every chain step is checked against the
    // file size.
    const auto sectorAt = [&](std::uint32_t n) -> const unsigned char* {
        const std::size_t at = (std::size_t{n} + 1) * sector;
        return n < sectors && at + sector <= fileSize ? data + at : nullptr;
    };
    // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
    std::vector<std::uint32_t> fatSectors;
    const std::uint32_t fatCount = u32(data + 44);
    if (fatCount > sectors) return whyNot = "FAT size", false;
    // The header lists at most 109 FAT sectors, starting at offset 76; the count read at offset 44
    // is capped by the number of sectors, which bounds the list.
    for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(u32(data + 76 + 4 * i));
    std::uint32_t difat = u32(data + 68);
    // The DIFAT chain starts at offset 68. Counting hops against the sector count stops a chain
    // that loops on itself.
    for (std::size_t hops = 0; fatSectors.size() < fatCount && difat < kEndOfChain; ++hops) {
        const unsigned char* p = sectorAt(difat);
        if (!p || hops > sectors) return whyNot = "DIFAT chain", false;
        // Each DIFAT sector holds sector/4 - 1 entries; its last four bytes give the next DIFAT
        // sector.
        for (std::size_t i = 0; i + 1 < sector / 4 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(u32(p + 4 * i));
        difat = u32(p + sector - 4);
    }
    std::vector<std::uint32_t> fat;
    fat.reserve(fatSectors.size() * sector / 4);
    for (std::uint32_t s : fatSectors) {
        const unsigned char* p = sectorAt(s);
        if (!p) return whyNot = "FAT sector", false;
        for (std::size_t i = 0; i < sector / 4; ++i) fat.push_back(u32(p + 4 * i));
    }
    // Follows FAT links from `start` until an end marker. A chain longer than the file has
    // sectors, or a link outside the FAT, ends it with false.
    const auto chain = [&](std::uint32_t start, std::vector<std::uint32_t>& out) {
        out.clear();
        for (std::uint32_t s = start; s < kEndOfChain; s = fat[s]) {
            // The index is checked against the FAT here, before the loop step reads fat[s].
            if (!sectorAt(s) || out.size() > sectors || s >= fat.size()) return false;
            out.push_back(s);
        }
        return true;
    };
    std::vector<std::uint32_t> directory;
    if (!chain(u32(data + 48), directory)) return whyNot = "directory chain", false;
    // A stream smaller than this cutoff lives in the mini stream, which this reader does not
    // follow.
    const std::uint32_t cutoff = u32(data + 56);
    // Directory entries are 128 bytes, so a 512-byte sector holds four of them.
    for (std::size_t k = 0; k < directory.size() * (sector / 128); ++k) {
        const unsigned char* e = sectorAt(directory[k / (sector / 128)]) + (k % (sector / 128)) * 128;
        // Byte 66 is the entry type and offset 64 the name length in bytes; 18 is eight UTF-16
        // units plus the terminator.
        if (e[66] != 2 || u16(e + 64) != 18) continue;  // a stream named with 8 characters and the end
        std::string name;
        appendUtf16(name, e, 8);
        if (name != "Workbook" && name != "WORKBOOK" && name != "workbook") continue;
        std::uint64_t size = u32(e + 120);
        // Only 4096-byte-sector files keep the high 32 bits of the size; in 512-byte files those
        // bytes are ignored.
        if (shift == 12) size |= std::uint64_t{u32(e + 124)} << 32;
        if (size < cutoff) return whyNot = "workbook in the mini stream", false;
        if (size > fileSize) return whyNot = "workbook larger than the file", false;
        stream.size = size;
        stream.sector = sector;
        stream.base = data;
        // The chain must cover the whole size, so `bytes` never indexes past `sectors`.
        if (!chain(u32(e + 116), stream.sectors) || stream.sectors.size() * sector < size)
            return whyNot = "workbook chain", false;
        return true;
    }
    return whyNot = "no BIFF8 workbook stream", false;
}

// ---- records

struct Record {
    std::uint16_t id = 0;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

class Records {
public:
    // `at` is a byte offset into the workbook stream: 0 for the globals, or a sheet's offset.
    Records(const StreamView& stream, std::uint64_t at) : m_stream(stream), m_at(at) {}
    // The record's data stays valid until the next call.
    bool next(Record& r) {
        const unsigned char* head = m_stream.bytes(m_at, 4, m_scratch);
        if (!head) return false;
        r.id = u16(head);
        r.size = u16(head + 2);
        // A record with no data still gets a non-null pointer, so callers can tell it from a
        // failed read.
        if (r.size == 0) {
            r.data = head;
        } else {
            r.data = m_stream.bytes(m_at + 4, r.size, m_scratch);
            if (!r.data) return false;
        }
        m_at += 4 + r.size;
        return true;
    }
    // The id of the record after the current one, without moving.
    bool peek(std::uint16_t& id) const {
        // Uses its own scratch so that the current record's data, which may live in m_scratch, is
        // not overwritten.
        std::string scratch;
        const unsigned char* head = m_stream.bytes(m_at, 4, scratch);
        if (!head) return false;
        id = u16(head);
        return true;
    }

private:
    const StreamView& m_stream;
    std::uint64_t m_at;
    std::string m_scratch;
};

// The bytes of a record and its CONTINUE records, read across their boundaries: characters of
// a string that a boundary splits start again with a flags byte.
class Continued {
public:
    // Copies the bytes because a Record's data may point into scratch space that the next read
    // reuses.
    void add(const Record& r) {
        m_owned.emplace_back(reinterpret_cast<const char*>(r.data), r.size);
        m_parts.push_back({reinterpret_cast<const unsigned char*>(m_owned.back().data()), r.size});
    }
    bool atEnd() const { return m_part >= m_parts.size(); }
    // Skips `n` bytes, or appends them to `out`, moving on to later parts as each one is used up;
    // false when the parts run out first.
    bool bytes(std::size_t n, std::string* out = nullptr) {
        while (n > 0) {
            if (m_part >= m_parts.size()) return false;
            const auto& part = m_parts[m_part];
            const std::size_t take = std::min(n, part.second - m_at);
            if (out) out->append(reinterpret_cast<const char*>(part.first + m_at), take);
            m_at += take;
            n -= take;
            if (m_at == part.second) next();
        }
        return true;
    }
    bool u8(unsigned& v) {
        std::string b;
        if (!bytes(1, &b)) return false;
        v = static_cast<unsigned char>(b[0]);
        return true;
    }
    bool u16v(unsigned& v) {
        std::string b;
        if (!bytes(2, &b)) return false;
        v = u16(reinterpret_cast<const unsigned char*>(b.data()));
        return true;
    }
    bool u32v(std::uint32_t& v) {
        std::string b;
        if (!bytes(4, &b)) return false;
        v = u32(reinterpret_cast<const unsigned char*>(b.data()));
        return true;
    }
    // An XLUnicodeRichExtendedString.
    bool string(std::string& out) {
        out.clear();
        unsigned count = 0, flags = 0, runs = 0;
        std::uint32_t extended = 0;
        if (!u16v(count) || !u8(flags)) return false;
        // Flag 0x08 announces a count of formatting runs and 0x04 a length of extended data; both
        // follow the characters and are skipped at the end.
        if (flags & 0x08 && !u16v(runs)) return false;
        if (flags & 0x04 && !u32v(extended)) return false;
        // Flag 0x01 marks two-byte characters; otherwise each character is one Latin-1 byte.
        bool wide = flags & 0x01;
        std::string raw;
        while (count > 0) {
            if (m_part >= m_parts.size()) return false;
            const std::size_t left = m_parts[m_part].second - m_at;
            const std::size_t width = wide ? 2 : 1;
            // Takes only whole characters that fit in the current part; a part that breaks off
            // mid-string is finished here and the rest is read from the next one.
            const std::size_t take = std::min<std::size_t>(count, left / width);
            raw.clear();
            if (take > 0 && !bytes(take * width, &raw)) return false;
            const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
            if (wide) appendUtf16(out, p, take);
            else appendLatin1(out, p, take);
            count -= static_cast<unsigned>(take);
            if (count > 0) {
                // The characters go on in the next record, which says their width again.
                if (m_at != 0 && m_part < m_parts.size()) next();
                unsigned again = 0;
                if (!u8(again)) return false;
                wide = again & 0x01;
            }
        }
        // Skips four bytes per formatting run, then the extended data, so the next string starts
        // at the right place.
        return bytes(std::size_t{runs} * 4) && bytes(extended);
    }

private:
    void next() {
        ++m_part;
        m_at = 0;
    }
    std::deque<std::string> m_owned;  // the records' bytes, which the next record would overwrite
    // Each part's start and length, in the order added; m_part and m_at mark the read position in
    // them.
    std::vector<std::pair<const unsigned char*, std::size_t>> m_parts;
    std::size_t m_part = 0;
    std::size_t m_at = 0;
};

// A string inside one record: u16 count (or u8 when `shortCount`), flags, characters.
bool recordString(const Record& r, std::size_t at, bool shortCount, std::string& out) {
    out.clear();
    // The head is a two-byte count and a flags byte, or a one-byte count and a flags byte; false
    // when it would run past the record.
    const std::size_t head = shortCount ? 2 : 3;
    if (at + head > r.size) return false;
    const std::size_t count = shortCount ? r.data[at] : u16(r.data + at);
    const unsigned flags = r.data[at + head - 1];
    std::size_t p = at + head;
    // The run count and extended length are skipped so the characters can be found, though the
    // runs themselves are not read.
    if (flags & 0x08) p += 2;
    if (flags & 0x04) p += 4;
    const std::size_t width = flags & 0x01 ? 2 : 1;
    if (p + count * width > r.size) return false;
    if (width == 2) appendUtf16(out, r.data + p, count);
    else appendLatin1(out, r.data + p, count);
    return true;
}

double rkValue(std::uint32_t rk) {
    double value;
    // Bit 0x02 marks a 30-bit signed integer held in the upper bits; bit 0x01 means the value was
    // stored times 100.
    if (rk & 0x02) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        // Otherwise the upper 30 bits become the high bits of a double whose low 32 bits are zero.
        const std::uint64_t bits = std::uint64_t{rk & 0xFFFFFFFCu} << 32;
        std::memcpy(&value, &bits, 8);
    }
    // Example: rk 0x0F has both flag bits set, so 0x0F >> 2 = 3, divided by 100 gives 0.03.
    return rk & 0x01 ? value / 100 : value;
}

const char* errorText(unsigned code) {
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#N/A";
    }
}

struct SheetEntry {
    // Byte offset of the sheet's first record within the workbook stream.
    std::uint32_t offset;
    std::string name;
};

struct Globals {
    // Shared strings in table order; LABELSST cells index into it.
    std::vector<std::string> strings;
    // One entry per XF record, in order, so a cell's XF index picks out whether it shows a date.
    std::vector<bool> dateXf;
    bool date1904 = false;
    std::vector<SheetEntry> sheets;
};

bool readGlobals(const StreamView& stream, Globals& g, std::string& whyNot) {
    // The globals start at stream offset 0 with a BOF record that must name BIFF8 (0x0600) and
    // workbook globals (0x0005).
    Records records(stream, 0);
    Record r;
    if (!records.next(r) || r.id != 0x0809 || r.size < 4 || u16(r.data) != 0x0600 || u16(r.data + 2) != 0x0005)
        return whyNot = "not a BIFF8 workbook globals stream", false;
    std::vector<std::pair<unsigned, bool>> formats;  // custom formats: id, shows a date
    std::vector<unsigned> xfFormats;
    while (records.next(r)) {
        switch (r.id) {
        case 0x000A: {  // EOF
            // XF records can come before the FORMAT records they name, so the date flags are only
            // settled at EOF. A custom format with the same id replaces the built-in meaning.
            for (unsigned id : xfFormats) {
                bool date = isBuiltInDateFormat(id);
                for (const auto& [custom, isDate] : formats)
                    if (custom == id) date = isDate;
                g.dateXf.push_back(date);
            }
            return true;
        }
        // A FILEPASS record means the rest of the stream is encrypted and cannot be read as it is.
        case 0x002F: return whyNot = "encrypted", false;
        case 0x0022:
            // A value of 1 selects the 1904 date system used by `dayNumber`.
            if (r.size >= 2) g.date1904 = u16(r.data) == 1;
            break;
        case 0x041E: {
            std::string code;
            if (r.size >= 2 && recordString(r, 2, false, code)) formats.emplace_back(u16(r.data), isDateFormatCode(code));
            break;
        }
        case 0x00E0:
            if (r.size >= 4) xfFormats.push_back(u16(r.data + 2));
            break;
        case 0x0085: {
            SheetEntry entry;
            if (r.size < 8) return whyNot = "sheet entry", false;
            entry.offset = u32(r.data);
            // Byte 5 is the sheet type; only type 0, a worksheet, is kept, so sheet indices in the
            // answer count worksheets only.
            if (r.data[5] != 0) break;  // charts and macro sheets have no cells to show
            // A sheet name has a one-byte character count, hence `shortCount`.
            if (!recordString(r, 6, true, entry.name)) return whyNot = "sheet name", false;
            g.sheets.push_back(std::move(entry));
            break;
        }
        case 0x00FC: {
            Continued sst;
            sst.add(r);
            Record more;
            std::uint16_t id = 0;
            while (records.peek(id) && id == 0x003C && records.next(more)) sst.add(more);
            std::uint32_t total = 0, unique = 0;
            if (!sst.u32v(total) || !sst.u32v(unique)) return whyNot = "shared strings", false;
            // Caps the reserve at 2^24 entries so that a bad count cannot ask for a huge
            // allocation.
            if (unique > (std::uint32_t{1} << 24)) return whyNot = "shared strings count", false;
            g.strings.reserve(unique);
            std::string text;
            for (std::uint32_t i = 0; i < unique; ++i) {
                if (!sst.string(text)) return whyNot = "shared string " + std::to_string(i), false;
                g.strings.push_back(text);
            }
            break;
        }
        default:
            break;
        }
    }
    return whyNot = "globals without their end", false;
}

// The number's text: a date where its cell format shows one, else as the grid shows numbers.
std::string numberText(double value, unsigned xf, const Globals& g) {
    // XF indices past the table fall back to plain number text.
    if (xf < g.dateXf.size() && g.dateXf[xf]) return formatDateTime(dayNumber(value, g.date1904));
    return formatNumber(value);
}

}  // namespace

// Writes the success mark, the sheet count, then for each sheet its name, row and column counts,
// (row, column, text) triples, and kEndOfSheet. On failure it returns false with `whyNot` set, and
// nothing is written when the file or its globals cannot be read.
bool writeBiff8(const std::string& file, Writer& out, std::string& whyNot) {
    Mapped mapped;
    if (!mapped.map(file)) return whyNot = "does not map", false;
    StreamView stream;
    if (!workbookStream(mapped, stream, whyNot)) return false;
    Globals g;
    if (!readGlobals(stream, g, whyNot)) return false;
    // Each sheet's extent first, as the answer wants it before the cells.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> extents;
    // The first pass stops at each sheet's extent record; a sheet with none reports 0 rows and 0
    // columns, so none of its cells are written.
    for (const SheetEntry& sheet : g.sheets) {
        Records records(stream, sheet.offset);
        Record r;
        if (!records.next(r) || r.id != 0x0809) return whyNot = "sheet without its start", false;
        std::uint32_t rows = 0, columns = 0;
        while (records.next(r) && r.id != 0x000A) {
            if (r.id == 0x0200 && r.size >= 12) {
                rows = u32(r.data + 4);
                columns = u16(r.data + 10);
                break;
            }
        }
        // The limits are BIFF8's 65536 rows and 256 columns; anything larger fails the whole file.
        if (rows > 65536 || columns > 256) return whyNot = "sheet extent", false;
        extents.emplace_back(rows, columns);
    }

    // Nothing reaches `out` until every sheet's extent has been read, so a failure so far leaves
    // the answer unwritten.
    writeSuccess(out);
    out.number(static_cast<std::uint32_t>(g.sheets.size()));
    for (std::size_t s = 0; s < g.sheets.size(); ++s) {
        const std::uint32_t rows = extents[s].first, columns = extents[s].second;
        out.text(g.sheets[s].name);
        out.number(rows);
        out.number(columns);
        Records records(stream, g.sheets[s].offset);
        Record r;
        // Skips the sheet's BOF record, which the first pass already checked.
        records.next(r);
        bool flushed = false;
        std::string text;
        const auto cell = [&](unsigned row, unsigned column, const std::string& value) {
            // Empty texts and cells outside the extent are dropped, so every written cell lies
            // inside the row and column counts sent before it.
            if (value.empty() || row >= rows || column >= columns) return;
            out.number(row);
            out.number(column);
            out.text(value);
            if (!flushed && row >= kFirstFlush) {
                out.flush();
                flushed = true;
            }
        };
        while (records.next(r) && r.id != 0x000A) {
            const unsigned char* d = r.data;
            switch (r.id) {
            case 0x0203:  // NUMBER
                // NUMBER: row, column, XF index, then an eight-byte double at offset 6.
                if (r.size >= 14) cell(u16(d), u16(d + 2), numberText(f64(d + 6), u16(d + 4), g));
                break;
            case 0x027E:  // RK
                if (r.size >= 10) cell(u16(d), u16(d + 2), numberText(rkValue(u32(d + 6)), u16(d + 4), g));
                break;
            case 0x00BD:  // MULRK
                if (r.size >= 6) {
                    const unsigned row = u16(d);
                    unsigned column = u16(d + 2);
                    // MULRK: row and first column, six-byte (XF, RK) pairs, and a last column in
                    // the final two bytes. Example: size 18 holds pairs at 4 and 10, so two cells.
                    for (std::size_t at = 4; at + 6 <= r.size - 2; at += 6, ++column)
                        cell(row, column, numberText(rkValue(u32(d + at + 2)), u16(d + at), g));
                }
                break;
            case 0x00FD:  // LABELSST
                if (r.size >= 10) {
                    // LABELSST holds a shared-string index at offset 6; an index outside the table
                    // writes no cell.
                    const std::uint32_t index = u32(d + 6);
                    if (index < g.strings.size()) cell(u16(d), u16(d + 2), g.strings[index]);
                }
                break;
            case 0x0204:  // LABEL
            case 0x00D6:  // RSTRING
                if (r.size >= 6 && recordString(r, 6, false, text)) cell(u16(d), u16(d + 2), text);
                break;
            case 0x0205:  // BOOLERR
                // Byte 7 set means byte 6 is an error code; otherwise byte 6 is a boolean.
                if (r.size >= 8) cell(u16(d), u16(d + 2), d[7] ? errorText(d[6]) : (d[6] ? "TRUE" : "FALSE"));
                break;
            case 0x0006:  // FORMULA: its cached value
                if (r.size >= 20) {
                    const unsigned row = u16(d), column = u16(d + 2);
                    // A cached number is any value whose top two bytes are not 0xFFFF; otherwise
                    // byte 6 gives the result type.
                    if (u16(d + 12) != 0xFFFF) {
                        cell(row, column, numberText(f64(d + 6), u16(d + 4), g));
                    } else if (d[6] == 0) {
                        Record next;
                        std::uint16_t id = 0;
                        // Shared formula, array and table records come before the string.
                        while (records.peek(id) && (id == 0x04BC || id == 0x0221 || id == 0x0236)) records.next(next);
                        if (records.peek(id) && id == 0x0207 && records.next(next) && recordString(next, 0, false, text))
                            cell(row, column, text);
                    } else if (d[6] == 1) {
                        cell(row, column, d[8] ? "TRUE" : "FALSE");
                    } else if (d[6] == 2) {
                        cell(row, column, errorText(d[8]));
                    }
                }
                break;
            default:
                break;
            }
        }
        // Written once the sheet's EOF record is reached or the records run out.
        out.number(kEndOfSheet);
    }
    return true;
}

}  // namespace unitarc::preview::detail

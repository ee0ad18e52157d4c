/*
 * Generates small office files in memory for sample packages: zipped OOXML workbooks and
 * documents, and BIFF8 workbooks inside a compound file. The OOXML writers build each XML part as
 * a string and add it to a ZipImage, whose bytes are the result. The binary path runs from
 * sampleBinaryWorkbook through workbookStream, which builds each sheet body first. It then writes
 * the globals with sheet offsets taken from those bodies and pads the stream up to the mini stream
 * cutoff. compoundFile wraps the stream and hands over to largeCompoundFile when one FAT sector
 * cannot map it. Both formats treat cell values alike: an empty value is skipped, a "date:" prefix
 * gives a date-formatted number, a fully numeric string gives a number, and anything else gives
 * text.
 */
#include "tools/packagekit/office_samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tools/packagekit/zip_image.h"

namespace unitarc::packagekit {

namespace {

// Namespace attributes with a leading space, appended directly after an element name.
const std::string kSheetNs = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
                             R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
const std::string kRelNs = R"( xmlns="http://schemas.openxmlformats.org/package/2006/relationships")";
// Base of the relationship types; relationship() appends a short type such as worksheet.
const std::string kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kDocNs = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

// Escapes the characters that break element text or double-quoted attributes. An apostrophe passes
// unchanged, because every attribute here is double-quoted.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string relationship(const std::string& id, const std::string& type, const std::string& target) {
    return R"(<Relationship Id=")" + id + R"(" Type=")" + kRelType + type + R"(" Target=")" + target + R"("/>)";
}

// Content types are declared by extension only, with no Override entries.
std::string contentTypes() {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
}

// True only when std::stod consumes the whole string. 1250000 and 23800.5 qualify. "86,500.00"
// stops at the comma and "记-001" throws, so both count as text.
bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    std::size_t used = 0;
    try {
        (void)std::stod(s, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == s.size();
}

std::string columnName(std::size_t column) {
    std::string name;
    // Bijective base 26 from a zero-based column: 0 gives A and 25 gives Z. For 26, n is 27, which
    // adds 'A'; n then becomes 1, which adds another 'A', giving AA.
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

}  // namespace

std::string sampleWorkbook(const std::vector<SampleSheet>& sheets) {
    // Sheet i gets sheetId and relationship id i+1; the shared strings and styles then take the
    // next two ids.
    if (sheets.empty()) throw std::invalid_argument("a workbook needs a sheet");
    ZipImage z;
    z.add("[Content_Types].xml", contentTypes());
    z.add("_rels/.rels", "<Relationships" + kRelNs + ">" + relationship("rId1", "officeDocument", "xl/workbook.xml") +
                             "</Relationships>");
    std::string workbook = "<workbook" + kSheetNs + "><sheets>";
    std::string rels = "<Relationships" + kRelNs + ">";
    // Shared strings of all sheets in first-use order. A text cell stores its index here, and
    // repeated texts are stored again.
    std::vector<std::string> strings;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        workbook += R"(<sheet name=")" + escaped(sheets[i].name) + R"(" sheetId=")" + n + R"(" r:id="rId)" + n + R"("/>)";
        rels += relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        std::string data;
        for (std::size_t r = 0; r < sheets[i].rows.size(); ++r) {
            data += R"(<row r=")" + std::to_string(r + 1) + R"(">)";
            for (std::size_t c = 0; c < sheets[i].rows[r].size(); ++c) {
                const std::string& value = sheets[i].rows[r][c];
                // An empty value writes no cell, but the row element is still written, so row
                // numbers stay aligned.
                if (value.empty()) continue;
                const std::string ref = columnName(c) + std::to_string(r + 1);
                // Style 1 is the second cellXfs entry, number format 14. The serial after the
                // prefix is copied as written.
                if (value.starts_with("date:")) {
                    data += R"(<c r=")" + ref + R"(" s="1"><v>)" + value.substr(5) + "</v></c>";
                } else if (isNumber(value)) {
                    data += R"(<c r=")" + ref + R"("><v>)" + value + "</v></c>";
                } else {
                    data += R"(<c r=")" + ref + R"(" t="s"><v>)" + std::to_string(strings.size()) + "</v></c>";
                    strings.push_back(value);
                }
            }
            data += "</row>";
        }
        z.add("xl/worksheets/sheet" + n + ".xml", "<worksheet" + kSheetNs + "><sheetData>" + data + "</sheetData></worksheet>");
    }
    // With two sheets, shared strings get rId3 and styles get rId4.
    rels += relationship("rId" + std::to_string(sheets.size() + 1), "sharedStrings", "sharedStrings.xml") +
            relationship("rId" + std::to_string(sheets.size() + 2), "styles", "styles.xml") + "</Relationships>";
    z.add("xl/workbook.xml", workbook + "</sheets></workbook>");
    z.add("xl/_rels/workbook.xml.rels", rels);
    std::string sst = "<sst" + kSheetNs + ">";
    for (const std::string& s : strings) sst += "<si><t>" + escaped(s) + "</t></si>";
    z.add("xl/sharedStrings.xml", sst + "</sst>");
    z.add("xl/styles.xml", "<styleSheet" + kSheetNs + R"(><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)");
    return z.bytes();
}

std::string sampleDocument(const std::vector<std::string>& paragraphs) {
    // A tab splits a paragraph into text runs separated by tab elements. An empty part between
    // adjacent tabs adds only the tab.
    auto paragraph = [](const std::string& text) {
        std::string runs = "<w:p><w:r>";
        std::size_t from = 0;
        for (std::size_t tab = text.find('\t'); ; tab = text.find('\t', from)) {
            const std::string part = text.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
            if (!part.empty()) runs += R"(<w:t xml:space="preserve">)" + escaped(part) + "</w:t>";
            if (tab == std::string::npos) break;
            runs += "<w:tab/>";
            from = tab + 1;
        }
        return runs + "</w:r></w:p>";
    };
    // The bounds check lets isRow(i + 1) past the end return false.
    auto isRow = [&](std::size_t i) { return i < paragraphs.size() && paragraphs[i].find('\t') != std::string::npos; };

    std::string body;
    for (std::size_t i = 0; i < paragraphs.size();) {
        // A single line holding a tab stays a paragraph with tabs; only two or more in a row form
        // a table, and each row's cells are its tab-separated parts, so rows may differ in cell
        // count.
        if (isRow(i) && isRow(i + 1)) {
            body += "<w:tbl>";
            for (; isRow(i); ++i) {
                body += "<w:tr>";
                std::size_t from = 0;
                for (std::size_t tab = paragraphs[i].find('\t'); ; tab = paragraphs[i].find('\t', from)) {
                    body += "<w:tc>" + paragraph(paragraphs[i].substr(from, tab == std::string::npos ? std::string::npos : tab - from)) + "</w:tc>";
                    if (tab == std::string::npos) break;
                    from = tab + 1;
                }
                body += "</w:tr>";
            }
            body += "</w:tbl>";
            continue;
        }
        body += paragraph(paragraphs[i++]);
    }

    ZipImage z;
    z.add("[Content_Types].xml", contentTypes());
    z.add("_rels/.rels", "<Relationships" + kRelNs + ">" + relationship("rId1", "officeDocument", "word/document.xml") +
                             "</Relationships>");
    z.add("word/document.xml", "<w:document" + kDocNs + "><w:body>" + body + "</w:body></w:document>");
    return z.bytes();
}

namespace {

// ---- The binary workbook: BIFF8 records in the "Workbook" stream of a compound file.

void put16(std::string& out, unsigned value) {
    // Writes little-endian, as BIFF and compound files need; bits above 16 are dropped.
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Copies the double's bit pattern into an integer and writes it low half first, so the byte order
// in the output does not depend on the host.
void putDouble(std::string& out, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put32(out, static_cast<std::uint32_t>(bits));
    put32(out, static_cast<std::uint32_t>(bits >> 32));
}

// UTF-16LE code units of a UTF-8 text; a malformed sequence stands as U+FFFD.
std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
        // 11110xxx four. A continuation byte or any other lead gives 0 and becomes U+FFFD.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + length <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Only one byte is skipped, and the following bytes are tried as leads again. A two-byte
        // tail of a three-byte sequence therefore yields two U+FFFD.
        if (!valid) {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        // Above U+FFFF a surrogate pair is written. U+1F600 gives 0xD83D 0xDE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return out;
}

void putUtf16(std::string& out, const std::u16string& text) {
    for (const char16_t unit : text) put16(out, unit);
}

// A BIFF record is a 16-bit type, a 16-bit data length and then the data.
void record(std::string& out, unsigned type, const std::string& data) {
    put16(out, type);
    put16(out, static_cast<unsigned>(data.size()));
    out += data;
}

// A name of one byte's length, always in UTF-16.
std::string shortText(const std::u16string& text) {
    // The length byte counts UTF-16 units and is followed by flag 1 for uncompressed UTF-16. The
    // sheet-name check keeps names at 31 units at most.
    std::string data;
    data += static_cast<char>(text.size());
    data += '\x01';
    putUtf16(data, text);
    return data;
}

std::string bof(unsigned kind) {
    std::string data;
    put16(data, 0x0600);  // BIFF8
    // The callers pass one kind for the workbook globals and another for each sheet.
    put16(data, kind);
    put16(data, 0x0DBB);  // build and year of the writing application
    put16(data, 0x07CC);
    put32(data, 0);
    put32(data, 0x06);  // the oldest version that can read it
    return data;
}

// A cell format: 15 style formats and the default cell format come first by convention.
std::string xf(unsigned format, bool style) {
    // 20 data bytes; workbookStream counts 24 per record, adding the 4-byte record header.
    std::string data;
    put16(data, 0);       // font
    put16(data, format);  // number format: 0 general, 14 a date
    put16(data, style ? 0xFFF5 : 0x0001);
    data += '\x20';  // bottom aligned
    data += std::string(3, '\0');
    data += std::string(8, '\0');  // no borders
    put16(data, 0x20C0);           // default pattern colours
    return data;
}

// Indexes into the XF list that workbookStream writes: style XFs 0 to 14, then the default cell XF
// and the date XF.
constexpr unsigned kDefaultXf = 15;
constexpr unsigned kDateXf = 16;
// freexl does not read a workbook stream short enough for the mini stream (under 4 KB).
constexpr std::size_t kMiniStreamCutoff = 4096;

// Throws beyond 65536 rows or 256 columns, the limits of the 16-bit row and column fields.
std::string sheetStream(const SampleSheet& sheet, bool first) {
    std::size_t columns = 0;
    for (const auto& row : sheet.rows) columns = std::max(columns, row.size());
    if (sheet.rows.size() > 65536 || columns > 256) throw std::invalid_argument("a sheet too large for BIFF8");
    std::string out;
    record(out, 0x0809, bof(0x0010));
    std::string dimension;
    put32(dimension, 0);
    // Rows from 0 to one past the last, and columns likewise, so a sheet of 3 rows and at most 5
    // cells per row records 0..3 and 0..5.
    put32(dimension, static_cast<std::uint32_t>(sheet.rows.size()));
    put16(dimension, 0);
    put16(dimension, static_cast<unsigned>(columns));
    put16(dimension, 0);
    record(out, 0x0200, dimension);
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
            const std::string& value = sheet.rows[r][c];
            if (value.empty()) continue;
            std::string cell;
            put16(cell, static_cast<unsigned>(r));
            put16(cell, static_cast<unsigned>(c));
            // A numeric value was checked by isNumber, but the text after a "date:" prefix is not
            // checked; stod throws std::invalid_argument when it is not a number.
            if (value.starts_with("date:") || isNumber(value)) {
                const bool date = value.starts_with("date:");
                put16(cell, date ? kDateXf : kDefaultXf);
                putDouble(cell, std::stod(date ? value.substr(5) : value));
                record(out, 0x0203, cell);  // NUMBER
            } else {
                const std::u16string text = utf16(value);
                // The limit counts UTF-16 units, so a character above U+FFFF counts twice.
                if (text.size() > 255) throw std::invalid_argument("a cell text over 255 characters");
                put16(cell, kDefaultXf);
                put16(cell, static_cast<unsigned>(text.size()));
                cell += '\x01';
                putUtf16(cell, text);
                record(out, 0x0204, cell);  // LABEL
            }
        }
    }
    std::string window;
    put16(window, first ? 0x06B6 : 0x00B6);  // grid, headers, zeros; the first one selected
    put16(window, 0);
    put16(window, 0);
    put16(window, 64);
    put16(window, 0);
    put16(window, 0);
    put16(window, 0);
    put32(window, 0);
    record(out, 0x023E, window);
    record(out, 0x000A, {});
    return out;
}

// Sheet bodies are built first, because each sheet's entry in the globals holds the absolute
// offset of its body, and that offset depends on everything written before it.
std::string workbookStream(const std::vector<SampleSheet>& sheets) {
    std::vector<std::string> bodies;
    std::size_t bodySize = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        bodies.push_back(sheetStream(sheets[i], i == 0));
        bodySize += bodies.back().size();
    }

    std::string head;
    record(head, 0x0809, bof(0x0005));
    std::string codepage;
    put16(codepage, 1200);  // UTF-16
    record(head, 0x0042, codepage);
    std::string window;
    for (unsigned v : {0u, 0u, 0x3000u, 0x2000u, 0x38u, 0u, 0u, 1u, 0x258u}) put16(window, v);
    record(head, 0x003D, window);
    record(head, 0x0022, std::string(2, '\0'));  // dates count from 1900
    // Four identical 11-point fonts; every XF refers to font 0.
    for (int i = 0; i < 4; ++i) {
        std::string font;
        put16(font, 220);  // 11 points
        put16(font, 0);
        put16(font, 0x7FFF);
        put16(font, 400);
        put16(font, 0);
        font += '\0';
        font += '\x02';  // a roman family
        font += '\x86';  // GB 2312
        font += '\0';
        font += shortText(u"宋体");
        record(head, 0x0031, font);
    }
    std::string formats;
    // Fifteen style XFs, then the default and date cell XFs, which land at kDefaultXf and kDateXf.
    for (unsigned i = 0; i < kDefaultXf; ++i) record(formats, 0x00E0, xf(0, true));
    record(formats, 0x00E0, xf(0, false));
    record(formats, 0x00E0, xf(14, false));
    std::string style;
    put16(style, 0x8000);  // the built-in style "Normal" on format 0
    style += '\0';
    style += '\xFF';
    std::string tail;
    record(tail, 0x0293, style);

    std::vector<std::u16string> names;
    std::size_t sheetRecords = 0;
    for (const SampleSheet& sheet : sheets) {
        names.push_back(utf16(sheet.name));
        if (names.back().empty() || names.back().size() > 31) throw std::invalid_argument("a sheet name of 1 to 31 characters");
        // Size of one sheet entry: a 4-byte header, the 4-byte offset and two flag bytes, 2 bytes
        // per name unit and the name's two prefix bytes. A three-character name takes 18 bytes.
        sheetRecords += 4 + 6 + 2 * names.back().size() + 2;
    }
    const std::size_t eofSize = 4;
    // Unused cell formats fill a stream that would be too short, as a larger style table would.
    const std::size_t unpadded = head.size() + formats.size() + tail.size() + sheetRecords + eofSize + bodySize;
    const std::size_t xfSize = 4 + 20;
    // Each extra XF adds 24 bytes until the cutoff is reached. At 3000 bytes, 46 XFs bring the
    // stream to 4104 bytes.
    for (std::size_t size = unpadded; size < kMiniStreamCutoff; size += xfSize) record(formats, 0x00E0, xf(0, false));
    head += formats + tail;

    // The first sheet starts after the globals, the sheet entries still to be written and the
    // globals' EOF. Later sheets follow at the running offset.
    std::size_t offset = head.size() + sheetRecords + eofSize;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        std::string entry;
        put32(entry, static_cast<std::uint32_t>(offset));
        entry += '\0';  // visible
        entry += '\0';  // a worksheet
        entry += shortText(names[i]);
        record(head, 0x0085, entry);
        offset += bodies[i].size();
    }
    record(head, 0x000A, {});
    // The bodies follow in the same order as their entries, which keeps the offsets correct.
    for (const std::string& body : bodies) head += body;
    return head;
}

// A compound file of 4096-byte sectors (version 4) holding one stream, for workbooks of many
// megabytes: the header, the FAT sectors, one directory sector, then the stream.
std::string largeCompoundFile(const std::string& streamName, const std::string& stream) {
    constexpr std::size_t kSector = 4096;
    constexpr std::size_t kPerFat = kSector / 4;
    constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSector = 0xFFFFFFFD;
    const std::size_t streamSectors = (stream.size() + kSector - 1) / kSector;
    // The smallest FAT that covers its own sectors, the directory sector and the stream at 1024
    // entries per sector. A stream of 1280 sectors needs 2, since 2048 ≥ 1283.
    std::size_t fatSectors = 1;
    while (fatSectors * kPerFat < fatSectors + 1 + streamSectors) ++fatSectors;
    // Only the header's 109 FAT slots are used, with no DIFAT sectors, which caps the FAT at 109
    // sectors.
    if (fatSectors > 109) throw std::invalid_argument("a stream too large for this writer");
    // FAT sectors are 0 to fatSectors-1, the directory is next, and the stream starts after it.
    // Sector 0 is the first sector after the header.
    const auto directorySector = static_cast<std::uint32_t>(fatSectors);

    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += std::string(16, '\0');
    put16(header, 0x003E);
    put16(header, 0x0004);
    put16(header, 0xFFFE);
    put16(header, 12);  // 4096-byte sectors
    put16(header, 6);
    header += std::string(6, '\0');
    put32(header, 1);  // directory sectors
    put32(header, static_cast<std::uint32_t>(fatSectors));
    put32(header, directorySector);
    put32(header, 0);
    put32(header, kMiniStreamCutoff);
    put32(header, kEnd);
    put32(header, 0);
    put32(header, kEnd);
    put32(header, 0);
    for (std::size_t i = 0; i < 109; ++i) put32(header, i < fatSectors ? static_cast<std::uint32_t>(i) : kFree);
    // The header's fields take 512 bytes; with 4096-byte sectors it fills a whole sector, padded
    // with zeros.
    header.resize(kSector, '\0');

    std::string fat;
    for (std::size_t i = 0; i < fatSectors; ++i) put32(fat, kFatSector);
    put32(fat, kEnd);
    const std::size_t first = fatSectors + 1;
    // Each stream sector links to the next, and the last ends the chain.
    for (std::size_t i = 0; i < streamSectors; ++i)
        put32(fat, i + 1 == streamSectors ? kEnd : static_cast<std::uint32_t>(first + i + 1));
    while (fat.size() < fatSectors * kSector) put32(fat, kFree);

    auto entry = [](const std::u16string& name, int type, std::uint32_t child, std::uint32_t start, std::uint64_t size) {
        std::string e;
        putUtf16(e, name);
        e += std::string(64 - e.size(), '\0');
        // Name length in bytes, including the terminating null: "Root Entry" gives 2*(10+1) = 22.
        // Unused entries give 0.
        put16(e, name.empty() ? 0 : static_cast<unsigned>(2 * (name.size() + 1)));
        e += static_cast<char>(type);
        e += '\x01';
        put32(e, 0xFFFFFFFF);
        put32(e, 0xFFFFFFFF);
        put32(e, child);
        e += std::string(16 + 4 + 16, '\0');
        put32(e, start);
        put32(e, static_cast<std::uint32_t>(size));
        put32(e, static_cast<std::uint32_t>(size >> 32));
        return e;
    };
    // The root holds no data (start at end of chain, size 0), and its only child is entry 1, the
    // stream. Empty 128-byte entries fill the sector to 32 entries.
    std::string directory = entry(u"Root Entry", 5, 1, kEnd, 0) +
                            entry(utf16(streamName), 2, 0xFFFFFFFF, static_cast<std::uint32_t>(first), stream.size());
    while (directory.size() < kSector) directory += entry(u"", 0, 0xFFFFFFFF, 0, 0);

    std::string out;
    out.reserve(header.size() + fat.size() + directory.size() + streamSectors * kSector);
    out += header;
    out += fat;
    out += directory;
    out += stream;
    // Zero-fills the last stream sector.
    out.resize(out.size() + (streamSectors * kSector - stream.size()), '\0');
    return out;
}

// A compound file of 512-byte sectors holding one stream: the header, one FAT sector, one
// directory sector, then the stream. The stream is over the mini stream's cutoff.
std::string compoundFile(const std::string& streamName, const std::string& stream) {
    constexpr std::size_t kSector = 512;
    constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSector = 0xFFFFFFFD;
    const std::size_t streamSectors = (stream.size() + kSector - 1) / kSector;
    // A stream below the cutoff would belong in the mini stream, which this writer does not build;
    // workbookStream pads its stream past the cutoff.
    if (stream.size() < kMiniStreamCutoff) throw std::invalid_argument("a stream this writer cannot lay out");
    // One 512-byte FAT sector maps 128 sectors, two of which are the FAT and the directory. A
    // stream over 126 sectors (64512 bytes) moves to the 4096-byte layout.
    if (streamSectors + 2 > kSector / 4) return largeCompoundFile(streamName, stream);

    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += std::string(16, '\0');  // class id
    put16(header, 0x003E);
    put16(header, 0x0003);
    put16(header, 0xFFFE);  // little-endian
    put16(header, 9);       // 512-byte sectors
    put16(header, 6);       // 64-byte mini sectors
    header += std::string(6, '\0');
    put32(header, 0);  // directory sectors (version 3: none counted)
    put32(header, 1);  // FAT sectors
    put32(header, 1);  // first directory sector
    put32(header, 0);
    put32(header, kMiniStreamCutoff);
    put32(header, kEnd);  // no mini FAT
    put32(header, 0);
    put32(header, kEnd);  // no DIFAT sectors
    put32(header, 0);
    put32(header, 0);  // the FAT is sector 0
    for (int i = 1; i < 109; ++i) put32(header, kFree);

    std::string fat;
    put32(fat, kFatSector);
    put32(fat, kEnd);  // the directory
    // The stream takes sectors from 2 on, so a 5000-byte stream uses sectors 2 to 11.
    for (std::size_t i = 0; i < streamSectors; ++i)
        put32(fat, i + 1 == streamSectors ? kEnd : static_cast<std::uint32_t>(i + 3));
    while (fat.size() < kSector) put32(fat, kFree);

    auto entry = [](const std::u16string& name, int type, std::uint32_t child, std::uint32_t start, std::uint32_t size) {
        std::string e;
        putUtf16(e, name);
        e += std::string(64 - e.size(), '\0');
        put16(e, name.empty() ? 0 : static_cast<unsigned>(2 * (name.size() + 1)));
        e += static_cast<char>(type);
        e += '\x01';           // black
        put32(e, 0xFFFFFFFF);  // no siblings
        put32(e, 0xFFFFFFFF);
        put32(e, child);
        e += std::string(16 + 4 + 16, '\0');  // class id, state, times
        put32(e, start);
        put32(e, size);
        put32(e, 0);
        return e;
    };
    std::string directory = entry(u"Root Entry", 5, 1, kEnd, 0) +
                            entry(utf16(streamName), 2, 0xFFFFFFFF, 2, static_cast<std::uint32_t>(stream.size()));
    // A 512-byte directory sector holds four 128-byte entries; two empty ones complete it.
    for (int i = 0; i < 2; ++i) directory += entry(u"", 0, 0xFFFFFFFF, 0, 0);

    std::string body = stream;
    body.resize(streamSectors * kSector, '\0');
    return header + fat + directory + body;
}

}  // namespace

std::string sampleBinaryWorkbook(const std::vector<SampleSheet>& sheets) {
    // The errors of sheetStream, workbookStream and compoundFile reach the caller as
    // std::invalid_argument.
    if (sheets.empty()) throw std::invalid_argument("a workbook needs a sheet");
    return compoundFile("Workbook", workbookStream(sheets));
}

}  // namespace unitarc::packagekit

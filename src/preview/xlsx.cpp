/*
 * Reads an XLSX package into a SheetWriter. The package's relationships lead to the workbook part,
 * and its sheet list, 1904 flag and date styles are read whole before any sheet. When a
 * shared-strings part exists, it is parsed on a second thread, through a second opening of the
 * archive, into a SharedTable. A sheet cell that names a string index waits only until that index
 * is published. Each worksheet is then streamed: each closed cell becomes display text and goes to
 * the writer by row and column. The first failure, a cancel or the writer stopping ends the walk,
 * and writer.end decides what the caller gets.
 */
#include "preview/xlsx.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "preview/format.h"
#include "preview/zipxml.h"

namespace unitarc::preview {

namespace {

using detail::XmlAttributes;
using detail::XmlHandler;
using detail::ZipPackage;

// Caps the sheet list WorkbookHandler accepts; one sheet more fails the workbook part.
constexpr std::size_t kMaxSheets = 0xFFFF;
// The largest 1-based row number and the largest column count. A reference beyond either fails the
// sheet instead of placing a cell.
constexpr int kMaxRows = 1'048'576;
constexpr int kMaxColumns = 16'384;

// Accepts only text that is entirely decimal digits: "12" gives 12, while "", " 12", "12a" and
// "-1" return false. A value too large for size_t also returns false, because from_chars reports
// it as out of range.
bool parseUnsigned(std::string_view text, std::size_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Any other text counts as false, including "0", "false" and an absent attribute read as "".
bool isTrue(std::string_view value) { return value == "1" || value == "true" || value == "on"; }

// ---- workbook.xml ----

struct SheetEntry {
    std::string name;
    std::string relationship;
};

// Collects the sheets in document order, which readPackage keeps as the tab order, and the
// workbook's date system. Element text and end tags carry nothing it needs.
class WorkbookHandler : public XmlHandler {
public:
    std::vector<SheetEntry> sheets;
    bool date1904 = false;

    void start(std::string_view name, std::string_view, const XmlAttributes& attributes) override {
        if (name == "workbookPr") {
            // The last workbookPr seen decides; without one the 1900 date system stays.
            date1904 = isTrue(attributes.find("date1904").value_or(""));
        } else if (name == "sheet") {
            if (sheets.size() >= kMaxSheets) return fail("too many sheets");
            // Attributes are matched by local name, so a prefixed r:id is found as "id". A missing
            // name or id is kept as "", and a missing id then matches only a relationship whose Id
            // is also missing.
            sheets.push_back({std::string(attributes.find("name").value_or("")),
                              std::string(attributes.find("id").value_or(""))});
        }
    }
    void end(std::string_view, std::string_view) override {}
    void text(std::string_view) override {}
};

// ---- Rich text, in shared strings and inline strings ----

// The text of <t> elements inside a string item, leaving out phonetic runs (<rPh>).
class StringItem {
public:
    // Phonetic runs are counted, not flagged, so a <t> nested anywhere inside them stays out. A
    // <t> opened outside every run turns collection on.
    void start(std::string_view name) {
        if (name == "rPh") ++m_phonetic;
        else if (name == "t" && m_phonetic == 0) m_inText = true;
    }
    void end(std::string_view name) {
        // An unmatched </rPh> leaves the count at zero instead of driving it negative.
        if (name == "rPh" && m_phonetic > 0) --m_phonetic;
        else if (name == "t") m_inText = false;
    }
    void text(std::string_view text) {
        if (m_inText) value.append(text);
    }
    // Run at each new item, so neither text nor a half-closed phonetic run from the previous item
    // carries over.
    void reset() {
        value.clear();
        m_phonetic = 0;
        m_inText = false;
    }

    std::string value;

private:
    int m_phonetic = 0;
    bool m_inText = false;
};

// The shared strings, read on a thread of their own while the sheets are parsed: a ledger's
// table of strings is as large as a third of its sheet, and the first screen needs only its
// first items, since writers add strings in the order the cells first use them. Items are
// published a chunk at a time into slots that never move, so that the sheet's side reads
// them without a lock; it waits only for an item not yet published.
class SharedTable {
public:
    // Items per chunk. The reader sees an item only once its whole chunk is published, or once
    // close publishes the partial last chunk.
    static constexpr std::size_t kChunk = 4096;
    // At most 2^24 items, so m_slots holds 4096 chunk pointers. It is sized once and never
    // reallocates while the reader indexes it.
    static constexpr std::size_t kMaxItems = std::size_t{1} << 24;

    explicit SharedTable(std::size_t maxBytes) : m_slots(kMaxItems / kChunk), m_maxBytes(maxBytes) {}

    // The writer's side. False when the table is full or past the memory bound.
    bool add(std::string_view text) {
        // At 2^24 items add refuses before appending anything, and the handler reports the table
        // as too large.
        if (m_count >= kMaxItems) return false;
        if (!m_pending) m_pending = std::make_unique<Chunk>();
        // Items lie end to end in one pool. ends holds each item's end offset, so item k spans
        // from ends[k-1] to ends[k].
        m_pending->pool.append(text);
        m_pending->ends.push_back(static_cast<std::uint32_t>(m_pending->pool.size()));
        // The byte count is the text plus its offset entry, compared against the preview's memory
        // bound.
        m_bytes += text.size() + sizeof(std::uint32_t);
        // Every 4096th item completes a chunk: a count of 4096 publishes slot 0, and 8192
        // publishes slot 1.
        if (++m_count % kChunk == 0) publish();
        // The item is kept even when it passes the bound; false only tells the handler to stop.
        return m_bytes <= m_maxBytes;
    }
    // No more items: what was added is published and the waiting side wakes.
    void close(std::optional<Failure> failure) {
        // Publishes a partial last chunk: with 4100 items, 4 are still pending and go into slot 1.
        publish();
        {
            // Set under the lock, so a reader that checks m_closed and then waits cannot miss this
            // wake.
            std::lock_guard lock(m_mutex);
            m_failure = std::move(failure);
            m_closed = true;
        }
        m_wake.notify_all();
    }

    // The reader's side: false when the table ended without the item or the reading stopped.
    bool get(std::size_t index, std::string_view& text, const std::atomic<bool>* cancel) {
        // Lock-free fast path. The acquire load pairs with publish's release store, so every chunk
        // below the count is fully written.
        if (index >= m_published.load(std::memory_order_acquire)) {
            std::unique_lock lock(m_mutex);
            // Checked again under the lock. The 50 ms timeout lets the loop see cancel, which
            // sends no notification of its own.
            while (index >= m_published.load(std::memory_order_acquire)) {
                // Once the table is closed and the index is still unpublished, the item never
                // existed or the reading thread stopped early.
                if (m_closed || (cancel && cancel->load())) return false;
                m_wake.wait_for(lock, std::chrono::milliseconds(50));
            }
        }
        // Index 5000 lies in chunk 1 (5000 / 4096) at position 904.
        const Chunk& chunk = *m_slots[index / kChunk];
        const std::size_t k = index % kChunk;
        // The first item of a chunk starts at 0, and every other item starts where the previous
        // one ended: with ends {3, 8}, item 1 is pool[3, 8).
        const std::uint32_t begin = k == 0 ? 0 : chunk.ends[k - 1];
        text = std::string_view(chunk.pool).substr(begin, chunk.ends[k] - begin);
        return true;
    }
    // Why the table ended early, once it is closed.
    std::optional<Failure> failure() {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    struct Chunk {
        std::string pool;
        std::vector<std::uint32_t> ends;
    };
    // Runs only on the writer's thread. m_count - 1 picks the chunk that holds the last added
    // item.
    void publish() {
        if (!m_pending) return;
        // Drops the pool's spare capacity, since nothing more is appended to a published chunk.
        m_pending->pool.shrink_to_fit();
        m_slots[(m_count - 1) / kChunk] = std::move(m_pending);
        // Release store: it makes the moved slot visible to the reader's acquire load before the
        // new count is.
        m_published.store(m_count, std::memory_order_release);
        m_wake.notify_all();
    }

    std::vector<std::unique_ptr<Chunk>> m_slots;
    // The chunk still being filled. Only the writer's thread touches it and the two counts below.
    std::unique_ptr<Chunk> m_pending;
    std::size_t m_count = 0;
    std::size_t m_bytes = 0;
    std::size_t m_maxBytes;
    // The number of items the reader may index without the lock.
    std::atomic<std::size_t> m_published{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex together with m_failure.
    bool m_closed = false;
    std::optional<Failure> m_failure;
};

// Adds each <si> item's text to the table in document order, so the nth item gets index n, which
// is how sheet cells refer to it.
class SharedStringsHandler : public XmlHandler {
public:
    explicit SharedStringsHandler(SharedTable& table) : m_table(table) {}

    void start(std::string_view name, std::string_view, const XmlAttributes&) override {
        if (name == "si") {
            m_inItem = true;
            // Clears the previous item's text and phonetic state before this item's runs arrive.
            m_item.reset();
        } else if (m_inItem) {
            m_item.start(name);
        }
    }
    void end(std::string_view name, std::string_view) override {
        if (name == "si") {
            m_inItem = false;
            // An empty item is still added, so later indices stay aligned.
            if (!m_table.add(m_item.value)) {
                // The reading thread checks this to give its failure the Memory fault.
                tooLarge = true;
                fail("shared strings larger than a preview holds in memory", Fault::Memory);
            }
        } else if (m_inItem) {
            m_item.end(name);
        }
    }
    void text(std::string_view text) override {
        if (m_inItem) m_item.text(text);
    }

    bool tooLarge = false;

private:
    SharedTable& m_table;
    StringItem m_item;
    bool m_inItem = false;
};

// ---- styles.xml: which cell formats show a date ----

class StylesHandler : public XmlHandler {
public:
    std::vector<bool> dateStyles;  // by cell format index

    void start(std::string_view name, std::string_view, const XmlAttributes& attributes) override {
        // Custom formats beyond 100,000, or ones with an unparsable id, are dropped without
        // failing.
        if (name == "numFmt") {
            std::size_t id = 0;
            if (parseUnsigned(attributes.find("numFmtId").value_or(""), id) && m_custom.size() < 100'000)
                m_custom.emplace_back(id, isDateFormatCode(attributes.find("formatCode").value_or("")));
        } else if (name == "cellXfs") {
            m_inCellFormats = true;
        } else if (name == "xf" && m_inCellFormats) {
            if (m_formats.size() >= 1'000'000) return fail("too many cell formats");
            std::size_t id = 0;
            // An xf with no readable numFmtId counts as format 0, so each later position still
            // matches its s index.
            m_formats.push_back(parseUnsigned(attributes.find("numFmtId").value_or(""), id) ? id : 0);
        }
    }
    void end(std::string_view name, std::string_view) override {
        if (name == "cellXfs") m_inCellFormats = false;
    }
    void text(std::string_view) override {}

    // Must run after the parse and before dateStyles is read; it leaves one entry per cellXfs xf.
    void finish() {
        dateStyles.clear();
        for (std::size_t id : m_formats) {
            // When several custom entries share the id, the last one decides.
            bool date = isBuiltInDateFormat(id);
            // A custom format may redefine a built-in number.
            for (const auto& [customId, customDate] : m_custom)
                if (customId == id) date = customDate;
            dateStyles.push_back(date);
        }
    }

private:
    std::vector<std::pair<std::size_t, bool>> m_custom;
    std::vector<std::size_t> m_formats;
    bool m_inCellFormats = false;
};

// ---- worksheets ----

// "AA10" as row 9, column 26.
bool parseReference(std::string_view ref, int& row, int& column) {
    // Letters are read in bijective base 26: "AA" is 1*26 + 1 = 27, minus one gives column 26.
    std::size_t i = 0;
    long long col = 0;
    for (; i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z')); ++i) {
        col = col * 26 + ((ref[i] | 0x20) - 'a' + 1);
        // Checked after every letter, so a long run of letters fails before col can overflow.
        if (col > kMaxColumns) return false;
    }
    std::size_t r = 0;
    // "10" has no letters and "A0" has row 0, so both fail. "A1B" fails because the rest, "1B", is
    // not all digits.
    if (i == 0 || !parseUnsigned(ref.substr(i), r) || r < 1 || r > static_cast<std::size_t>(kMaxRows)) return false;
    row = static_cast<int>(r) - 1;
    column = static_cast<int>(col) - 1;
    return true;
}

// State that every sheet of the workbook shares. strings stays null when there is no
// shared-strings part.
struct Book {
    std::vector<bool> dateStyles;
    SharedTable* strings = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    bool date1904 = false;
};

// Tracks the position inside sheetData. Each <c> resets the cell's state, and its closing tag
// places the cell.
class SheetHandler : public XmlHandler {
public:
    SheetHandler(SheetWriter& writer, const Book& book) : m_writer(writer), m_book(book) {}

    void start(std::string_view name, std::string_view, const XmlAttributes& attributes) override {
        if (name == "sheetData") {
            m_inData = true;
        } else if (!m_inData) {
            return;
        } else if (name == "row") {
            std::size_t r = 0;
            if (const auto ref = attributes.find("r")) {
                if (!parseUnsigned(*ref, r) || r < 1 || r > static_cast<std::size_t>(kMaxRows))
                    return fail("row number out of range: " + std::string(*ref));
                m_row = static_cast<int>(r) - 1;
            } else {
                ++m_row;
            }
            // The column is reset, so the row's first cell without r lands in column 0.
            m_column = -1;
        } else if (name == "c") {
            m_inCell = true;
            m_value.clear();
            m_inline.reset();
            // A cell reference sets both row and column, overriding the enclosing row's number.
            if (const auto ref = attributes.find("r")) {
                int row = 0;
                if (!parseReference(*ref, row, m_column)) return fail("bad cell reference: " + std::string(*ref));
                m_row = row;
            } else {
                ++m_column;
            }
            // A cell without r that comes before any row element would sit at row -1; it goes to
            // row 0.
            if (m_row < 0) m_row = 0;
            // Catches the path that increments: after column 16383, the next cell without a
            // reference would be 16384.
            if (m_column >= kMaxColumns) return fail("column out of range");
            // A cell without t is a number.
            m_type = std::string(attributes.find("t").value_or("n"));
            std::size_t style = 0;
            // A missing style, an unreadable one or one past the style table is not a date.
            m_date = parseUnsigned(attributes.find("s").value_or(""), style) && style < m_book.dateStyles.size() &&
                     m_book.dateStyles[style];
        } else if (m_inCell && name == "v") {
            m_inValue = true;
        } else if (m_inCell && name == "is") {
            m_inInline = true;
        } else if (m_inInline) {
            m_inline.start(name);
        }
    }

    void end(std::string_view name, std::string_view) override {
        if (name == "sheetData") {
            m_inData = false;
        } else if (!m_inCell) {
            return;
        } else if (name == "c") {
            // The flags are cleared before place, so text arriving after the cell cannot join its
            // value.
            m_inCell = m_inValue = m_inInline = false;
            place();
        } else if (name == "v") {
            m_inValue = false;
        } else if (name == "is") {
            m_inInline = false;
        } else if (m_inInline) {
            m_inline.end(name);
        }
    }

    void text(std::string_view text) override {
        // Text can arrive in several calls, and each is appended.
        if (m_inValue) m_value.append(text);
        else if (m_inInline) m_inline.text(text);
    }

private:
    // The text the grid shows; it lives until the next cell.
    std::string_view cellText() {
        const std::string& t = m_type;
        if (t == "s") {
            std::size_t index = 0;
            std::string_view item;
            // An index not yet read blocks inside get until the reading thread publishes it or
            // ends.
            if (!parseUnsigned(m_value, index) || !m_book.strings || !m_book.strings->get(index, item, m_book.cancel)) {
                // The empty return keeps place from writing, and the failure stops the parse.
                fail("shared string missing: " + m_value);
                return {};
            }
            return item;
        }
        // An inline cell whose <is> gave no text falls back to its <v> value.
        if (t == "inlineStr") return m_inline.value.empty() ? m_value : m_inline.value;
        if (t == "str" || t == "e" || t == "d") return m_value;
        // Any boolean text other than "0", such as "1", shows as TRUE.
        if (t == "b") return m_value.empty() ? std::string_view() : (m_value == "0" ? "FALSE" : "TRUE");
        // Most numbers of a ledger are written as the grid shows them already.
        if (!m_date && isPlainNumber(m_value)) return m_value;
        // A number: shown as it is written when it does not read as one.
        double number = 0;
        // from_chars expects plain decimal or exponent text, without a leading plus.
        const auto [end, ec] = std::from_chars(m_value.data(), m_value.data() + m_value.size(), number);
        // Text that does not parse in full, and infinite or NaN values, show as written. "1e999"
        // is out of range for a double, so it stays as "1e999".
        if (ec != std::errc() || end != m_value.data() + m_value.size() || !std::isfinite(number)) return m_value;
        // m_shown keeps the formatted text alive until the next cell, because the returned view
        // points into it.
        m_shown = m_date ? formatDateTime(dayNumber(number, m_book.date1904)) : formatNumber(number);
        return m_shown;
    }

    // "-12345.67": digits without exponent, leading or trailing zeros, at most 15 of them, as
    // formatNumber would write the value.
    static bool isPlainNumber(std::string_view v) {
        // "12", "-3.5" and "0.25" pass. "012", "1.50", "1.", "1e5", "" and "-" do not.
        std::size_t i = v.starts_with('-') ? 1 : 0;
        const std::size_t first = i;
        int digits = 0;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
        // A single integer digit "0", as in "0.25", is allowed; "00" and "012" are not.
        if (i == first || (v[first] == '0' && i - first > 1)) return false;
        if (i < v.size()) {
            // Checks the final character, so "2.10" fails on its trailing zero.
            if (v[i] != '.' || i + 1 == v.size() || v.back() == '0') return false;
            for (++i; i < v.size(); ++i, ++digits)
                if (v[i] < '0' || v[i] > '9') return false;
        }
        // Longer digit strings, and "-0", go through formatNumber instead.
        return digits <= 15 && v != "-0";
    }

    // Called once per closed cell, after its type, value and style are known.
    void place() {
        const std::string_view text = cellText();
        // Empty text places nothing, so empty cells and failed lookups leave the grid blank.
        if (text.empty() || !failure().empty()) return;
        // When the writer refuses, failing the handler ends the parse. readPackage then sees
        // writer.stopped() and returns with no failure.
        if (!m_writer.cell(m_row, m_column, text)) fail("the reading stopped");
    }

    SheetWriter& m_writer;
    const Book& m_book;
    bool m_inData = false;
    bool m_inCell = false;
    bool m_inValue = false;
    bool m_inInline = false;
    // Starting at -1 puts the first row and column without references at 0.
    int m_row = -1;
    int m_column = -1;
    std::string m_type;
    bool m_date = false;
    std::string m_value;
    std::string m_shown;
    StringItem m_inline;
};

// Reads a part into memory and parses it. A parse cause gets the part name in front, while a read
// cause already names the part.
bool parseWhole(ZipPackage& package, const std::string& part, XmlHandler& handler, std::string& cause) {
    std::string bytes;
    if (!package.read(part, bytes, cause)) return false;
    if (!detail::parseXml(bytes, handler, cause)) {
        cause = part + ": " + cause;
        return false;
    }
    return true;
}

// reopen fills a second package with the same archive for the shared-strings thread. Any return
// path ends with that thread stopped and joined.
std::optional<Failure> readPackage(ZipPackage& package, const std::function<bool(ZipPackage&, Failure&)>& reopen,
                                   SheetWriter& writer, const SheetLimits& limits, const std::atomic<bool>* cancel) {
    // Every failure made here is Damaged; part names the archive member at fault.
    const auto failure = [](const std::string& cause, const std::string& part = {}) {
        return Failure{"XLSX workbook: " + cause, Fault::Damaged, part};
    };
    std::string cause;
    std::vector<detail::Relationship> relationships;
    // The package-level relationships, resolved against "/".
    if (!detail::readRelationships(package, "", relationships, cause)) return failure(cause, "_rels/.rels");
    std::string workbookPart = detail::targetOf(relationships, "officeDocument");
    if (workbookPart.empty()) workbookPart = "xl/workbook.xml";

    WorkbookHandler workbook;
    if (!parseWhole(package, workbookPart, workbook, cause)) return failure(cause, workbookPart);
    // relationships is reused: from here on it holds the workbook part's relationships, where
    // sheets, styles and shared strings are looked up.
    if (!detail::readRelationships(package, workbookPart, relationships, cause)) return failure(cause, workbookPart);

    Book book;
    book.date1904 = workbook.date1904;
    book.cancel = cancel;
    // Styles are optional; without them no cell is shown as a date.
    if (const auto part = detail::targetOf(relationships, "styles"); !part.empty() && package.has(part)) {
        StylesHandler styles;
        if (!parseWhole(package, part, styles, cause)) return failure(cause, part);
        styles.finish();
        book.dateStyles = std::move(styles.dateStyles);
    }

    if (workbook.sheets.empty()) return failure("no sheets");

    // The table's own reading goes through a package of its own: one archive handle is
    // not to be shared between threads.
    SharedTable table(limits.memoryBytes);
    // The reading thread's stop flag, passed to parsePart as its cancel.
    std::atomic<bool> stopTable{false};
    std::thread tableReader;
    // Declared after table and stopTable, so it is destroyed first. On every return below, the
    // thread is stopped and joined before the table it writes into goes away.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } joiner{stopTable, tableReader};
    if (const auto part = detail::targetOf(relationships, "sharedStrings"); !part.empty() && package.has(part)) {
        auto second = std::make_unique<ZipPackage>();
        Failure opened;
        // Failing to open the archive a second time ends the reading with that failure.
        if (!reopen(*second, opened)) return opened;
        // Set only when the thread will run. Without it, a shared-string cell fails in cellText
        // instead of waiting.
        book.strings = &table;
        // The thread owns the second package. table and stopTable are captured by reference, and
        // the Joiner keeps them alive for it.
        tableReader = std::thread([&table, &stopTable, part, second = std::move(second)] {
            SharedStringsHandler handler(table);
            Failure why;
            std::optional<Failure> failure;
            if (!detail::parsePart(*second, part, handler, why, &stopTable)) {
                // Marks a table stopped by its memory bound as a Memory fault.
                if (handler.tooLarge) why.fault = Fault::Memory;
                why.cause = "XLSX workbook: " + why.cause;
                failure = std::move(why);
            }
            // close runs on every path, so a sheet waiting inside get always wakes.
            table.close(std::move(failure));
        });
    }
    // A sheet that stopped for want of a string says why the table ended.
    const auto tableFailure = [&]() -> std::optional<Failure> {
        // Without a shared-strings part there is no table failure to report.
        if (!book.strings) return std::nullopt;
        return table.failure();
    };

    for (const auto& entry : workbook.sheets) {
        const detail::Relationship* target = nullptr;
        for (const auto& r : relationships)
            if (r.id == entry.relationship) target = &r;
        if (!target) return failure("sheet without its part: " + entry.name);
        // Every sheet gets a tab before its type is checked, so chart sheets still appear.
        writer.beginSheet(entry.name);
        // Chart and dialog sheets have no cells to show: they stay empty tabs.
        if (target->type == "worksheet") {
            SheetHandler handler(writer, book);
            Failure why;
            if (!detail::parsePart(package, target->target, handler, why, cancel)) {
                // The writer's own stop is a normal end; writer.end reports it.
                if (writer.stopped()) return std::nullopt;
                if (cancel && cancel->load()) return Failure{"cancelled", Fault::Cancelled};
                // When the table has failed, its cause is reported instead of the sheet's
                // missing-string message.
                if (auto table = tableFailure()) return table;
                why.cause = "XLSX workbook: " + why.cause;
                return why;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// finish runs even after a failure, and end turns the failure, or none, into the ReadEnd.
ReadEnd streamXlsx(const std::filesystem::path& path, SheetSink& sink, const SheetLimits& limits,
                   const std::atomic<bool>* cancel) {
    ZipPackage package;
    Failure opened;
    if (!package.open(path, opened)) {
        opened.cause = "XLSX workbook: " + opened.cause;
        return {opened};
    }
    SheetWriter writer(sink, limits, cancel);
    // Captures path by reference, which stays valid because readPackage returns before path goes
    // out of scope.
    const auto reopen = [&](ZipPackage& again, Failure& why) { return again.open(path, why); };
    std::optional<Failure> failure = readPackage(package, reopen, writer, limits, cancel);
    writer.finish();
    return writer.end(std::move(failure));
}

// The whole workbook is gathered by a WorkbookCollector, with no cancel flag.
Result<Workbook> readXlsx(const std::filesystem::path& path, const SheetLimits& limits) {
    WorkbookCollector collector;
    ReadEnd end = streamXlsx(path, collector, limits, nullptr);
    if (end.failure) return std::move(*end.failure);
    return std::move(collector.book);
}

// The same reading over a buffer; bytes must stay alive while either package reads it.
Result<Workbook> readXlsxBytes(std::string_view bytes, const SheetLimits& limits) {
    ZipPackage package;
    Failure opened;
    if (!package.open(bytes, opened)) {
        opened.cause = "XLSX workbook: " + opened.cause;
        return opened;
    }
    WorkbookCollector collector;
    SheetWriter writer(collector, limits, nullptr);
    // The second package opens the same buffer again, so the thread gets its own archive handle.
    const auto reopen = [&](ZipPackage& again, Failure& why) { return again.open(bytes, why); };
    std::optional<Failure> failure = readPackage(package, reopen, writer, limits, nullptr);
    writer.finish();
    ReadEnd end = writer.end(std::move(failure));
    if (end.failure) return std::move(*end.failure);
    return std::move(collector.book);
}

}  // namespace unitarc::preview

/*
 * Reads workbooks into sheets whose rows are packed into immutable RowBlocks and handed to a
 * SheetSink while reading goes on. Each reader feeds cells in row and column order to a
 * SheetWriter, which packs them, publishes each block when it fills and counts cut and
 * out-of-order cells, and stops reading at its memory bound or on cancel. BIFF files are read in a
 * child process: writeBiff sends a success marker, a sheet count, then per sheet its name, its
 * dimensions and (row, column, text) triples ended by kEndOfSheet. readBiff in the parent checks
 * every number against those bounds before writing cells. streamWorkbook picks a reader by
 * extension, and readWorkbook collects everything through a WorkbookCollector.
 */
#include "preview/sheet.h"

#include <freexl.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "preview/biff.h"
#include "preview/csv.h"
#include "preview/format.h"
#include "preview/isolated.h"
#include "preview/readers.h"
#include "preview/xlsx.h"

namespace unitarc::preview {

// ---- rows held compactly

std::string_view RowBlock::text(int row, int column) const {
    // `r` is the row's index within the block. The cell's offset is found by adding the lengths of
    // the cells before it in its row, so the cost grows with the column; e.g. row lengths {3,0,5}
    // whose text begins at 10 give column 2 the range 13..18.
    const int r = row - m_firstRow;
    if (r < 0 || r >= rowCount() || column < 0) return {};
    const std::uint32_t first = m_rowStart[static_cast<std::size_t>(r)];
    const std::uint32_t last = m_rowStart[static_cast<std::size_t>(r) + 1];
    // Both sides are unsigned here, which is sound only because a negative column was refused
    // above.
    if (static_cast<std::uint32_t>(column) >= last - first) return {};
    std::size_t begin = m_rowText[static_cast<std::size_t>(r)];
    const std::size_t cell = first + static_cast<std::uint32_t>(column);
    for (std::size_t k = first; k < cell; ++k) begin += m_lengths[k];
    return std::string_view(m_text).substr(begin, m_lengths[cell]);
}

// m_rowStart has one entry more than the block has rows, so consecutive entries bound each row's
// cells.
int RowBlock::width(int row) const {
    const int r = row - m_firstRow;
    if (r < 0 || r >= rowCount()) return 0;
    return static_cast<int>(m_rowStart[static_cast<std::size_t>(r) + 1] - m_rowStart[static_cast<std::size_t>(r)]);
}

// Capacities rather than sizes are counted; after publish's shrink_to_fit the two agree.
std::size_t RowBlock::bytes() const {
    return sizeof(RowBlock) + m_text.capacity() + m_lengths.capacity() * sizeof(std::uint16_t) +
           (m_rowStart.capacity() + m_rowText.capacity()) * sizeof(std::uint32_t);
}

// upper_bound finds the first block starting after `row`; since blocks are sorted and never
// overlap, only the block before it can hold the row. E.g. blocks at 0 and 200 with row 150 pick
// the block at 0, which returns "" if 150 lies past its end.
std::string_view Sheet::text(int row, int column) const {
    const auto after = std::upper_bound(blocks.begin(), blocks.end(), row,
                                        [](int r, const auto& block) { return r < block->firstRow(); });
    if (after == blocks.begin()) return {};
    return (*std::prev(after))->text(row, column);
}

std::vector<std::vector<std::string>> Sheet::table() const {
    // Sized by the sheet's extent; block rows at or past `rows` are left out by the loop's bound.
    std::vector<std::vector<std::string>> out(static_cast<std::size_t>(rows));
    for (const auto& block : blocks)
        for (int r = block->firstRow(); r < block->endRow() && r < rows; ++r)
            for (int c = 0; c < block->width(r); ++c) out[static_cast<std::size_t>(r)].emplace_back(block->text(r, c));
    return out;
}

// ---- the writer

namespace {

// The first block is small so that the first screen shows at once; the rest are larger, so
// that handing them over costs little.
constexpr int kFirstBlockRows = 200;
// A block also closes once its text reaches kBlockTextBytes; the check comes before a cell is
// added, so a block may pass that size by one cell.
constexpr int kBlockRows = 8192;
constexpr std::size_t kBlockTextBytes = 4u << 20;

// At most `bound` bytes, not splitting a UTF-8 sequence.
std::string_view cutUtf8(std::string_view text, std::size_t bound) {
    // Backs off while the byte at the cut is a continuation byte; e.g. "ab€" cut at 4 backs off to
    // 2 and gives "ab". Text within the bound is returned whole.
    std::size_t n = std::min(bound, text.size());
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

}  // namespace

SheetWriter::SheetWriter(SheetSink& sink, const SheetLimits& limits, const std::atomic<bool>* cancel)
    : m_sink(sink), m_limits(limits), m_cancel(cancel) {}

void SheetWriter::beginSheet(const std::string& name) {
    // The previous sheet's pending rows go out before the sink hears of the new sheet, since
    // rowsRead always goes to the sheet begun last.
    publish();
    m_sink.sheetBegun(name);
    m_inSheet = true;
    m_rows = m_columns = 0;
    m_lastRow = m_lastColumn = -1;
    // Each sheet's first block is small again, and resetting the last position keeps the new
    // sheet's first cells from being counted as out of order.
    m_firstBlock = true;
}

void SheetWriter::touchRow(int row) { m_rows = std::max(m_rows, row + 1); }

void SheetWriter::claimExtent(int rows, int columns) {
    m_rows = std::max(m_rows, rows);
    m_columns = std::max(m_columns, columns);
}

void SheetWriter::startBlock(int row) {
    // A block begins at the row of the cell that opened it, not at a multiple of its capacity.
    m_block = std::make_shared<RowBlock>();
    m_block->m_firstRow = row;
    m_blockRows = m_firstBlock ? kFirstBlockRows : kBlockRows;
}

void SheetWriter::publish() {
    // Nobody waits for the rows of a reading that was stopped.
    if (!m_inSheet || cancelled()) return;
    // The sink hears from every publish, with a null block when there are no rows, so extents from
    // claimExtent or touchRow reach it even for a sheet without cells.
    if (m_block && m_block->rowCount() > 0) {
        m_block->m_text.shrink_to_fit();
        m_block->m_lengths.shrink_to_fit();
        m_block->m_rowStart.shrink_to_fit();
        m_block->m_rowText.shrink_to_fit();
        // The block's shrunken size joins m_held, which the memory bound counts from then on.
        m_held += m_block->bytes();
        m_firstBlock = false;
        m_sink.rowsRead(std::move(m_block), m_rows, m_columns);
    } else {
        m_sink.rowsRead(nullptr, m_rows, m_columns);
    }
    m_block.reset();
}

bool SheetWriter::cell(int row, int column, std::string_view text) {
    // Once stopped, every later call returns false, so a reader that ignored one refusal is
    // refused again.
    if (m_stopped) return false;
    if (cancelled()) {
        m_stopped = Failure{"cancelled", Fault::Cancelled};
        return false;
    }
    // Empty text and negative positions are accepted but stored nowhere, and they do not advance
    // the order check.
    if (text.empty() || row < 0 || column < 0) return true;
    // An out-of-order cell is dropped and counted, but the reading goes on.
    if (row < m_lastRow || (row == m_lastRow && column <= m_lastColumn)) {
        ++m_disordered;
        return true;
    }
    if (!m_inSheet) beginSheet({});
    // A new block when none is open, when the row lies past the block's capacity, or when its text
    // is full.
    if (!m_block || row >= m_block->m_firstRow + m_blockRows || m_block->m_text.size() >= kBlockTextBytes) {
        publish();
        startBlock(row);
    }
    RowBlock& b = *m_block;
    // Opens every row up to `row`, so rows skipped in between get width 0. E.g. a block starting
    // at 5 whose first cell is at row 5, column 2 ends with m_rowStart {0,3} and lengths {0,0,n}.
    while (b.endRow() <= row) {
        b.m_rowStart.push_back(static_cast<std::uint32_t>(b.m_lengths.size()));
        b.m_rowText.push_back(static_cast<std::uint32_t>(b.m_text.size()));
    }
    // Counts the cells the current row already has; the last m_rowStart entry is the one-past
    // sentinel.
    const auto width = static_cast<int>(b.m_lengths.size() - b.m_rowStart[b.m_rowStart.size() - 2]);
    for (int c = width; c < column; ++c) b.m_lengths.push_back(0);
    const std::size_t before = b.m_text.size();
    // A cell's length must fit its 16 bits, the mark included.
    const std::size_t bound = std::min<std::size_t>(m_limits.cellBytes, 0xFFFF - kCutMark.size());
    if (text.size() > bound) {
        b.m_text.append(cutUtf8(text, bound));
        b.m_text.append(kCutMark);
        ++m_cut;
    } else {
        b.m_text.append(text);
    }
    b.m_lengths.push_back(static_cast<std::uint16_t>(b.m_text.size() - before));
    // The sentinels move up to include the new cell.
    b.m_rowStart.back() = static_cast<std::uint32_t>(b.m_lengths.size());
    b.m_rowText.back() = static_cast<std::uint32_t>(b.m_text.size());
    m_lastRow = row;
    m_lastColumn = column;
    m_rows = std::max(m_rows, row + 1);
    m_columns = std::max(m_columns, column + 1);
    // Counts held blocks plus the open block, with 8 bytes per row for its two 32-bit offsets. The
    // cell that crosses the bound stays in the block, and finish still hands that block out.
    if (m_held + b.m_text.size() + b.m_lengths.size() * sizeof(std::uint16_t) + b.m_rowStart.size() * 8 >
        m_limits.memoryBytes) {
        m_stopped = Failure{"more cells than a preview holds in memory", Fault::Memory};
        return false;
    }
    return true;
}

void SheetWriter::finish() {
    publish();
    // After this, a later publish sends nothing for the finished sheet.
    m_inSheet = false;
}

ReadEnd SheetWriter::end(std::optional<Failure> failure) const {
    ReadEnd end;
    // The writer's own stop wins over the reader's failure.
    end.failure = m_stopped ? m_stopped : std::move(failure);
    end.cutCells = m_cut;
    end.disorderedCells = m_disordered;
    return end;
}

void WorkbookCollector::sheetBegun(const std::string& name) {
    book.sheets.emplace_back();
    book.sheets.back().name = name;
}

void WorkbookCollector::rowsRead(std::shared_ptr<const RowBlock> block, int rows, int columns) {
    // Rows arriving before any sheetBegun have no sheet and are dropped; rows and columns replace
    // the old extent, since each call gives the extent so far.
    if (book.sheets.empty()) return;
    Sheet& sheet = book.sheets.back();
    if (block) sheet.blocks.push_back(std::move(block));
    sheet.rows = rows;
    sheet.columns = columns;
}

// ---- BIFF workbooks, read by freexl in a child process

namespace {

using detail::Isolation;
using detail::Reader;
using detail::Writer;

// BIFF has at most 256 columns; its row numbers are 16 bits before BIFF8 and 65,536 in it.
constexpr unsigned kBiffColumns = 256;
constexpr unsigned kBiffRows = 65536;
// Row numbers stay below kBiffRows, so this value cannot be taken for a row.
constexpr std::uint32_t kEndOfSheet = 0xFFFFFFFF;
// Tags the failure text so that the parent can tell an encrypted workbook apart; readBiff strips
// it.
constexpr std::string_view kEncryptedTag = "encrypted: ";

struct FreexlCloser {
    void operator()(const void* handle) const { freexl_close(handle); }
};
using FreexlHandle = std::unique_ptr<const void, FreexlCloser>;

// freexl wants closing even after a failed open.
int openFreexl(const std::string& path, FreexlHandle& handle) {
    const void* raw = nullptr;
    const int rc = freexl_open(path.c_str(), &raw);
    // The handle is kept even when the open fails, so that it is closed as freexl wants.
    handle.reset(raw);
    return rc;
}

// Numbers are turned into display text here, and date and time cells are read from their text. Any
// other type gives "", which writeBiff skips.
std::string cellText(const FreeXL_CellValue& value) {
    switch (value.type) {
        case FREEXL_CELL_INT:
            return std::to_string(value.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return formatNumber(value.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return value.value.text_value ? value.value.text_value : "";
        default:
            return {};
    }
}

// In the child: the workbook through freexl, sheet by sheet, non-empty cells only, sent as
// they are read (the writer hands over every 64 KB). freexl allocates every sheet's cells
// when it opens the workbook; in the child that costs at most the child's memory.
void writeBiff(const std::string& file, Writer& out) {
    // BIFF8 goes out as it is read; freexl, which reads a workbook whole before its first
    // cell, takes what that reader leaves: older versions, protected and unusual files.
    std::string whyNot;
    if (detail::writeBiff8(file, out, whyNot)) return;
    const auto fail = [&](const std::string& cause) { writeFailure(out, "BIFF workbook: " + cause); };
    const auto failCode = [&](const std::string& what, int rc) {
        fail(what + " (freexl " + std::to_string(rc) + ")");
    };
    FreexlHandle handle;
    // After a failed open the password flag is still checked, so a protected file is reported as
    // encrypted and not as damaged.
    if (const int rc = openFreexl(file, handle); rc != FREEXL_OK) {
        unsigned int password = 0;
        if (handle && freexl_get_info(handle.get(), FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
            password == FREEXL_BIFF_OBFUSCATED)
            return writeFailure(out, std::string(kEncryptedTag) + "BIFF workbook protected by a password");
        return failCode("does not open", rc);
    }
    unsigned int password = 0;
    if (freexl_get_info(handle.get(), FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
        return writeFailure(out, std::string(kEncryptedTag) + "BIFF workbook protected by a password");
    unsigned int sheetCount = 0;
    if (const int rc = freexl_get_info(handle.get(), FREEXL_BIFF_SHEET_COUNT, &sheetCount); rc != FREEXL_OK)
        return failCode("no sheet count", rc);
    // The sheet index that freexl takes is an unsigned short; readBiff holds the count to the same
    // bound.
    if (sheetCount > 0xFFFF) return fail("too many sheets");
    std::vector<std::pair<unsigned int, unsigned short>> dimensions;
    // Every sheet's dimensions are checked before success is written, so a bad sheet fails the
    // whole reading before any cell is sent.
    for (unsigned int s = 0; s < sheetCount; ++s) {
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(handle.get(), static_cast<unsigned short>(s)) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle.get(), &rows, &columns) != FREEXL_OK)
            return fail("sheet " + std::to_string(s) + " has no dimensions");
        if (rows > kBiffRows || columns > kBiffColumns)
            return fail("sheet " + std::to_string(s) + " claims " + std::to_string(rows) + " rows and " +
                        std::to_string(columns) + " columns");
        dimensions.emplace_back(rows, columns);
    }

    writeSuccess(out);
    out.number(sheetCount);
    for (unsigned int s = 0; s < sheetCount; ++s) {
        const auto [rows, columns] = dimensions[s];
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle.get(), static_cast<unsigned short>(s), &name) != FREEXL_OK) name = nullptr;
        out.text(name ? name : "");
        out.number(rows);
        out.number(columns);
        // Returning here leaves the stream without kEndOfSheet, and the parent then reads it as
        // damaged.
        if (freexl_select_active_worksheet(handle.get(), static_cast<unsigned short>(s)) != FREEXL_OK) return;
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value{};
                if (freexl_get_cell_value(handle.get(), r, c, &value) != FREEXL_OK) continue;
                const std::string text = cellText(value);
                if (text.empty()) continue;
                out.number(r);
                out.number(c);
                out.text(text);
            }
            // The first rows go out at once, so that the first screen does not wait for
            // the writer's buffer to fill.
            if (r == kFirstBlockRows) out.flush();
        }
        out.number(kEndOfSheet);
    }
}

// In the parent: the stream checked as it arrives, trusting nothing in it.
std::optional<Failure> readBiff(Reader& in, SheetWriter& writer, bool& stopped) {
    std::string cause;
    if (!detail::readOutcome(in, cause)) {
        if (in.cancelled()) return Failure{"cancelled", Fault::Cancelled};
        if (in.timedOut()) return Failure{"BIFF workbook: " + cause, Fault::TimedOut};
        if (cause.rfind(kEncryptedTag, 0) == 0) return Failure{cause.substr(kEncryptedTag.size()), Fault::Encrypted};
        return Failure{cause};
    }
    // Cancel outranks any other cause. The reader's own cause is used when it has one, with a
    // timeout marked as such.
    const auto broken = [&]() -> std::optional<Failure> {
        if (in.cancelled()) return Failure{"cancelled", Fault::Cancelled};
        Failure f{"BIFF workbook: " + (in.cause().empty() ? std::string("the reader's answer is damaged") : in.cause())};
        if (in.timedOut()) f.fault = Fault::TimedOut;
        return f;
    };
    std::uint32_t count = 0;
    if (!in.number(count) || count > 0xFFFF) return broken();
    for (std::uint32_t s = 0; s < count; ++s) {
        std::string name;
        std::uint32_t rows = 0, columns = 0;
        // The claimed extent bounds every cell that follows, so a cell outside it fails the
        // reading.
        if (!in.text(name) || !in.number(rows) || !in.number(columns) || rows > kBiffRows || columns > kBiffColumns)
            return broken();
        writer.beginSheet(name);
        writer.claimExtent(static_cast<int>(rows), static_cast<int>(columns));
        std::string text;
        for (;;) {
            std::uint32_t r = 0, c = 0;
            if (!in.number(r)) return broken();
            if (r == kEndOfSheet) break;
            if (!in.number(c) || !in.text(text) || r >= rows || c >= columns) return broken();
            // A refusal by the writer is no read failure: its stop is kept in the writer and comes
            // out through end().
            if (!writer.cell(static_cast<int>(r), static_cast<int>(c), text)) {
                stopped = true;
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

ReadEnd streamBiff(const std::filesystem::path& path, SheetSink& sink, const SheetLimits& limits,
                   const std::atomic<bool>* cancel) {
    const std::string file = path.string();
    Isolation isolation;
    isolation.time = limits.time;
    // Each cell costs at most 12 bytes of framing besides its text.
    isolation.answerBytes = limits.memoryBytes * 4 + (std::size_t{1} << 20);
    isolation.cancel = cancel;
    SheetWriter writer(sink, limits, cancel);
    std::optional<Failure> failure;
    bool stopped = false;
    std::string cause;
    detail::runIsolated(
        isolation, detail::Job{"biff", {file}},
        [&](Reader& in, std::string&) {
            failure = readBiff(in, writer, stopped);
            // Returns whether the stream was read without failure.
            return !failure;
        },
        cause);
    // The isolation's cause is used only when readBiff found no failure of its own.
    if (!failure && !cause.empty()) failure = Failure{"BIFF workbook: " + cause};
    // Hands out the last block even after a failure, unless the reading was cancelled.
    writer.finish();
    return writer.end(std::move(failure));
}

}  // namespace

ReadEnd streamWorkbook(const std::filesystem::path& path, SheetSink& sink, const SheetLimits& limits,
                       const std::atomic<bool>* cancel) {
    switch (readerFor(path.extension().string())) {
    case ReaderKind::Biff: return streamBiff(path, sink, limits, cancel);
    case ReaderKind::Csv: return streamCsv(path, sink, limits, cancel);
    case ReaderKind::Xlsx: return streamXlsx(path, sink, limits, cancel);
    default:
        // An unknown extension fails without calling the sink.
        return {Failure{"not a workbook by its extension: " + path.filename().string(), Fault::Unsupported}};
    }
}

Result<Workbook> readWorkbook(const std::filesystem::path& path, const SheetLimits& limits) {
    WorkbookCollector collector;
    ReadEnd end = streamWorkbook(path, collector, limits);
    // Any failure, a memory stop too, discards the rows collected so far.
    if (end.failure) return std::move(*end.failure);
    return std::move(collector.book);
}

}  // namespace unitarc::preview

namespace unitarc::preview::detail {

// The child's entry point: a single argument, the file's path.
void biffJob(Writer& out, const std::vector<std::string>& args) {
    if (args.size() != 1) return writeFailure(out, "BIFF workbook: no file named");
    writeBiff(args[0], out);
}

}  // namespace unitarc::preview::detail

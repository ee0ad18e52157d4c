#pragma once
// Workbooks for the spreadsheet preview: every sheet with its name and cells as display text,
// read as a stream. Rows are handed out in blocks as they are read, so that a window shows the
// first screen of a large ledger at once and the rest as it arrives; a block never changes
// once handed out, so the window reads it while the reader goes on.
#include <atomic>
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

// Consecutive rows of one sheet, held compactly: all their text in one buffer, each cell by
// its length, each row by where its cells and text begin. A row stops after its last non-empty cell; cells before it that were empty
// are there, empty.
class RowBlock {
public:
    int firstRow() const { return m_firstRow; }
    int rowCount() const { return static_cast<int>(m_rowStart.size()) - 1; }
    int endRow() const { return m_firstRow + rowCount(); }
    // "" outside the block and past a row's end. `row` counts from the sheet's first row.
    std::string_view text(int row, int column) const;
    // Cells in the row up to its last non-empty one; 0 outside the block.
    int width(int row) const;
    std::size_t bytes() const;

private:
    friend class SheetWriter;
    int m_firstRow = 0;
    // By row and one past the last: the index of its first cell, and where its text begins.
    std::vector<std::uint32_t> m_rowStart{0};
    std::vector<std::uint32_t> m_rowText{0};
    std::vector<std::uint16_t> m_lengths;  // each cell's bytes; a cut cell fits, mark and all
    std::string m_text;
};

struct Sheet {
    std::string name;
    int rows = 0;
    int columns = 0;
    std::vector<std::shared_ptr<const RowBlock>> blocks;  // by row, none overlapping

    // "" for an empty cell and outside the sheet.
    std::string_view text(int row, int column) const;
    // Every row as its cells' texts, each up to its last non-empty cell: for tests and tools,
    // not for large sheets.
    std::vector<std::vector<std::string>> table() const;
};

struct Workbook {
    std::vector<Sheet> sheets;
};

// Bounds that keep a crafted file from taking the machine. None is on the file's size: a
// workbook past the memory bound shows its rows up to there.
struct SheetLimits {
    std::size_t memoryBytes = 512u << 20;    // of all cells held, over all sheets
    std::size_t cellBytes = 32767;           // of one cell's text; longer ones are cut, marked
    std::chrono::milliseconds time{60'000};  // of a BIFF workbook's reader
};

// The mark at the end of a cut cell.
inline constexpr std::string_view kCutMark = "…";

// Where a reading hands its rows.
class SheetSink {
public:
    virtual ~SheetSink() = default;
    virtual void sheetBegun(const std::string& name) = 0;
    // The next rows of the sheet begun last; rows and columns are its extent so far.
    virtual void rowsRead(std::shared_ptr<const RowBlock> block, int rows, int columns) = 0;
};

// How a reading ended: a failure (a memory stop keeps the rows handed out before it), and
// how many cells were cut to their bound or came out of order and were left out.
struct ReadEnd {
    std::optional<Failure> failure;
    std::size_t cutCells = 0;
    std::size_t disorderedCells = 0;
};

// What the readers write cells into: rows in order, columns in order within a row.
class SheetWriter {
public:
    SheetWriter(SheetSink& sink, const SheetLimits& limits, const std::atomic<bool>* cancel);

    void beginSheet(const std::string& name);
    // The sheet has this row even if it stays empty (a CSV line); rows only grow.
    void touchRow(int row);
    // The sheet claims this extent (a BIFF sheet's dimensions).
    void claimExtent(int rows, int columns);
    // False when the reading must stop: cancelled, or past the memory bound (stopped()).
    bool cell(int row, int column, std::string_view text);
    // Hands out what is pending. Call at the end of the reading.
    void finish();

    bool cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }
    // The failure that stopped the writer, if any.
    const std::optional<Failure>& stopped() const { return m_stopped; }
    ReadEnd end(std::optional<Failure> failure) const;

private:
    void publish();
    void startBlock(int row);

    SheetSink& m_sink;
    const SheetLimits m_limits;  // a copy: callers pass temporaries
    const std::atomic<bool>* m_cancel;
    std::shared_ptr<RowBlock> m_block;
    int m_blockRows = 0;     // the current block's capacity
    int m_rows = 0;
    int m_columns = 0;
    int m_lastRow = -1;
    int m_lastColumn = -1;
    bool m_inSheet = false;
    bool m_firstBlock = true;
    std::size_t m_held = 0;  // bytes of blocks handed out
    std::size_t m_cut = 0;
    std::size_t m_disordered = 0;
    std::optional<Failure> m_stopped;
};

// By extension, in any letter case: ".XLS" and ".XLT" (BIFF workbooks), ".XLSX" (Office Open
// XML workbooks), ".CSV" (one sheet named after the file's stem). Rows go to the sink as they
// are read; the reading stops soon after *cancel turns true.
ReadEnd streamWorkbook(const std::filesystem::path& path, SheetSink& sink, const SheetLimits& limits = {},
                       const std::atomic<bool>* cancel = nullptr);

// The whole workbook; any stop, a memory one too, is a failure.
Result<Workbook> readWorkbook(const std::filesystem::path& path, const SheetLimits& limits = {});

// A sink that keeps every sheet, for readWorkbook and the tests.
class WorkbookCollector : public SheetSink {
public:
    void sheetBegun(const std::string& name) override;
    void rowsRead(std::shared_ptr<const RowBlock> block, int rows, int columns) override;
    Workbook book;
};

}  // namespace unitarc::preview

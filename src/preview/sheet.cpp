#include "preview/sheet.h"

#include <freexl.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "preview/csv.h"
#include "preview/format.h"
#include "preview/isolated.h"
#include "preview/readers.h"
#include "preview/xlsx.h"

namespace unitarc::preview {

const std::string& Sheet::text(int row, int column) const {
    static const std::string empty;
    if (row < 0 || column < 0 || row >= static_cast<int>(cells.size())) return empty;
    const auto& r = cells[static_cast<std::size_t>(row)];
    return column < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(column)] : empty;
}

namespace {

using detail::Isolation;
using detail::Reader;
using detail::Writer;

// BIFF has at most 256 columns; its row numbers are 16 bits before BIFF8 and 65,536 in it.
constexpr unsigned kBiffColumns = 256;
constexpr unsigned kBiffRows = 65536;

struct FreexlCloser {
    void operator()(const void* handle) const { freexl_close(handle); }
};
using FreexlHandle = std::unique_ptr<const void, FreexlCloser>;

// freexl wants closing even after a failed open.
int openFreexl(const std::string& path, FreexlHandle& handle) {
    const void* raw = nullptr;
    const int rc = freexl_open(path.c_str(), &raw);
    handle.reset(raw);
    return rc;
}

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

constexpr std::uint32_t kEndOfSheet = 0xFFFFFFFF;

// In the child: the workbook through freexl, written out sheet by sheet, non-empty cells only.
// freexl allocates every sheet's cells when it opens the workbook, as many as the sheet
// claims; in the child that costs at most the child's memory, and a workbook past the limits
// is refused before any cell is read.
void writeBiff(const std::string& file, const SheetLimits& limits, Writer& out) {
    const auto fail = [&](const std::string& cause) { writeFailure(out, "BIFF workbook: " + cause); };
    const auto failCode = [&](const std::string& what, int rc) {
        fail(what + " (freexl " + std::to_string(rc) + ")");
    };
    FreexlHandle handle;
    if (const int rc = openFreexl(file, handle); rc != FREEXL_OK) return failCode("does not open", rc);
    unsigned int sheetCount = 0;
    if (const int rc = freexl_get_info(handle.get(), FREEXL_BIFF_SHEET_COUNT, &sheetCount); rc != FREEXL_OK)
        return failCode("no sheet count", rc);
    if (sheetCount > 0xFFFF) return fail("too many sheets");
    std::vector<std::pair<unsigned int, unsigned short>> dimensions;
    std::size_t cells = 0;
    for (unsigned int s = 0; s < sheetCount; ++s) {
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(handle.get(), static_cast<unsigned short>(s)) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle.get(), &rows, &columns) != FREEXL_OK)
            return fail("sheet " + std::to_string(s) + " has no dimensions");
        if (rows > kBiffRows || columns > kBiffColumns)
            return fail("sheet " + std::to_string(s) + " claims " + std::to_string(rows) + " rows and " +
                        std::to_string(columns) + " columns");
        cells += static_cast<std::size_t>(rows) * columns;
        if (cells > limits.cells) return fail("more cells than a preview shows");
        dimensions.emplace_back(rows, columns);
    }

    writeSuccess(out);
    out.number(sheetCount);
    std::size_t textBytes = 0;
    for (unsigned int s = 0; s < sheetCount; ++s) {
        const auto [rows, columns] = dimensions[s];
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle.get(), static_cast<unsigned short>(s), &name) != FREEXL_OK) name = nullptr;
        out.text(name ? name : "");
        out.number(rows);
        out.number(columns);
        if (freexl_select_active_worksheet(handle.get(), static_cast<unsigned short>(s)) != FREEXL_OK) return;
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value{};
                if (freexl_get_cell_value(handle.get(), r, c, &value) != FREEXL_OK) continue;
                const std::string text = cellText(value);
                if (text.empty()) continue;
                // Past the limit the stream stops short, and the parent refuses the workbook.
                textBytes += text.size();
                if (textBytes > limits.textBytes) return;
                out.number(r);
                out.number(c);
                out.text(text);
            }
        }
        out.number(kEndOfSheet);
    }
}

// In the parent: the stream checked against the same bounds, trusting nothing in it.
bool readBiff(Reader& in, const SheetLimits& limits, Workbook& book, std::string& cause) {
    if (!readOutcome(in, cause)) return false;
    const auto broken = [&] {
        cause = "BIFF workbook: " + (in.cause().empty() ? std::string("the reader's answer is damaged") : in.cause());
        return false;
    };
    std::uint32_t count = 0;
    if (!in.number(count) || count > 0xFFFF) return broken();
    std::size_t area = 0;   // rows times columns, as the child checked it
    std::size_t rowsAll = 0;
    for (std::uint32_t s = 0; s < count; ++s) {
        Sheet sheet;
        std::uint32_t rows = 0, columns = 0;
        if (!in.text(sheet.name) || !in.number(rows) || !in.number(columns) || rows > kBiffRows ||
            columns > kBiffColumns)
            return broken();
        area += std::size_t{rows} * columns;
        rowsAll += rows;
        if (area > limits.cells || rowsAll > limits.cells) return broken();
        sheet.rows = static_cast<int>(rows);
        sheet.columns = static_cast<int>(columns);
        sheet.cells.resize(rows);
        for (;;) {
            std::uint32_t r = 0, c = 0;
            if (!in.number(r)) return broken();
            if (r == kEndOfSheet) break;
            std::string text;
            if (!in.number(c) || !in.text(text) || r >= rows || c >= columns) return broken();
            auto& row = sheet.cells[r];
            if (row.size() <= c) row.resize(c + 1);
            row[c] = std::move(text);
        }
        book.sheets.push_back(std::move(sheet));
    }
    return true;
}

Result<Workbook> readBiffIsolated(const std::filesystem::path& path, const SheetLimits& limits) {
    const std::string file = path.string();
    Isolation isolation;
    isolation.time = limits.time;
    isolation.answerBytes = limits.textBytes + limits.cells * 12 + (std::size_t{1} << 20);
    Workbook book;
    std::string cause;
    if (!runIsolated(
            isolation, [&](Writer& out) { writeBiff(file, limits, out); },
            [&](Reader& in, std::string& why) { return readBiff(in, limits, book, why); }, cause))
        return Failure{cause};
    return book;
}

Result<Workbook> readCsv(const std::filesystem::path& path, const SheetLimits& limits) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return Failure{"CSV file: " + ec.message()};
    if (size > limits.fileBytes) return Failure{"CSV file larger than a preview reads"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure{"CSV file does not open"};
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) return Failure{"CSV file does not read"};
    auto sheet = parseCsv(bytes, limits);
    if (!sheet) return Failure{sheet.cause()};
    sheet->name = path.stem().string();
    Workbook book;
    book.sheets.push_back(std::move(*sheet));
    return book;
}

}  // namespace

Result<Workbook> readWorkbook(const std::filesystem::path& path, const SheetLimits& limits) {
    switch (readerFor(path.extension().string())) {
    case ReaderKind::Biff: return readBiffIsolated(path, limits);
    case ReaderKind::Csv: return readCsv(path, limits);
    case ReaderKind::Xlsx: return readXlsx(path, limits);
    default: return Failure{"not a workbook by its extension: " + path.filename().string()};
    }
}

}  // namespace unitarc::preview

#pragma once
// Workbooks for the spreadsheet preview: every sheet with its name and cells as display text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "preview/result.h"

namespace unitarc::preview {

struct Sheet {
    std::string name;
    int rows = 0;
    int columns = 0;
    // By row; a row stops after its last non-empty cell, so it may be shorter than `columns`.
    std::vector<std::vector<std::string>> cells;

    // "" for an empty cell and outside the sheet.
    const std::string& text(int row, int column) const;
};

struct Workbook {
    std::vector<Sheet> sheets;
};

// Bounds that keep a crafted file from taking the machine: a workbook is refused, not cut.
struct SheetLimits {
    std::size_t cells = 5'000'000;          // over all sheets
    std::size_t textBytes = 256u << 20;     // of all cell texts together
    std::uintmax_t fileBytes = 64u << 20;   // of a CSV file
    std::chrono::milliseconds time{30'000}; // of a BIFF workbook's reader
};

// By extension, in any letter case: ".XLS" and ".XLT" (BIFF workbooks), ".XLSX" (Office Open
// XML workbooks), ".CSV" (one sheet named after the file's stem). Anything else, and any file
// that does not read, is a failure.
Result<Workbook> readWorkbook(const std::filesystem::path& path, const SheetLimits& limits = {});

}  // namespace unitarc::preview

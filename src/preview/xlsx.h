#pragma once
// Office Open XML workbooks for the spreadsheet preview: every sheet in the workbook's order
// with its cells as display text. Shared and inline strings (rich text runs joined, phonetic
// guides left out), numbers as the grid shows them, TRUE/FALSE, error values as their text,
// formulas by their cached value, and numbers in a date or time format as dates in the
// workbook's 1900 or 1904 system.
#include <filesystem>
#include <string_view>

#include "preview/result.h"
#include "preview/sheet.h"

namespace unitarc::preview {

// Past the limits, or when a part is missing or damaged, the workbook is a failure.
Result<Workbook> readXlsx(const std::filesystem::path& path, const SheetLimits& limits = {});
Result<Workbook> readXlsxBytes(std::string_view bytes, const SheetLimits& limits = {});

}  // namespace unitarc::preview

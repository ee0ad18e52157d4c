#pragma once
// Office Open XML workbooks for the spreadsheet preview: every sheet in the workbook's order
// with its cells as display text. Shared and inline strings (rich text runs joined, phonetic
// guides left out), numbers as the grid shows them, TRUE/FALSE, error values as their text,
// formulas by their cached value, and numbers in a date or time format as dates in the
// workbook's 1900 or 1904 system.
#include <atomic>
#include <filesystem>
#include <string_view>

#include "preview/result.h"
#include "preview/sheet.h"

namespace unitarc::preview {

// Rows go to the sink as they are read; a missing or damaged part ends the reading.
ReadEnd streamXlsx(const std::filesystem::path& path, SheetSink& sink, const SheetLimits& limits,
                   const std::atomic<bool>* cancel);
// The whole workbook: past the limits, or when a part is missing or damaged, a failure.
Result<Workbook> readXlsx(const std::filesystem::path& path, const SheetLimits& limits = {});
Result<Workbook> readXlsxBytes(std::string_view bytes, const SheetLimits& limits = {});

}  // namespace unitarc::preview

#pragma once
// Comma-separated text as offices write it: UTF-8 with or without byte-order mark, or else
// GBK; quoted fields with doubled quotes and line breaks inside; CR LF, LF or CR line ends;
// rows of any length.
#include <string_view>

#include "preview/result.h"
#include "preview/sheet.h"

namespace unitarc::preview {

// A sheet without name from the bytes of a file. More cells or text than the limits allow
// is a failure.
Result<Sheet> parseCsv(std::string_view bytes, const SheetLimits& limits = {});

}  // namespace unitarc::preview

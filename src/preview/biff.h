#pragma once
// BIFF8 workbooks (the binary format of the old spreadsheet program, version 8) read as a
// stream, so that the first rows of a large ledger go out before the rest is read: the
// compound file's workbook stream, then its records one by one. Runs in the readers' child
// process, like freexl, which still reads what this reader leaves to it.
#include <string>

#include "preview/isolated.h"

namespace unitarc::preview::detail {

// Writes the workbook to `out` as the BIFF child does (success, sheet count, then per sheet
// its name, extent, cells and end mark) and returns true. Returns false having written
// nothing, with the reason, for a file it does not read: no BIFF8, a workbook small enough
// to live in the mini stream, an encrypted one, a damaged compound file.
bool writeBiff8(const std::string& file, Writer& out, std::string& whyNot);

}  // namespace unitarc::preview::detail

#pragma once
// Which reader a material's file goes to, by its extension: the one place that says which
// files are workbooks and which are databases, for the previews and the readers alike.
#include <string>
#include <string_view>

#include "platform/text.h"

namespace unitarc::preview {

enum class ReaderKind {
    None,      // no reader of ours
    Biff,      // ".XLS", ".XLT": workbooks of the old format (freexl, in a child process)
    Csv,       // ".CSV": one sheet named after the file
    Xlsx,      // ".XLSX": Office Open XML workbooks, which offices send too
    Database,  // ".MDB": a Jet or SQLite database
};

// By the extension with its dot, in any letter case.
inline ReaderKind readerFor(std::string_view extension) {
    const std::string e = text::upperLatin(extension);
    if (e == ".XLS" || e == ".XLT") return ReaderKind::Biff;
    if (e == ".CSV") return ReaderKind::Csv;
    if (e == ".XLSX") return ReaderKind::Xlsx;
    if (e == ".MDB") return ReaderKind::Database;
    return ReaderKind::None;
}

inline bool isWorkbook(ReaderKind reader) {
    return reader == ReaderKind::Biff || reader == ReaderKind::Csv || reader == ReaderKind::Xlsx;
}

}  // namespace unitarc::preview

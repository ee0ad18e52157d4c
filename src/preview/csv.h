#pragma once
// Comma-separated text as offices write it: UTF-8 with or without byte-order mark, or else
// GBK; quoted fields with doubled quotes and line breaks inside; CR LF, LF or CR line ends;
// rows of any length. Read as a stream: no file is too large to show its first rows.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "preview/result.h"
#include "preview/sheet.h"

namespace unitarc::preview {

// Fields out of UTF-8 text fed in pieces of any size, written as cells of one sheet.
class CsvParser {
public:
    explicit CsvParser(SheetWriter& writer) : m_writer(writer) {}
    // False when the writer stops the reading.
    bool feed(std::string_view text);
    // The last row, when the text does not end with a line end.
    bool finish();

private:
    enum class State { FieldStart, Plain, Quoted, QuoteInQuoted, AfterCr };
    bool endField();
    bool endRow();
    void append(std::string_view piece);

    SheetWriter& m_writer;
    State m_state = State::FieldStart;
    std::string m_field;
    bool m_fieldCut = false;
    bool m_rowStarted = false;
    int m_row = 0;
    int m_column = 0;
};

// A sheet without name from the bytes of a file; past the limits it is a failure.
Result<Sheet> parseCsv(std::string_view bytes, const SheetLimits& limits = {});

// The file's one sheet, named after its stem.
ReadEnd streamCsv(const std::filesystem::path& path, SheetSink& sink, const SheetLimits& limits,
                  const std::atomic<bool>* cancel);

}  // namespace unitarc::preview

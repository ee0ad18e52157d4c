/*
 * Reads comma-separated text into a SheetWriter, either from bytes in memory or from a file read
 * in chunks. Bytes pass through a TextDecoder into UTF-8 text. CsvParser splits that text with a
 * state machine that keeps its place across pieces, so a field, a quote or a CR may end in one
 * piece and go on in the next. Each finished field becomes a cell, and each line end becomes a
 * row. The writer can stop the reading by refusing a cell or through cancellation. finish must
 * follow the last feed so that a row without a line end is written.
 */
#include "preview/csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "preview/textfile.h"

namespace unitarc::preview {

namespace {

// Size of each read from the file.
constexpr std::size_t kChunkBytes = 1u << 20;

}  // namespace

void CsvParser::append(std::string_view piece) {
    // Once a field is marked cut, further text is dropped until endField clears the mark.
    if (m_fieldCut) return;
    m_field.append(piece);
}

bool CsvParser::endField() {
    // A refusal from the writer stops the parser. The field and its mark are reset either way,
    // ready for the next cell.
    const bool ok = m_writer.cell(m_row, m_column, m_field);
    m_field.clear();
    m_fieldCut = false;
    ++m_column;
    return ok;
}

bool CsvParser::endRow() {
    if (!endField()) return false;
    m_writer.touchRow(m_row);
    ++m_row;
    m_column = 0;
    m_rowStarted = false;
    // Cancellation is checked once per row; false here makes feed return false.
    return !m_writer.cancelled();
}

bool CsvParser::feed(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    // The field is measured only at the top of each loop pass, so it can pass this bound by one
    // Plain or Quoted run before the mark is set.
    const std::size_t cellBound = std::size_t{1} << 20;
    while (p < end) {
        // A field longer than any cell shows is cut here, before it takes the memory; the
        // writer cuts it to its own bound and marks it.
        if (m_field.size() > cellBound) m_fieldCut = true;
        switch (m_state) {
        // A CR has already ended the row. An LF right after it, even one in the next piece, is
        // swallowed so that CR LF counts as one line end; any other byte starts the next field.
        case State::AfterCr:
            m_state = State::FieldStart;
            if (*p == '\n') {
                ++p;
                continue;
            }
            [[fallthrough]];
        case State::FieldStart:
            // Set on the first field of a row and cleared only by endRow, so finish still writes a
            // last row such as "a," that ends in an empty field.
            m_rowStarted = true;
            if (*p == '"') {
                ++p;
                m_state = State::Quoted;
                continue;
            }
            m_state = State::Plain;
            [[fallthrough]];
        case State::Plain: {
            const char* q = p;
            while (q < end && *q != ',' && *q != '\n' && *q != '\r') ++q;
            append({p, static_cast<std::size_t>(q - p)});
            p = q;
            // The piece ended mid-field. The state stays Plain, and the next piece goes on
            // appending.
            if (p == end) break;
            const char c = *p++;
            if (c == ',') {
                m_state = State::FieldStart;
                if (!endField()) return false;
            } else {
                // CR waits in AfterCr to see whether an LF follows.
                m_state = c == '\r' ? State::AfterCr : State::FieldStart;
                if (!endRow()) return false;
            }
            break;
        }
        case State::Quoted: {
            // Inside quotes, commas and line ends are text; only a quote changes the state.
            const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
            if (!q) q = end;
            append({p, static_cast<std::size_t>(q - p)});
            p = q;
            if (p < end) {
                ++p;
                m_state = State::QuoteInQuoted;
            }
            break;
        }
        case State::QuoteInQuoted:
            // Two quotes in a row are one literal quote, so "a""b" gives a"b.
            if (*p == '"') {
                append("\"");
                ++p;
                m_state = State::Quoted;
            } else {
                // What follows the closing quote up to the separator still belongs to the
                // field, as spreadsheets read it.
                m_state = State::Plain;
            }
            break;
        }
    }
    return true;
}

bool CsvParser::finish() {
    // A closing quote at the very end of the text simply ends the field.
    if (m_state == State::QuoteInQuoted) m_state = State::Plain;
    // Text that ends with a line end has already written its last row. Empty text writes no row.
    // An unclosed quote still writes what it gathered.
    if (m_rowStarted || !m_field.empty()) return endRow();
    return true;
}

// Decodes all the bytes at once, with true marking the end of input, and collects them in memory.
// The sheet is returned only when no limit stopped the writer.
Result<Sheet> parseCsv(std::string_view bytes, const SheetLimits& limits) {
    WorkbookCollector collector;
    SheetWriter writer(collector, limits, nullptr);
    writer.beginSheet("");
    TextDecoder decoder;
    CsvParser parser(writer);
    std::string text;
    decoder.feed(bytes, true, text);
    // A feed stopped by the writer skips finish, and writer.stopped() then gives the reason.
    if (parser.feed(text)) parser.finish();
    writer.finish();
    if (writer.stopped()) return *writer.stopped();
    return std::move(collector.book.sheets.front());
}

ReadEnd streamCsv(const std::filesystem::path& path, SheetSink& sink, const SheetLimits& limits,
                  const std::atomic<bool>* cancel) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {Failure{"CSV file does not open: " + std::string(std::strerror(errno)), Fault::Unreadable}};
    // A read-ahead hint; its result is not checked.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    SheetWriter writer(sink, limits, cancel);
    writer.beginSheet(path.stem().string());
    TextDecoder decoder;
    CsvParser parser(writer);
    std::vector<char> buffer(kChunkBytes);
    std::string text;
    // The first piece is read whole, so that it decides the encoding on a full megabyte.
    std::optional<Failure> failure;
    bool first = true;
    for (;;) {
        std::size_t filled = 0;
        bool eof = false;
        while (filled < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failure = Failure{"CSV file does not read: " + std::string(std::strerror(errno)), Fault::Unreadable};
                break;
            }
            if (n == 0) {
                eof = true;
                break;
            }
            filled += static_cast<std::size_t>(n);
            if (!first) break;
        }
        if (failure) break;
        first = false;
        text.clear();
        decoder.feed({buffer.data(), filled}, eof, text);
        // A stop by the writer ends the reading without finish.
        if (!parser.feed(text)) break;
        if (eof) {
            parser.finish();
            break;
        }
    }
    ::close(fd);
    writer.finish();
    // A read failure goes to writer.end together with the rows already written.
    return writer.end(std::move(failure));
}

}  // namespace unitarc::preview

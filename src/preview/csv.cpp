#include "preview/csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "preview/codepage.h"
#include "preview/textfile.h"

namespace unitarc::preview {

namespace {

constexpr std::size_t kChunkBytes = 1u << 20;

bool isGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Where a UTF-8 sequence that the end of `s` cuts short begins; s.size() when none is.
std::size_t completeUtf8(std::string_view s) {
    const std::size_t n = s.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

// Each byte that does not belong to valid UTF-8 becomes U+FFFD.
void repairUtf8(std::string_view s, std::string& out) {
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80) ++j;
        out.append(s.substr(i, j - i));
        i = j;
        if (i == s.size()) break;
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
        if (length > 1 && i + length <= s.size() && validUtf8(s.substr(i, length), false)) {
            out.append(s.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
}

}  // namespace

std::string_view CsvDecoder::decode(std::string_view bytes, bool whole) {
    if (!m_decided) {
        m_decided = true;
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        // A sequence the sample's end cuts short may go on past it.
        m_gbk = !validUtf8(bytes.substr(0, kSampleBytes), !(whole && bytes.size() <= kSampleBytes));
    }
    std::string_view input = bytes;
    if (!m_carry.empty()) {
        m_carry.append(bytes);
        input = m_carry;
    }
    if (!m_gbk) {
        // Past the sample the text may still go wrong: what is not UTF-8 is replaced, so
        // that every cell is UTF-8 whatever the file holds.
        const std::size_t complete = whole ? input.size() : completeUtf8(input);
        const std::string_view head = input.substr(0, complete);
        if (validUtf8(head, false)) {
            if (m_carry.empty()) {
                m_carry = std::string(input.substr(complete));
                return head;
            }
            m_out.assign(head);
        } else {
            repairUtf8(head, m_out);
        }
        m_carry = std::string(input.substr(complete));
        return m_out;
    }
    // A lead byte at the end waits for its second byte.
    std::size_t i = 0;
    while (i < input.size()) i += isGbkLead(static_cast<unsigned char>(input[i])) ? 2 : 1;
    const std::size_t complete = (i > input.size() && !whole) ? input.size() - 1 : input.size();
    m_out = decodeCodePage(input.substr(0, complete), 936);
    m_carry = std::string(input.substr(complete));
    return m_out;
}

void CsvParser::append(std::string_view piece) {
    if (m_fieldCut) return;
    m_field.append(piece);
}

bool CsvParser::endField() {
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
    return !m_writer.cancelled();
}

bool CsvParser::feed(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const std::size_t cellBound = std::size_t{1} << 20;
    while (p < end) {
        // A field longer than any cell shows is cut here, before it takes the memory; the
        // writer cuts it to its own bound and marks it.
        if (m_field.size() > cellBound) m_fieldCut = true;
        switch (m_state) {
        case State::AfterCr:
            m_state = State::FieldStart;
            if (*p == '\n') {
                ++p;
                continue;
            }
            [[fallthrough]];
        case State::FieldStart:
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
            if (p == end) break;
            const char c = *p++;
            if (c == ',') {
                m_state = State::FieldStart;
                if (!endField()) return false;
            } else {
                m_state = c == '\r' ? State::AfterCr : State::FieldStart;
                if (!endRow()) return false;
            }
            break;
        }
        case State::Quoted: {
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
    if (m_state == State::QuoteInQuoted) m_state = State::Plain;
    if (m_rowStarted || !m_field.empty()) return endRow();
    return true;
}

Result<Sheet> parseCsv(std::string_view bytes, const SheetLimits& limits) {
    WorkbookCollector collector;
    SheetWriter writer(collector, limits, nullptr);
    writer.beginSheet("");
    CsvDecoder decoder;
    CsvParser parser(writer);
    if (parser.feed(decoder.decode(bytes, true))) parser.finish();
    writer.finish();
    if (writer.stopped()) return *writer.stopped();
    return std::move(collector.book.sheets.front());
}

ReadEnd streamCsv(const std::filesystem::path& path, SheetSink& sink, const SheetLimits& limits,
                  const std::atomic<bool>* cancel) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {Failure{"CSV file does not open: " + std::string(std::strerror(errno)), Fault::Unreadable}};
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    SheetWriter writer(sink, limits, cancel);
    writer.beginSheet(path.stem().string());
    CsvDecoder decoder;
    CsvParser parser(writer);
    std::vector<char> buffer(kChunkBytes);
    // The first piece is read whole, so that it decides the encoding on a full megabyte.
    std::optional<Failure> failure;
    bool first = true;
    for (;;) {
        std::size_t filled = 0;
        bool eof = false;
        while (filled < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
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
        if (!parser.feed(decoder.decode({buffer.data(), filled}, eof))) break;
        if (eof) {
            parser.finish();
            break;
        }
    }
    ::close(fd);
    writer.finish();
    return writer.end(std::move(failure));
}

}  // namespace unitarc::preview

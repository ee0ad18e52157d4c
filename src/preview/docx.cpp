/*
 * Streams the text of a word-processing package to a sink: readPackage finds the main part through
 * the package's root relationships and parses it with DocumentHandler as the part inflates. The
 * handler keeps a stack of open paragraphs and one open row per open table. Text inside w:t goes
 * into the innermost paragraph. A finished paragraph or row is folded into what encloses it, or
 * becomes a line through emit. emit joins lines with "\n", hands them on in pieces and stops at
 * the whole text's byte limit, while BoundedText caps each paragraph or row; collect gathers every
 * piece into one string.
 */
#include "preview/docx.h"

#include <vector>

#include "preview/zipxml.h"

namespace unitarc::preview {

namespace {

using detail::XmlAttributes;
using detail::XmlHandler;
using detail::ZipPackage;

// The first piece is small, so that the first screen does not wait for a whole piece.
constexpr std::size_t kFirstPieceBytes = 8 * 1024;

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The transitional and the strict namespace.
bool isWord(std::string_view uri) {
    // Matched on the URI's end, so either namespace counts; start and end pass over elements of
    // any other namespace.
    return endsWith(uri, "/wordprocessingml/2006/main") || endsWith(uri, "/ooxml/wordprocessingml/main");
}

bool isMarkupCompatibility(std::string_view uri) { return endsWith(uri, "/markup-compatibility/2006"); }

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts characters.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest start of `text` that ends on a character's boundary and has at most `bytes`.
std::string_view cutAt(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && isContinuation(text[bytes])) --bytes;
    return text.substr(0, bytes);
}

// Text that stops growing at a number of characters, the mark standing for the rest.
class BoundedText {
public:
    // Once cut, every later append is dropped; the kept text holds at most maxChars characters,
    // followed by kLongParagraphMark when something was dropped.
    void append(std::string_view text, std::size_t maxChars) {
        if (m_cut || text.empty()) return;
        // A character has a byte at least: counted only once the bytes could pass the bound.
        if (!m_counted) {
            // While the bytes stay within maxChars the characters must too, so text goes in
            // uncounted; the first time they might pass it, the characters already held are
            // counted once.
            if (m_text.size() + text.size() <= maxChars) {
                m_text.append(text);
                return;
            }
            m_chars = 0;
            for (char c : m_text) m_chars += isContinuation(c) ? 0 : 1;
            m_counted = true;
        }
        std::size_t i = 0;
        // Stops at the first lead byte past the bound, keeping the continuation bytes of the last
        // counted character. With maxChars 3, held "ab" and text "cde": 5 bytes pass 3, the count
        // is 2, "c" makes 3, "d" breaks, giving "abc" and the mark.
        for (; i < text.size(); ++i) {
            if (isContinuation(text[i])) continue;
            if (m_chars == maxChars) break;
            ++m_chars;
        }
        m_text.append(text.substr(0, i));
        if (i < text.size()) {
            m_text.append(kLongParagraphMark);
            m_cut = true;
        }
    }
    const std::string& text() const { return m_text; }
    std::string take() {
        m_chars = 0;
        m_counted = false;
        m_cut = false;
        return std::move(m_text);
    }
    bool empty() const { return m_text.empty(); }

private:
    std::string m_text;
    std::size_t m_chars = 0;
    bool m_counted = false;
    bool m_cut = false;
};

class DocumentHandler : public XmlHandler {
public:
    DocumentHandler(const TextSink& sink, const DocxLimits& limits) : m_sink(sink), m_limits(limits) {}

    void start(std::string_view name, std::string_view uri, const XmlAttributes&) override {
        // Inside a skipped subtree each start deepens the count, so the Fallback's own end brings
        // it back to zero.
        if (m_skipped > 0) {
            ++m_skipped;
            return;
        }
        // A fallback repeats its choice's content for older readers.
        if (name == "Fallback" && isMarkupCompatibility(uri)) {
            m_skipped = 1;
            return;
        }
        if (!isWord(uri)) return;
        // A paragraph inside another, such as a text box's, stacks on top of it and is folded into
        // it when it ends.
        if (name == "p") {
            m_paragraphs.emplace_back();
        } else if (name == "r") {
            // Tabs, breaks and hyphens count as text only inside an open run.
            ++m_runs;
        } else if (name == "t") {
            m_inText = true;
        } else if (m_runs > 0 && (name == "tab" || name == "ptab")) {
            append("\t");
        } else if (m_runs > 0 && (name == "br" || name == "cr")) {
            // A row stays one line.
            append(m_rows.empty() ? "\n" : " ");
        } else if (m_runs > 0 && name == "noBreakHyphen") {
            append("-");
        } else if (name == "tbl") {
            m_rows.emplace_back();
        } else if (name == "tr" && !m_rows.empty()) {
            m_rows.back() = Row{};
        } else if (name == "tc" && !m_rows.empty()) {
            Row& row = m_rows.back();
            // cells is tested before its increment, so only the second and later cells get a
            // leading tab: cells "a", "b", "c" make "a\tb\tc".
            if (row.cells++ > 0) row.text.append("\t", m_limits.paragraphChars);
            row.cellHasText = false;
        }
    }

    void end(std::string_view name, std::string_view uri) override {
        if (m_skipped > 0) {
            --m_skipped;
            return;
        }
        if (!isWord(uri)) return;
        if (name == "p" && !m_paragraphs.empty()) {
            // Popped before line(), so the text goes to the enclosing paragraph, if any, and not
            // back into itself.
            std::string text = m_paragraphs.back().text.take();
            m_paragraphs.pop_back();
            line(text);
        } else if (name == "r" && m_runs > 0) {
            --m_runs;
        } else if (name == "t") {
            m_inText = false;
        } else if (name == "tr" && !m_rows.empty()) {
            std::string row = m_rows.back().text.take();
            // A nested table's row goes into the cell that holds the table.
            m_rows.pop_back();
            line(row);
            // The table keeps an entry with no cells until its next row or its end, so a paragraph
            // between rows becomes a line of its own.
            m_rows.emplace_back();
        } else if (name == "tbl" && !m_rows.empty()) {
            m_rows.pop_back();
        }
    }

    void text(std::string_view text) override {
        if (m_inText && m_skipped == 0) append(text);
    }

    // What is left after the last paragraph.
    void flush() {
        if (!m_pending.empty()) m_sink(m_pending);
        m_pending.clear();
    }

private:
    struct Paragraph {
        BoundedText text;
        bool spaceBefore = false;  // around a text box's paragraph
    };
    struct Row {
        BoundedText text;
        int cells = 0;
        bool cellHasText = false;
    };

    void append(std::string_view text) {
        if (m_paragraphs.empty() || text.empty()) return;
        Paragraph& p = m_paragraphs.back();
        // The space goes in only when the paragraph already has text; empty text returns early and
        // leaves the flag set.
        if (p.spaceBefore && !p.text.empty()) p.text.append(" ", m_limits.paragraphChars);
        p.spaceBefore = false;
        p.text.append(text, m_limits.paragraphChars);
    }

    // A finished paragraph or row: its own line, or a part of what encloses it (a text box's
    // paragraph in its paragraph, a paragraph in its table cell), separated by a space.
    void line(const std::string& text) {
        // spaceBefore is set on both sides, so the folded text is parted by a space from what came
        // before and from what follows.
        if (!m_paragraphs.empty()) {
            m_paragraphs.back().spaceBefore = true;
            append(text);
            m_paragraphs.back().spaceBefore = true;
            return;
        }
        if (!m_rows.empty() && m_rows.back().cells > 0) {
            Row& row = m_rows.back();
            // Paragraphs of one cell are joined with a space; an empty paragraph adds nothing.
            if (row.cellHasText && !text.empty()) row.text.append(" ", m_limits.paragraphChars);
            row.text.append(text, m_limits.paragraphChars);
            if (!text.empty()) row.cellHasText = true;
            return;
        }
        emit(text);
    }

    void emit(std::string_view text) {
        // Every line after the first costs one "\n" byte against textBytes.
        const std::size_t separator = m_lines++ > 0 ? 1 : 0;
        if (m_emitted + separator + text.size() > m_limits.textBytes) {
            // The min keeps the subtraction from wrapping when the separator alone reaches the
            // limit. With textBytes 10, 8 bytes emitted and "hello": 8+1+5 passes 10, room is 1,
            // so "\nh" and kTooMuchTextMark are sent.
            const std::size_t room = m_limits.textBytes - std::min(m_limits.textBytes, m_emitted + separator);
            if (separator) m_pending += '\n';
            m_pending.append(cutAt(text, room));
            m_pending.append(kTooMuchTextMark);
            flush();
            enough();
            return;
        }
        if (separator) m_pending += '\n';
        m_pending.append(text);
        m_emitted += separator + text.size();
        // Checked after a whole line, so a piece ends with whole lines and may pass its size by up
        // to one line.
        if (m_pending.size() >= (m_pieces == 0 ? kFirstPieceBytes : m_limits.pieceBytes)) {
            ++m_pieces;
            flush();
        }
    }

    // Held by reference: the sink and limits must outlive the handler, which lives only within
    // readPackage.
    const TextSink& m_sink;
    const DocxLimits& m_limits;
    std::string m_pending;
    // Bytes of text and separators sent or pending, measured against textBytes.
    std::size_t m_emitted = 0;
    std::size_t m_lines = 0;
    std::size_t m_pieces = 0;
    std::vector<Paragraph> m_paragraphs;  // open ones, innermost last
    std::vector<Row> m_rows;              // the open row of each open table
    int m_runs = 0;
    // Depth inside a skipped Fallback; zero when nothing is skipped.
    int m_skipped = 0;
    bool m_inText = false;
};

bool readPackage(ZipPackage& package, const TextSink& sink, Failure& failure, const std::atomic<bool>* cancel,
                 const DocxLimits& limits) {
    std::string cause;
    std::vector<detail::Relationship> relationships;
    // The empty name reads the package's root relationships, whose file the failure names.
    if (!detail::readRelationships(package, "", relationships, cause)) {
        failure = {"DOCX document: " + cause, Fault::Damaged, "_rels/.rels"};
        return false;
    }
    std::string part = detail::targetOf(relationships, "officeDocument");
    // Without an officeDocument relationship, the usual main part's path is tried.
    if (part.empty()) part = "word/document.xml";
    DocumentHandler handler(sink, limits);
    const bool parsed = detail::parsePart(package, part, handler, failure, cancel);
    // On cancellation, pending text is dropped; after any other failure, the lines parsed so far
    // still reach the sink.
    if (parsed || failure.fault != Fault::Cancelled) handler.flush();
    if (!parsed) failure.cause = "DOCX document: " + failure.cause;
    return parsed;
}

Result<std::string> collect(ZipPackage& package) {
    std::string text;
    Failure failure;
    // No cancel flag and the default limits, so this text is also capped by textBytes.
    if (!readPackage(package, [&text](std::string_view piece) { text.append(piece); }, failure, nullptr, {}))
        return failure;
    return text;
}

}  // namespace

bool readDocx(const std::filesystem::path& path, const TextSink& sink, Failure& failure,
              const std::atomic<bool>* cancel, const DocxLimits& limits) {
    ZipPackage package;
    if (!package.open(path, failure)) {
        failure.cause = "DOCX document: " + failure.cause;
        return false;
    }
    return readPackage(package, sink, failure, cancel, limits);
}

Result<std::string> readDocx(const std::filesystem::path& path) {
    ZipPackage package;
    Failure failure;
    if (!package.open(path, failure)) {
        failure.cause = "DOCX document: " + failure.cause;
        return failure;
    }
    return collect(package);
}

Result<std::string> readDocxBytes(std::string_view bytes) {
    ZipPackage package;
    Failure failure;
    if (!package.open(bytes, failure)) {
        failure.cause = "DOCX document: " + failure.cause;
        return failure;
    }
    return collect(package);
}

}  // namespace unitarc::preview

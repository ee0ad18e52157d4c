/*
 * Converts RTF into an HTML fragment of <p> and <span> elements in one pass. run reads braces,
 * control words and text, and a stack of group states holds formatting and destination. Text bytes
 * wait in a buffer until a group change, control word or symbol decodes them in the code page
 * chosen from the font table and \ansicpg. All output goes through emitUtf8 or bounded, so the
 * fragment stops at limits.outputBytes on a whole character or emission. Groups nested past
 * limits.groupDepth are counted rather than stacked, and their content is dropped.
 */
#include "preview/rtf.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "preview/codepage.h"

namespace unitarc::preview {

namespace {

// Text is written out; FontTable reads only the font words; Skipped drops everything until the
// group that set it closes and its state is popped.
enum class Destination { Text, FontTable, Skipped };
enum class Align { Left, Center, Right, Justify };

// What a group carries; '{' copies it, '}' goes back to the outer one.
struct State {
    Destination destination = Destination::Text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    // Half-points, as \fs counts them: 24 is 12 pt.
    int halfPoints = 24;
    int font = -1;  // -1: the document's default font
    int unicodeSkip = 1;
    Align align = Align::Left;
};

// The formatting the open <span> shows; comparing it with the current state decides whether
// startText needs a new span.
struct SpanStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24;
    bool operator==(const SpanStyle&) const = default;
};

// Groups whose content is not text of the document.
constexpr std::string_view kSkippedDestinations[] = {
    "author",     "buptim",      "colortbl",   "comment",    "creatim",     "datastore", "doccomm",
    "fldinst",    "filetbl",     "footer",     "footerf",    "footerl",     "footerr",   "footnote",
    "ftncn",      "ftnsep",      "ftnsepc",    "generator",  "header",      "headerf",   "headerl",
    "headerr",    "info",        "keywords",   "latentstyles", "listoverridetable", "listtable",
    "nonshppict", "object",      "objdata",    "operator",   "pict",        "pn",        "printim",
    "revtbl",     "revtim",      "rsidtbl",    "shp",        "shpinst",     "stylesheet", "subject",
    "themedata",  "title",       "xe",         "tc",         "colorschememapping", "xmlnstbl"};


bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Converter {
public:
    // The outer state is never popped, so state() always has a group to read.
    Converter(std::string_view in, const RtfLimits& limits) : m_in(in), m_limits(limits) {
        m_stack.emplace_back();
    }

    std::string run() {
        while (m_pos < m_in.size() && !m_full) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                // Pending bytes are decoded before the group changes, in the code page of the font
                // they were written under.
                flushBytes();
                openGroup();
            } else if (c == '}') {
                ++m_pos;
                flushBytes();
                closeGroup();
            } else if (c == '\\') {
                ++m_pos;
                controlSequence();
            } else {
                ++m_pos;
                if (c == '\r' || c == '\n') continue;  // line ends of the file are not text
                if (c == '\t') {
                    textSymbol(U'\t');
                } else {
                    textByte(static_cast<unsigned char>(c));
                }
            }
        }
        flushBytes();
        // A high surrogate still waiting at the end never gets its low half and becomes U+FFFD.
        if (m_highSurrogate) {
            m_highSurrogate = 0;
            emitCodePoint(0xFFFD);
        }
        // The span closes before the paragraph, keeping the nesting valid, also after a roll-back.
        closeSpan();
        if (m_paragraphOpen) m_out += "</p>";
        return std::move(m_out);
    }

private:
    State& state() { return m_stack.back(); }
    bool skipping() { return m_overflow > 0 || state().destination != Destination::Text; }

    void openGroup() {
        m_unicodeSkipLeft = 0;
        // The stack also holds the outer state: with groupDepth 2 it grows to three states, and a
        // third nested '{' only raises m_overflow, whose content skipping() drops; a negative
        // limit counts as 0.
        if (m_overflow > 0 || m_stack.size() > static_cast<std::size_t>(std::max(m_limits.groupDepth, 0))) {
            ++m_overflow;
            return;
        }
        m_stack.push_back(m_stack.back());
    }

    void closeGroup() {
        m_unicodeSkipLeft = 0;
        // Overflowed groups are the innermost, so they close first; a '}' with only the outer
        // state left is ignored.
        if (m_overflow > 0) {
            --m_overflow;
        } else if (m_stack.size() > 1) {
            m_stack.pop_back();
        }
    }

    // After \uN, the fallback that follows it stands for the same character.
    bool consumeUnicodeSkip() {
        if (m_unicodeSkipLeft == 0) return false;
        --m_unicodeSkipLeft;
        return true;
    }

    void textByte(unsigned char byte) {
        // Bytes are buffered rather than decoded one by one, so a double-byte character written as
        // two \'hh decodes as one.
        if (skipping() || consumeUnicodeSkip()) return;
        m_bytes += static_cast<char>(byte);
    }

    void textSymbol(char32_t cp) {
        if (skipping() || consumeUnicodeSkip()) return;
        flushBytes();
        emitCodePoint(cp);
    }

    void controlSequence() {
        if (m_pos >= m_in.size()) return;
        const char c = m_in[m_pos];
        if (isLetter(c)) {
            controlWord();
            return;
        }
        ++m_pos;
        switch (c) {
            case '\'': {
                int value = 0;
                int digits = 0;
                // At most two hex digits: \'e9a reads byte 0xE9 and leaves 'a' as text; a \' with
                // no hex digit writes nothing.
                while (digits < 2 && m_pos < m_in.size() && hexValue(m_in[m_pos]) >= 0) {
                    value = value * 16 + hexValue(m_in[m_pos]);
                    ++m_pos;
                    ++digits;
                }
                if (digits > 0) textByte(static_cast<unsigned char>(value));
                return;
            }
            case '\\':
            case '{':
            case '}':
                textByte(static_cast<unsigned char>(c));
                return;
            case '~':
                textSymbol(0x00A0);
                return;
            case '_':
                textSymbol(0x2011);
                return;
            // \* makes the group an ignored destination; inside overflow, state() belongs to an
            // outer group, so it is left alone.
            case '*':
                flushBytes();
                if (m_overflow == 0) state().destination = Destination::Skipped;
                return;
            // A backslash before a line end breaks the paragraph like \par.
            case '\r':
            case '\n':
                if (skipping() || consumeUnicodeSkip()) return;
                flushBytes();
                bounded([this] { paragraphBreak(); });
                return;
            default:
                consumeUnicodeSkip();  // \- and the rest: no text
                return;
        }
    }

    void controlWord() {
        // A word is at most 32 letters and its number at most 10 digits; longer runs are
        // consumed but read no further, so that hostile input costs no more than its length.
        std::string word;
        // Letters past 32 are consumed and dropped, so a longer word compares as its first 32.
        while (m_pos < m_in.size() && isLetter(m_in[m_pos])) {
            if (word.size() < 32) word += m_in[m_pos];
            ++m_pos;
        }
        bool hasParam = false;
        bool negative = false;
        long long value = 0;
        // '-' is a sign only when a digit follows it; otherwise it stays in the input and is read
        // as text.
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() && isDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        while (m_pos < m_in.size() && isDigit(m_in[m_pos])) {
            // Digits past 10 are consumed but not added, keeping the value within long long before
            // the clamp: 99999999999 reads 9999999999, which is clamped to 2147483647.
            if (digits < 10) value = value * 10 + (m_in[m_pos] - '0');
            ++digits;
            ++m_pos;
            hasParam = true;
        }
        if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;
        value = std::clamp(negative ? -value : value, -2147483648LL, 2147483647LL);
        const int param = static_cast<int>(value);

        // Checked before the overflow and destination tests, so the bytes of \bin are passed over
        // in any group; the count is cut to what is left of the input.
        if (word == "bin") {
            // Raw bytes follow: never read as RTF.
            const std::size_t count = hasParam && param > 0 ? static_cast<std::size_t>(param) : 0;
            m_pos += std::min(count, m_in.size() - m_pos);
            consumeUnicodeSkip();
            return;
        }
        // Text so far is decoded before the word can change its font or end its paragraph.
        flushBytes();
        if (m_overflow > 0) return;
        switch (state().destination) {
            case Destination::Skipped:
                return;
            case Destination::FontTable:
                fontTableWord(word, hasParam, param);
                return;
            case Destination::Text:
                break;
        }
        if (consumeUnicodeSkip()) return;
        textWord(word, hasParam, param);
    }

    void fontTableWord(const std::string& word, bool hasParam, int param) {
        if (word == "f" && hasParam) {
            // Names the font that the following \fcharset and \cpg describe.
            m_fontBeingDefined = param;
        } else if (word == "fcharset" && hasParam && m_fontBeingDefined >= 0 && m_fonts.size() < 4096) {
            if (const int cp = codePageOfCharset(param)) m_fonts[m_fontBeingDefined] = cp;
        } else if (word == "cpg" && hasParam && m_fontBeingDefined >= 0 && m_fonts.size() < 4096) {
            m_fonts[m_fontBeingDefined] = param;
        }
    }

    void textWord(const std::string& word, bool hasParam, int param) {
        State& s = state();
        // A toggle with no number or a nonzero one turns on: \b sets bold, \b0 clears it.
        const bool on = !hasParam || param != 0;
        if (word == "par" || word == "sect" || word == "page") {
            bounded([this] { paragraphBreak(); });
        } else if (word == "line") {
            bounded([this] {
                ensureParagraph();
                m_out += "<br>";
            });
        } else if (word == "tab") {
            emitCodePoint(U'\t');
        } else if (word == "cell" || word == "nestcell") {
            ++m_pendingTabs;
        } else if (word == "row" || word == "nestrow") {
            m_pendingTabs = 0;
            bounded([this] { paragraphBreak(); });
        } else if (word == "b") {
            s.bold = on;
        } else if (word == "i") {
            s.italic = on;
        } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash" ||
                   word == "ulwave" || word == "ulth") {
            s.underline = on;
        } else if (word == "ulnone") {
            s.underline = false;
        } else if (word == "plain") {
            // \plain resets character formatting to 12 pt but keeps the font and alignment.
            s.bold = s.italic = s.underline = false;
            s.halfPoints = 24;
        } else if (word == "fs" && hasParam) {
            s.halfPoints = std::clamp(param, 1, 800);
        } else if (word == "f" && hasParam) {
            s.font = param;
        } else if (word == "pard") {
            s.align = Align::Left;
        } else if (word == "ql") {
            s.align = Align::Left;
        } else if (word == "qc") {
            s.align = Align::Center;
        } else if (word == "qr") {
            s.align = Align::Right;
        } else if (word == "qj") {
            s.align = Align::Justify;
        } else if (word == "uc" && hasParam) {
            s.unicodeSkip = std::clamp(param, 0, 32);
        } else if (word == "u" && hasParam) {
            unicode(param);
        } else if (word == "ansicpg" && hasParam) {
            // Zero or negative clears it, so codePage falls back to the font's page.
            m_ansiCodePage = param > 0 ? param : 0;
        } else if (word == "ansi") {
            m_defaultCodePage = 1252;
        } else if (word == "mac") {
            m_defaultCodePage = 10000;
        } else if (word == "pc") {
            m_defaultCodePage = 437;
        } else if (word == "pca") {
            m_defaultCodePage = 850;
        } else if (word == "deff" && hasParam) {
            m_defaultFont = param;
        } else if (word == "fonttbl") {
            s.destination = Destination::FontTable;
        } else if (std::find(std::begin(kSkippedDestinations), std::end(kSkippedDestinations), word) !=
                   std::end(kSkippedDestinations)) {
            s.destination = Destination::Skipped;
        } else if (const char32_t cp = namedCharacter(word)) {
            emitCodePoint(cp);
        }
    }

    static char32_t namedCharacter(const std::string& word) {
        static const std::map<std::string, char32_t, std::less<>> names = {
            {"emdash", 0x2014},    {"endash", 0x2013},    {"emspace", 0x2003}, {"enspace", 0x2002},
            {"qmspace", 0x2005},   {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
            {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C}};
        const auto found = names.find(word);
        return found == names.end() ? 0 : found->second;
    }

    void unicode(int param) {
        const long value = param < 0 ? param + 65536L : param;
        // The fallback count is set first, so the fallback is dropped even when U+FFFD is written
        // instead.
        m_unicodeSkipLeft = state().unicodeSkip;
        if (value < 0 || value > 0xFFFF) {
            emitCodePoint(0xFFFD);
            return;
        }
        const auto cp = static_cast<char32_t>(value);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (m_highSurrogate) emitCodePoint(0xFFFD);
            m_highSurrogate = cp;
            return;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (!m_highSurrogate) {
                emitCodePoint(0xFFFD);
                return;
            }
            const char32_t full = 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (cp - 0xDC00);
            m_highSurrogate = 0;
            emitCodePoint(full);
            return;
        }
        emitCodePoint(cp);
    }

    // The code page of \'hh: a double-byte font charset wins, as word processors write
    // Chinese under any \ansicpg; then the document's \ansicpg; then the font's; then 1252.
    int codePage() {
        // The current \f, or the \deff default when none is set; an unmapped font gives 0.
        const int font = state().font >= 0 ? state().font : m_defaultFont;
        const auto found = m_fonts.find(font);
        const int fontCodePage = found == m_fonts.end() ? 0 : found->second;
        // 0x81 being a lead byte marks the font's page as double-byte, which takes precedence over
        // \ansicpg.
        if (isLeadByte(fontCodePage, 0x81)) return fontCodePage;
        if (m_ansiCodePage) return m_ansiCodePage;
        if (fontCodePage) return fontCodePage;
        return m_defaultCodePage;
    }

    void flushBytes() {
        if (m_bytes.empty()) return;
        const std::string text = decodeCodePage(m_bytes, codePage());
        m_bytes.clear();
        emitUtf8(text);
    }

    void emitCodePoint(char32_t cp) {
        std::string utf8;
        appendUtf8(utf8, cp);
        emitUtf8(utf8);
    }

    // All text reaches the HTML here, escaped; control characters other than tab are dropped.
    void emitUtf8(std::string_view text) {
        // A pending high surrogate that meets any other text is given up as a replacement
        // character first.
        if (m_highSurrogate && !text.empty()) {
            m_highSurrogate = 0;
            emitUtf8("\xEF\xBF\xBD");
        }
        // Markup opens only at the first character that survives the filter, so dropped control
        // characters open no paragraph or span.
        bool started = false;
        Mark character = mark();
        for (std::size_t i = 0; i < text.size() && !m_full; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // The mark moves at each lead byte, never at a continuation byte, so a roll-back
            // removes a character whole, together with any markup startText wrote before it.
            if ((c & 0xC0) != 0x80) character = mark();
            if ((c < 0x20 && c != '\t') || c == 0x7F) continue;
            if (!started) {
                startText();
                started = true;
            }
            switch (c) {
                case '&': m_out += "&amp;"; break;
                case '<': m_out += "&lt;"; break;
                case '>': m_out += "&gt;"; break;
                case '"': m_out += "&quot;"; break;
                default: m_out += static_cast<char>(c);
            }
            // A character goes out whole, with the markup that opens it, or not at all.
            const bool last = i + 1 == text.size() || (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80;
            // The bound is checked only at a character's last byte; passing it truncates to the
            // mark and sets m_full, which ends this loop and the run loop.
            if (last && m_out.size() > m_limits.outputBytes) rollBack(character);
        }
    }

    // What the output was before an emission, to take it back whole when it passes the bound.
    struct Mark {
        std::size_t size;
        bool paragraphOpen, spanOpen;
        SpanStyle span;
        int pendingTabs;
    };
    Mark mark() const { return {m_out.size(), m_paragraphOpen, m_spanOpen, m_span, m_pendingTabs}; }
    // The output ends here: only the closing tags of what is open follow.
    void rollBack(const Mark& m) {
        // Restores the open-element flags along with the size, so run() closes just what the kept
        // output opened.
        m_out.resize(m.size);
        m_paragraphOpen = m.paragraphOpen;
        m_spanOpen = m.spanOpen;
        m_span = m.span;
        m_pendingTabs = m.pendingTabs;
        m_full = true;
    }
    // Runs a markup emission whole or not at all: output past the bound is undone back to the mark
    // taken before it, and once full nothing more is written.
    template <class Emit>
    void bounded(Emit emit) {
        if (m_full) return;
        const Mark before = mark();
        emit();
        if (m_out.size() > m_limits.outputBytes) rollBack(before);
    }

    // Before the first character of a run: the paragraph, the cell separators, the span.
    void startText() {
        ensureParagraph();
        if (m_pendingTabs > 0) {
            m_out.append(static_cast<std::size_t>(m_pendingTabs), '\t');
            m_pendingTabs = 0;
        }
        const State& s = state();
        const SpanStyle wanted{s.bold, s.italic, s.underline, s.halfPoints};
        // An open span with the same style is reused, so text split only by control words that
        // change no style stays in one span.
        if (m_spanOpen && m_span == wanted) return;
        closeSpan();
        m_span = wanted;
        m_spanOpen = true;
        m_out += "<span style=\"font-size:";
        // Half-points to points: 21 gives "10.5pt", 24 gives "12pt".
        m_out += std::to_string(wanted.halfPoints / 2);
        if (wanted.halfPoints % 2) m_out += ".5";
        m_out += "pt";
        if (wanted.bold) m_out += ";font-weight:bold";
        if (wanted.italic) m_out += ";font-style:italic";
        if (wanted.underline) m_out += ";text-decoration:underline";
        m_out += "\">";
    }

    void closeSpan() {
        if (!m_spanOpen) return;
        m_out += "</span>";
        m_spanOpen = false;
    }

    void ensureParagraph() {
        if (m_paragraphOpen) return;
        m_paragraphOpen = true;
        m_out += "<p style=\"margin:0;white-space:pre-wrap";
        // Alignment is taken when the paragraph opens; a \qc later in the same paragraph does not
        // change it.
        switch (state().align) {
            case Align::Center: m_out += ";text-align:center"; break;
            case Align::Right: m_out += ";text-align:right"; break;
            case Align::Justify: m_out += ";text-align:justify"; break;
            case Align::Left: break;
        }
        m_out += "\">";
    }

    // An empty paragraph still writes <p ...></p>, so two \par in a row leave a blank line;
    // pending cell tabs are dropped.
    void paragraphBreak() {
        ensureParagraph();
        closeSpan();
        m_out += "</p>";
        m_paragraphOpen = false;
        m_pendingTabs = 0;
    }

    std::string_view m_in;
    // Held by reference: the limits must outlive the Converter, as they do within rtfToHtml.
    const RtfLimits& m_limits;
    std::size_t m_pos = 0;
    std::vector<State> m_stack;
    std::size_t m_overflow = 0;  // groups opened beyond the depth limit and not yet closed
    std::string m_bytes;  // text bytes in the current code page, not yet decoded
    int m_unicodeSkipLeft = 0;
    char32_t m_highSurrogate = 0;

    std::map<int, int> m_fonts;  // font number -> code page
    int m_fontBeingDefined = -1;
    int m_defaultFont = 0;
    int m_ansiCodePage = 0;
    int m_defaultCodePage = 1252;

    std::string m_out;
    bool m_paragraphOpen = false;
    bool m_spanOpen = false;
    SpanStyle m_span;
    int m_pendingTabs = 0;
    bool m_full = false;  // the output reached its bound
};

}  // namespace

std::string rtfToHtml(std::string_view rtf, const RtfLimits& limits) {
    return Converter(rtf, limits).run();
}

}  // namespace unitarc::preview

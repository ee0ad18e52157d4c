#include "preview/textfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "preview/codepage.h"

namespace unitarc::preview {

namespace {

// The first piece is small, so that the first screen does not wait for a whole piece.
constexpr std::size_t kFirstPieceBytes = 8 * 1024;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence at `s`: 0 when it is not one, -1 when `s` ends before it
// does (and what there is of it may still be one).
int sequenceAt(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return 1;
    std::size_t extra = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        if (k >= s.size()) return -1;
        const auto d = static_cast<unsigned char>(s[k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
        // Overlong forms, surrogates and values past the last code point are refused as
        // soon as their second byte shows them.
        if (k == 1 && ((extra == 2 && cp < 0x20) || (extra == 2 && cp >= 0x360 && cp <= 0x37F) ||
                       (extra == 3 && (cp < 0x10 || cp > 0x10F))))
            return 0;
    }
    return static_cast<int>(extra + 1);
}


// The end of the whole characters: a lead byte at the very end waits for its pair.
std::size_t gbkEnd(std::string_view bytes, bool last) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x81 && c <= 0xFE) {
            if (i + 1 >= bytes.size()) return last ? bytes.size() : i;
            i += 2;
        } else {
            ++i;
        }
    }
    return bytes.size();
}

// Decoded text to pieces: line ends made "\n", lines and the whole bounded.
class Pieces {
public:
    Pieces(const TextSink& sink, const TextLimits& limits) : m_sink(sink), m_limits(limits) {}

    // False once the whole text is at its bound.
    bool add(std::string_view text) {
        std::size_t i = 0;
        while (i < text.size() && !m_full) {
            const char c = text[i];
            if (m_afterReturn && c == '\n') {
                m_afterReturn = false;
                ++i;
                continue;
            }
            m_afterReturn = c == '\r';
            if (c == '\r' || c == '\n') {
                put("\n");
                m_lineChars = 0;
                m_lineCut = false;
                ++i;
                continue;
            }
            // A run up to the next line end.
            std::size_t end = i;
            while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
            if (!m_lineCut) {
                std::size_t k = i;
                for (; k < end; ++k) {
                    if ((static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) continue;
                    if (m_lineChars == m_limits.lineChars) break;
                    ++m_lineChars;
                }
                put(text.substr(i, k - i));
                if (k < end) {
                    put(kLongLineMark);
                    m_lineCut = true;
                }
            }
            i = end;
        }
        return !m_full;
    }

    void flush() {
        if (!m_pending.empty()) m_sink(m_pending);
        m_pending.clear();
    }

private:
    void put(std::string_view text) {
        if (m_full) return;
        if (m_emitted + text.size() > m_limits.textBytes) {
            std::size_t room = m_limits.textBytes - m_emitted;
            while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80) --room;
            m_pending.append(text.substr(0, room));
            m_pending.append(kTooMuchTextMark);
            m_full = true;
            flush();
            return;
        }
        m_pending.append(text);
        m_emitted += text.size();
        if (m_pending.size() >= (m_pieces == 0 ? kFirstPieceBytes : m_limits.pieceBytes)) {
            ++m_pieces;
            flush();
        }
    }

    const TextSink& m_sink;
    const TextLimits& m_limits;
    std::string m_pending;
    std::size_t m_emitted = 0;
    std::size_t m_pieces = 0;
    std::size_t m_lineChars = 0;
    bool m_lineCut = false;
    bool m_afterReturn = false;
    bool m_full = false;
};

}  // namespace

std::string decodeText(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (validUtf8(bytes, false)) return std::string(bytes);
    // One bad byte costs one replacement character, never the rest of the file.
    return decodeCodePage(bytes, 936);
}

bool readText(const std::filesystem::path& path, const TextSink& sink, Failure& failure,
              const std::atomic<bool>* cancel, const TextLimits& limits) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        failure = {"cannot open " + path.string() + ": " + std::strerror(errno), Fault::Unreadable, {}};
        return false;
    }
    TextDecoder decoder;
    Pieces pieces(sink, limits);
    std::string buffer(std::max<std::size_t>(limits.readBytes, 1), '\0');
    std::string text;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            failure = {"cancelled", Fault::Cancelled, {}};
            return false;
        }
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n < buffer.size() && std::ferror(file.get())) {
            failure = {"cannot read " + path.string() + ": " + std::strerror(errno), Fault::Unreadable, {}};
            return false;
        }
        const bool last = n < buffer.size();
        text.clear();
        decoder.feed(std::string_view(buffer.data(), n), last, text);
        if (!pieces.add(text) || last) break;
    }
    pieces.flush();
    return true;
}

bool validUtf8(std::string_view s, bool allowCutEnd) {
    std::size_t i = 0;
    while (i < s.size()) {
        const int n = sequenceAt(s.substr(i));
        if (n == -1) return allowCutEnd;
        if (n == 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

void TextDecoder::feed(std::string_view bytes, bool last, std::string& out) {
    std::string joined;
    if (!m_carry.empty()) {
        joined = m_carry + std::string(bytes);
        bytes = joined;
        m_carry.clear();
    }
    if (!m_decided) {
        if (bytes.size() < 3 && !last) {
            m_carry.assign(bytes);
            return;
        }
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        m_utf8 = validUtf8(bytes, !last);
        m_decided = true;
    }
    const std::size_t whole = m_utf8 ? utf8(bytes, last, out) : gbkEnd(bytes, last);
    if (!m_utf8) out += decodeCodePage(bytes.substr(0, whole), 936);
    m_carry.assign(bytes.substr(whole));
}

std::size_t TextDecoder::utf8(std::string_view bytes, bool last, std::string& out) {
    std::size_t i = 0;
    std::size_t run = 0;  // the start of the valid run not yet copied
    while (i < bytes.size()) {
        const int n = sequenceAt(bytes.substr(i));
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        if (n == -1 && !last) break;
        out.append(bytes.substr(run, i - run));
        out += kReplacement;
        run = ++i;
    }
    out.append(bytes.substr(run, i - run));
    return i;
}

}  // namespace unitarc::preview

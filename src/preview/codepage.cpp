/*
 * Turns text in Windows code pages into UTF-8. A font charset number maps to a code page.
 * decodeCodePage sends 936 through text::fromGbk and every other code page through iconv, first
 * trying the whole run at once. If that fails, it walks the run again one character at a time,
 * with isLeadByte deciding whether a character is one byte or two, so each piece that fails
 * becomes U+FFFD. iconv descriptors are opened on first use per code page and kept per thread, and
 * a failed open is kept as well.
 */
#include "preview/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>

#include "platform/text.h"

namespace unitarc::preview {

// Unlisted charsets give 0. For example, charset 128 gives 932 and 238 gives 1250.
int codePageOfCharset(int charset) {
    switch (charset) {
        case 0: return 1252;
        case 77: return 10000;
        case 128: return 932;
        case 129: return 949;
        case 134: return 936;
        case 136: return 950;
        case 161: return 1253;
        case 162: return 1254;
        case 163: return 1258;
        case 177: return 1255;
        case 178: return 1256;
        case 186: return 1257;
        case 204: return 1251;
        case 222: return 874;
        case 238: return 1250;
        case 254: return 437;
        default: return 0;
    }
}

// Lists the first-byte ranges of double-byte characters. Other code pages give false, so each of
// their bytes is read alone. In 932, 0x82 starts a pair while 0xA0 does not.
bool isLeadByte(int codePage, unsigned char byte) {
    switch (codePage) {
        case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        case 936:
        case 949:
        case 950: return byte >= 0x81 && byte <= 0xFE;
        default: return false;
    }
}

namespace {

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using Iconv = std::unique_ptr<void, IconvCloser>;

// One descriptor per code page and thread: opening one costs more than converting a run.
iconv_t converterFor(int codePage) {
    thread_local std::map<int, Iconv> converters;
    auto found = converters.find(codePage);
    if (found == converters.end()) {
        // 10000 is opened under the name MACINTOSH, and every other number as CP followed by it,
        // for example CP1252.
        const std::string name = codePage == 10000 ? "MACINTOSH" : "CP" + std::to_string(codePage);
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        // A failed iconv_open is stored as a null handle, so a code page that cannot be opened is
        // tried only once per thread.
        found = converters.emplace(codePage, Iconv(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd)).first;
    }
    // Callers test against (iconv_t)-1, the value iconv_open returns on failure, so the null
    // handle is turned back into it.
    return found->second ? static_cast<iconv_t>(found->second.get()) : reinterpret_cast<iconv_t>(-1);
}

bool convert(iconv_t cd, std::string_view in, std::string& out) {
    // Resets the descriptor's shift state, so nothing left from an earlier conversion carries into
    // this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    const std::size_t start = out.size();
    // Makes room for four output bytes per input byte, plus eight; for example, 3 input bytes
    // reserve 20.
    out.resize(start + in.size() * 4 + 8);
    char* dst = out.data() + start;
    std::size_t dstLeft = out.size() - start;
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.resize(out.size() - dstLeft);
    // On any error, or input left unconverted, all output of this call is dropped and out is
    // restored to its old length, so the caller can retry piece by piece.
    if (rc == static_cast<std::size_t>(-1) || srcLeft != 0) {
        out.resize(start);
        return false;
    }
    return true;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string decodeCodePage(std::string_view bytes, int codePage) {
    std::string out;
    if (codePage == 936) {
        if (auto whole = text::fromGbk(bytes)) return *whole;
    } else {
        iconv_t cd = converterFor(codePage);
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            // The fallback also changes codePage, so the per-character loop below splits bytes by
            // 1252's rules, one byte at a time.
            codePage = 1252;
            cd = converterFor(1252);
        }
        if (cd != reinterpret_cast<iconv_t>(-1) && convert(cd, bytes, out)) return out;
    }
    // Character by character, so that one bad byte costs one replacement character.
    out.clear();
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A lead byte at the very end has no partner and is taken alone. In 932, 0x82 0xA0 is one
        // piece of width 2, while a final lone 0x82 is a piece of width 1.
        const std::size_t width = isLeadByte(codePage, c) && i + 1 < bytes.size() ? 2 : 1;
        const std::string_view one = bytes.substr(i, width);
        bool done = false;
        if (codePage == 936) {
            if (auto piece = text::fromGbk(one)) {
                out += *piece;
                done = true;
            }
        } else if (iconv_t cd = converterFor(codePage); cd != reinterpret_cast<iconv_t>(-1)) {
            done = convert(cd, one, out);
        }
        // Only the piece that failed is replaced; bytes below 0x80 were copied unchanged.
        if (!done) out += kReplacement;
        i += width;
    }
    return out;
}

// U+00E9 takes the two-byte branch: 0xC0|0x03 and 0x80|0x29 give C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace unitarc::preview

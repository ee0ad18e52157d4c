#pragma once
// Code points of UTF-8 text, for the few services that write other notations (RTF, XML).
#include <cstdint>
#include <string>
#include <string_view>

namespace hostwork::detail {

// Calls f(code point) for each character; a byte that starts no well-formed sequence
// (overlong, surrogate, beyond U+10FFFF, cut short) is one U+FFFD.
template <class F>
void forEachCodePoint(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0, least = 0;
        if (b < 0x80) {
            length = 1, cp = b;
        } else if (b >= 0xC2 && b < 0xE0) {
            length = 2, cp = b & 0x1F, least = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            length = 3, cp = b & 0x0F, least = 0x800;
        } else if (b >= 0xF0 && b < 0xF5) {
            length = 4, cp = b & 0x07, least = 0x10000;
        }
        bool ok = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (ok && (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) ok = false;
        if (!ok) {
            f(char32_t{0xFFFD});
            ++i;
            continue;
        }
        f(cp);
        i += length;
    }
}

inline void appendUtf8(std::string& out, char32_t cp) {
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

}  // namespace hostwork::detail

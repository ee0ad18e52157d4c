#pragma once
// Text in the Windows code pages that documents name (RTF's \ansicpg, a font's charset).
#include <string>
#include <string_view>

namespace unitarc::preview {

// The code page of an RTF font charset (\fcharset), 0 when the charset names none.
int codePageOfCharset(int charset);

// True when `byte` starts a two-byte character in that code page (932, 936, 949, 950).
bool isLeadByte(int codePage, unsigned char byte);

// The bytes as UTF-8. A code page this system cannot convert reads as 1252; a byte or pair
// that does not convert becomes U+FFFD, so that a damaged document still shows the rest.
std::string decodeCodePage(std::string_view bytes, int codePage);

// One code point appended as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace unitarc::preview

#pragma once
// Text files as offices write them: UTF-8, with or without a byte-order mark, or else GBK.
// A file of any size is read in pieces for the text page: the first screen at once, lines
// and the whole text bounded so that the page never holds more than it can show.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "preview/result.h"

namespace unitarc::preview {

// The bytes as UTF-8: without a UTF-8 byte-order mark when they are valid UTF-8, else read
// as GBK; a byte GBK cannot read becomes U+FFFD, so that a damaged file still shows.
std::string decodeText(std::string_view bytes);

// Valid UTF-8; with allowCutEnd, a sequence that the end cuts short counts as valid, since
// the rest of it is in the next piece.
bool validUtf8(std::string_view s, bool allowCutEnd);

// Bytes in, UTF-8 out, whatever the reads' boundaries: the encoding decided on the first
// piece (UTF-8 when it reads as UTF-8, else GBK), what is cut at a boundary kept for the
// next, a byte that does not decode shown as U+FFFD.
class TextDecoder {
public:
    // Appends to `out` what the bytes so far decode to; `last` when no more follow.
    void feed(std::string_view bytes, bool last, std::string& out);

private:
    std::size_t utf8(std::string_view bytes, bool last, std::string& out);
    std::string m_carry;
    bool m_decided = false;
    bool m_utf8 = true;
};

// Where a line or the whole text was cut: the mark stands in for the rest.
inline constexpr std::string_view kLongLineMark = "……（此行过长，以下省略）";
inline constexpr std::string_view kTooMuchTextMark = "……（文件过大，以下省略）";

// Receives text in order, in pieces of whole characters; the pieces put together are the
// text.
using TextSink = std::function<void(std::string_view piece)>;

struct TextLimits {
    std::size_t lineChars = 100'000;     // a longer line is cut with kLongLineMark
    std::size_t textBytes = 64u << 20;   // of UTF-8; then kTooMuchTextMark and the reading stops
    std::size_t pieceBytes = 64u << 10;  // about what the sink gets at a time
    std::size_t readBytes = 256u << 10;  // read from the file at a time
};

// The file decoded as decodeText decides from its first piece read (UTF-8 when that piece
// is, else GBK), a character split between two reads carried over, a byte that does not
// decode shown as U+FFFD; line ends "\r\n" and "\r" given as "\n". False with the failure
// when the file cannot be read or the flag was raised (Fault::Cancelled).
bool readText(const std::filesystem::path& path, const TextSink& sink, Failure& failure,
              const std::atomic<bool>* cancel = nullptr, const TextLimits& limits = {});

}  // namespace unitarc::preview

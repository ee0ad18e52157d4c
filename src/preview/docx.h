#pragma once
// Office Open XML word-processing documents for the text preview: the main document's text,
// one line per paragraph; a tab as a tab, a line break as a line; a table as one line per
// row with its cells separated by tabs. Pictures, fields' codes and deleted text are not text.
// The main part is parsed as it inflates and its text handed on in pieces, so that a page
// shows the start of a document of any size at once and no part is ever held whole.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "preview/result.h"
#include "preview/textfile.h"

namespace unitarc::preview {

// Where a paragraph was cut: the mark stands in for the rest (the whole text is cut with
// kTooMuchTextMark).
inline constexpr std::string_view kLongParagraphMark = "……（此段过长，以下省略）";

struct DocxLimits {
    std::size_t paragraphChars = 100'000;  // a paragraph or table row, in characters
    std::size_t textBytes = 64u << 20;     // the whole text, in bytes of UTF-8
    std::size_t pieceBytes = 64u << 10;    // about what the sink gets at a time
};

// The sink gets pieces that end with whole lines (the first one early, so that a page has
// its first screen at once); the lines of consecutive pieces are separated by "\n" at the
// start of the later piece.

// UTF-8 to the sink; false with the failure when the document is missing, damaged or
// protected, or the flag was raised (Fault::Cancelled). What the sink got before a failure
// stays shown.
bool readDocx(const std::filesystem::path& path, const TextSink& sink, Failure& failure,
              const std::atomic<bool>* cancel = nullptr, const DocxLimits& limits = {});

// The whole text at once, on the reading above.
Result<std::string> readDocx(const std::filesystem::path& path);
Result<std::string> readDocxBytes(std::string_view bytes);

}  // namespace unitarc::preview

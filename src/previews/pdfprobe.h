#pragma once
// The PDF check of the reader program unitarc-pdfprobe: the document opened by the PDF engine
// in a process of its own, its page count and its first page measured.
#include <cstdint>
#include <string>
#include <vector>

#include "preview/isolated.h"

namespace unitarc::ui {

// The reader's first word: the engine is there and the document is being opened.
inline constexpr std::uint32_t kPdfProbeStarted = 0x50444621;

// Answers the mark, then 0 and the page count, or 1 and the engine's error.
void pdfProbeJob(preview::detail::Writer& out, const std::vector<std::string>& args);

}  // namespace unitarc::ui

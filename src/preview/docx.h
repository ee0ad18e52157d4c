#pragma once
// Office Open XML word-processing documents for the text preview: the main document's text,
// one line per paragraph; a tab as a tab, a line break as a line; a table as one line per
// row with its cells separated by tabs. Pictures, fields' codes and deleted text are not text.
#include <filesystem>
#include <string>
#include <string_view>

#include "preview/result.h"

namespace unitarc::preview {

// UTF-8. A document whose parts are missing, damaged or past the size bounds is a failure.
Result<std::string> readDocx(const std::filesystem::path& path);
Result<std::string> readDocxBytes(std::string_view bytes);

}  // namespace unitarc::preview

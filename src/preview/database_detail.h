#pragma once
// Between the database browser's front and its two readers.
#include <filesystem>
#include <memory>
#include <vector>

#include "preview/database.h"

namespace unitarc::preview::detail {

Result<std::unique_ptr<Database>> openJet(const std::filesystem::path& path, const DatabaseLimits& limits);
Result<std::unique_ptr<Database>> openSqlite(const std::filesystem::path& path, const DatabaseLimits& limits);

// Tables before views, then by name without regard to the case of Latin letters.
void sortEntries(std::vector<TableEntry>& entries);

// Order of names and of sorted text: bytes, with Latin letters compared without regard to case.
int compareText(std::string_view a, std::string_view b);

}  // namespace unitarc::preview::detail

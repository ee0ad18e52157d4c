#pragma once
// Reading the description of an extracted package into the entity database.
#include <string>

#include "package/format.h"
#include "shell/context.h"
#include "store/records.h"
#include "store/schema.h"

namespace unitarc::xml {
class Document;
class Node;
}

namespace unitarc::package {

// Result codes of the description import. The import action tests only the sign.
namespace reading {
inline constexpr int kBaseInfoStored = 10;
inline constexpr int kInserted = 1;
inline constexpr int kNoDescription = -100;
inline constexpr int kNoDocumentElement = -101;
inline constexpr int kNoAllFilesFolder = -110;
// A folder name or file text that is not one plain path component: nothing is written.
inline constexpr int kUnsafeName = -120;
inline constexpr int kNoEntityCode = -200;
inline constexpr int kNoCategories = -1000;
// The description has no "基本信息" category: no entity row could be written.
inline constexpr int kNoBaseInfoCategory = -1001;
inline constexpr int kNoCategoryName = -900;
inline constexpr int kEmptyEntityCode = -901;
inline constexpr int kNoFinanceDataId = -902;
inline constexpr int kNoFinanceResId = -903;
inline constexpr int kNoTransResId = -904;
inline constexpr int kNoAuditResId = -905;
inline constexpr int kUnknownCategory = -906;
inline constexpr int kEntityRowFailed = -910;
// An error no step of the reading expects (the database went away): the package fails.
inline constexpr int kUnexpected = -1;
}  // namespace reading

// The codes of each category's levels are in its entry of schema::categories.

// Reads packageRoot + "/数据包描述.xml" into rows of the entity named by the package's basic
// information. Never throws.
// Never throws. After a reading that did not fail, the parsed description goes to *parsed,
// so that the binding need not parse it again.
int importDescription(const Context& ctx, const std::string& packageRoot, xml::Document* parsed = nullptr);

// True when every material element below the four categories has a `name` that is one plain
// path component, and every file element (filetag 1) a text that is one: what the reader and
// the binding turn into paths.
bool descriptionNamesAreSafe(const xml::Node& documentElement);

}  // namespace unitarc::package

/*
 * Pure placement rules read from a TreeSpot snapshot of a node. targetAllowed is the common gate:
 * both acceptsResource and actionStates start from it and then narrow by the diary folder and the
 * project-info folder. hostMaterial classifies a host resource type, and titlePrefix and
 * documentType map that class to the strings a placement uses. Resource references encode a ResID
 * in a FileName behind schema::ResourceRefMark; referencedResource accepts only a digit-only id.
 */
#include "store/droprules.h"

#include <algorithm>

#include "store/schema.h"

namespace unitarc::store {

namespace {

using schema::Kind;

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// A folder named with either word takes the host's diaries and working papers.
bool takesHostPapers(std::string_view folder) { return contains(folder, "底稿") || contains(folder, "日记"); }

}  // namespace

// The exact type names are checked before the prefix. The prefix is matched anywhere in the name,
// not only at its start.
HostMaterial hostMaterial(std::string_view typeName) {
    if (typeName == kAuditDiaryType || typeName == kDailyDiaryType) return HostMaterial::Diary;
    if (typeName == kWorkingPaperType) return HostMaterial::WorkingPaper;
    return contains(typeName, kHostTypePrefix) ? HostMaterial::Other : HostMaterial::None;
}

std::string_view titlePrefix(HostMaterial kind) {
    switch (kind) {
    case HostMaterial::Diary: return "r-";
    case HostMaterial::WorkingPaper: return "d-";
    default: return "";
    }
}

std::string_view documentType(HostMaterial kind) {
    switch (kind) {
    case HostMaterial::Diary: return "审计日记";
    case HostMaterial::WorkingPaper: return "审计底稿";
    default: return "";
    }
}

// Any kind outside the four listed, including an unknown number, allows nothing. In audit
// materials, levels 4 and 5 allow any folder but the project-info one, and every level from 6 down
// allows all names.
bool targetAllowed(int kind, int level, std::string_view name) {
    switch (static_cast<Kind>(kind)) {
    case Kind::FinanceData: return level > 2;
    case Kind::FinanceResource:
    case Kind::TransResource: return true;
    case Kind::AuditResource:
        if (level == 4 || level == 5) return name != kProjectInfoFolder;
        return level >= 6;
    default: return false;
    }
}

// The checks run in order. Folders of the project tree (node type below 20) are refused, and so
// are other DGGL_ types. Diaries and working papers go only where the folder's name contains 底稿 or
// 日记; on a material (FileTag 1), its parent's name is judged instead. Other resources are kept out
// of the diary folder at level 4 and out of its children below.
bool acceptsResource(const TreeSpot& node, long long resNodeType, std::string_view resTypeName) {
    if (!targetAllowed(node.kind, node.level, node.name)) return false;
    if (resNodeType < kMaterialNodeType) return false;
    const HostMaterial host = hostMaterial(resTypeName);
    if (host == HostMaterial::Other) return false;
    if (host != HostMaterial::None) return takesHostPapers(node.fileTag == 1 ? node.parentName : node.name);
    if (node.kind == schema::number(Kind::AuditResource)) {
        if (node.level == 4) return node.name != kDiaryFolder;
        if (node.level >= 5) return node.parentName != kDiaryFolder;
    }
    return true;
}

ActionStates actionStates(const TreeSpot& node) {
    ActionStates states;
    states.add = targetAllowed(node.kind, node.level, node.name);
    // Below level 3 in audit materials, the diary folder turns plain adding off and the automatic
    // import on. A level-4 node is judged by its own name, deeper nodes by their parent's.
    // Elsewhere automatic stays false.
    if (states.add && node.kind == schema::number(Kind::AuditResource) && node.level > 3) {
        const std::string_view folder = node.level == 4 ? std::string_view(node.name) : node.parentName;
        states.add = folder != kDiaryFolder;
        states.automatic = folder == kDiaryFolder;
    }
    // Only materials (FileTag 1) can be removed, and never in basic information. In audit
    // materials, nothing at level 5 that is, or sits in, the project-info folder can be removed.
    states.remove = node.fileTag == 1 && node.kind != schema::number(Kind::BaseInfo);
    if (states.remove && node.kind == schema::number(Kind::AuditResource) && node.level == 5 &&
        (node.name == kProjectInfoFolder || node.parentName == kProjectInfoFolder))
        states.remove = false;
    return states;
}

// The FileName is the single mark character followed by the ResID as given.
std::string resourceReference(std::string_view resId) { return std::string(1, schema::ResourceRefMark) + std::string(resId); }

bool isResourceReference(std::string_view fileName) {
    return fileName.find(schema::ResourceRefMark) != std::string_view::npos;
}

// The first character of the last path component is skipped as the mark, and the rest must be the
// id. "dir\|123" gives "123", while "a|123" fails, because its id part "|123" is not all digits.
std::optional<std::string> referencedResource(std::string_view fileName) {
    if (!isResourceReference(fileName)) return std::nullopt;
    // A name that ends in a separator has no file-name part, and so no resource id.
    const std::size_t slash = fileName.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    // A component of fewer than two characters holds at most the mark, so there is no id to
    // return.
    if (name.size() < 2) return std::nullopt;
    const std::string_view id = name.substr(1);
    // The id goes into the host's SQL unquoted: digits only, and few enough for an integer.
    if (id.size() > 18 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::string(id);
}

}  // namespace unitarc::store

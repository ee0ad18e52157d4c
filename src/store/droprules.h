#pragma once
// Where materials may be placed in an entity's tree, and what the host's resource types mean
// for a placement: pure rules over what a node shows, shared by the arrangement window, its
// actions and the tool.
#include <optional>
#include <string>
#include <string_view>

namespace unitarc::store {

// Folders with a meaning of their own in the audit materials.
inline constexpr std::string_view kProjectInfoFolder = "项目基本信息";
inline constexpr std::string_view kDiaryFolder = "日记底稿";

// The host's diaries and working papers: type names that start with this prefix.
inline constexpr std::string_view kHostTypePrefix = "DGGL_";
inline constexpr std::string_view kAuditDiaryType = "DGGL_SJRJ";
inline constexpr std::string_view kDailyDiaryType = "DGGL_DRJ";
inline constexpr std::string_view kWorkingPaperType = "DGGL_SJDG";
// Folders of the project tree sit below this node type; materials at it and above.
inline constexpr int kMaterialNodeType = 20;
// The host's images follow the trees' own eight: a material of a host resource has the
// resource's ResImgIndex plus this as its ImageIndex.
inline constexpr int kHostImageOffset = 8;

enum class HostMaterial {
    None,          // not a type of the host's own documents
    Diary,         // DGGL_SJRJ, DGGL_DRJ
    WorkingPaper,  // DGGL_SJDG
    Other,         // another DGGL_ type: placed nowhere
};
HostMaterial hostMaterial(std::string_view typeName);
// "r-" for a diary, "d-" for a working paper, "" otherwise.
std::string_view titlePrefix(HostMaterial kind);
// 类型 of the row: "审计日记" or "审计底稿"; "" otherwise.
std::string_view documentType(HostMaterial kind);

// A node of the entity tree as the rules see it: its kind, level (0 the project, 1 the
// entities, 2 the categories' roots), name and FileTag, and its parent's name.
struct TreeSpot {
    int kind = -1;
    int level = 0;
    std::string name;
    int fileTag = 0;
    std::string parentName;
};

// Whether materials may be placed at a node of that kind, level and name.
bool targetAllowed(int kind, int level, std::string_view name);
// Whether a project resource of that node type and type name may be dropped onto the node.
bool acceptsResource(const TreeSpot& node, long long resNodeType, std::string_view resTypeName);

// What the arrangement's actions may do at the selected node.
struct ActionStates {
    bool add = false;        // add from disk
    bool automatic = false;  // the automatic import of diaries and working papers
    bool remove = false;     // delete the material
};
ActionStates actionStates(const TreeSpot& node);

// A FileName that names a project resource: "|" followed by its ResID.
std::string resourceReference(std::string_view resId);
bool isResourceReference(std::string_view fileName);
// The ResID of a reference: what follows the mark in its last path component; nullopt for
// a FileName that is no reference, or a reference that names no number.
std::optional<std::string> referencedResource(std::string_view fileName);

}  // namespace unitarc::store

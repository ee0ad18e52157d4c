#pragma once
// The material operations of an entity's trees, below any window: placing a project resource
// or a file from disk into a folder (new or over the material of the same name), deleting a
// material with its files, putting two materials in the other order, the automatic import of
// the project's diaries and working papers, and saving a material's attributes. Each is all
// or nothing: files are staged beside their place, the rows written in one transaction, and
// the files swapped in before the commit; a failure leaves rows and files as they were and
// says why. The arrangement window and the tool call these and show what they return.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/db.h"
#include "platform/xml.h"
#include "shell/context.h"
#include "store/schema.h"

namespace unitarc::store {

// A folder row of one entity's category: where materials are placed.
struct MaterialFolder {
    schema::Kind kind = schema::Kind::AuditResource;
    std::string code;   // the entity
    std::string dirId;  // the folder's row
};

// What the user calls a material of the kind in messages: "财务数据", "财务资料", "业务资料", "审计资料".
std::string materialWord(schema::Kind kind);

// The name a file from disk suggests: what comes before the first occurrence of its
// extension (shorter than the base name when the extension also occurs inside it, empty
// without one).
std::string suggestedName(const std::string& sourcePath);
// Only a workbook of the old format is a financial-data report.
bool isFinanceReportFile(const std::string& sourcePath);
inline constexpr const char* kNotAReport = "当前不是有效的财务数据文件，财务数据必须是Excel文件！";

// What a name typed for a material meets in its folder.
struct NameCheck {
    enum class Verdict {
        Free,           // nothing of that name: a new material
        Exists,         // a material of that name: replaced only when the user says so
        FolderClash,    // a folder of that name: another name is needed
        Empty,          // nothing but blanks
        TooLong,        // longer than a file name may be here, with its extension
        NotAFileName,   // a separator, a control character, "." or "..", a work-file name
    };
    Verdict verdict = Verdict::Free;
    std::string dirId;  // the material found (Exists) or the folder (FolderClash)
    // What the user is told for every verdict but Free and Exists.
    std::string message;
};
// The name (trimmed by the caller) with the extension its stored file will have (a file from
// disk: the source's; otherwise ".xml", the longest a package gives it). Names compare
// without regard to the case of Latin letters, as the table does. Errors of the database throw.
NameCheck checkName(const Context& ctx, const MaterialFolder& folder, const std::string& name,
                    const std::string& extension = ".xml");
// The question before an overwrite: "审计资料 n 已经存在，是否覆盖？".
std::string overwriteQuestion(schema::Kind kind, const std::string& name);

// The attributes the material dialog asks for.
struct MaterialFields {
    std::string name;  // the material's Name, trimmed; the 标题 of an audit material
    double date = 0;   // 财务资料日期 / 业务资料日期
    // Audit materials.
    std::string docType, docNo, issuer, copyTo, subject;
    double written = 0, filed = 0;  // 成文时间, 归档时间
};

struct Placement {
    MaterialFolder folder;
    MaterialFields fields;
    // What the material is: a resource of the current project, which the row refers to, or a
    // file from disk, which is copied into the entity's folder.
    std::string resId;
    std::string sourceFile;
    int image = 0;
    // Financial data: the item's values, saved beside the report as its data file.
    const xml::Document* dataFile = nullptr;
    // Replace the material of that name in the folder. Without it a name that is taken is refused.
    bool overwrite = false;
    // A diary or working paper of the host keeps FileID and 审计机关代码 when it is overwritten.
    bool keepAuditIds = false;
};

struct Outcome {
    bool ok = false;
    bool added = false;       // a new row; otherwise the material of that name was overwritten
    bool refused = false;     // not a failure but something the user can change (an information)
    std::string dirId;        // the (report) row written
    std::string name;         // its Name
    std::string fileName;     // its FileName
    std::string message;      // why not, in the user's words
    // Done, with something the user should know: a stored name that had to differ from the
    // material's, files that could not be removed.
    std::vector<std::string> notes;
};

// Writes the material's rows and stores its files. The name is checked again here, whatever
// a dialog found: a folder of that name is never overwritten, a taken name only with
// `overwrite`. A stored file that another row owns, or a file no row owns (another
// operation's staging file, a leftover), is never replaced: the copy gets a free name and
// the material keeps its own. An overwrite that changes the stored file's name removes the
// old file after the commit.
Outcome placeMaterial(const Context& ctx, const Placement& placement);

// Deletes a material (FileTag 1) and, for a financial-data item, its companion in the same
// folder. The files are moved aside first and the rows deleted in one transaction; a failure
// puts the files back. Files that could not be removed after the commit are named in notes.
Outcome removeMaterial(const Context& ctx, schema::Kind kind, const std::string& code, const std::string& dirId);

// Swaps the DirIndex of two materials of one category, in one transaction.
Outcome swapOrder(const Context& ctx, schema::Kind kind, const std::string& code, const std::string& first,
                  const std::string& second);

// One resource of the automatic import, into an audit-material folder: the material that
// refers to the resource in that folder is refreshed; otherwise a new one is added, under a
// free name when its caption is taken by another material or a folder.
struct AutoImportItem {
    std::string resId;
    bool diary = true;  // else a working paper
};
struct AutoImported {
    enum class Status { Written, UnusableName, Failed } status = Status::Failed;
    Outcome outcome;
};
AutoImported importHostMaterial(const Context& ctx, const MaterialFolder& folder, const AutoImportItem& item);

// The attribute columns a user may edit on a material of the kind (those shown in the
// common page but the keys, ids and file columns); the row itself must be a material of
// this project (KQTag other than 0).
std::vector<std::string> editableColumns(schema::Kind kind);
// Saves the given columns of the material, in one statement; a column outside
// editableColumns, a date that is no date, or a row of an imported package is refused.
Outcome saveMaterialFields(const Context& ctx, schema::Kind kind, const std::string& code, const std::string& dirId,
                           const std::vector<std::pair<std::string, db::Value>>& values);

// Every material of an entity, for listing and checking: its tree path from the category
// ("审计资料/2025年度/合同.PDF") and its stored file relative to the entity data folder ("" for
// a resource reference or a name that cannot be a path).
struct MaterialEntry {
    schema::Kind kind;
    std::string dirId;
    std::string treePath;
    std::string storedFile;
    std::string fileName;
};
std::vector<MaterialEntry> listMaterials(const Context& ctx, const std::string& code);

// The folder at a tree path of names from the category ("审计资料/2025年度"), in any case of
// Latin letters; nullopt when there is none.
std::optional<MaterialFolder> folderAtPath(const Context& ctx, const std::string& code, const std::string& treePath);
// The material (FileTag 1) at a tree path ("审计资料/2025年度/合同"), by Name; nullopt when none.
std::optional<MaterialEntry> materialAtPath(const Context& ctx, const std::string& code, const std::string& treePath);

}  // namespace unitarc::store

#pragma once
// Writing the package root of one entity in the staging folder, and the marks that make the
// next package of the entity incremental.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fs.h"
#include "platform/xml.h"
#include "shell/context.h"
#include "store/records.h"
#include "store/rowindex.h"
#include "store/schema.h"

namespace unitarc::package {

// Results of writePackage.
inline constexpr int kPackageWritten = 1;
inline constexpr int kNoStagingFolder = -100;
inline constexpr int kDeleteFailed = -1;     // a folder of the package root could not be removed
inline constexpr int kCreateFailed = -2;     // a folder of the package root could not be made
inline constexpr int kFileNotWritten = -3;   // a material, the basic information or the description
                                             // could not be written into the package root
inline constexpr int kBadEntityCode = -4;    // the code is not one plain path component

// Work folders under the host program's folder.
std::string wordExportFolder(host::Host& host);              // "~KQ~temp/rjdgTemp/"

// The warning of a failed Word export (lines separated by CR).
extern const std::string kWordExportWarning;

// What one stat saw of a file: enough to tell later that the file was written or replaced
// since, also within the 2-second step that file times keep.
struct FileStamp {
    unsigned long long device = 0, inode = 0;
    long long size = -1;
    long long mtimeSeconds = 0, mtimeNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at path; none when it cannot be read or is a symbolic link.
std::optional<FileStamp> fileStamp(const std::string& path);

// A file row that went into the package root and the file time the writer compared for it:
// the marks move from this list, so that they record what the archive holds.
struct PackagedFile {
    schema::Kind kind = schema::Kind::FinanceData;
    long long rowKey = 0;    // the row's rowid
    std::string dirId;
    double fileTime = 0;
    double createTime = 0;   // as the row held it when written
    std::string path{};      // the file the writer took, "" when there is nothing to check
    FileStamp stamp{};       // of the stat that gave fileTime
};
using PackagedFiles = std::vector<PackagedFile>;

// Writes the package root stagingFolder + code + "/" with the fixed folders, the basic
// information when KQTag and NodeID differ, the categories in the order financial data,
// financial materials, business materials, audit materials, and "数据包描述.xml" last.
// Warnings of failed Word exports go to *warnings, the file rows written to *packaged.
// Material files are hard links to the stored ones where the file system allows, so
// nothing may write into the package root's files afterwards. A symbolic link below the entity
// data folder is never followed: a material file that is one, or lies below a folder that is
// one, is left out as a missing file is (the cause goes to diag). Errors of the database propagate.
int writePackage(const Context& ctx, const std::string& code, const std::string& stagingFolder,
                 xml::Document& description, std::vector<std::string>* warnings = nullptr,
                 PackagedFiles* packaged = nullptr);

// After the archive is made: NodeID = KQTag of the entity, and each row of packaged gets
// CreateTime = the file time the writer compared, unless its file no longer has the stamp the
// writer saw: the archive may hold other bytes than those the time stands for, so that row
// keeps its mark and the file travels again. All or nothing.
void markPackaged(const Context& ctx, const std::string& code, const PackagedFiles& packaged);
// The same for every file row made in this project, each at the time its file has now, for
// callers that kept no list.
void markPackaged(const Context& ctx, const std::string& code);
// The statements of the marks: the entity's (NodeID = KQTag) and a file row's (CreateTime,
// rowid and DirID bound in that order) in the material table.
std::string packagedMarkSql(const std::string& code);
std::string packagedFileMarkSql(std::string_view table);

// Removes the folder when it exists, then creates it (with missing parents):
// 1 created; -1 removing the old folder failed; -2 creating failed.
int recreateFolder(const std::string& path);

// File time as the packages compare it: the last-write time in 2-second steps, now when unreadable.
inline double fileTime(const std::string& path) { return fs::fileTime(path); }

// One column of the entity's AuditedDeptInfo row as text; "" on any failure.
inline std::string entityField(const Context& ctx, const std::string& code, std::string_view column) {
    return store::entityField(ctx, code, column);
}

// Asks the host's "DGGL"/"exportDataToWord" to write the working paper into target. The host
// function's result; 0 when the host offers none; -1 when it failed, with kWordExportWarning
// in *warning.
int exportWorkingPaperToWord(host::Host& host, const std::string& resTypeName, const std::string& resId,
                             const std::string& target, std::string* warning = nullptr);
// A free name in the Word export folder (created when missing): the local time as
// "yyyymmddhhMMss" + ".doc", with "_1", "_2" ... before ".doc" when that name is taken.
std::string newWordExportPath(host::Host& host);

// --- the steps, exposed for the generation and for tests

using store::MaterialRow;
using store::RowIndex;

struct Companion {
    std::string dirId, fileName;
    double createTime = 0;
    const MaterialRow* record = nullptr;
};
// The other row of a financial-data item: same PDirID, same Name (Latin letters in any case),
// another DirID. Empty when none.
Companion companionRow(const RowIndex& rows, const std::string& parentDirId, const std::string& dirId,
                       const std::string& name);

struct SourcePath {
    std::string path;       // "" when there is no file
    bool exported = false;  // a working paper exported to Word for the package
    bool stored = false;    // a file below the entity data folder, not a project resource
};
// Where a material's file is: a stored file below the entity package root, a project resource,
// or, for a "DGGL_" resource, a fresh Word export (only when exportToWord is set; otherwise the
// resource's own file, as the mark step reads it).
// Names are found in any letter case (through *cases when given, for runs over many files).
// A stored file reached through a symbolic link is none: its path is "".
SourcePath sourcePath(const Context& ctx, const RowIndex& rows, const std::string& code,
                      const std::string& fileName, const std::string& dirId, bool exportToWord,
                      std::vector<std::string>* warnings = nullptr, fs::CaseResolver* cases = nullptr);

// packageRoot + "所有文件/" + the ancestors' names + fileName.
std::string destinationPath(const RowIndex& rows, const std::string& packageRoot, const std::string& dirId,
                            const std::string& fileName);

// The state of writing one entity's package.
struct WriteContext {
    const Context* ctx = nullptr;
    std::string code;
    std::string packageRoot;   // ends in "/"
    std::string serial;        // the current project's serial (项目编号)
    std::vector<std::string>* warnings = nullptr;
    fs::CaseResolver cases;    // the stored files' folders, listed once per package
    PackagedFiles* packaged = nullptr;
};

// Writer numbers: 1 audit materials, 2 financial data, 3 financial materials, 4 business materials.
schema::Kind writerKind(int writerNumber);
// Adds the category's element under parent and writes its children into targetFolder.
// kPackageWritten or a failure code.
int writeCategory(WriteContext& context, xml::Node parent, int writerNumber, const std::string& targetFolder);
// Writes the selected children of parentDirId under parent, into folder (ends in "/").
int writeChildren(WriteContext& context, const RowIndex& rows, xml::Node parent, const std::string& parentDirId,
                  const std::string& folder);

}  // namespace unitarc::package

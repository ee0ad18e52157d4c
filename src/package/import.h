#pragma once
// Importing entity data packages and deleting entities: the routines and the logic of the
// import and delete actions, returning the messages the window shows.
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace unitarc::package {

// A folder of one import's own under the host's unpack folder, removed with what it holds
// when the import ends. Making one first removes what killed imports left there.
class UnpackArea {
public:
    explicit UnpackArea(const Context& ctx);
    ~UnpackArea();
    UnpackArea(const UnpackArea&) = delete;
    UnpackArea& operator=(const UnpackArea&) = delete;
    // Ends in "/"; "" when no folder could be made.
    const std::string& folder() const { return m_folder; }

private:
    int m_lockFd = -1;
    std::string m_lock;    // held for as long as the import runs
    std::string m_own;     // the folder it guards
    std::string m_folder;  // where the package is unpacked, inside m_own
};

// The package root that ExtractFile returned after unpacking into the area; "" on failure.
std::string unpackPackage(const Context& ctx, const std::string& archive, const UnpackArea& area);
// package root + "/所有文件/基本信息/基本信息.xml" when that file exists; "" otherwise.
std::string baseInfoPath(const std::string& packageRoot);
// -1 the project names no audited entity; 1 the code is the project's own entity; 0 another one.
int projectEntityCheck(const Context& ctx, const std::string& code);
bool entityExists(const Context& ctx, const std::string& code);
// Extracts into the entity package root; "" on failure.
std::string extractPackage(const Context& ctx, const std::string& archive, const std::string& code);
// Removes the entity package root (found in any letter case) and every row of the entity, all
// or nothing: the folder is moved aside in one rename, the rows go in one write transaction
// (taken here, so not inside another), and a failure of either puts both back (false). Once
// committed, the folder moved aside is removed; what stays of it does not undo the delete
// (true), its path goes to *leftovers.
bool deleteEntity(const Context& ctx, const std::string& code, std::vector<std::string>* leftovers = nullptr);
// The statement that deletes the entity's rows from one table.
std::string entityRowsDeleteSql(std::string_view table, const std::string& code);
// After a failed binding: removes the audit-material rows that the binding left behind: the
// current project's folders that carry a FileID (imported rows carry none) with everything
// below them, and the disk folders the binding made for them.
void bindingCleanup(const Context& ctx, const std::string& code, const std::string& serial);

struct ImportOutcome {
    // What a message says: a package imported, a package refused or failed, or a note beside
    // them (a binding that failed after its import, repeated node ids of the database).
    enum class Kind { Imported, Refused, Note };
    std::vector<std::string> messages;   // in the order they were added
    std::vector<Kind> kinds;             // one per message
    int imported = 0;                    // packages imported
    int refused = 0;                     // packages refused or failed
    int bindingFailures = 0;             // imported, but the project's folder could not be made

    void add(Kind kind, std::string message) {
        messages.push_back(std::move(message));
        kinds.push_back(kind);
        if (kind == Kind::Imported) ++imported;
        if (kind == Kind::Refused) ++refused;
    }
};

// The per-package steps of the import action for every chosen file, in order. Each package
// lands whole or not at all.
ImportOutcome importPackages(const Context& ctx, const std::vector<std::string>& archives);

// The text the import action shows after its reload: the joined messages (CR LF), or
// "导入被审计单位资料树成功！" when none was collected.
std::string importSummary(const ImportOutcome& outcome);

struct DeleteOutcome {
    bool deleted = false;
    // "删除被审计单位[" + name + "]的数据包成功！", or "...失败！" when the folder or the rows stayed.
    std::string message;
    // Folders of a deleted entity that could not be removed whole (in the entity data folder,
    // under a work-file name): the entity is gone, these are for the user to remove.
    std::vector<std::string> leftovers;
};
DeleteOutcome deleteEntityAction(const Context& ctx, const std::string& code, const std::string& name);
// The note that names the leftovers of a delete, lines joined by CR LF; "" when there are none.
std::string leftoverNote(const DeleteOutcome& outcome);

}  // namespace unitarc::package

/*
 * Gives an audited entity's audit materials a folder for one project. bindEntityToProject finds
 * the project folder row by its serial suffix and entity code. With no such row, createStructure
 * turns the project-template subtree of the package description into rows and disk folders. With a
 * row, refreshExisting marks that folder and every folder below it. refreshCurrentProject renames
 * each entity's existing project folder after the current project name and recopies the project
 * information file. All of them share the Context's connection, entity data folder and host.
 */
#include "package/binding.h"

#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "package/format.h"
#include "platform/db.h"
#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/xml.h"
#include "shell/hostapi.h"
#include "store/ids.h"
#include "store/records.h"
#include "store/schema.h"

namespace unitarc::package {

namespace {

namespace stdfs = std::filesystem;

// Passed as the kind to every insertMaterialRow and materialPath call in this file, so all rows
// and paths made here belong to one category.
constexpr int kAuditKind = 6;

// One folder to create: its display name, the id of its parent row and a freshly made id of its
// own.
struct Entry {
    std::string name, parentId, id;
};

// Depth-first, with each element pushed before its children, so a parent always comes earlier in
// the vector than its descendants. Example: a template with folder A (holding folder B) and folder
// C gives [project, A, B, C]. A and C have the template's id as parent, and B has A's.
void addSubtree(const xml::Node& t, const std::string& parentId, const std::string& folderName,
                std::vector<Entry>& entries) {
    std::string name = t.attributeOr(kAttrName);
    // The template element itself becomes the project's folder, named after the project and its
    // serial.
    if (name == kProjectTemplate) name = folderName;
    const std::string id = store::newNodeId(8);
    entries.push_back({name, parentId, id});
    for (const xml::Node& u : t.childElements()) {
        if (u.attributeOr(kAttrFileTag) == "1") continue;  // only folders are copied
        // A child without children of its own still becomes a folder row, just with no subtree
        // below it.
        if (u.hasChildNodes())
            addSubtree(u, id, folderName, entries);
        else
            entries.push_back({u.attributeOr(kAttrName), id, store::newNodeId(8)});
    }
}

// categoryId: the DirID the reading gave the audit-materials category, which is the element's
// node id unless that id was taken; empty to take the element's.
std::vector<Entry> structureEntries(const xml::Document& document, const std::string& folderName,
                                    const std::string& categoryId) {
    // Walks root, then each child x that has children, then each child y named as the
    // audit-resource category, then y's children named as the project template. Every matching
    // template adds its whole subtree, so two templates give two project folders.
    std::vector<Entry> entries;
    const xml::Node root = document.documentElement();
    if (!root || !root.isElement()) return entries;
    for (const xml::Node& x : root.childElements()) {
        if (!x.hasChildNodes()) continue;
        for (const xml::Node& y : x.childElements()) {
            // Folding Latin letters lets the category name match in any letter case.
            const bool audit = text::upperLatin(y.attributeOr(kAttrName)) == schema::categoryName(schema::Kind::AuditResource);
            if (!audit || !y.hasChildNodes()) continue;
            for (const xml::Node& z : y.childElements())
                if (text::upperLatin(z.attributeOr(kAttrName)) == kProjectTemplate)
                    addSubtree(z, categoryId.empty() ? y.attributeOr(kAttrNodeId) : categoryId, folderName, entries);
        }
    }
    return entries;
}

// Example: project "P" with serial "42" gives "P（项目编号：42）".
std::string projectFolderName(const std::string& prjName, const std::string& serial) {
    return prjName + "（项目编号：" + serial + "）";
}

// Matches by the serial suffix alone, so the folder is found even after the project was renamed.
// FileTag 0 keeps file rows out.
std::string projectFolderSql(const std::string& code, const std::string& serial) {
    return "Select * From AuditResourceInfo Where (Name like " + text::quoted("%（项目编号：" + serial + "）") +
           ") and (AuditedDeptCode = " + text::quoted(code) + ") and (filetag = 0)";
}

// Fields shared by the folder rows and the project-information file row; the written and filed
// times are the same moment.
store::MaterialRow auditRow(const std::string& code, const std::string& serial, double now) {
    store::MaterialRow row;
    row.code = code;
    row.prjSerial = serial;
    row.canVisible = 1;
    row.written = now;
    row.filed = now;
    return row;
}

// CreateDir: an existing folder (in any letter case) or a missing parent is a failure, and a
// name that is not one plain component is never created.
bool createFolder(const std::string& parent, const std::string& name) {
    if (!fs::isPlainComponent(name) || !fs::isDirectory(parent)) return false;
    const std::string path = fs::addSeparator(parent) + name;
    if (fs::exists(fs::resolveCase(path))) return false;
    std::error_code ec;
    return stdfs::create_directory(path, ec) && !ec;
}

int createStructure(const Context& ctx, const std::string& code, const std::string& serial,
                    const std::string& folderName, const xml::Document* description) {
    // The entity's row with an empty PDirID is taken as the category root. Its DirID becomes the
    // parent of the project folder; without one, the element's own nodeid is used.
    db::Query category(&ctx.connection);
    category.open("Select DirID From AuditResourceInfo Where (AuditedDeptCode = " + text::quoted(code) +
                  ") and (PDirID = '')");
    xml::Document own;
    // A missing or unloaded description is read from the entity package root. The local document
    // lives to the end of the function, so the redirected pointer stays valid.
    if (!description || !description->isLoaded()) {
        own.loadFile(fs::resolveCase(descriptionPath(fs::addSeparator(ctx.folder) + code)));
        description = &own;
    }
    const auto entries =
        structureEntries(*description, folderName, category.isEmpty() ? std::string() : category.text("DirID"));
    // With no entries, no row is inserted and 1 is returned.
    int result = 1;
    for (const Entry& entry : entries) {
        const double now = text::now();
        store::MaterialRow folder = auditRow(code, serial, now);
        folder.dirId = entry.id;
        folder.nodeId = entry.id;
        folder.pDirId = entry.parentId;
        folder.fileTag = 0;
        folder.type = "SJZL";
        folder.docType = "SJZL";
        folder.name = entry.name;
        folder.title = entry.name;
        folder.imageIndex = 0;
        folder.createTime = now;
        const int inserted = store::insertMaterialRow(ctx, kAuditKind, folder);
        // An insert failure ends the walk with its code, and rows already inserted stay.
        if (inserted != 1) return inserted;

        // Parents come first in entries, so the parent's row and folder already exist when this
        // path is built.
        const std::string parent =
            fs::resolveCase(ctx.folder + store::materialPath(ctx, kAuditKind, code, entry.id, false));
        // A failed folder does not stop the walk, and a later success sets result back to 1.
        // Example: entries [P, A] where P fails and A succeeds returns 1, so -888 survives only
        // when the last entry failed.
        if (!createFolder(parent, entry.name)) {
            result = -888;
            continue;
        }
        result = 1;
        std::string info;
        // Only the folder named exactly as the project-information folder gets the host's file,
        // and only when getPrjInfo answers 1 with a path. The file row's insert code becomes the
        // result until a later entry replaces it.
        if (entry.name == kProjectInfo && ctx.host.getPrjInfo(info) == 1 && !info.empty()) {
            const std::string target = fs::addSeparator(parent + entry.name) + std::string(kProjectInfoFile);
            fs::copyOver(target, info);
            store::MaterialRow file = auditRow(code, serial, now);
            file.dirId = store::newNodeId(8);
            file.nodeId = file.dirId;
            file.pDirId = entry.id;
            file.fileTag = 1;
            file.type = "XMXX";
            file.docType = "XMXX";
            file.name = std::string(kProjectInfo);
            file.title = file.name;
            file.fileName = std::string(kProjectInfoFile);
            file.imageIndex = 1;
            // The row's creation time is taken from the copied file, not from the loop's clock.
            file.createTime = fs::fileTime(target);
            result = store::insertMaterialRow(ctx, kAuditKind, file);
        }
    }
    return result;
}

// The found row is stamped with the serial argument. Its descendant folders get the host's current
// serial, and any file rows below them are left unmarked. The result is always -200.
int refreshExisting(const Context& ctx, db::Query& found, const std::string& code, const std::string& serial) {
    const std::string dirId = found.text("DirID");
    found.setValue("KQTag", 1LL);
    found.setValue("项目编号", serial);
    found.post();

    const std::string current = ctx.host.curPrjSerial();
    // Every folder below the project folder, level by level: a folder left unmarked would cut
    // its whole subtree out of the next package.
    std::vector<std::string> pending{dirId};
    // DirIDs are compared with Latin letters folded, so ids that differ only in case count once,
    // and a PDirID cycle cannot loop forever.
    std::unordered_set<std::string> seen{text::upperLatin(dirId)};
    while (!pending.empty()) {
        // The clause is built from pending.back() before it is popped, which makes the walk
        // depth-first.
        const std::string where = "Where (AuditedDeptCode = " + text::quoted(code) + ") " +
                                  "and (FileTag = 0) and (PDirID = " + text::quoted(pending.back()) + ")";
        pending.pop_back();
        ctx.connection.execute("Update AuditResourceInfo Set KQTag = 1, 项目编号 = " + text::quoted(current) + " " + where);
        db::Query folders(&ctx.connection);
        folders.open("Select DirID From AuditResourceInfo " + where);
        for (; !folders.eof(); folders.next())
            if (seen.insert(text::upperLatin(folders.text("DirID"))).second) pending.push_back(folders.text("DirID"));
    }

    db::Query info(&ctx.connection);
    info.open("Select * From AuditResourceInfo Where (PDirID = " + text::quoted(dirId) + ") and (name = " +
              text::quoted(kProjectInfo) + ")");
    // Only a project-information folder directly below the project folder is handled. Its row and
    // the file rows inside it get type XMXX, and the file rows also get the current serial.
    if (!info.isEmpty()) {
        const std::string infoId = info.text("DirID");
        info.setValue("Type", std::string("XMXX"));
        info.post();
        ctx.connection.execute("Update AuditResourceInfo Set Type = " + text::quoted("XMXX") + ", " +
                              "项目编号 = " + text::quoted(current) + " " + "Where (AuditedDeptCode = " +
                              text::quoted(code) + ") " + "and (FileTag = 1) and (PDirID = " + text::quoted(infoId) + ")");
    }
    return -200;
}

}  // namespace

// Any exception is reported and turned into -999.
int bindEntityToProject(const Context& ctx, const std::string& code, const std::string& serial,
                        const xml::Document* description) {
    try {
        const std::string prjName = store::prjInfoField(ctx.host, serial, "PrjName");
        if (prjName.empty()) return -100;
        const std::string folderName = projectFolderName(prjName, serial);

        db::Query found(&ctx.connection);
        found.open(projectFolderSql(code, serial));
        // No folder row means a first build; otherwise the existing tree is only re-marked, and
        // the description is not read.
        if (found.isEmpty()) return createStructure(ctx, code, serial, folderName, description);
        return refreshExisting(ctx, found, code, serial);
    } catch (...) {
        diag::reportCurrent("bindEntityToProject");
        return -999;
    }
}

// Works on ctx.serial and leaves entities that have no folder for it untouched.
void refreshCurrentProject(const Context& ctx) {
    const std::string& serial = ctx.serial;
    const std::string prjName = store::prjInfoField(ctx.host, serial, "PrjName");
    const std::string folderName = projectFolderName(prjName, serial);
    // A name the host could not give, or one that is no folder name, renames nothing; a
    // workspace opened for reading only is shown as it stands.
    if (prjName.empty() || !fs::isPlainComponent(folderName) || ctx.connection.isReadOnly()) return;

    db::Query entities(&ctx.connection);
    entities.open("Select * From AuditedDeptInfo");
    // For each entity only the first matching folder row is renamed and refreshed.
    for (; !entities.eof(); entities.next()) {
        const std::string code = entities.text("AuditedDeptCode");
        db::Query found(&ctx.connection);
        found.open(projectFolderSql(code, serial));
        if (found.isEmpty()) continue;

        const std::string dirId = found.text("DirID");
        const std::string oldName = found.text("Name");
        const std::string parent =
            fs::resolveCase(ctx.folder + store::materialPath(ctx, kAuditKind, code, dirId, false));
        // The disk is touched only when the stored old name is a single path component.
        if (oldName != folderName && fs::isPlainComponent(oldName)) {
            // The folder on disk may carry either name in another letter case.
            const std::string from = fs::resolveCase(parent + oldName);
            const std::string to = fs::resolveCase(parent + folderName);
            // Renaming is skipped when another entry already holds the new name, unless that entry
            // is the same folder under a case-only change. The target keeps the exact new
            // spelling.
            if (!fs::exists(to) || to == from) {
                std::error_code ec;
                stdfs::rename(from, parent + folderName, ec);
            }
        }
        // The row is renamed whether or not the disk rename took place.
        if (oldName != folderName) {
            found.setValue("Name", folderName);
            found.post();
        }

        // The stored copy may be named in another letter case: refresh that one, never a second.
        const std::string target = fs::resolveCase(parent + folderName + "/" + std::string(kProjectInfo) + "/" +
                                                   std::string(kProjectInfoFile));
        // Unlike createStructure, getPrjInfo's answer is not checked; only an empty path skips the
        // copy. A failure is reported and the loop goes on to the next entity.
        try {
            std::string info;
            ctx.host.getPrjInfo(info);
            if (!info.empty()) fs::copyOver(target, info);
        } catch (...) {
            diag::reportCurrent("refreshCurrentProject");
        }
    }
}

}  // namespace unitarc::package

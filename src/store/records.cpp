/*
 * Builds the SQL for an entity's material tables and the host's resource tables, runs look-ups on
 * the project connection and on lent host connections, and writes material rows through RowWriter.
 * Material paths come from climbing PDirID links inside one result set of the entity's rows, and
 * stored files resolve either below the entity data folder or, for a reference starting with '|',
 * below the host project's File folder. Most functions catch errors, report them through diag and
 * return "" or -1 (a write may return its category's failureCode). maxIndex,
 * displayedResourceTypes and the index taken by insertMaterialRow let errors reach the caller.
 */
#include "store/records.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "shell/hostapi.h"
#include "store/ids.h"
#include "store/rowindex.h"
#include "store/rowwriter.h"
#include "store/schema.h"

namespace unitarc::store {

namespace {

// Returned by typeCaption only when the host's base database cannot be reached or the look-up
// throws.
constexpr const char* kSystemMaterial = "系统资料";

// Null for a kind without a category; every caller turns that into "" or -1 before any SQL is
// built.
const char* tableOf(int kind) {
    const schema::Category* c = schema::category(kind);
    return c ? c->table.data() : nullptr;
}


// "Select * from <table> where AuditedDeptCode=" + quoted code; "" for an unknown kind.
std::string entityRowsSql(const char* select, int kind, const std::string& code) {
    const char* table = tableOf(kind);
    if (!table) return {};
    return std::string(select) + " * from " + table + " where AuditedDeptCode=" + text::quoted(code);
}

// A look-up on a lent host connection. The query is declared after the connection so that
// it lets go of it first; the connection itself is only let go, never closed.
std::string hostLookup(std::unique_ptr<db::Connection> connection, const std::string& sql,
                       std::string_view column, const std::string& fallback) {
    // An unreachable host or an error yields the fallback, but a query with no row yields "", so
    // the two cases stay apart for typeCaption.
    try {
        if (!connection) return fallback;
        db::Query query(connection.get());
        query.open(sql);
        if (query.eof()) return {};
        return query.text(column);
    } catch (...) {
        diag::reportCurrent("hostLookup");
        return fallback;
    }
}

std::string integer(long long v) { return std::to_string(v); }

// A stored file is looked up only inside the entity data folder: a link on the way could
// lead anywhere, so a path through one names nothing.
std::string insideOrNothing(const Context& ctx, const std::string& path) {
    if (fs::isInsideWithoutLinks(ctx.folder, path)) return path;
    diag::report("stored file", path + " is reached through a symbolic link; it is left alone");
    return {};
}

}  // namespace

// Closing first lets one query object be reused for a new statement; 1 on success, -1 after the
// error is reported.
int runQuery(db::Query& query, std::string_view sql) {
    try {
        query.close();
        query.sql = std::string(sql);
        query.open();
        return 1;
    } catch (...) {
        diag::reportCurrent("runQuery");
        return -1;
    }
}

// Same 1 / -1 convention as runQuery; the statement runs on the entity connection.
int executeStatement(const Context& ctx, std::string_view sql) {
    try {
        ctx.connection.execute(sql);
        return 1;
    } catch (...) {
        diag::reportCurrent("executeStatement");
        return -1;
    }
}

// Nothing is caught here, and table and column go into the statement as given. An empty result set
// gives 0.
long long maxIndex(const Context& ctx, std::string_view table, std::string_view column) {
    db::Query query(&ctx.connection);
    query.open("Select Max(" + std::string(column) + ") as MaxIndex From " + std::string(table));
    if (query.eof()) return 0;
    return query.integer("MaxIndex");
}

// The serial is quoted; no row, no connection or an error all give "".
std::string prjInfoField(host::Host& host, const std::string& serial, std::string_view column) {
    return hostLookup(hostBaseConnection(host),
                      "Select " + std::string(column) + " From KQ_PrjInfo Where PrjID = " + text::quoted(serial),
                      column, {});
}

// For example "12a" or "" returns "" without any query being run.
std::string resField(host::Host& host, const std::string& resId, std::string_view column) {
    // ResID goes into the statement unquoted: anything but digits would be SQL of its own.
    if (resId.empty() || !std::all_of(resId.begin(), resId.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    return hostLookup(hostProjectConnection(host),
                      "Select " + std::string(column) + " From KQ_ResTrv Where ResID = " + resId, column, {});
}

// A type name with no row gives "", not kSystemMaterial.
std::string typeCaption(host::Host& host, const std::string& typeName, std::string_view column) {
    return hostLookup(hostBaseConnection(host),
                      "Select " + std::string(column) + " From KQ_TypeInfo Where TypeName = " + text::quoted(typeName),
                      column, kSystemMaterial);
}

namespace {

// The climb of the material path. `self` decides what the row itself contributes once found.
enum class SelfPart { None, ByFileTag, FileName };

// Loads all rows of the entity's category once and locates each parent within that result set, so
// the whole climb costs one query. For a material whose FileName is f.pdf in folder A, whose
// parent is a top parent, the result is "<code>/所有文件/A/f.pdf". "" means the query failed, the kind
// is unknown or the parent links loop.
std::string climbPath(const Context& ctx, int kind, const std::string& code, const std::string& dirId,
                      SelfPart self) {
    try {
        db::Query query(&ctx.connection);
        const std::string sql = entityRowsSql("Select", kind, code);
        if (sql.empty() || runQuery(query, sql) != 1) return {};

        std::string path;
        // A DirID that is not found leaves path empty, so the result is the bare "<code>/所有文件/"
        // prefix rather than "".
        if (query.locate("DirID", dirId)) {
            std::string parent = query.text("PDirID");
            if (self == SelfPart::FileName)
                path = query.text("FileName");
            else if (self == SelfPart::ByFileTag)
                path = query.integer("FileTag") != 0 ? query.text("FileName") : query.text("Name") + "/";
            // A loop in the parent keys would climb for ever: no path can be longer than the rows.
            std::size_t steps = 0;
            const std::size_t limit = query.recordCount();
            while (!schema::isTopParent(parent) && query.locate("DirID", parent)) {
                // Each step visits a distinct row unless the links loop, so more steps than rows
                // proves a cycle.
                if (++steps > limit) return {};
                path = query.text("Name") + "/" + path;
                parent = query.text("PDirID");
            }
        }
        return code + "/所有文件/" + path;
    } catch (...) {
        diag::reportCurrent("climbPath");
        return {};
    }
}

}  // namespace

// Without self the result is the folder path holding the row, e.g. "<code>/所有文件/A/"; with it a
// material adds its FileName and a folder adds its Name and "/".
std::string materialPath(const Context& ctx, int kind, const std::string& code, const std::string& dirId,
                         bool withSelf) {
    return climbPath(ctx, kind, code, dirId, withSelf ? SelfPart::ByFileTag : SelfPart::None);
}

// Unlike materialPath, the row's FileName is appended whatever its FileTag.
std::string materialFilePath(const Context& ctx, int kind, const std::string& code, const std::string& dirId) {
    return climbPath(ctx, kind, code, dirId, SelfPart::FileName);
}

// A FileName containing '|' refers to a project resource: everything after its first character is
// taken as the ResID, so "|123" resolves resource 123. Otherwise the file is the row's folder path
// joined to ctx.folder and FileName, with its case resolved on disk and the result kept only
// inside the data folder.
std::string storedFilePath(const Context& ctx, const std::string& code, const std::string& fileName,
                           const std::string& dirId, int kind) {
    try {
        if (fileName.find('|') == std::string::npos) {
            const std::string relative = materialPath(ctx, kind, code, dirId, false);
            if (relative.empty()) return {};  // a failed path must not name a file in the data folder
            return insideOrNothing(ctx, fs::resolveCase(ctx.folder + relative + fileName));
        }
        return resourceFilePath(ctx, fileName.substr(1));
    } catch (...) {
        diag::reportCurrent("storedFilePath");
        return {};
    }
}

// Makes three host look-ups: the resource must have ResFileFlag "1", and ResCreateAppID and
// ResFileName become "<project folder>/File/<app>/<name>". A caller resolving many paths may pass
// its own CaseResolver; without one fs::resolveCase is used.
std::string resourceFilePath(const Context& ctx, const std::string& resId, fs::CaseResolver* cases) {
    try {
        const std::string folder = ctx.host.prjFolder(ctx.serial);
        if (folder.empty() || !fs::isDirectory(folder)) return {};
        if (resField(ctx.host, resId, "ResFileFlag") != "1") return {};
        const std::string app = resField(ctx.host, resId, "ResCreateAppID");
        const std::string name = resField(ctx.host, resId, "ResFileName");
        // The row names one folder and one file below File: nothing else may become the path.
        if (!fs::isPlainComponent(app) || !fs::isPlainComponent(name)) return {};
        const std::string path = fs::addSeparator(folder) + "File/" + app + "/" + name;
        return cases ? cases->resolve(path) : fs::resolveCase(path);
    } catch (...) {
        diag::reportCurrent("resourceFilePath");
        return {};
    }
}

// For each unique DirID index the schema declares, an index that is not yet unique in the database
// is rebuilt as unique, unless the table already repeats DirID values. The return counts repeated
// DirID values, not rows: two rows with 'a' and three with 'b' add 2.
int ensureUniqueDirIds(const Context& ctx) {
    int repeated = 0;
    for (const schema::Index& index : schema::indexes) {
        if (index.column != schema::col::DirID || !index.unique) continue;
        try {
            bool unique = false;
            {
                db::Statement list(ctx.connection, "PRAGMA index_list(" + std::string(index.table) + ")");
                const int cName = list.columnIndex("name"), cUnique = list.columnIndex("unique");
                while (list.step())
                    if (list.text(cName) == index.name) unique = list.int64(cUnique) == 1;
            }
            if (unique) continue;
            long long here = 0;
            {
                db::Statement count(ctx.connection, "Select Count(*) From (Select DirID From " +
                                                        std::string(index.table) + " Group By DirID Having Count(*) > 1)");
                here = count.step() ? count.int64(0) : 0;
            }
            if (here > 0) {
                // The rows stay as they are: which of two rows a DirID means is not ours to decide.
                diag::report("ensureUniqueDirIds", std::string(index.table) + " repeats " + std::to_string(here) +
                                                       " DirID values; its DirID index stays non-unique");
                repeated += static_cast<int>(here);
                continue;
            }
            // The drop and the create are committed together.
            db::Transaction transaction(ctx.connection);
            const std::string name(index.name);
            ctx.connection.execute("DROP INDEX IF EXISTS " + name + "; CREATE UNIQUE INDEX " + name + " ON " +
                                  std::string(index.table) + " (DirID)");
            transaction.commit();
        } catch (...) {
            diag::reportCurrent("ensureUniqueDirIds");  // a read-only database: the plain index stays
        }
    }
    return repeated;
}

// No entity row, an empty column and an error all give "".
std::string entityField(const Context& ctx, const std::string& code, std::string_view column) {
    try {
        db::Query query(&ctx.connection);
        query.open("Select " + std::string(column) + " From AuditedDeptInfo Where AuditedDeptCode = " +
                   text::quoted(code));
        if (query.eof()) return {};
        return query.text(column);
    } catch (...) {
        diag::reportCurrent("entityField");
        return {};
    }
}

// Code and DirID are both quoted; an empty result cannot tell a missing row from an empty field.
std::string materialField(const Context& ctx, int kind, const std::string& code, const std::string& dirId,
                          std::string_view field) {
    const char* table = tableOf(kind);
    if (!table) return {};
    try {
        db::Query query(&ctx.connection);
        query.open("Select " + std::string(field) + " from " + table + " " + "where (AuditedDeptCode=" +
                   text::quoted(code) + ") and (DirID=" + text::quoted(dirId) + ")");
        if (query.eof()) return {};
        return query.text(field);
    } catch (...) {
        diag::reportCurrent("materialField");
        return {};
    }
}

std::string entityRowsInOrderSql() { return "Select * From AuditedDeptInfo Order By DeptIndex"; }

namespace {

// The rows of a category the arrangement shows beside the entity and CanVisible: its folders
// and the materials made in this project. The fragments meet "order by" as they are.
std::string arrangementShown(int kind) {
    // Financial data hides the row named 历史财务数据; audit resources show, besides materials of this
    // project, only rows with an empty PDirID rather than every folder; other kinds show all
    // folders.
    switch (static_cast<schema::Kind>(kind)) {
        case schema::Kind::FinanceData:
            return "((kqtag = 1) or (FileTag = 0)) and (Name <> " + text::quoted("历史财务数据") + ")";
        case schema::Kind::AuditResource:
            return "((kqtag = 1) or (PDirID = " + text::quoted("") + "))";
        default:
            return "((kqtag = 1) or (FileTag = 0)) ";
    }
}

}  // namespace

// Rows come in DirIndex order, which swapOrder changes by exchanging two DirIndex values.
std::string arrangementRowsSql(int kind, const std::string& code) {
    const char* table = tableOf(kind);
    if (!table) return {};
    return std::string("select * from ") + table + " where (AuditedDeptCode=" + text::quoted(code) + ") " +
           "and (CanVisible = 1) and " + arrangementShown(kind) + "order by DirIndex";
}

// Only the columns the arrangement tree needs are selected, for every entity at once.
std::string arrangementRowsOfEveryEntitySql(int kind) {
    const char* table = tableOf(kind);
    if (!table) return {};
    return std::string("select AuditedDeptCode, DirID, PDirID, Name, ImageIndex, FileTag from ") + table +
           " where (CanVisible = 1) and " + arrangementShown(kind) + " order by DirIndex";
}

// The last character of IsDisplay decides whether a type is shown. An unreachable base database
// throws, unlike the look-ups above, which fall back to "".
std::vector<std::string> displayedResourceTypes(host::Host& host) {
    const std::unique_ptr<db::Connection> connection = hostBaseConnection(host);
    if (!connection) throw db::Error("the host's base database is not available");
    db::Query query(connection.get());
    query.open("Select TypeName From KQ_TypeInfo Where Right(IsDisplay, 1)='1'");
    std::vector<std::string> names;
    // Electronic data is never shown in the project tree.
    for (; !query.eof(); query.next())
        if (query.text("TypeName") != "SJFX_DZSJ") names.push_back(query.text("TypeName"));
    return names;
}

// Names are quoted and joined with commas; the trailing comma is dropped. Ordering by ResParentID
// then ResIndex keeps the children of one parent together, in their index order.
std::string displayedResourcesSql(const std::vector<std::string>& typeNames) {
    std::string list;
    for (const std::string& name : typeNames) list += text::quoted(name) + ",";
    if (!list.empty()) list.pop_back();
    return "Select * From KQ_ResTrv Where ResTypeName In (" + list + ") Order By ResParentID, ResIndex";
}

std::string allResourcesSql() { return "Select * From KQ_ResTrv Order By ResParentID, ResIndex"; }

// Both diary type names are matched; working papers use DGGL_SJDG alone.
std::string diaryResourcesSql() {
    return "Select * From KQ_ResTrv Where ResTypeName = " + text::quoted("DGGL_DRJ") + " or ResTypeName = " +
           text::quoted("DGGL_SJRJ");
}

std::string workingPaperResourcesSql() {
    return "Select * From KQ_ResTrv Where ResTypeName = " + text::quoted("DGGL_SJDG");
}

std::string deleteMaterialSql(int kind, const std::string& dirId) {
    const char* table = tableOf(kind);
    if (!table) return {};
    return "delete from " + std::string(table) + " where DirID=" + text::quoted(dirId);
}

std::string dirIndexSql(int kind, long long dirIndex, const std::string& dirId) {
    const char* table = tableOf(kind);
    if (!table) return {};
    // The table names are padded to the longest one, so that the statements line up.
    std::string padded(table);
    // Padding only ever grows a name: a table name four characters shorter than
    // FinanceResourceInfo gets four spaces, and a longer one is left as it is.
    padded.resize(std::max<std::size_t>(padded.size(), schema::table::FinanceResourceInfo.size()), ' ');
    return "Update " + padded + " Set DirIndex = " + integer(dirIndex) + " Where DirID = " + text::quoted(dirId);
}

// -1 for an unknown kind, otherwise executeStatement's result.
int deleteMaterialRow(const Context& ctx, int kind, const std::string& dirId) {
    const std::string sql = deleteMaterialSql(kind, dirId);
    return sql.empty() ? -1 : executeStatement(ctx, sql);
}

int setDirIndex(const Context& ctx, int kind, const std::string& dirId, long long dirIndex) {
    const std::string sql = dirIndexSql(kind, dirIndex, dirId);
    return sql.empty() ? -1 : executeStatement(ctx, sql);
}

// The next DirIndex is taken before the try, so a failure there throws instead of returning
// failureCode. completeForWrite fills the copy, never the caller's row.
int insertMaterialRow(const Context& ctx, int kind, const MaterialRow& row) {
    const schema::Category* category = schema::category(kind);
    if (!category) return -1;
    // Only the write is guarded: an error while gathering values (the largest index) reaches the caller.
    const long long dirIndex = nextDirIndex(ctx.connection, category->kind);
    try {
        MaterialRow written = row;
        completeForWrite(ctx, written);
        // Financial and business materials are always of their category; an audit material
        // may be a project's basic-information file.
        if (category->kind == schema::Kind::FinanceResource || category->kind == schema::Kind::TransResource)
            written.type = std::string(category->code);
        RowWriter writer(ctx.connection, category->kind);
        writer.insert(written, dirIndex);
        return 1;
    } catch (...) {
        diag::reportCurrent("insertMaterialRow");
        return category->failureCode;
    }
}

// Unlike an insert, an update sets the category's type on audit materials too; keepAuditIds is
// passed to the writer to decide whether FileID and 审计机关代码 survive.
int updateMaterialRow(const Context& ctx, int kind, const MaterialRow& row, bool keepAuditIds) {
    const schema::Category* category = schema::category(kind);
    if (!category) return -1;
    try {
        MaterialRow written = row;
        completeForWrite(ctx, written);
        written.type = std::string(category->code);  // an update makes the row one of its category
        RowWriter writer(ctx.connection, category->kind);
        writer.update(written, keepAuditIds);
        return 1;
    } catch (...) {
        diag::reportCurrent("updateMaterialRow");
        return category->failureCode;
    }
}

}  // namespace unitarc::store

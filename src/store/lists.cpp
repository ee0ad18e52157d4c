/*
 * Builds the SQL text of the window's lists by joining schema table names, field lists and quoted
 * ids into fixed statements. Integer kinds are mapped through schema::category, and a kind with no
 * category yields an empty string or an empty column list. folderListSql takes its select list
 * from kFolderLists, and visibleListColumns names the subset of those aliased fields that a list
 * displays.
 */
#include "store/lists.h"

#include <string_view>

#include "platform/text.h"
#include "store/schema.h"

namespace unitarc::store {

namespace {

// What a folder's list selects, per material category; the titles are those the window shows.
struct FolderList {
    schema::Kind kind;
    std::string_view fields;
};

// Searched in order by kind; a category that has no entry here gets no folder SQL.
constexpr FolderList kFolderLists[] = {
    {schema::Kind::FinanceData, "DirID, Name as 数据分类"},
    {schema::Kind::FinanceResource, "DirID, Name as 资料分类,财务资料名称,财务资料日期"},
    {schema::Kind::TransResource, "DirID, Name as 资料分类,业务资料名称,业务资料日期"},
    {schema::Kind::AuditResource,
     "DirID, Name as 资料分类,项目编号,标题,类型,文号,发文单位,抄送单位,成文时间,归档时间,主题词,摘要,审计机关代码"},
};

}  // namespace

std::string entityListSql() {
    return "Select AuditedDeptCode as " + std::string(schema::alias::AuditedDeptCode) + ", AuditedDeptName as " +
           std::string(schema::alias::AuditedDeptName) + " from AuditedDeptInfo order by DeptIndex";
}

std::string folderListSql(int kind, const std::string& parentDirId) {
    const schema::Category* category = schema::category(kind);
    if (!category) return {};
    for (const FolderList& list : kFolderLists) {
        if (list.kind != category->kind) continue;
        return "select " + std::string(list.fields) + " from " + std::string(category->table) +
               " where PDirID = " + text::quoted(parentDirId) + " and CanVisible = 1";
    }
    return {};
}

std::vector<std::string> visibleListColumns(int kind) {
    // The project-root kind is answered before the category lookup, with the entity list's name
    // alias.
    if (kind == schema::number(schema::Kind::ProjectRoot)) return {std::string(schema::alias::AuditedDeptName)};
    const schema::Category* category = schema::category(kind);
    if (!category) return {};
    switch (category->kind) {
    case schema::Kind::FinanceData:
        return {"数据分类"};
    case schema::Kind::FinanceResource:
        return {"资料分类", "财务资料名称", "财务资料日期"};
    case schema::Kind::TransResource:
        return {"资料分类", "业务资料名称", "业务资料日期"};
    default:
        // Reached by audit material and by any other category kind; 项目编号 and 审计机关代码 are selected
        // but not shown.
        return {"资料分类", "标题", "类型", "文号", "发文单位", "抄送单位", "成文时间", "归档时间", "主题词", "摘要"};
    }
}

std::string materialSql(int kind, const std::string& dirId) {
    const schema::Category* category = schema::category(kind);
    if (!category) return {};
    return "Select * from " + std::string(category->table) + " where DirID=" + text::quoted(dirId);
}

}  // namespace unitarc::store

#pragma once
// Record store operations: the runners, the host look-ups, the path and key look-ups in the
// material tables, and the insert and update of one material row per category.
#include <string>
#include <string_view>
#include <vector>

#include "platform/db.h"
#include "platform/fs.h"
#include "shell/context.h"

namespace unitarc::store {

// 1 when the query was closed, given the SQL and opened; -1 on error.
int runQuery(db::Query& query, std::string_view sql);
// 1 when the statement ran on the entity database; -1 on error.
int executeStatement(const Context& ctx, std::string_view sql);
// Largest value of the column, 0 for an empty table. Errors reach the caller (db::Error).
long long maxIndex(const Context& ctx, std::string_view table, std::string_view column);

// Host look-ups through the lent connections; the fallback on any error.
std::string prjInfoField(host::Host& host, const std::string& serial, std::string_view column);  // "" fallback
std::string resField(host::Host& host, const std::string& resId, std::string_view column);       // "" fallback
std::string typeCaption(host::Host& host, const std::string& typeName,
                        std::string_view column = "TypeCaption");  // "系统资料" fallback


// Path relative to the entity data folder: code + "/所有文件/" + ancestors' names + (own
// FileName or Name + "/" with withSelf). "" on error.
std::string materialPath(const Context& ctx, int kind, const std::string& code, const std::string& dirId,
                         bool withSelf);
// Full path of a material's file: a stored file below the entity data folder, or the host
// project's file of a resource reference ("|" + ResID), found in any letter case; "" when
// there is none.
std::string storedFilePath(const Context& ctx, const std::string& code, const std::string& fileName,
                           const std::string& dirId, int kind);
// The host project's file of resource resId: project folder + "File/" + ResCreateAppID + "/" +
// ResFileName; "" when the project folder is missing, ResFileFlag is not "1", or a name is not
// one plain component.
// Names are found in any letter case (through *cases when given).
std::string resourceFilePath(const Context& ctx, const std::string& resId, fs::CaseResolver* cases = nullptr);
// A database made from an earlier template indexes DirID without making it unique: the
// index becomes unique where the rows allow it. Returns how many DirID values the tables
// repeat (their indexes stay as they were; the count is reported with the cause).
int ensureUniqueDirIds(const Context& ctx);

// One column of the entity's AuditedDeptInfo row as text; "" on any failure.
std::string entityField(const Context& ctx, const std::string& code, std::string_view column);

// The material file path of the previews: like materialPath, but the row always contributes
// its FileName (empty for a folder). "" on error.
std::string materialFilePath(const Context& ctx, int kind, const std::string& code, const std::string& dirId);
// One column of a material row as text; "" on any failure or for a kind outside 3 to 6.
std::string materialField(const Context& ctx, int kind, const std::string& code, const std::string& dirId,
                          std::string_view field);

// The arrangement window's statements.
// Every entity row, in DeptIndex order.
std::string entityRowsInOrderSql();
// The rows of one category of an entity that the window shows: its folders and the materials
// made in this project, in DirIndex order; "" for a kind outside 3 to 6.
std::string arrangementRowsSql(int kind, const std::string& code);
// The same rows of every entity in one pass, in DirIndex order: AuditedDeptCode, DirID, PDirID,
// Name, ImageIndex and FileTag, in that order. "" for a kind outside 3 to 6.
std::string arrangementRowsOfEveryEntitySql(int kind);
// The types of KQ_TypeInfo whose IsDisplay ends in "1", but "SJFX_DZSJ", in table order.
// Throws db::Error when the host's base database cannot be read.
std::vector<std::string> displayedResourceTypes(host::Host& host);
// The project resources of those types as the project tree shows them; all resources for
// the look-ups by ResID.
std::string displayedResourcesSql(const std::vector<std::string>& typeNames);
std::string allResourcesSql();
// The automatic import's resources: the project's diaries, and its working papers.
std::string diaryResourcesSql();
std::string workingPaperResourcesSql();

// The delete of one material row, and the write of one row's DirIndex, with the statements of
// its category; "" for a kind outside 3 to 6.
std::string deleteMaterialSql(int kind, const std::string& dirId);
std::string dirIndexSql(int kind, long long dirIndex, const std::string& dirId);
// 1 when the statement ran; -1 on error or for a kind outside 3 to 6.
int deleteMaterialRow(const Context& ctx, int kind, const std::string& dirId);
int setDirIndex(const Context& ctx, int kind, const std::string& dirId, long long dirIndex);
// One material row, as every reader and writer of the material tables takes it. Category
// columns unused by a table are ignored.
struct MaterialRow {
    std::string code;        // AuditedDeptCode
    std::string dirId, pDirId;
    long long rowKey = 0;    // the table's rowid, when read from the table
    int fileTag = 0;
    int kqTag = 0;           // read from the table; the writers set what their statements say
    std::string name, nodeId, type;
    std::string fileId;      // read from the table; the writers draw a new one
    std::string fileName;
    int imageIndex = 0;
    int canVisible = 1;
    double createTime = 0;
    long long dirIndex = 0;  // read from the table; the writers are given theirs
    // financial / business materials: 财务资料名称 + 财务资料日期, 业务资料名称 + 业务资料日期
    std::string materialName;
    double materialDate = 0;
    // audit materials
    std::string prjSerial;   // 项目编号
    std::string title;       // 标题
    std::string docType;     // 类型
    std::string docNo;       // 文号
    std::string issuer;      // 发文单位
    std::string copyTo;      // 抄送单位
    double written = 0;      // 成文时间
    double filed = 0;        // 归档时间
    std::string subject;     // 主题词
    std::string summary;     // 摘要
    std::string organCode;   // 审计机关代码: read from a table or a package; the writers take the project's
};

// Through the row writer, completed as a material operation writes rows (KQTag 1, a new
// FileID, the project's audit organ; on insert DirIndex the table's largest plus one):
// 1, or the table's failure code (-998, -997, -996, -999), the cause reported.
int insertMaterialRow(const Context& ctx, int kind, const MaterialRow& row);
// Sets the columns of the row with row.dirId. keepAuditIds keeps FileID and 审计机关代码 of
// an audit material.
int updateMaterialRow(const Context& ctx, int kind, const MaterialRow& row, bool keepAuditIds = false);

}  // namespace unitarc::store

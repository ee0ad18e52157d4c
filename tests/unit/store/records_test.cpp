/*
 * Tests the store's row writers and look-ups on the fake host's template database.
 * insertMaterialRow and updateMaterialRow are checked against each of the four material tables,
 * with kinds 3 to 6 selecting FinanceDataInfo, FinanceResourceInfo, TransResourceInfo and
 * AuditResourceInfo. Further tests cover the repair of duplicate DirIDs, the query runners,
 * maxIndex, and the host look-ups of project, type and resource fields. The path builders are
 * checked as well; they climb PDirID links to a category root and build paths below the entity's
 * data folder. storedRow reads every column back as its quoted value with its storage type, so a
 * number stored as text fails.
 */
#include "store/records.h"

#include <filesystem>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "store/schema.h"
#include "tests/support/fakehost.h"

namespace unitarc::store {
namespace {

using test::FakeHost;

constexpr const char* kCode = "E001";

// File ids carry the clock and random characters: the statements are compared with them masked.
std::string maskFileIds(const std::string& sql) {
    // Matches the quoted form, so a caller wraps a bare FileID in single quotes before masking it.
    static const std::regex fileId("'E001[0-9]{14}[0-9A-Za-z]{4}'");
    return std::regex_replace(sql, fileId, "'<FILEID>'");
}

// Fills every field so that each table's own columns receive a value. canVisible 0 and the
// fractional times show whether a writer defaults or rounds anything.
MaterialRow sampleRow() {
    MaterialRow r;
    r.code = kCode;
    r.dirId = "D1";
    r.pDirId = "P1";
    r.fileTag = 1;
    r.name = "报表";
    r.nodeId = "N1";
    r.type = "XMXX";
    r.fileName = "报表.xls";
    r.imageIndex = 7;
    r.canVisible = 0;
    r.createTime = 45000.5;
    r.materialName = "凭证";
    r.materialDate = 45000;
    r.prjSerial = "P2026001";
    r.title = "标题一";
    r.docType = "审计日记";
    r.docNo = "文号1";
    r.issuer = "发文";
    r.copyTo = "抄送";
    r.written = 45001;
    r.filed = 45002.25;
    r.subject = "主题";
    r.summary = "摘要一";
    return r;
}

class RecordsTest : public test::FakeHostTest {
protected:
    void SetUp() override { dm = fake.openDataModule(); }

    // Runs SQL straight on the data module's connection, bypassing the writers; errors are not
    // caught here.
    void exec(const std::string& sql) { dm->conUNITARC.execute(sql); }

    // Returns the query already opened on sql.
    db::Query select(const std::string& sql) {
        db::Query q(&dm->conUNITARC);
        q.open(sql);
        return q;
    }

    // A material row written directly, for the look-ups.
    void addRow(const std::string& table, const std::string& code, const std::string& dirId,
                const std::string& pDirId, const std::string& name, int fileTag, const std::string& fileName = {}) {
        // Each text value goes through text::quoted, so names with quotes survive. CanVisible is
        // always 1, and columns not listed keep their table defaults.
        exec("Insert Into " + table + " (AuditedDeptCode, DirID, PDirID, Name, FileTag, FileName, CanVisible) Values (" +
             text::quoted(code) + "," + text::quoted(dirId) + "," + text::quoted(pDirId) + "," + text::quoted(name) +
             "," + std::to_string(fileTag) + "," + text::quoted(fileName) + ",1)");
    }

    std::unique_ptr<TKQDM_BSJDW> dm;
};

// --- what the writers store

// Every column of the row written, as text (SQLite's quote() with its storage type).
std::map<std::string, std::string> storedRow(db::Connection& connection, const std::string& table,
                                             const std::string& dirId) {
    // Builds one select that returns, for each column in declaration order, quote(value), a space
    // and typeof(value). For example, the result reads "'报表' text" or "45000.5 real". A missing
    // row gives an empty map.
    db::Statement columns(connection, "select name from pragma_table_info(" + text::quoted(table) + ")");
    std::string select;
    std::vector<std::string> names;
    while (columns.step()) {
        names.push_back(columns.text(0));
        // Brackets let non-ASCII and reserved column names stand as identifiers.
        select += (select.empty() ? "" : ", ") + std::string("quote([") + names.back() + "]) || ' ' || typeof([" +
                  names.back() + "])";
    }
    db::Statement row(connection, "select " + select + " from " + table + " where DirID = ?");
    row.bindText(1, dirId);
    std::map<std::string, std::string> out;
    if (!row.step()) return out;
    for (std::size_t i = 0; i < names.size(); ++i) out[names[i]] = row.text(static_cast<int>(i));
    return out;
}

// kind picks the table, and own holds that table's columns in storedRow's "value type" form.
struct WriteCase {
    std::string label;
    int kind;
    // The columns that differ by table, as stored (the shared ones are checked for all).
    std::map<std::string, std::string> own;
};

class InsertedRow : public RecordsTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(InsertedRow, holdsTheRowsValuesCompletedAsAMaterialOperationWritesThem) {
    const WriteCase& c = GetParam();
    // 1 is the writers' success result; Context is rebuilt for each call from the data module and
    // the fake host.
    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), c.kind, sampleRow()), 1);
    const auto stored = storedRow(dm->conUNITARC, std::string(unitarc::schema::category(c.kind)->table), "D1");
    ASSERT_FALSE(stored.empty());
    // These are the columns all four tables share. DirIndex is 1 because the table starts empty,
    // and KQTag is written as 1 although the row sets none.
    std::map<std::string, std::string> expected{
        {"AuditedDeptCode", "'E001' text"}, {"DirID", "'D1' text"},      {"PDirID", "'P1' text"},
        {"DirIndex", "1 integer"},          {"KQTag", "1 integer"},      {"FileTag", "1 integer"},
        {"Name", "'报表' text"},            {"NodeID", "'N1' text"},     {"FileName", "'报表.xls' text"},
        {"ImageIndex", "7 integer"},        {"CanVisible", "0 integer"}, {"CreateTime", "45000.5 real"},
        {"Type", "'XMXX' text"}};
    // Own columns override shared ones. The writer replaces the row's Type XMXX with its table's
    // type in tables 4 to 6 but keeps it in FinanceDataInfo.
    for (const auto& [column, value] : c.own) expected[column] = value;
    for (const auto& [column, value] : expected) EXPECT_EQ(stored.at(column), value) << column;
    // FileID holds the entity code, clock digits and random characters, so only its shape is
    // checked.
    EXPECT_TRUE(std::regex_match(stored.at("FileID"), std::regex("'E001[0-9]{14}[0-9A-Za-z]{4}' text")));
}

// Date columns come back as real even when whole, as in 45000.0. The audit table's organ code
// comes from the host, not from the row.
INSTANTIATE_TEST_SUITE_P(
    Tables, InsertedRow,
    ::testing::Values(
        WriteCase{"FinanceData", 3, {}},
        WriteCase{"FinanceResource", 4,
                  {{"被审计单位识别码", "'E001' text"}, {"财务资料名称", "'凭证' text"}, {"财务资料日期", "45000.0 real"},
                   {"Type", "'CWZL' text"}}},
        WriteCase{"TransResource", 5,
                  {{"被审计单位识别码", "'E001' text"}, {"业务资料名称", "'凭证' text"}, {"业务资料日期", "45000.0 real"},
                   {"Type", "'YWZL' text"}}},
        WriteCase{"AuditResource", 6,
                  {{"被审计单位识别码", "'E001' text"}, {"项目编号", "'P2026001' text"}, {"标题", "'标题一' text"},
                   {"类型", "'审计日记' text"}, {"文号", "'文号1' text"}, {"发文单位", "'发文' text"},
                   {"抄送单位", "'抄送' text"}, {"成文时间", "45001.0 real"}, {"归档时间", "45002.25 real"},
                   {"主题词", "'主题' text"}, {"摘要", "'摘要一' text"}, {"审计机关代码", "'ORGAN001' text"}}}),
    [](const auto& info) { return info.param.label; });

// The update finds the row by DirID and leaves PDirID and DirIndex as stored, although
// changed.pDirId differs. With the keep flag, the FileID and organ code set by hand stay; without
// it, both are renewed.
TEST_F(RecordsTest, updateKeepsTheRowsPlaceAndWithTheKeepFlagItsAuditIds) {
    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), 6, sampleRow()), 1);
    exec("Update AuditResourceInfo Set FileID = 'OLD', 审计机关代码 = 'ORG0', DirIndex = 9");
    MaterialRow changed = sampleRow();
    changed.pDirId = "ELSEWHERE";
    changed.name = "新名";
    ASSERT_EQ(updateMaterialRow(Context(*dm, fake), 6, changed, true), 1);
    auto kept = storedRow(dm->conUNITARC, "AuditResourceInfo", "D1");
    EXPECT_EQ(kept.at("Name"), "'新名' text");
    EXPECT_EQ(kept.at("PDirID"), "'P1' text");
    EXPECT_EQ(kept.at("DirIndex"), "9 integer");
    EXPECT_EQ(kept.at("FileID"), "'OLD' text");
    EXPECT_EQ(kept.at("审计机关代码"), "'ORG0' text");

    ASSERT_EQ(updateMaterialRow(Context(*dm, fake), 6, changed, false), 1);
    auto renewed = storedRow(dm->conUNITARC, "AuditResourceInfo", "D1");
    EXPECT_NE(renewed.at("FileID"), "'OLD' text");
    EXPECT_EQ(renewed.at("审计机关代码"), "'ORGAN001' text");
}

TEST_F(RecordsTest, repeatedDirIdsOfAnOlderDatabaseAreCountedAndLeftAsTheyAre) {
    // Rebuilding both DirID indexes as non-unique allows the duplicates of an older database. With
    // two rows sharing SAME in one table, ensureUniqueDirIds returns 1 and deletes neither row.
    // That table's index stays non-unique, while AuditResourceInfo, which has no duplicate, gets a
    // unique index again.
    exec("DROP INDEX IX_TransResourceInfo_DirID; CREATE INDEX IX_TransResourceInfo_DirID ON TransResourceInfo (DirID)");
    exec("DROP INDEX IX_AuditResourceInfo_DirID; CREATE INDEX IX_AuditResourceInfo_DirID ON AuditResourceInfo (DirID)");
    addRow("TransResourceInfo", kCode, "SAME", "", "一", 1, "一.pdf");
    addRow("TransResourceInfo", kCode, "SAME", "", "二", 1, "二.pdf");
    EXPECT_EQ(ensureUniqueDirIds(Context(*dm, fake)), 1);
    EXPECT_EQ(select("Select count(*) as n From TransResourceInfo").integer("n"), 2);
    auto unique = [&](const std::string& table) {
        return select("Select \"unique\" as u From pragma_index_list('" + table + "') Where name = 'IX_" + table +
                      "_DirID'").integer("u");
    };
    EXPECT_EQ(unique("TransResourceInfo"), 0);
    EXPECT_EQ(unique("AuditResourceInfo"), 1);  // the table that allows it is mended
}

// --- the writers against the template

TEST_F(RecordsTest, nameWithSingleQuoteIsStoredUnchanged) {
    // The single quotes go in as part of the value and read back unchanged, with no doubling or
    // stripping.
    MaterialRow row = sampleRow();
    row.name = "O'Brien's 账";
    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), 4, row), 1);

    auto q = select("Select Name From FinanceResourceInfo Where DirID = 'D1'");
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.text("Name"), "O'Brien's 账");
}

// DirIndex counts across the whole table rather than per entity or parent, so E002's row under
// OTHER still gets 2.
TEST_F(RecordsTest, dirIndexIsOneInEmptyTableThenTwoForAnotherEntity) {
    MaterialRow first = sampleRow();
    MaterialRow second = sampleRow();
    second.code = "E002";
    second.dirId = "D2";
    second.pDirId = "OTHER";

    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), 5, first), 1);
    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), 5, second), 1);

    auto q = select("Select DirID, DirIndex From TransResourceInfo Order By DirIndex");
    ASSERT_EQ(q.recordCount(), 2u);
    EXPECT_EQ(q.text("DirID"), "D1");
    EXPECT_EQ(q.integer("DirIndex"), 1);
    q.next();
    EXPECT_EQ(q.text("DirID"), "D2");
    EXPECT_EQ(q.integer("DirIndex"), 2);
}

// A CreateTime of 0 formats as 1899-12-30, and a zero date column is stored as the number 0 rather
// than being left empty.
TEST_F(RecordsTest, dateZeroIsStoredAsTheZeroDate) {
    MaterialRow row = sampleRow();
    row.createTime = 0;
    row.written = 0;
    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), 6, row), 1);

    auto q = select("Select CreateTime, 成文时间 From AuditResourceInfo");
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(text::formatDate(q.number("CreateTime")), "1899-12-30");
    EXPECT_EQ(q.number("成文时间"), 0);
}

// The FileID is checked only for shape, by wrapping it in quotes so that maskFileIds can replace
// it.
TEST_F(RecordsTest, insertedRowGetsKqTagOneAndFileIdOfTheEntity) {
    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), 3, sampleRow()), 1);

    auto q = select("Select KQTag, FileID From FinanceDataInfo");
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.integer("KQTag"), 1);
    EXPECT_EQ(maskFileIds("'" + q.text("FileID") + "'"), "'<FILEID>'");
}

TEST_F(RecordsTest, updateKeepsPlaceAndGivesNewFileIdWithoutKeepFlag) {
    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), 6, sampleRow()), 1);
    exec("Update AuditResourceInfo Set FileID = 'KEEP', 审计机关代码 = 'OLD'");
    MaterialRow changed = sampleRow();
    changed.pDirId = "ELSEWHERE";
    changed.name = "新名";

    // Type reads back as the audit table's SJZL, not the row's XMXX. Without the keep flag, the
    // organ code becomes the fake host's again.
    ASSERT_EQ(updateMaterialRow(Context(*dm, fake), 6, changed, false), 1);

    auto q = select("Select * From AuditResourceInfo");
    ASSERT_EQ(q.recordCount(), 1u);
    EXPECT_EQ(q.text("Name"), "新名");
    EXPECT_EQ(q.text("PDirID"), "P1");
    EXPECT_EQ(q.integer("DirIndex"), 1);
    EXPECT_EQ(q.text("Type"), "SJZL");
    EXPECT_NE(q.text("FileID"), "KEEP");
    EXPECT_EQ(q.text("审计机关代码"), FakeHost::kOrganId);
}

TEST_F(RecordsTest, auditUpdateWithKeepFlagKeepsFileIdAndOrgan) {
    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), 6, sampleRow()), 1);
    exec("Update AuditResourceInfo Set FileID = 'KEEP', 审计机关代码 = 'OLD'");

    // With the keep flag, both hand-set values survive an update from the unchanged sample row.
    ASSERT_EQ(updateMaterialRow(Context(*dm, fake), 6, sampleRow(), true), 1);

    auto q = select("Select FileID, 审计机关代码 From AuditResourceInfo");
    EXPECT_EQ(q.text("FileID"), "KEEP");
    EXPECT_EQ(q.text("审计机关代码"), "OLD");
}

TEST_F(RecordsTest, auditInsertWithoutHostConnectionWritesEmptyOrgan) {
    // With no host connection the insert still succeeds, and the organ code column holds an empty
    // string.
    fake.setConnectionsAvailable(false);
    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), 6, sampleRow()), 1);

    auto q = select("Select 审计机关代码 From AuditResourceInfo");
    EXPECT_EQ(q.text("审计机关代码"), "");
}

struct FailureCase {
    std::string table;
    int kind;
    int code;
};

// Each case pairs a table with its kind and the negative code its writer returns when the write is
// refused.
class WriterFailure : public RecordsTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // The table stays readable (Max index works) but refuses every write.
    void refuseWrites() {
        const std::string& t = GetParam().table;
        exec("Create Trigger no_insert Before Insert On " + t + " Begin Select Raise(Abort, 'refused'); End;");
        exec("Create Trigger no_update Before Update On " + t + " Begin Select Raise(Abort, 'refused'); End;");
    }
};

// A refused insert returns the table's code instead of throwing, and the table stays empty.
TEST_P(WriterFailure, insertGivesTheTableCodeAndWritesNothing) {
    refuseWrites();
    EXPECT_EQ(insertMaterialRow(Context(*dm, fake), GetParam().kind, sampleRow()), GetParam().code);
    EXPECT_EQ(select("Select Count(*) as N From " + GetParam().table).integer("N"), 0);
}

// A refused update returns the same code, and the row keeps its original name.
TEST_P(WriterFailure, updateGivesTheTableCode) {
    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), GetParam().kind, sampleRow()), 1);
    refuseWrites();
    MaterialRow changed = sampleRow();
    changed.name = "变";
    EXPECT_EQ(updateMaterialRow(Context(*dm, fake), GetParam().kind, changed), GetParam().code);
    EXPECT_EQ(select("Select Name From " + GetParam().table).text("Name"), "报表");
}

// Dropping the table makes the writer's preparatory reads fail. That db::Error reaches the caller
// rather than being turned into a code, unlike a refused write.
TEST_P(WriterFailure, errorWhileGatheringValuesReachesTheCaller) {
    exec("Drop Table " + GetParam().table);
    EXPECT_THROW(insertMaterialRow(Context(*dm, fake), GetParam().kind, sampleRow()), db::Error);
}

INSTANTIATE_TEST_SUITE_P(Tables, WriterFailure,
                         ::testing::Values(FailureCase{"FinanceDataInfo", 3, -998},
                                           FailureCase{"FinanceResourceInfo", 4, -997},
                                           FailureCase{"TransResourceInfo", 5, -996},
                                           FailureCase{"AuditResourceInfo", 6, -999}),
                         [](const auto& info) { return info.param.table; });

// --- runners and Max index

TEST_F(RecordsTest, runnersGiveMinusOneOnBadSql) {
    // runQuery and executeStatement return -1 for SQL that fails, here a missing table, and 1 for
    // SQL that runs.
    db::Query q(&dm->conUNITARC);
    EXPECT_EQ(runQuery(q, "Select * From NoSuchTable"), -1);
    EXPECT_EQ(runQuery(q, "Select * From AuditedDeptInfo"), 1);
    EXPECT_EQ(executeStatement(Context(*dm, fake), "Delete From NoSuchTable"), -1);
    EXPECT_EQ(executeStatement(Context(*dm, fake), "Delete From AuditedDeptInfo"), 1);
}

TEST_F(RecordsTest, maxIndexIsZeroForEmptyTableAndThrowsForMissingOne) {
    // An empty table gives 0, so the next index is 1. A missing table throws db::Error instead of
    // returning a value.
    EXPECT_EQ(maxIndex(Context(*dm, fake), "FinanceDataInfo", "DirIndex"), 0);
    exec("Insert Into FinanceDataInfo (DirID, DirIndex) Values ('A', 41)");
    EXPECT_EQ(maxIndex(Context(*dm, fake), "FinanceDataInfo", "DirIndex"), 41);
    EXPECT_THROW(maxIndex(Context(*dm, fake), "NoSuchTable", "DirIndex"), db::Error);
}

// --- host look-ups

TEST_F(RecordsTest, prjInfoFieldReadsTheProjectAndFallsBackToEmpty) {
    // An unknown serial, an unknown column and a host without connections all yield an empty
    // string rather than an error.
    EXPECT_EQ(prjInfoField(fake, FakeHost::kSerial, "PrjName"), FakeHost::kProjectName);
    EXPECT_EQ(prjInfoField(fake, "NOPE", "PrjName"), "");
    EXPECT_EQ(prjInfoField(fake, FakeHost::kSerial, "NoSuchColumn"), "");
    fake.setConnectionsAvailable(false);
    EXPECT_EQ(prjInfoField(fake, FakeHost::kSerial, "PrjName"), "");
}

TEST_F(RecordsTest, typeCaptionFallsBackToSystemMaterialOnlyOnError) {
    // An unknown type reads as an empty caption. A failing query, from a bad column or a missing
    // connection, gives the fallback 系统资料 instead.
    fake.addType("DGGL_SJRJ", "审计日记", "1");
    EXPECT_EQ(typeCaption(fake, "DGGL_SJRJ"), "审计日记");
    EXPECT_EQ(typeCaption(fake, "UNKNOWN"), "");
    EXPECT_EQ(typeCaption(fake, "DGGL_SJRJ", "NoSuchColumn"), "系统资料");
    fake.setConnectionsAvailable(false);
    EXPECT_EQ(typeCaption(fake, "DGGL_SJRJ"), "系统资料");
}

TEST_F(RecordsTest, resFieldReadsByNumericIdOnly) {
    // An unknown numeric id and an empty id both give an empty string, as does the same lookup
    // once connections are off.
    const long long id = fake.addResource({.caption = "底稿", .fileName = "a.doc"});
    EXPECT_EQ(resField(fake, std::to_string(id), "ResFileName"), "a.doc");
    EXPECT_EQ(resField(fake, "999", "ResFileName"), "");
    // Written unquoted: anything but digits would be a statement of its own.
    EXPECT_EQ(resField(fake, std::to_string(id) + " or 1=1", "ResFileName"), "");
    EXPECT_EQ(resField(fake, "", "ResFileName"), "");
    fake.setConnectionsAvailable(false);
    EXPECT_EQ(resField(fake, std::to_string(id), "ResFileName"), "");
}

TEST_F(RecordsTest, lookupsLeaveTheLentConnectionsOpen) {
    // Each look-up borrows the host's connections; repeating both look-ups shows the connections
    // still work afterwards.
    fake.addType("T", "caption", "1");
    ASSERT_EQ(typeCaption(fake, "T"), "caption");
    ASSERT_EQ(prjInfoField(fake, FakeHost::kSerial, "PrjName"), FakeHost::kProjectName);
    // A closed handle would make the second round fail.
    EXPECT_EQ(typeCaption(fake, "T"), "caption");
    EXPECT_EQ(prjInfoField(fake, FakeHost::kSerial, "PrjName"), FakeHost::kProjectName);
}

// --- material paths

// 财务资料 (R) holds a file a.xls (X) and a folder 凭证 (F) with b.doc (Y).
class MaterialPathTest : public RecordsTest {
protected:
    // Child rows name their parent in PDirID, and R has an empty parent, so it is a category root.
    void SetUp() override {
        RecordsTest::SetUp();
        addRow("FinanceResourceInfo", kCode, "R", "", "财务资料", 0);
        addRow("FinanceResourceInfo", kCode, "X", "R", "a", 1, "a.xls");
        addRow("FinanceResourceInfo", kCode, "F", "R", "凭证", 0);
        addRow("FinanceResourceInfo", kCode, "Y", "F", "b", 1, "b.doc");
    }
};

struct PathCase {
    std::string label;
    int kind;
    std::string code, dirId;
    bool withSelf;
    std::string expected;
};

class MaterialPath : public MaterialPathTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(MaterialPath, climbsToTheCategoryRoot) {
    const PathCase& c = GetParam();
    EXPECT_EQ(materialPath(Context(*dm, fake), c.kind, c.code, c.dirId, c.withSelf), c.expected);
}

// A category kind always yields the prefix code/所有文件/. An unknown row, another entity's code or
// another table stops there, and a kind outside the categories gives an empty path. Folders end in
// a slash, and withSelf false stops at the parent.
INSTANTIATE_TEST_SUITE_P(
    Rows, MaterialPath,
    ::testing::Values(PathCase{"fileUnderRootWithSelf", 4, kCode, "X", true, "E001/所有文件/财务资料/a.xls"},
                      PathCase{"fileUnderRootWithoutSelf", 4, kCode, "X", false, "E001/所有文件/财务资料/"},
                      PathCase{"folderUnderRootWithSelf", 4, kCode, "F", true, "E001/所有文件/财务资料/凭证/"},
                      PathCase{"folderUnderRootWithoutSelf", 4, kCode, "F", false, "E001/所有文件/财务资料/"},
                      PathCase{"fileInFolderWithSelf", 4, kCode, "Y", true, "E001/所有文件/财务资料/凭证/b.doc"},
                      PathCase{"rootWithSelf", 4, kCode, "R", true, "E001/所有文件/财务资料/"},
                      PathCase{"unknownRow", 4, kCode, "NOPE", true, "E001/所有文件/"},
                      PathCase{"rowOfAnotherEntity", 4, "E002", "X", true, "E002/所有文件/"},
                      PathCase{"otherCategoryTable", 5, kCode, "X", true, "E001/所有文件/"},
                      PathCase{"kindOutsideCategories", 2, kCode, "X", true, ""}),
    [](const auto& info) { return info.param.label; });

// Parent keys "0" and "-1" end the climb as an empty parent does. The rows 零 and 负一 therefore
// never appear, and z.txt sits straight under the prefix.
TEST_F(MaterialPathTest, climbStopsAtParentKeysZeroAndMinusOne) {
    addRow("FinanceResourceInfo", kCode, "0", "", "零", 0);
    addRow("FinanceResourceInfo", kCode, "Z", "0", "z", 1, "z.txt");
    addRow("FinanceResourceInfo", kCode, "-1", "", "负一", 0);
    addRow("FinanceResourceInfo", kCode, "M", "-1", "m", 1, "m.txt");
    EXPECT_EQ(materialPath(Context(*dm, fake), 4, kCode, "Z", true), "E001/所有文件/z.txt");
    EXPECT_EQ(materialPath(Context(*dm, fake), 4, kCode, "M", true), "E001/所有文件/m.txt");
}

// Rows L1 and L2 name each other as parents; the climb detects the repeat and returns an empty
// path.
TEST_F(MaterialPathTest, loopOfParentKeysGivesEmptyPathInsteadOfHanging) {
    addRow("FinanceResourceInfo", kCode, "L1", "L2", "l1", 0);
    addRow("FinanceResourceInfo", kCode, "L2", "L1", "l2", 0);
    EXPECT_EQ(materialPath(Context(*dm, fake), 4, kCode, "L1", true), "");
}

// A folder row's FileName is empty, so its file path ends at its parent. An unknown kind such as 9
// gives an empty string.
TEST_F(MaterialPathTest, materialFilePathTakesFileNameEvenForFolders) {
    EXPECT_EQ(materialFilePath(Context(*dm, fake), 4, kCode, "Y"), "E001/所有文件/财务资料/凭证/b.doc");
    EXPECT_EQ(materialFilePath(Context(*dm, fake), 4, kCode, "F"), "E001/所有文件/财务资料/");
    EXPECT_EQ(materialFilePath(Context(*dm, fake), 9, kCode, "F"), "");
}

TEST_F(MaterialPathTest, storedFilePathOfStoredFileLiesBelowTheEntityDataFolder) {
    // A plain file name is resolved through the material path and prefixed with the fake host's
    // entity folder.
    EXPECT_EQ(storedFilePath(Context(*dm, fake), kCode, "b.doc", "Y", 4),
              fake.entityFolder() + "E001/所有文件/财务资料/凭证/b.doc");
    EXPECT_EQ(storedFilePath(Context(*dm, fake), kCode, "b.doc", "Y", 9), "");
}

TEST_F(MaterialPathTest, storedFilePathOfResourceReferenceFollowsFileFlag) {
    const long long withFile = fake.addResource({.fileFlag = "1", .createAppId = "DGGL", .fileName = "r.doc"});
    const long long without = fake.addResource({.fileFlag = "0", .createAppId = "DGGL", .fileName = "s.doc"});

    // A FileName of "|" followed by an id refers to a host resource. Its file lies in
    // projectFolder + "File/" + createAppId + "/" + fileName only when fileFlag is "1"; an unknown
    // id also gives an empty string.
    EXPECT_EQ(storedFilePath(Context(*dm, fake), kCode, "|" + std::to_string(withFile), "X", 4),
              fake.projectFolder() + "File/DGGL/r.doc");
    EXPECT_EQ(storedFilePath(Context(*dm, fake), kCode, "|" + std::to_string(without), "X", 4), "");
    EXPECT_EQ(storedFilePath(Context(*dm, fake), kCode, "|123", "X", 4), "");
}

struct HostNameCase {
    std::string label;
    std::string createAppId, fileName;
};

class StoredFileOfHostNames : public MaterialPathTest, public ::testing::WithParamInterface<HostNameCase> {};

// The host's rows name one folder and one file below the project's File folder, nothing more.
TEST_P(StoredFileOfHostNames, isEmptyUnlessBothAreOnePlainComponent) {
    // fileFlag is "1", the value that otherwise yields a path, so only the unsafe folder or file
    // name decides the empty result.
    const long long id =
        fake.addResource({.fileFlag = "1", .createAppId = GetParam().createAppId, .fileName = GetParam().fileName});
    EXPECT_EQ(storedFilePath(Context(*dm, fake), kCode, "|" + std::to_string(id), "X", 4), "");
}

INSTANTIATE_TEST_SUITE_P(Resources, StoredFileOfHostNames,
                         ::testing::Values(HostNameCase{"fileNameClimbing", "DGGL", "../../../etc/passwd"},
                                           HostNameCase{"fileNameWithFolder", "DGGL", "sub/r.doc"},
                                           HostNameCase{"fileNameAbsolute", "DGGL", "/etc/passwd"},
                                           HostNameCase{"emptyFileName", "DGGL", ""},
                                           HostNameCase{"appIdParent", "..", "r.doc"},
                                           HostNameCase{"appIdWithBackslash", "a\\..\\..", "r.doc"},
                                           HostNameCase{"emptyAppId", "", "r.doc"}),
                         [](const auto& info) { return info.param.label; });

TEST_F(MaterialPathTest, storedFilePathOfResourceIsEmptyWhenProjectFolderIsMissing) {
    const long long id = fake.addResource({.fileFlag = "1", .fileName = "r.doc"});
    // The project folder is moved to a folder that does not exist, so even a flagged resource
    // resolves to an empty path.
    fake.setPrjFolder(FakeHost::kSerial, fake.workspace() + "gone/");
    EXPECT_EQ(storedFilePath(Context(*dm, fake), kCode, "|" + std::to_string(id), "X", 4), "");
}

// --- key look-ups

TEST_F(RecordsTest, entityFieldReadsTheEntityRow) {
    // The numeric KQTag reads back as the text "3". An unknown code and an unknown column both
    // give an empty string.
    exec("Insert Into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName, KQTag) Values ('E001', '甲公司', 3)");
    EXPECT_EQ(entityField(Context(*dm, fake), kCode, "AuditedDeptName"), "甲公司");
    EXPECT_EQ(entityField(Context(*dm, fake), kCode, "KQTag"), "3");
    EXPECT_EQ(entityField(Context(*dm, fake), "E404", "AuditedDeptName"), "");
    EXPECT_EQ(entityField(Context(*dm, fake), kCode, "NoSuchColumn"), "");
}

TEST_F(RecordsTest, materialFieldReadsOneColumnOfTheEntitysRow) {
    ASSERT_EQ(insertMaterialRow(Context(*dm, fake), 5, sampleRow()), 1);
    // The lookup matches both the entity code and DirID, so E002 finds nothing. Kind 2 and an
    // unknown column also give an empty string.
    EXPECT_EQ(materialField(Context(*dm, fake), 5, kCode, "D1", "KQTag"), "1");
    EXPECT_EQ(materialField(Context(*dm, fake), 5, "E002", "D1", "KQTag"), "");
    EXPECT_EQ(materialField(Context(*dm, fake), 2, kCode, "D1", "KQTag"), "");
    EXPECT_EQ(materialField(Context(*dm, fake), 5, kCode, "D1", "NoSuchColumn"), "");
}

}  // namespace
}  // namespace unitarc::store

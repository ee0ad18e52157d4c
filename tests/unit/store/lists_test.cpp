/*
 * Checks the SQL text that the list builders produce, and checks that each statement actually runs
 * on the template database. A parameterised suite compares the output of entityListSql,
 * folderListSql and materialSql for kinds 3 to 6 with exact strings. Those strings include a
 * doubled quote for a key with an apostrophe and an empty string for kinds outside that range. A
 * fixture then runs the statements through runQuery and compares the column names they open with,
 * so a renamed schema column fails here even while the text still matches.
 */
#include "store/lists.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/records.h"
#include "tests/support/fakehost.h"

namespace unitarc::store {
namespace {

// One expected statement: the instance's name, the builder's output as captured when the value
// list is built, and the exact text it must equal.
struct ListSqlCase {
    const char* name;
    std::string sql;
    const char* expected;
};

class ListSql : public ::testing::TestWithParam<ListSqlCase> {};

// The builders already ran when INSTANTIATE_TEST_SUITE_P built the values, so the body only
// compares two strings.
TEST_P(ListSql, isTheTextTheWindowRuns) { EXPECT_EQ(GetParam().sql, GetParam().expected); }

// Kinds 2 and 7 lie outside the material tables and yield an empty statement rather than a query.
// The last lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListSql,
    ::testing::Values(
        ListSqlCase{"entities", entityListSql(),
                    "Select AuditedDeptCode as 被审计单位编码, AuditedDeptName as 被审计单位名称 from AuditedDeptInfo "
                    "order by DeptIndex"},
        ListSqlCase{"financeDataFolder", folderListSql(3, "D1"),
                    "select DirID, Name as 数据分类 from FinanceDataInfo where PDirID = 'D1' and CanVisible = 1"},
        ListSqlCase{"financeResourceFolder", folderListSql(4, "D1"),
                    "select DirID, Name as 资料分类,财务资料名称,财务资料日期 from FinanceResourceInfo where PDirID = "
                    "'D1' and CanVisible = 1"},
        ListSqlCase{"transResourceFolder", folderListSql(5, "D1"),
                    "select DirID, Name as 资料分类,业务资料名称,业务资料日期 from TransResourceInfo where PDirID = "
                    "'D1' and CanVisible = 1"},
        ListSqlCase{"auditResourceFolder", folderListSql(6, "D1"),
                    "select DirID, Name as 资料分类,项目编号,标题,类型,文号,发文单位,抄送单位,成文时间,归档时间,"
                    "主题词,摘要,审计机关代码 from AuditResourceInfo where PDirID = 'D1' and CanVisible = 1"},
        ListSqlCase{"folderKeyWithQuote", folderListSql(3, "O'K"),
                    "select DirID, Name as 数据分类 from FinanceDataInfo where PDirID = 'O''K' and CanVisible = 1"},
        ListSqlCase{"folderOfNoMaterialKind", folderListSql(2, "D1"), ""},
        ListSqlCase{"financeDataRow", materialSql(3, "D1"), "Select * from FinanceDataInfo where DirID='D1'"},
        ListSqlCase{"financeResourceRow", materialSql(4, "D1"), "Select * from FinanceResourceInfo where DirID='D1'"},
        ListSqlCase{"transResourceRow", materialSql(5, "D1"), "Select * from TransResourceInfo where DirID='D1'"},
        ListSqlCase{"auditResourceRow", materialSql(6, "D1"), "Select * from AuditResourceInfo where DirID='D1'"},
        ListSqlCase{"rowOfNoMaterialKind", materialSql(7, "D1"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every list opens on the template database with the fields it names.
class ListsOnTemplate : public test::FakeHostTest {
protected:
    void SetUp() override { dm = fake.openDataModule(); }

    // Runs sql through runQuery and expects its success result of 1, printing the statement if it
    // differs. It returns the column names of the opened query, so a caller can check aliases such
    // as the entity list's two names.
    std::vector<std::string> fieldsOf(const std::string& sql) {
        db::Query q(&dm->conUNITARC);
        EXPECT_EQ(runQuery(q, sql), 1) << sql;
        return q.fieldNames();
    }

    std::unique_ptr<TKQDM_BSJDW> dm;
};

TEST_F(ListsOnTemplate, everyListOpens) {
    EXPECT_EQ(fieldsOf(entityListSql()), (std::vector<std::string>{"被审计单位编码", "被审计单位名称"}));
    EXPECT_EQ(fieldsOf(folderListSql(3, "D1")), (std::vector<std::string>{"DirID", "数据分类"}));
    EXPECT_EQ(fieldsOf(folderListSql(5, "D1")),
              (std::vector<std::string>{"DirID", "资料分类", "业务资料名称", "业务资料日期"}));
    // For each material kind 3 to 6, a folder list leads with DirID and a material row query opens
    // with at least one column, so every kind's table exists in the template.
    for (int kind = 3; kind <= 6; ++kind) {
        EXPECT_EQ(fieldsOf(folderListSql(kind, "D1")).front(), "DirID") << kind;
        EXPECT_FALSE(fieldsOf(materialSql(kind, "D1")).empty()) << kind;
    }
}

}  // namespace
}  // namespace unitarc::store

/*
 * Verifies the built SQLite template against the schema described in code: its tables, columns,
 * types, collations and indexes must match exactly, and it must be a single rollback-journal
 * database file. Copies of the template opened through the db layer then check case-insensitive
 * comparison, uniqueness and row editing. Every statement builder the system uses is also run on
 * the template, so a column the template lacks fails here. Last come the category lookups and the
 * test for the top of the tree.
 */
#include "store/schema.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "package/import.h"
#include "package/reading.h"
#include "package/writing.h"
#include "platform/db.h"
#include "store/attributes.h"
#include "store/lists.h"
#include "store/records.h"
#include "store/rowwriter.h"
#include "tests/paths.h"
#include "tests/support/fakehost.h"
#include "tests/support/tempdir.h"

namespace unitarc::schema {

// Failures name the table, not its bytes.
void PrintTo(const Table& table, std::ostream* os) { *os << table.name; }

namespace {

namespace stdfs = std::filesystem;

// The built template itself, opened read-only with SQLite directly.
class TemplateFile {
public:
    // The handle goes into m_db before rc is checked, because sqlite3_open_v2 can return a handle
    // even on failure, and that handle still has to be closed.
    TemplateFile() {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(UNITARC_TEMPLATE, &raw, SQLITE_OPEN_READONLY, nullptr);
        m_db.reset(raw);
        if (rc != SQLITE_OK) throw std::runtime_error("cannot open the template " UNITARC_TEMPLATE);
    }
    sqlite3* get() const { return m_db.get(); }

    // Returns every result row as text. A NULL column becomes "", so callers cannot tell NULL from
    // an empty string. A prepare failure throws with SQLite's message, while a step error simply
    // ends the loop.
    std::vector<std::vector<std::string>> rows(const std::string& sql) const {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(get()));
        // Finalizes the statement on every exit, including when emplace_back throws.
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
        std::vector<std::vector<std::string>> out;
        while (sqlite3_step(raw) == SQLITE_ROW) {
            auto& row = out.emplace_back();
            for (int i = 0; i < sqlite3_column_count(raw); ++i) {
                const auto* text = sqlite3_column_text(raw, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
        }
        return out;
    }

private:
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> m_db{nullptr, sqlite3_close};
};

// Returns "<missing>" when the table or column does not exist, and "" when SQLite reports no
// collation.
std::string collationOf(sqlite3* db, const std::string& table, const std::string& column) {
    const char* type = nullptr;
    const char* collation = nullptr;
    int notNull = 0, primaryKey = 0, autoIncrement = 0;
    if (sqlite3_table_column_metadata(db, "main", table.c_str(), column.c_str(), &type, &collation, &notNull,
                                      &primaryKey, &autoIncrement) != SQLITE_OK)
        return "<missing>";
    return collation ? collation : "";
}

class TemplateTableTest : public ::testing::TestWithParam<Table> {};

// Both vectors keep column order, so a column out of place fails just like a wrong name, type or
// collation. Text columns must be NOCASE and all others BINARY. In table_info, field 1 is the name
// and field 2 is the declared type.
TEST_P(TemplateTableTest, columnsAreExactlyTheNamedOnes) {
    const Table& table = GetParam();
    TemplateFile db;
    std::vector<std::tuple<std::string, std::string, std::string>> expected, actual;
    for (const Column& c : table.columns)
        expected.emplace_back(c.name, sqlType(c.type), isText(c.type) ? "NOCASE" : "BINARY");
    for (const auto& row : db.rows("PRAGMA table_info(" + std::string(table.name) + ")"))
        actual.emplace_back(row[1], row[2], collationOf(db.get(), std::string(table.name), row[1]));
    EXPECT_EQ(actual, expected);
}

// One instance per entity table, with the table's name as the instance name.
INSTANTIATE_TEST_SUITE_P(Schema, TemplateTableTest, ::testing::ValuesIn(entityTables),
                         [](const auto& info) { return std::string(info.param.name); });

// Order does not matter here, but any template table outside entityTables fails.
TEST(SchemaTemplate, holdsTheEntityTablesAndNoOthers) {
    TemplateFile db;
    std::set<std::string> expected, actual;
    for (const Table& t : entityTables) expected.emplace(t.name);
    for (const auto& row : db.rows("Select name From sqlite_master Where type = 'table'")) actual.insert(row[0]);
    EXPECT_EQ(actual, expected);
}

// Every index must cover exactly one column. Because the two sets are compared, a missing index,
// an extra one, a wrong column or a wrong unique flag all fail. index_list gives the name in field
// 1 and the unique flag in field 2, and index_info gives the column in field 2.
TEST(SchemaTemplate, hasTheNamedIndexes) {
    TemplateFile db;
    std::set<std::tuple<std::string, std::string, std::string, bool>> expected, actual;
    for (const Index& i : indexes) expected.emplace(i.name, i.table, i.column, i.unique);
    for (const Table& t : entityTables) {
        for (const auto& index : db.rows("PRAGMA index_list(" + std::string(t.name) + ")")) {
            const auto columns = db.rows("PRAGMA index_info(" + index[1] + ")");
            ASSERT_EQ(columns.size(), 1u) << index[1];
            actual.emplace(index[1], t.name, columns[0][2], index[2] == "1");
        }
    }
    EXPECT_EQ(actual, expected);
}

TEST(SchemaTemplate, isOneSelfContainedFileInRollbackJournalMode) {
    // Header bytes 18 and 19 are 1 for a rollback journal, 2 for write-ahead logging.
    std::ifstream in(UNITARC_TEMPLATE, std::ios::binary);
    char header[20] = {};
    ASSERT_TRUE(in.read(header, sizeof header));
    // The magic string is 15 characters plus its terminating NUL, hence the length of 16.
    EXPECT_EQ(std::string(header, 16), std::string("SQLite format 3", 16));
    EXPECT_EQ(header[18], 1);
    EXPECT_EQ(header[19], 1);
    // A leftover -wal file would mean part of the database lives outside the file itself.
    EXPECT_FALSE(stdfs::exists(std::string(UNITARC_TEMPLATE) + "-wal"));
    EXPECT_FALSE(stdfs::exists(std::string(UNITARC_TEMPLATE) + ".tmp"));
}

// ---- a copy of the template, as a project gets it ----

class EntityDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test works on its own copy in a temporary directory, so writes never reach the
        // built template.
        const std::string path = m_dir / "UNITARC.mdb";
        stdfs::copy_file(UNITARC_TEMPLATE, path);
        m_connection.connectionString = db::connectionText(path, "");
        m_connection.open();
    }

    db::Query query(std::string_view sql) {
        db::Query q(&m_connection);
        q.open(sql);
        return q;
    }

    test::TempDir m_dir;
    db::Connection m_connection;
};

TEST_F(EntityDatabaseTest, maxOverAnEmptyTableReadsAsZero) {
    // Max over no rows is NULL, but the query still returns one row, and integer() must read that
    // NULL as 0.
    db::Query q = query("Select Max(DirIndex) as MaxIndex From FinanceDataInfo");
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.integer("MaxIndex"), 0);
}

TEST_F(EntityDatabaseTest, textComparesWithoutRegardToLatinCase) {
    // NOCASE folds only ASCII letters. So 'abc01' matches 'ABC01', and 'Sj-01' matches 'SJ-01'
    // inside LIKE, while the last query differs in non-Latin text and must find nothing.
    m_connection.execute("Insert Into AuditResourceInfo (AuditedDeptCode, DirID, Name, FileTag) "
                         "Values ('abc01', 'x1', '项目甲（项目编号：Sj-01）', 0)");
    EXPECT_EQ(query("Select * From AuditResourceInfo Where AuditedDeptCode = 'ABC01'").recordCount(), 1u);
    EXPECT_EQ(query("Select * From AuditResourceInfo Where (Name like '%（项目编号：SJ-01）') and "
                    "(AuditedDeptCode = 'Abc01') and (filetag = 0)")
                  .recordCount(),
              1u);
    EXPECT_EQ(query("Select * From AuditResourceInfo Where Name = '项目乙（项目编号：Sj-01）'").recordCount(), 0u);
}

TEST_F(EntityDatabaseTest, entityCodeIsUniqueWithoutRegardToCase) {
    m_connection.execute("Insert Into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName) Values ('abc', 'A')");
    // The second code differs only in case, so the unique index must reject it with db::Error.
    EXPECT_THROW(
        m_connection.execute("Insert Into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName) Values ('ABC', 'B')"),
        db::Error);
}

TEST_F(EntityDatabaseTest, dirIdIsUniquePerTableWithoutRegardToCase) {
    // 'SAME' collides with 'same' only within FinanceDataInfo; the same DirID is still accepted in
    // AuditResourceInfo.
    m_connection.execute("Insert Into FinanceDataInfo (AuditedDeptCode, DirID) Values ('C', 'same')");
    EXPECT_THROW(m_connection.execute("Insert Into FinanceDataInfo (AuditedDeptCode, DirID) Values ('D', 'SAME')"),
                 db::Error);
    EXPECT_NO_THROW(m_connection.execute("Insert Into AuditResourceInfo (AuditedDeptCode, DirID) Values ('C', 'same')"));
}

TEST_F(EntityDatabaseTest, entityRowIsEditedThroughItsQuery) {
    m_connection.execute("Insert Into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName, KQTag) Values ('X', 'A', 3)");
    db::Query q = query("Select * From AuditedDeptInfo Where AuditedDeptCode = 'X'");
    // The name is changed through edit, setValue and post, and KQTag is then copied with plain
    // SQL. The check looks the row up with lower-case 'x', which relies on NOCASE, and expects the
    // integer 3 back as the string "3".
    q.edit();
    q.setValue(col::AuditedDeptName, std::string("B"));
    q.post();
    m_connection.execute("Update AuditedDeptInfo Set NodeID = KQTag Where AuditedDeptCode ='X'");
    db::Query check = query("Select * From AuditedDeptInfo Where AuditedDeptCode = 'x'");
    EXPECT_EQ(check.text(col::AuditedDeptName), "B");
    EXPECT_EQ(check.value(col::NodeID), db::Value{std::string("3")}) << "a text column keeps the mark as text";
}

// The statements the system writes, made by the functions that make them for the system, so
// that a statement naming a column the template lacks fails here.
struct StatementCase {
    std::string name;
    // The builder takes a Context, so the cases can be listed before any data module exists.
    std::function<std::string(const Context&)> sql;
};
void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.name; }

class SystemStatementTest : public test::FakeHostTest, public ::testing::WithParamInterface<StatementCase> {
protected:
    // Opened once for each test instance; the test wraps it in a Context together with the fake
    // host.
    std::unique_ptr<TKQDM_BSJDW> dm = fake.openDataModule();
};

TEST_P(SystemStatementTest, runsOnTheTemplate) {
    const std::string sql = GetParam().sql(Context(*dm, fake));
    // An empty statement fails first, so a builder that returns nothing cannot pass by running
    // nothing.
    ASSERT_FALSE(sql.empty());
    EXPECT_NO_THROW(dm->conUNITARC.execute(sql)) << sql;
}

// Lists every builder for every category and then the entity-level builders. The arguments are
// fixed literals, since a statement only has to run, not to find rows.
std::vector<StatementCase> systemStatements() {
    std::vector<StatementCase> cases;
    for (const Category& c : categories) {
        const Kind kind = c.kind;
        const int n = number(kind);
        // kind, n and this copy of the table name are captured by value, so each lambda still
        // holds them after the loop ends.
        const std::string table(c.table);
        // The row writer's statements, with their markers unbound (NULL).
        cases.push_back({"insert" + table, [=](const Context&) { return store::RowWriter::insertSql(kind); }});
        for (bool keep : {false, true})
            cases.push_back({"update" + table + (keep ? "KeepingAuditIds" : ""),
                             [=](const Context&) { return store::RowWriter::updateSql(kind, keep); }});
        cases.push_back({"dirIndex" + table, [=](const Context&) { return store::dirIndexSql(n, 3, "D"); }});
        cases.push_back({"deleteMaterial" + table, [=](const Context&) { return store::deleteMaterialSql(n, "D"); }});
        cases.push_back({"material" + table, [=](const Context&) { return store::materialSql(n, "D"); }});
        cases.push_back({"arrangementRows" + table, [=](const Context&) { return store::arrangementRowsSql(n, "C"); }});
        cases.push_back({"arrangementRowsOfEveryEntity" + table,
                         [=](const Context&) { return store::arrangementRowsOfEveryEntitySql(n); }});
        cases.push_back({"folderList" + table, [=](const Context&) { return store::folderListSql(n, "D"); }});
        cases.push_back({"packagedFileMark" + table, [=](const Context&) { return package::packagedFileMarkSql(table); }});
        cases.push_back({"deleteEntityRowsOf" + table,
                         [=](const Context&) { return package::entityRowsDeleteSql(table, "C"); }});
    }
    // AuditedDeptInfo has no category, so its delete statement is added once, outside the loop.
    cases.push_back({"deleteEntityRowsOfAuditedDeptInfo",
                     [](const Context&) { return package::entityRowsDeleteSql(table::AuditedDeptInfo, "C"); }});
    cases.push_back({"entityList", [](const Context&) { return store::entityListSql(); }});
    cases.push_back({"entityRowsInOrder", [](const Context&) { return store::entityRowsInOrderSql(); }});
    cases.push_back({"entityRow", [](const Context&) { return store::entityRowSql("C"); }});
    cases.push_back({"baseInfo", [](const Context&) { return store::baseInfoSql("C"); }});
    cases.push_back({"packagedMark", [](const Context&) { return package::packagedMarkSql("C"); }});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Schema, SystemStatementTest, ::testing::ValuesIn(systemStatements()),
                         [](const auto& info) { return info.param.name; });

// ---- codes ----

TEST(SchemaCategories, areFoundByKindCodeAndTableOnlyForTheFourMaterialKinds) {
    for (const Category& c : categories) {
        // Each lookup must return the address of the very entry in categories, not an equal copy.
        EXPECT_EQ(category(c.kind), &c);
        EXPECT_EQ(category(number(c.kind)), &c);
        EXPECT_EQ(categoryByCode(c.code), &c);
        EXPECT_EQ(categoryByTable(c.table), &c);
        EXPECT_EQ(categoryByName(c.name), &c);
        EXPECT_EQ(categoryByWriter(c.writerNumber), &c);
        EXPECT_NE(entityTable(c.table), nullptr);
    }
    // ProjectRoot, Entity, BaseInfo and out-of-range numbers such as 7 and -1 have no category.
    for (int kind : {number(Kind::ProjectRoot), number(Kind::Entity), number(Kind::BaseInfo), 7, -1})
        EXPECT_EQ(category(kind), nullptr) << kind;
    EXPECT_EQ(categoryByCode(code::JBXX), nullptr);
    EXPECT_EQ(categoryByCode(code::XMXX), nullptr);
    EXPECT_EQ(categoryByTable(table::AuditedDeptInfo), nullptr);
}

TEST(SchemaCategories, topOfTreeIsEmptyZeroOrMinusOne) {
    EXPECT_TRUE(isTopParent(""));
    EXPECT_TRUE(isTopParent("0"));
    EXPECT_TRUE(isTopParent("-1"));
    // "00" shows that the check compares text, not numeric value.
    EXPECT_FALSE(isTopParent("00"));
    EXPECT_FALSE(isTopParent("Ab3dE9xZ"));
}

}  // namespace
}  // namespace unitarc::schema

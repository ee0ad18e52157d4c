/*
 * Unit tests for a database layer that opens SQLite files through Jet-style connection text and
 * offers connections, transactions, an editable row cursor (Query), a streaming prepared Statement
 * and conversions of field values. The DbTest fixture first writes a scratch file with SQLite
 * directly, then points m_connection at it and opens it, so every TEST_F starts with two small
 * tables, one view and an open connection. Its helpers query and scalar let the tests read results
 * in one line. Parameterized suites keep their cases as tables of plain structs, with each case
 * named by its name field.
 */
#include "platform/db.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/support/tempdir.h"

namespace unitarc::db {
namespace {

namespace stdfs = std::filesystem;

// A scratch database made with SQLite directly: the layer itself never creates files.
void createDatabase(const std::string& path, const char* sql) {
    sqlite3* raw = nullptr;
    // SQLITE_OPEN_CREATE is passed here only; the layer's own open has to fail on a missing file,
    // as missingFileFailsTheOpenAndCreatesNothing checks.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    // The handle is closed on every way out of this helper, including a failed ASSERT_EQ below,
    // which returns from the helper early.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    char* message = nullptr;
    // BEGIN and COMMIT make the script one transaction; if a statement fails, sqlite3_exec stops
    // and closing the handle with the transaction still open rolls it back, so no half-built
    // schema is left behind.
    const std::string script = std::string("BEGIN;") + sql + ";COMMIT;";
    const int rc = sqlite3_exec(raw, script.c_str(), nullptr, nullptr, &message);
    // The message is copied before sqlite3_free releases it; on success it is null and text stays
    // empty.
    const std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

// Rows chosen for later checks: the code and name columns are NOCASE, so 'z' finds 'Z'. Row X has
// a null BaseInfo and CreateTime 1.5, and row Y has a null CreateTime. Of IsDisplay '01', '10',
// '1' and NULL, exactly two end in '1' (DGGL_SJRJ and SJFX_DZSJ), which the Right() tests expect.
constexpr const char* kScratchSchema = R"(
    CREATE TABLE AuditedDeptInfo (AuditedDeptCode TEXT COLLATE NOCASE, AuditedDeptName TEXT COLLATE NOCASE,
                                  DeptIndex INTEGER, BaseInfo TEXT, CreateTime REAL);
    INSERT INTO AuditedDeptInfo VALUES ('X', 'Entity X', 1, NULL, 1.5);
    INSERT INTO AuditedDeptInfo VALUES ('Y', 'Entity Y', 2, '<a/>', NULL);
    CREATE TABLE KQ_TypeInfo (TypeName TEXT, TypeCaption TEXT, IsDisplay TEXT, BrightRight TEXT);
    INSERT INTO KQ_TypeInfo VALUES ('DGGL_SJRJ', '审计日记', '01', 'a');
    INSERT INTO KQ_TypeInfo VALUES ('DGGL_SJDG', '审计底稿', '10', 'b');
    INSERT INTO KQ_TypeInfo VALUES ('SJFX_DZSJ', '电子数据', '1', 'c');
    INSERT INTO KQ_TypeInfo VALUES ('NONE', NULL, NULL, 'd');
    CREATE VIEW DeptView AS SELECT * FROM AuditedDeptInfo;
)";

class DbTest : public ::testing::Test {
protected:
    // The file must exist before open, because the layer does not create it.
    void SetUp() override {
        m_path = m_dir / "scratch.db";
        createDatabase(m_path, kScratchSchema);
        // An empty password, since a password makes open fail.
        m_connection.connectionString = connectionText(m_path, "");
        m_connection.open();
    }

    // The returned Query keeps a pointer to m_connection, so it must not outlive the fixture.
    Query query(std::string_view sql) {
        Query q(&m_connection);
        q.open(sql);
        return q;
    }

    std::string scalar(std::string_view sql) {
        Query q = query(sql);
        return q.eof() ? "<none>" : valueText(q.valueAt(q.recNo(), 0));
    }

    // Declared before m_connection, so it is destroyed after the connection that uses a file
    // inside it.
    test::TempDir m_dir;
    std::string m_path;
    Connection m_connection;
};

// ---- connection text ----

struct ConnectionTextCase {
    const char* name;
    const char* path;
    const char* password;
    const char* expected;
};

class ConnectionTextTest : public ::testing::TestWithParam<ConnectionTextCase> {};

// Builds the text, compares it exactly, then parses it back to the same path and password.
TEST_P(ConnectionTextTest, isBuiltInOrderAndParsesBack) {
    const auto& c = GetParam();
    // Expected order: Provider, Data Source, Persist Security Info, then an optional password with
    // no closing semicolon.
    EXPECT_EQ(connectionText(c.path, c.password), c.expected);
    const ConnectionSettings settings = parseConnectionText(c.expected);
    EXPECT_EQ(settings.provider, "Microsoft.Jet.OLEDB.4.0");
    // The parser must keep ';' and '=' inside the path, as the semicolonAndEqualsInPath case
    // shows, and also a ';' inside the password.
    EXPECT_EQ(settings.dataSource, c.path);
    EXPECT_EQ(settings.password, c.password);
    EXPECT_FALSE(settings.readOnly);
}

// The last argument names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Db, ConnectionTextTest,
    ::testing::Values(
        ConnectionTextCase{"withoutPassword", "/p/File/BSJDW/UNITARC.mdb", "",
                           "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/p/File/BSJDW/UNITARC.mdb;"
                           "Persist Security Info=False;"},
        ConnectionTextCase{"withPasswordAndNoClosingSemicolon", "/p/a.mdb", "secret",
                           "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/p/a.mdb;Persist Security Info=False;"
                           "Jet OLEDB:Database Password=secret"},
        ConnectionTextCase{"chinesePath", "/项目/审计 资料/UNITARC.mdb", "",
                           "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/项目/审计 资料/UNITARC.mdb;"
                           "Persist Security Info=False;"},
        ConnectionTextCase{"semicolonAndEqualsInPath", "/p/a;b=c;d/x.mdb", "",
                           "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/p/a;b=c;d/x.mdb;"
                           "Persist Security Info=False;"},
        ConnectionTextCase{"semicolonInPassword", "/p/a.mdb", "pa;ss",
                           "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/p/a.mdb;Persist Security Info=False;"
                           "Jet OLEDB:Database Password=pa;ss"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DbConnectionText, readModeAsksForReadOnly) {
    // Only the exact value Read sets readOnly; "Share Deny None" and "ReadWrite" do not, although
    // both contain "Read".
    EXPECT_TRUE(parseConnectionText(connectionText("/p/a.mdb", "") + "Mode=Read;").readOnly);
    EXPECT_FALSE(parseConnectionText(connectionText("/p/a.mdb", "") + "Mode=Share Deny None;").readOnly);
    EXPECT_FALSE(parseConnectionText(connectionText("/p/a.mdb", "") + "Mode=ReadWrite;").readOnly);
}

// ---- opening ----

TEST_F(DbTest, passwordMakesOpenFail) {
    // A fresh Connection on the scratch file, with a password added to its text.
    Connection c;
    c.connectionString = connectionText(m_path, "secret");
    // After a failed open, the connection reports itself closed.
    EXPECT_THROW(c.open(), Error);
    EXPECT_FALSE(c.isOpen());
}

TEST_F(DbTest, missingFileFailsTheOpenAndCreatesNothing) {
    // A name in the temporary directory with no file behind it.
    const std::string missing = m_dir / "UNITARC.mdb";
    Connection c;
    c.connectionString = connectionText(missing, "");
    EXPECT_THROW(c.open(), Error);
    EXPECT_FALSE(c.isOpen());
    EXPECT_FALSE(stdfs::exists(missing));
    // Neither the database nor its "-wal" companion may appear, so the failed open wrote nothing.
    EXPECT_FALSE(stdfs::exists(missing + "-wal"));
}

TEST_F(DbTest, fileThatIsNoDatabaseFailsTheOpen) {
    const std::string path = m_dir / "junk.mdb";
    // Arbitrary bytes that are not a SQLite header.
    std::ofstream(path) << "Standard Jet DB, or anything else that is not SQLite, padded to a page......";
    Connection c;
    c.connectionString = connectionText(path, "");
    // SQLite reads a file's header only on first use, so open has to touch the file for this to
    // throw here rather than at the first query.
    EXPECT_THROW(c.open(), Error);
    EXPECT_FALSE(c.isOpen());
}

TEST_F(DbTest, openTurnsOnWriteAheadLogging) {
    // A writable open leaves journal_mode at "wal" and synchronous at 1.
    EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar("PRAGMA synchronous"), "1");  // NORMAL
}

TEST_F(DbTest, readOnlyConnectionReadsButNeitherWritesNorChangesTheJournal) {
    const std::string path = m_dir / "other.db";
    createDatabase(path, "CREATE TABLE T (A TEXT); INSERT INTO T VALUES ('a');");
    Connection c;
    // Appending Mode=Read gives a read-only connection.
    c.connectionString = connectionText(path, "") + "Mode=Read;";
    c.open();
    Query q(&c);
    q.open("Select A From T");
    EXPECT_EQ(q.text("A"), "a");
    // Writing through a read-only connection throws Error.
    EXPECT_THROW(c.execute("Insert Into T Values ('b')"), Error);
    q.open("PRAGMA journal_mode");
    // The journal stays "delete", as createDatabase left it; a read-only open does not switch to
    // WAL.
    EXPECT_EQ(q.text("journal_mode"), "delete");
}

TEST_F(DbTest, reopeningSwitchesToTheNewFile) {
    const std::string path = m_dir / "other.db";
    createDatabase(path, "CREATE TABLE OnlyHere (A TEXT);");
    m_connection.connectionString = connectionText(path, "");
    // Calling open again with a new connection string moves the connection to the new file.
    m_connection.open();
    EXPECT_NO_THROW(query("Select * From OnlyHere"));
    // Tables of the old file are no longer visible; a failed open of the Query surfaces as Error.
    EXPECT_THROW(query("Select * From AuditedDeptInfo"), Error);
}

// ---- statements ----

TEST_F(DbTest, quoteInsideValueSurvivesInsert) {
    // Holds single quotes, a doubled quote, double quotes and Chinese, so the insert round-trips
    // only if text::quoted escapes each ' in the literal.
    const std::string name = "O'Brien''s \"单位\"";
    m_connection.execute("Insert Into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName) Values ('Q', " +
                         text::quoted(name) + ")");
    // changes() counts the rows touched by the last statement: one insert, so 1.
    EXPECT_EQ(m_connection.changes(), 1);
    EXPECT_EQ(scalar("Select AuditedDeptName From AuditedDeptInfo Where AuditedDeptCode = 'Q'"), name);
}

TEST_F(DbTest, executeRunsEveryStatementOfTheText) {
    // Several statements with newlines and trailing blanks all run; the table ends with the two
    // inserted rows, so the count is "2".
    m_connection.execute("Delete From KQ_TypeInfo; Insert Into KQ_TypeInfo (TypeName) Values ('A');\n"
                         "Insert Into KQ_TypeInfo (TypeName) Values ('B');  ");
    EXPECT_EQ(scalar("Select Count(*) From KQ_TypeInfo"), "2");
}

TEST_F(DbTest, failureCarriesTheDatabaseMessageAndItsPrimaryCode) {
    try {
        m_connection.execute("Delete From NoSuchTable");
        FAIL() << "no error";
    } catch (const Error& e) {
        // The message carries SQLite's own text.
        EXPECT_NE(std::string(e.what()).find("no such table: NoSuchTable"), std::string::npos) << e.what();
        EXPECT_EQ(e.code(), SQLITE_ERROR);
    }
    // Extended codes are on; the error keeps the primary one the windows tell apart.
    m_connection.execute("PRAGMA query_only = ON");
    // query_only makes every write fail with SQLITE_READONLY. The loop checks both the execute
    // path and the Statement::step path; the unary + turns each capture-less lambda into a plain
    // function pointer, so both share one type in the initializer list.
    for (auto run : {+[](Connection& c) { c.execute("Delete From KQ_TypeInfo"); },
                     +[](Connection& c) { Statement(c, "Delete From KQ_TypeInfo").step(); }}) {
        try {
            run(m_connection);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), SQLITE_READONLY) << e.what();
        }
    }
    // Writes are turned back on for the connection.
    m_connection.execute("PRAGMA query_only = OFF");
}

TEST_F(DbTest, doubleQuotedStringIsNoLiteral) {
    // "X" in double quotes is read only as a name, so preparing fails with no such column instead
    // of matching row X.
    EXPECT_THROW(query("Select * From AuditedDeptInfo Where AuditedDeptCode = \"X\""), Error);
    EXPECT_THROW(m_connection.execute("Update AuditedDeptInfo Set AuditedDeptName = \"Z\""), Error);
    // The refused Update changed nothing.
    EXPECT_EQ(scalar("Select AuditedDeptName From AuditedDeptInfo Where AuditedDeptCode = 'X'"), "Entity X");
}

TEST_F(DbTest, bracketedNamesWork) {
    // Bracketed names are accepted by SQLite itself.
    EXPECT_EQ(scalar("Select [AuditedDeptName] From [AuditedDeptInfo] Where [AuditedDeptCode] = 'Y'"), "Entity Y");
}

TEST_F(DbTest, queryOfSeveralStatementsIsRefused) {
    Query q(&m_connection);
    // A Query holds one statement only, and it refuses the text before running any part of it.
    EXPECT_THROW(q.open("Select * From AuditedDeptInfo; Delete From AuditedDeptInfo"), Error);
    // Still two rows, so the Delete after the ';' never ran.
    EXPECT_EQ(scalar("Select Count(*) From AuditedDeptInfo"), "2");
}

TEST_F(DbTest, transactionRollsBackUnlessCommitted) {
    {
        // Transaction begins on construction; leaving the scope without commit rolls back.
        Transaction t(m_connection);
        EXPECT_TRUE(m_connection.inTransaction());
        m_connection.execute("Delete From AuditedDeptInfo");
    }
    // The rollback also ends the transaction on the connection.
    EXPECT_FALSE(m_connection.inTransaction());
    EXPECT_EQ(scalar("Select Count(*) From AuditedDeptInfo"), "2");
    {
        Transaction t(m_connection);
        m_connection.execute("Delete From AuditedDeptInfo Where AuditedDeptCode = 'X'");
        // After commit, the destructor keeps the change.
        t.commit();
    }
    // Only row X went, so one row is left.
    EXPECT_EQ(scalar("Select Count(*) From AuditedDeptInfo"), "1");
}

// ---- Jet's Right() ----

struct RewriteCase {
    const char* name;
    const char* sql;
    // Whether the prepared text should differ from the text given.
    bool rewritten;
};

// Every case prepares: the tables it names exist, and so do functions of the names that
// are not to be rewritten.
class RewriteJetTest : public DbTest, public ::testing::WithParamInterface<RewriteCase> {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Table t has a column named Right (bracketed) for the noCall case; tables a and b serve
        // the right join case.
        m_connection.execute("CREATE TABLE t (a, IsDisplay, [Right]); CREATE TABLE a (x); CREATE TABLE b (x)");
        // Each name is registered for any argument count (-1), so a case whose call is left alone
        // still prepares. Registering "Right" itself covers the quoted and bracketed calls.
        for (const char* name : {"BrightRight", "Right_", "名Right", "Right"})
            ASSERT_EQ(sqlite3_create_function_v2(m_connection.handle(), name, -1, SQLITE_UTF8, nullptr, stub, nullptr,
                                                 nullptr, nullptr),
                      SQLITE_OK);
    }
    // Returns null; only preparation matters here.
    static void stub(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); }
};

TEST_P(RewriteJetTest, rewritesOnlyCallsOfRight) {
    const auto& c = GetParam();
    // Preparing must succeed for every case; a throw from the constructor fails the test.
    const Statement statement(m_connection, c.sql);
    // sql() is the text actually prepared, so it differs from the input only when a rewrite
    // happened.
    EXPECT_EQ(statement.sql() != c.sql, c.rewritten) << statement.sql();
}

// Calls are rewritten in any letter case and with a blank before '(' . RIGHT JOIN, names that
// contain Right (including after a multibyte character), literals, quoted or bracketed names,
// comments, a literal holding a doubled quote and a bare column named Right are left as they are.
INSTANTIATE_TEST_SUITE_P(
    Db, RewriteJetTest,
    ::testing::Values(RewriteCase{"call", "Select * From T Where Right(IsDisplay, 1)='1'", true},
                      RewriteCase{"lowerCase", "select right(a, 2) from t", true},
                      RewriteCase{"blankBeforeParenthesis", "select RIGHT (a, 2) from t", true},
                      RewriteCase{"rightJoin", "select * from a right join b on a.x = b.x", false},
                      RewriteCase{"partOfAName", "select BrightRight(a), Right_(a) from t", false},
                      RewriteCase{"afterChineseName", "select 名Right(a) from t", false},
                      RewriteCase{"insideLiteral", "select 'Right(a, 1)' from t", false},
                      RewriteCase{"insideQuotedName", "select \"Right\"(a) from t", false},
                      RewriteCase{"insideBrackets", "select [Right](a) from t", false},
                      RewriteCase{"insideComment", "select a -- Right(a, 1)\n from t", false},
                      RewriteCase{"literalWithDoubledQuote", "select 'it''s Right(' from t", false},
                      RewriteCase{"noCall", "select Right from t", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbTest, rightSelectsByTheLastCharacter) {
    // Both spellings must pick IsDisplay '01' and '1' but not '10' or NULL.
    for (const char* sql : {"Select * From KQ_TypeInfo where Right(IsDisplay, 1) = '1'",
                            "select * from KQ_TypeInfo where right(IsDisplay,1)='1'"}) {
        Query q = query(sql);
        // Two rows, read in table order: DGGL_SJRJ, then SJFX_DZSJ.
        ASSERT_EQ(q.recordCount(), 2u) << sql;
        EXPECT_EQ(q.text("TypeName"), "DGGL_SJRJ");
        q.next();
        EXPECT_EQ(q.text("TypeName"), "SJFX_DZSJ");
    }
}

struct RightCase {
    const char* name;
    const char* expression;
    // nullptr means SQL null.
    const char* expected;  // nullptr: SQL null
};

class RightFunctionTest : public DbTest, public ::testing::WithParamInterface<RightCase> {};

TEST_P(RightFunctionTest, behavesAsJets) {
    // Each case becomes "Select Right(<expression>) As R".
    Query q = query(std::string("Select Right(") + GetParam().expression + ") As R");
    if (GetParam().expected)
        EXPECT_EQ(q.text("R"), GetParam().expected);
    else
        EXPECT_TRUE(q.isNull("R"));
}

// Right counts characters, not bytes: for '审计底稿' with 2 it gives '底稿'. A count past the length
// gives the whole text, 0 gives '', the number 1234 is taken as the text '1234' and gives '34',
// and NULL stays NULL.
INSTANTIATE_TEST_SUITE_P(Db, RightFunctionTest,
                         ::testing::Values(RightCase{"lastCharacters", "'abcdef', 3", "def"},
                                           RightCase{"countsCharactersNotBytes", "'审计底稿', 2", "底稿"},
                                           RightCase{"longerThanText", "'ab', 5", "ab"},
                                           RightCase{"zero", "'ab', 0", ""},
                                           RightCase{"number", "1234, 2", "34"},
                                           RightCase{"nullText", "NULL, 1", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbTest, columnWhoseNameContainsRightIsReadAsItIs) {
    // The column BrightRight is read as is, while the Right( call around it is still rewritten;
    // the last character of 'b' is 'b'.
    EXPECT_EQ(scalar("Select Right(BrightRight, 1) From KQ_TypeInfo Where BrightRight = 'b'"), "b");
}

// ---- queries ----

TEST_F(DbTest, fieldsReadByNameWithoutRegardToCase) {
    Query q = query("Select * From AuditedDeptInfo Order By DeptIndex");
    // Field names match whatever their letter case.
    EXPECT_EQ(q.text("auditeddeptcode"), "X");
    EXPECT_EQ(q.text("AUDITEDDEPTNAME"), "Entity X");
    // DeptIndex is the third column, so its index is 2.
    EXPECT_EQ(q.fieldIndex("deptindex"), 2);
    // An unknown name gives -1 from fieldIndex but makes value() throw.
    EXPECT_EQ(q.fieldIndex("NoSuchField"), -1);
    EXPECT_THROW(q.value("NoSuchField"), Error);
}

TEST_F(DbTest, valuesComeBackAsStored) {
    Query q = query("Select * From AuditedDeptInfo Where AuditedDeptCode = 'X'");
    // value() keeps the stored type: INTEGER comes back as long long and REAL as double.
    EXPECT_EQ(std::get<long long>(q.value("DeptIndex")), 1);
    EXPECT_EQ(std::get<double>(q.value("CreateTime")), 1.5);
    EXPECT_EQ(q.text("CreateTime"), "1.5");
    // A null field reads as "" in text and 0 as an integer.
    EXPECT_TRUE(q.isNull("BaseInfo"));
    EXPECT_EQ(q.text("BaseInfo"), "");
    EXPECT_EQ(q.integer("BaseInfo"), 0);
}

TEST_F(DbTest, aliasedChineseFieldsReadByTheirAlias) {
    Query q = query("Select AuditedDeptCode as 被审计单位编码, AuditedDeptName as 被审计单位名称 from AuditedDeptInfo "
                    "order by DeptIndex");
    // Field names are the aliases, in select order.
    EXPECT_EQ(q.fieldNames(), (std::vector<std::string>{"被审计单位编码", "被审计单位名称"}));
    EXPECT_EQ(q.text("被审计单位名称"), "Entity X");
}

TEST_F(DbTest, emptyResultIsAtEof) {
    Query q = query("Select * From AuditedDeptInfo Where AuditedDeptCode = 'none'");
    EXPECT_TRUE(q.eof());
    // An empty result is both eof and isEmpty, and with no current row value() throws.
    EXPECT_TRUE(q.isEmpty());
    EXPECT_THROW(q.value("AuditedDeptCode"), Error);
}

TEST_F(DbTest, cursorWalksEveryRowThenEof) {
    Query q = query("Select TypeName From KQ_TypeInfo Order By TypeName");
    std::vector<std::string> names;
    // next() from the last row reaches eof.
    for (; !q.eof(); q.next()) names.push_back(q.text("TypeName"));
    // Ordered by TypeName: DGGL_SJDG, DGGL_SJRJ, NONE, SJFX_DZSJ.
    EXPECT_EQ(names, (std::vector<std::string>{"DGGL_SJDG", "DGGL_SJRJ", "NONE", "SJFX_DZSJ"}));
    // next() at eof keeps it at eof.
    q.next();
    EXPECT_TRUE(q.eof());
    // first() goes back to row 0.
    q.first();
    EXPECT_EQ(q.text("TypeName"), "DGGL_SJDG");
}

TEST_F(DbTest, maxOfEmptyTableReadsAsZero) {
    m_connection.execute("Delete From AuditedDeptInfo");
    // Max over no rows gives one row whose value is null.
    Query q = query("Select Max(DeptIndex) as MaxIndex From AuditedDeptInfo");
    EXPECT_TRUE(q.isNull("MaxIndex"));
    EXPECT_EQ(q.integer("MaxIndex"), 0);
}

TEST_F(DbTest, locateFindsTheFirstExactMatchAndStaysPutOtherwise) {
    // A second DGGL_SJRJ row goes at the end, so a match must come from the first row, not the
    // last.
    m_connection.execute("Insert Into KQ_TypeInfo (TypeName, IsDisplay) Values ('DGGL_SJRJ', 'second')");
    Query q = query("Select * From KQ_TypeInfo Order By rowid");
    // Starting from row 2 shows that locate searches from the top, not from the cursor.
    q.moveTo(2);
    // Every look-up twice: the second goes through the index built for repeated look-ups.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(q.locate("typename", "DGGL_SJRJ"));
        // Row 0 holds the first DGGL_SJRJ, whose IsDisplay is '01', not 'second'.
        EXPECT_EQ(q.recNo(), 0u);
        EXPECT_EQ(q.text("IsDisplay"), "01");
        // A failed locate leaves the cursor where it was.
        EXPECT_FALSE(q.locate("TypeName", "dggl_sjrj")) << "exact, not NOCASE";
        EXPECT_EQ(q.recNo(), 0u);
        ASSERT_TRUE(q.locate("TypeName", "NONE"));
        EXPECT_EQ(q.recNo(), 3u);
        // NONE at row 3 is the first row with a null TypeCaption, so "" finds row 3.
        EXPECT_TRUE(q.locate("TypeCaption", "")) << "null reads as the empty text";
        EXPECT_EQ(q.recNo(), 3u);
    }
    // An unknown field throws rather than returning false.
    EXPECT_THROW(q.locate("NoSuchField", "x"), Error);
}

TEST_F(DbTest, locateComparesNumbersAsText) {
    Query q = query("Select * From AuditedDeptInfo");
    // Numbers are compared in their text form: DeptIndex 2 matches "2" and CreateTime 1.5 matches
    // "1.5".
    EXPECT_TRUE(q.locate("DeptIndex", "2"));
    EXPECT_EQ(q.text("AuditedDeptCode"), "Y");
    EXPECT_TRUE(q.locate("CreateTime", "1.5"));
    EXPECT_EQ(q.text("AuditedDeptCode"), "X");
}

TEST_F(DbTest, cloneHasItsOwnCursorOverTheSameRows) {
    Query q = query("Select * From AuditedDeptInfo Order By DeptIndex");
    q.next();
    // The clone starts at row 0 even though q is on row 1.
    Query c = q.clone();
    EXPECT_EQ(c.recNo(), 0u);
    ASSERT_TRUE(c.locate("AuditedDeptCode", "X"));
    c.next();
    c.next();
    EXPECT_TRUE(c.eof());
    // Moving the clone past the end leaves q on row Y.
    EXPECT_EQ(q.text("AuditedDeptCode"), "Y");
    // Rows posted through one cursor are seen by the other.
    q.edit();
    q.setValue("AuditedDeptName", std::string("renamed"));
    q.post();
    ASSERT_TRUE(c.locate("AuditedDeptCode", "Y"));
    EXPECT_EQ(c.text("AuditedDeptName"), "renamed");
}

// ---- editing ----

TEST_F(DbTest, editAndPostWritesTheRowBack) {
    Query q = query("Select * From AuditedDeptInfo Where AuditedDeptCode = 'X'");
    // Select * over one table can be edited.
    ASSERT_TRUE(q.isEditable());
    q.edit();
    // setValue finds the field whatever its letter case.
    q.setValue("auditeddeptname", std::string("It's new"));
    q.setValue("DeptIndex", std::string("7"));
    // A pending edit reads back before it is posted.
    EXPECT_EQ(q.text("AuditedDeptName"), "It's new") << "the edit reads back before posting";
    q.post();
    // Read back as stored: the INTEGER column took the text as a number.
    EXPECT_EQ(std::get<long long>(q.value("DeptIndex")), 7);
    EXPECT_EQ(scalar("Select AuditedDeptName From AuditedDeptInfo Where AuditedDeptCode = 'X'"), "It's new");
    // Row Y is untouched, so the post wrote only the edited row.
    EXPECT_EQ(scalar("Select AuditedDeptName From AuditedDeptInfo Where AuditedDeptCode = 'Y'"), "Entity Y");
}

TEST_F(DbTest, appendAndPostInsertsARow) {
    Query q = query("Select * From AuditedDeptInfo Where AuditedDeptCode = 'Z'");
    ASSERT_TRUE(q.eof());
    // append on an empty result makes a new current row.
    q.append();
    EXPECT_FALSE(q.eof());
    q.setValue("AuditedDeptCode", std::string("Z"));
    q.setValue("AuditedDeptName", std::string("单位 Z"));
    q.setValue("DeptIndex", 3LL);
    q.setValue("CreateTime", 45000.25);
    // Fields that were not set stay null.
    EXPECT_TRUE(q.isNull("BaseInfo"));
    q.post();
    // After the post, the inserted row counts as part of the result.
    EXPECT_EQ(q.recordCount(), 1u);
    EXPECT_EQ(q.text("AuditedDeptName"), "单位 Z");
    // 'z' finds 'Z' because AuditedDeptCode is NOCASE.
    Query check = query("Select * From AuditedDeptInfo Where AuditedDeptCode = 'z'");
    ASSERT_EQ(check.recordCount(), 1u);
    EXPECT_EQ(check.text("AuditedDeptName"), "单位 Z");
    EXPECT_EQ(check.integer("DeptIndex"), 3);
    // The REAL 45000.25 reads back as "45000.25".
    EXPECT_EQ(check.text("CreateTime"), "45000.25");
}

TEST_F(DbTest, aliasedFieldsPostToTheirColumns) {
    Query q = query("Select AuditedDeptName as 名称, DeptIndex From AuditedDeptInfo Where AuditedDeptCode = 'Y'");
    // setValue works here without edit(); the alias 名称 posts to AuditedDeptName.
    q.setValue("名称", std::string("renamed"));
    q.post();
    EXPECT_EQ(scalar("Select AuditedDeptName From AuditedDeptInfo Where AuditedDeptCode = 'Y'"), "renamed");
}

TEST_F(DbTest, cancelForgetsTheEdit) {
    Query q = query("Select * From AuditedDeptInfo Where AuditedDeptCode = 'X'");
    q.edit();
    q.setValue("AuditedDeptName", std::string("lost"));
    // cancel puts back the values read from the table.
    q.cancel();
    EXPECT_EQ(q.text("AuditedDeptName"), "Entity X");
    // With nothing pending, post writes nothing new.
    q.post();
    EXPECT_EQ(scalar("Select AuditedDeptName From AuditedDeptInfo Where AuditedDeptCode = 'X'"), "Entity X");
}

TEST_F(DbTest, movingTheCursorPostsAPendingEdit) {
    Query q = query("Select * From AuditedDeptInfo Order By DeptIndex");
    // A pending edit made without edit().
    q.setValue("AuditedDeptName", std::string("moved on"));
    // Moving to another row posts the edit first.
    q.next();
    EXPECT_EQ(scalar("Select AuditedDeptName From AuditedDeptInfo Where AuditedDeptCode = 'X'"), "moved on");
}

struct ReadOnlyCase {
    const char* name;
    const char* sql;
};

class ReadOnlyQueryTest : public DbTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

// For every query that cannot be mapped back to one table's rows: isEditable is false, edit and
// setValue are still accepted, post throws, and the table ends up with no 'changed' in any column
// a case could have targeted.
TEST_P(ReadOnlyQueryTest, postIsRefusedAndWritesNothing) {
    Query q = query(GetParam().sql);
    ASSERT_FALSE(q.eof());
    EXPECT_FALSE(q.isEditable());
    q.edit();
    // The first field, whichever column it is.
    q.setValue(q.fieldNames().front(), std::string("changed"));
    EXPECT_THROW(q.post(), Error);
    q.cancel();
    EXPECT_EQ(scalar("Select Count(*) From AuditedDeptInfo Where AuditedDeptName = 'changed' Or "
                     "AuditedDeptCode = 'changed' Or DeptIndex = 'changed'"),
              "0");
}

// Refused even when every field comes from one table (joinOfOneTablesFields), and for a view.
INSTANTIATE_TEST_SUITE_P(
    Db, ReadOnlyQueryTest,
    ::testing::Values(
        ReadOnlyCase{"join", "Select a.AuditedDeptName, t.TypeName From AuditedDeptInfo a Join KQ_TypeInfo t On 1"},
        ReadOnlyCase{"joinOfOneTablesFields",
                     "Select a.AuditedDeptName From AuditedDeptInfo a, AuditedDeptInfo b Where a.rowid <> b.rowid"},
        ReadOnlyCase{"aggregate", "Select Max(DeptIndex) as MaxIndex From AuditedDeptInfo"},
        ReadOnlyCase{"grouped", "Select AuditedDeptName From AuditedDeptInfo Group By AuditedDeptName"},
        ReadOnlyCase{"distinct", "Select Distinct AuditedDeptName From AuditedDeptInfo"},
        ReadOnlyCase{"expression", "Select AuditedDeptName || '' as N From AuditedDeptInfo"},
        ReadOnlyCase{"view", "Select * From DeptView"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- streaming statements ----

struct StatementCase {
    const char* name;
    const char* sql;
    std::vector<Value> parameters;
    // Columns as text joined by "|", with null written as "<null>".
    std::vector<std::string> rows;  // columns as text joined by "|", null as "<null>"
    // Part of the message; nullptr when no error is expected.
    const char* error;              // part of the message; nullptr when none is expected
};

class StatementTest : public DbTest, public ::testing::WithParamInterface<StatementCase> {
protected:
    // Picks the bind call by the variant's alternative; any other alternative, such as a default
    // Value{}, binds null. Indices start at 1, as in SQLite.
    static void bind(Statement& s, int index, const Value& v) {
        if (const auto* i = std::get_if<long long>(&v))
            s.bindInt64(index, *i);
        else if (const auto* d = std::get_if<double>(&v))
            s.bindReal(index, *d);
        else if (const auto* t = std::get_if<std::string>(&v))
            s.bindText(index, *t);
        else
            s.bindNull(index);
    }
    static std::string row(const Statement& s) {
        std::string out;
        // Columns are joined with "|", and null shows as "<null>".
        for (int i = 0; i < s.columnCount(); ++i) out += (i ? "|" : "") + (s.isNull(i) ? "<null>" : s.text(i));
        return out;
    }
};

// An Error may come from preparing, from binding or from stepping. When one is expected, its
// message must contain both the expected part and the SQL text.
TEST_P(StatementTest, preparesBindsAndStepsOrFailsWithMessageAndSql) {
    const auto& c = GetParam();
    std::vector<std::string> rows;
    try {
        Statement s(m_connection, c.sql);
        // Parameter i goes to index i + 1.
        for (std::size_t i = 0; i < c.parameters.size(); ++i) bind(s, static_cast<int>(i + 1), c.parameters[i]);
        while (s.step()) rows.push_back(row(s));
    } catch (const Error& e) {
        ASSERT_NE(c.error, nullptr) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.sql), std::string::npos) << e.what();
        return;
    }
    // Reached only when nothing threw.
    EXPECT_EQ(c.error, nullptr) << "no error";
    EXPECT_EQ(rows, c.rows);
}

// textParameter matches 'Y' with 'y' through the NOCASE column. rightIsRewritten keeps its ? after
// the rewrite. blankText holds only a comment. parameterOutOfRange binds two values to one ?, so
// the second bind throws. failureWhileStepping prepares but fails at step.
INSTANTIATE_TEST_SUITE_P(
    Db, StatementTest,
    ::testing::Values(
        StatementCase{"rowsInOrder",
                      "Select AuditedDeptCode, DeptIndex, CreateTime From AuditedDeptInfo Order By DeptIndex", {},
                      {"X|1|1.5", "Y|2|<null>"}, nullptr},
        StatementCase{"noRows", "Select * From AuditedDeptInfo Where 0", {}, {}, nullptr},
        StatementCase{"textParameterComparedWithoutCase",
                      "Select AuditedDeptName From AuditedDeptInfo Where AuditedDeptCode = ?", {std::string("y")},
                      {"Entity Y"}, nullptr},
        StatementCase{"integerParameter", "Select AuditedDeptCode From AuditedDeptInfo Where DeptIndex = ?", {2LL},
                      {"Y"}, nullptr},
        StatementCase{"realParameter", "Select AuditedDeptCode From AuditedDeptInfo Where CreateTime = ?", {1.5},
                      {"X"}, nullptr},
        StatementCase{"nullParameter", "Select ? Is Null, ?", {Value{}, std::string("审计")}, {"1|审计"}, nullptr},
        StatementCase{"rightIsRewritten",
                      "Select TypeName From KQ_TypeInfo Where Right(IsDisplay, 1) = ? Order By TypeName",
                      {std::string("1")}, {"DGGL_SJRJ", "SJFX_DZSJ"}, nullptr},
        StatementCase{"unknownTable", "Select * From NoSuchTable", {}, {}, "no such table: NoSuchTable"},
        StatementCase{"doubleQuotedStringIsNoLiteral", "Select * From AuditedDeptInfo Where AuditedDeptCode = \"X\"",
                      {}, {}, "no such column"},
        StatementCase{"severalStatements", "Select 1; Delete From AuditedDeptInfo", {}, {}, "more than one statement"},
        StatementCase{"blankText", "  -- nothing\n", {}, {}, "no statement"},
        StatementCase{"parameterOutOfRange", "Select ?", {1LL, 2LL}, {}, "out of range"},
        StatementCase{"failureWhileStepping", "Select Right('ab', -1)", {}, {}, "negative length"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColumnCase {
    const char* name;
    const char* expression;
    const char* text;
    long long int64;
    double real;
    bool isNull;
};

class StatementColumnTest : public DbTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(StatementColumnTest, readsTheColumnAsEachType) {
    const auto& c = GetParam();
    // A one-row, one-column select of the case's expression.
    Statement s(m_connection, std::string("Select ") + c.expression);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), c.text);
    EXPECT_EQ(s.int64(0), c.int64);
    // EXPECT_DOUBLE_EQ allows for rounding in the REAL reading.
    EXPECT_DOUBLE_EQ(s.real(0), c.real);
    EXPECT_EQ(s.isNull(0), c.isNull);
    // The row index reads through value(): it must hold what a query's field of the row holds.
    Query query(&m_connection);
    query.open(std::string("Select ") + c.expression);
    EXPECT_EQ(s.value(0), query.valueAt(0, 0));
    // A single row, so the second step reports no more rows.
    EXPECT_FALSE(s.step());
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so text and int64 keep it
// exactly while real gives the nearest double. The REAL 1.5 reads as int64 1, and the text '12'
// reads as 12.
INSTANTIATE_TEST_SUITE_P(Db, StatementColumnTest,
                         ::testing::Values(ColumnCase{"integer", "42", "42", 42, 42, false},
                                           ColumnCase{"largeInteger", "9007199254740993", "9007199254740993",
                                                      9007199254740993LL, 9007199254740993.0, false},
                                           ColumnCase{"real", "1.5", "1.5", 1, 1.5, false},
                                           ColumnCase{"numericText", "'12'", "12", 12, 12, false},
                                           ColumnCase{"chineseText", "'审计底稿'", "审计底稿", 0, 0, false},
                                           ColumnCase{"null", "NULL", "", 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbTest, statementFindsColumnsByNameWithoutRegardToCase) {
    Statement s(m_connection, "Select AuditedDeptCode as 被审计单位编码, AuditedDeptName, DeptIndex, deptindex "
                              "From AuditedDeptInfo");
    // Four columns, including two that differ only by letter case.
    EXPECT_EQ(s.columnCount(), 4);
    EXPECT_EQ(s.columnName(0), "被审计单位编码");
    EXPECT_EQ(s.columnIndex("被审计单位编码"), 0);
    EXPECT_EQ(s.columnIndex("AUDITEDDEPTNAME"), 1);
    // With equal names, the first wins.
    EXPECT_EQ(s.columnIndex("DeptIndex"), 2) << "the first of equal names";
    EXPECT_EQ(s.columnIndex("AuditedDeptCode"), -1) << "an aliased column goes by its alias";
    // With four columns, index 4 is out of range and throws.
    EXPECT_THROW(s.columnName(4), Error);
}

TEST_F(DbTest, statementReadsNoColumnWithoutACurrentRow) {
    Statement s(m_connection, "Select AuditedDeptCode From AuditedDeptInfo Where AuditedDeptCode = 'X'");
    // Column reads throw before the first step, for an index out of range (1 or -1), and after
    // step returned false.
    EXPECT_THROW(s.text(0), Error) << "before the first step";
    ASSERT_TRUE(s.step());
    EXPECT_THROW(s.text(1), Error);
    EXPECT_THROW(s.int64(-1), Error);
    EXPECT_FALSE(s.step());
    EXPECT_THROW(s.isNull(0), Error) << "after the last row";
}

TEST_F(DbTest, statementRunsAgainAfterResetWithNewParameters) {
    Statement s(m_connection, "Select AuditedDeptName From AuditedDeptInfo Where DeptIndex = ?");
    s.bindInt64(1, 1);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "Entity X");
    // After reset, new parameters can be bound and the statement runs again from the start.
    s.reset();
    s.bindInt64(1, 2);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "Entity Y");
    EXPECT_FALSE(s.step());
}

TEST_F(DbTest, statementWritesAtItsFirstStepAndLeavesNothingOpen) {
    {
        Statement s(m_connection, "Update AuditedDeptInfo Set AuditedDeptName = ? Where AuditedDeptCode = ?");
        s.bindText(1, "renamed");
        s.bindText(2, "X");
        // After the move, only moved holds the statement, and s must still destroy quietly.
        Statement moved = std::move(s);
        // An Update yields no row, so its first step returns false and the write has already
        // happened.
        EXPECT_FALSE(moved.step());
        EXPECT_EQ(m_connection.changes(), 1);
        Statement reading(m_connection, "Select * From AuditedDeptInfo");
        // Left in the middle of its rows; leaving the scope must still finalize it.
        ASSERT_TRUE(reading.step());  // left in the middle of its rows
    }
    EXPECT_EQ(scalar("Select AuditedDeptName From AuditedDeptInfo Where AuditedDeptCode = 'X'"), "renamed");
    EXPECT_NO_THROW(m_connection.close()) << "a statement left unfinalized keeps the file open";
}

// ---- borrowed connections ----

TEST_F(DbTest, borrowedConnectionIsLetGoButNotClosed) {
    sqlite3* raw = nullptr;
    // The test's own handle, opened without the layer.
    ASSERT_EQ(sqlite3_open_v2(m_path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> host(raw, sqlite3_close);
    {
        // borrow wraps the handle without owning it. Right() works on it, so borrowing also
        // registers that function on the handle.
        auto lent = Connection::borrow(raw);
        ASSERT_TRUE(lent->isBorrowed());
        Query q(lent.get());
        q.open("Select TypeName From KQ_TypeInfo Where Right(IsDisplay, 1)='1'");
        EXPECT_EQ(q.recordCount(), 2u);
        // Closing the wrapper marks it closed but leaves the handle itself open.
        lent->close();
        EXPECT_FALSE(lent->isOpen());
    }
    // Still the host's, and still usable after the wrapper is gone.
    EXPECT_EQ(sqlite3_exec(raw, "Select 1", nullptr, nullptr, nullptr), SQLITE_OK);
    // Borrowing again re-registers without trouble.
    auto again = Connection::borrow(raw);
    EXPECT_NO_THROW(again->execute("Select Right('ab', 1)"));
    // Releasing the handle lets the test check sqlite3_close's result; SQLite returns SQLITE_OK
    // only if no statement is left unfinalized.
    EXPECT_EQ(sqlite3_close(host.release()), SQLITE_OK) << "the layer left no statement open";
}

// ---- value conversions ----

struct ConversionCase {
    const char* name;
    Value value;
    const char* text;
    long long integer;
    double number;
};

class ValueConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// These are the conversions that Query's text and integer readers go by.
TEST_P(ValueConversionTest, convertsAsTheSystemReadsFields) {
    const auto& c = GetParam();
    EXPECT_EQ(valueText(c.value), c.text);
    EXPECT_EQ(valueInt(c.value), c.integer);
    EXPECT_DOUBLE_EQ(valueDouble(c.value), c.number);
}

// valueInt rounds to the nearest number: 1.5 gives 2 and "3.75" gives 4, while Statement::int64
// gives 1 for 1.5. 0.1 + 0.2 prints as "0.3" to fifteen digits. Text keeps its blanks but reads "
// 12 " as 12, "12abc" as its leading 12, and "abc" as 0.
INSTANTIATE_TEST_SUITE_P(
    Db, ValueConversionTest,
    ::testing::Values(ConversionCase{"null", Value{}, "", 0, 0},
                      ConversionCase{"integer", Value{-42LL}, "-42", -42, -42},
                      ConversionCase{"halfDay", Value{1.5}, "1.5", 2, 1.5},
                      ConversionCase{"fifteenDigits", Value{0.1 + 0.2}, "0.3", 0, 0.3},
                      ConversionCase{"largeDayNumber", Value{45000.25}, "45000.25", 45000, 45000.25},
                      ConversionCase{"numericText", Value{std::string(" 12 ")}, " 12 ", 12, 12},
                      ConversionCase{"decimalText", Value{std::string("3.75")}, "3.75", 4, 3.75},
                      ConversionCase{"leadingDigits", Value{std::string("12abc")}, "12abc", 12, 12},
                      ConversionCase{"wordText", Value{std::string("abc")}, "abc", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace unitarc::db

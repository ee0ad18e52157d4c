// The database browser's data from real Jet files and from SQLite files made here.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "preview/database.h"
#include "tests/paths.h"
#include "tests/support/tempdir.h"

namespace unitarc::preview {
namespace {

// Paths come from the UNITARC_SHARED_FIXTURES macro; both fixtures are Jet files that are only
// read.
const std::string kNwind = UNITARC_SHARED_FIXTURES "/jet/nwind.mdb";
const std::string kDates = UNITARC_SHARED_FIXTURES "/jet/DateTestDatabase.mdb";

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of a fixture with bytes changed, in the test's own folder.
std::string patchedCopy(const test::TempDir& dir, const std::string& fixture,
                        const std::vector<std::pair<std::size_t, char>>& patches) {
    std::string bytes = readBytes(fixture);
    // at() throws std::out_of_range for an offset past the end, so a bad patch stops the test
    // instead of writing outside the buffer.
    for (const auto& [at, value] : patches) bytes.at(at) = value;
    // The name is always the same, so a second call with the same folder overwrites the first
    // copy.
    const std::string path = dir / "patched.mdb";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Records the cause as a non-fatal failure and returns null when opening fails, so callers ASSERT
// on the pointer.
std::unique_ptr<Database> open(const std::string& path, const DatabaseLimits& limits = {}) {
    auto db = openDatabase(path, limits);
    EXPECT_TRUE(db) << db.cause();
    return db ? std::move(*db) : nullptr;
}

// Linear search by exact name, returning the first match or null.
const TableEntry* entry(const Database& db, const std::string& name) {
    const auto& tables = db.tables();
    const auto found = std::find_if(tables.begin(), tables.end(), [&](const TableEntry& e) { return e.name == name; });
    return found == tables.end() ? nullptr : &*found;
}

// Copies a RowStore cell by cell into nested vectors, with columns() entries in each row, so it
// can be compared with an expected table.
std::vector<std::vector<std::string>> rowsOf(const RowStore& rows) {
    std::vector<std::vector<std::string>> out(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows.columns(); ++c) out[r].emplace_back(rows.cell(r, c));
    return out;
}

// The column of that name, without regard to the case of Latin letters; -1 when absent.
int column(const TableData& data, const std::string& name) {
    // tolower on an unsigned char; under the default C locale only A to Z change, so the bytes of
    // non-ASCII names stay as they are.
    const auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (std::size_t i = 0; i < data.columns.size(); ++i)
        if (lower(data.columns[i]) == lower(name)) return static_cast<int>(i);
    return -1;
}

// Every entry must be a table or a view, none may start with MSys, and no table may follow a view.
// The tables must be exactly these nine in this order, and timestamps read as YYYY-MM-DD HH:MM:SS.
TEST(JetDatabase, ListsTablesThenViewsWithoutSystemObjects) {
    const auto db = open(kNwind);
    ASSERT_TRUE(db);
    std::vector<std::string> tables;
    bool viewsBegun = false;
    for (const TableEntry& e : db->tables()) {
        EXPECT_TRUE(e.type == kTableType || e.type == kViewType) << e.type;
        // rfind from position 0 only matches a prefix, so this checks that the name does not begin
        // with MSys.
        EXPECT_NE(e.name.rfind("MSys", 0), 0u) << e.name;
        if (e.type == kViewType) viewsBegun = true;
        else EXPECT_FALSE(viewsBegun) << e.name << " after a view";
        if (e.type == kTableType) tables.push_back(e.name);
    }
    EXPECT_EQ(tables, (std::vector<std::string>{"Categories", "Customers", "Employees", "Order Details", "Orders",
                                                "Products", "Shippers", "Suppliers", "Umsätze"}));
    const TableEntry* sales = entry(*db, "Umsätze");
    ASSERT_TRUE(sales);
    EXPECT_EQ(sales->description, "Customer name, order date, and freight charge for each order.");
    EXPECT_EQ(sales->created, "2021-01-12 15:27:39");
    EXPECT_EQ(sales->modified, "2021-01-12 15:27:39");
    ASSERT_TRUE(entry(*db, "Invoices"));
    EXPECT_EQ(entry(*db, "Invoices")->type, kViewType);
}

// The table is found through its UTF-8 name with a non-ASCII letter. Its rows give dates as
// YYYY-MM-DD, money as a plain decimal and text decoded to UTF-8.
TEST(JetDatabase, ReadsATableWithANonAsciiName) {
    const auto db = open(kNwind);
    ASSERT_TRUE(db);
    const auto data = db->readTable("Umsätze");
    ASSERT_TRUE(data) << data.cause();
    EXPECT_FALSE(data->truncated);
    ASSERT_EQ(data->columns.size(), 14u);
    EXPECT_EQ(data->columns[0], "OrderID");
    ASSERT_EQ(data->rows.size(), 830u);
    EXPECT_EQ(data->rows[0][0], "10330");
    EXPECT_EQ(data->rows[0][column(*data, "OrderDate")], "1994-11-16");
    EXPECT_EQ(data->rows[0][column(*data, "Freight")], "12.75");
    EXPECT_EQ(data->rows[0][column(*data, "ShipAddress")], "Carrera 52 con Ave. Bolívar #65-98 Llano Largo");
}

struct SortCase {
    const char* name;
    const char* column;
    SortOrder order;
    const char* firstValue;   // of the sorted column
    const char* firstOrder;   // OrderID of the first row, "" when ties leave it open
};

class JetSort : public testing::TestWithParam<SortCase> {};

// The sort compares by the column's type, so money and dates order by value. The column is looked
// up with column(), which ignores case, so "freight" finds Freight.
TEST_P(JetSort, SortsByTheColumnsType) {
    const auto db = open(kNwind);
    ASSERT_TRUE(db);
    const SortCase& c = GetParam();
    const auto data = db->readTable("Umsätze", SortBy{c.column, c.order});
    ASSERT_TRUE(data) << data.cause();
    ASSERT_EQ(data->rows.size(), 830u);
    const int sorted = column(*data, c.column);
    ASSERT_GE(sorted, 0);
    EXPECT_EQ(data->rows.front()[sorted], c.firstValue);
    // An empty firstOrder means ties make the first row's OrderID open, so it is not checked.
    if (*c.firstOrder) {
        EXPECT_EQ(data->rows.front()[0], c.firstOrder);
    }
}

// Null values show as an empty string, sort first in ascending order and last in descending order;
// ShipName is compared without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Preview, JetSort,
    testing::Values(SortCase{"MoneyDescending", "Freight", SortOrder::Descending, "1007.64", "10540"},
                    SortCase{"MoneyAscending", "Freight", SortOrder::Ascending, "0.02", "10972"},
                    SortCase{"ColumnNameInAnyCase", "freight", SortOrder::Descending, "1007.64", "10540"},
                    SortCase{"DateDescending", "OrderDate", SortOrder::Descending, "1996-06-05", "11074"},
                    SortCase{"NullsFirstAscending", "ShipRegion", SortOrder::Ascending, "", "10331"},
                    SortCase{"NullsLastDescending", "ShipRegion", SortOrder::Descending, "WY", "10271"},
                    SortCase{"TextWithoutCase", "ShipName", SortOrder::Ascending, "Alfred's Futterkiste", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// In Jet files a view is listed but not run. System tables, unknown tables and an unknown sort
// column are refused too.
TEST(JetDatabase, RefusesWhatItDoesNotRead) {
    const auto db = open(kNwind);
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->readTable("Invoices"));  // a view: listed, not run
    EXPECT_FALSE(db->readTable("MSysObjects"));
    EXPECT_FALSE(db->readTable("No Such Table"));
    EXPECT_FALSE(db->readTable("Orders", SortBy{"NoSuchColumn", SortOrder::Ascending}));
}

TEST(JetDatabase, ReadsJet4DatesBefore1900AndMemoText) {
    const auto db = open(kDates);
    ASSERT_TRUE(db);
    ASSERT_EQ(db->tables().size(), 1u);
    EXPECT_EQ(db->tables()[0].name, "DateTest");
    // Sorting by IDCol fixes the row order that the indexed checks below depend on.
    const auto data = db->readTable("DateTest", SortBy{"IDCol", SortOrder::Ascending});
    ASSERT_TRUE(data) << data.cause();
    ASSERT_EQ(data->rows.size(), 6u);
    const int dateTime = column(*data, "DateTimeCol");
    const int date = column(*data, "DateCol");
    EXPECT_EQ(data->rows[0][dateTime], "2021-12-02");
    EXPECT_EQ(data->rows[1][dateTime], "9999-01-01");
    EXPECT_EQ(data->rows[2][dateTime], "1898-01-01");
    EXPECT_EQ(data->rows[2][date], "1899-01-01");
    // Years under 1000 keep four digits with leading zeros.
    EXPECT_EQ(data->rows[3][dateTime], "0632-01-01");
    EXPECT_NE(data->rows[5][column(*data, "LongTextCol")].find("in field"), std::string::npos);
}

// cells is 14 times 10 and the table has 14 columns, so 10 rows fit. The read then stops with
// truncated set instead of failing.
TEST(JetDatabase, CutsATableAtTheLimits) {
    DatabaseLimits limits;
    limits.cells = 14 * 10;
    const auto db = open(kNwind, limits);
    ASSERT_TRUE(db);
    const auto data = db->readTable("Umsätze");
    ASSERT_TRUE(data) << data.cause();
    EXPECT_TRUE(data->truncated);
    EXPECT_EQ(data->rows.size(), 10u);
}

TEST(JetDatabase, ReadsJet3TextInTheCodePageItsHeaderNames) {
    const test::TempDir dir;
    // The header's code page, stored under the Jet 3 header mask: 1252 becomes 936.
    const std::string original = readBytes(kNwind);
    // 1252 is 0x04E4 and 936 is 0x03A8; XORing each stored byte with the old and the new value
    // swaps one for the other under the mask, which the test never needs to know.
    const char low = static_cast<char>(original[0x3C] ^ 0xE4 ^ 0xA8);
    const char high = static_cast<char>(original[0x3D] ^ 0x04 ^ 0x03);
    const auto db = open(patchedCopy(dir, kNwind, {{0x3C, low}, {0x3D, high}}));
    ASSERT_TRUE(db);
    EXPECT_TRUE(entry(*db, "Ums鋞ze"));  // the byte of 'ä' with the next 't' read as GBK
    EXPECT_FALSE(entry(*db, "Umsätze"));
}

// libmdb loops forever over this damaged catalog (how long depends on what its memory held
// before): the reading gives up at the time limit, and the program goes on.
TEST(JetDatabase, AReaderStuckInADamagedFileGivesUpInTime) {
    const test::TempDir dir;
    DatabaseLimits limits;
    limits.time = std::chrono::milliseconds(1500);
    const auto started = std::chrono::steady_clock::now();
    const auto db = openDatabase(patchedCopy(dir, kNwind, {{1506396, '\xF5'}}), limits);
    // Ten seconds leaves room above the 1.5-second limit. The open may also succeed, so the cause
    // and fault are checked only when it failed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    if (!db) {
        EXPECT_NE(db.cause().find("time"), std::string::npos) << db.cause();
        EXPECT_EQ(db.failure().fault, Fault::TimedOut) << db.cause();
    }
}

// A damaged file is told as damaged, never listed as an empty or partial database.
struct DamageCase {
    const char* name;
    // The cases cut the file or patch it, but none does both.
    std::size_t keep;                              // bytes of the fixture kept, 0 for all
    std::vector<std::pair<std::size_t, char>> patches;
};

class JetDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(JetDamage, FailsAsDamaged) {
    const test::TempDir dir;
    const DamageCase& c = GetParam();
    std::string bytes = readBytes(kNwind);
    if (c.keep) bytes.resize(c.keep);
    for (const auto& [at, value] : c.patches) bytes.at(at) = value;
    const std::string path = dir / "damaged.mdb";
    std::ofstream(path, std::ios::binary) << bytes;
    const auto db = openDatabase(path);
    // The streamed message is built only when the assertion fails, that is when the open
    // succeeded, so *db is valid there.
    ASSERT_FALSE(db) << (*db)->tables().size() << " objects listed";
    EXPECT_EQ(db.failure().fault, Fault::Damaged) << db.cause();
    // faultText for a damaged file begins with the damaged-file text whatever part is named.
    EXPECT_EQ(faultText(db.failure().fault, db.failure().part).rfind("文件已损坏", 0), 0u);
}

// Cuts at 20 bytes, at one 2048-byte page, in the middle of a page at 100000 and on the 700-page
// boundary at 1,433,600 bytes; the garbled case overwrites the first three bytes at offset 2 *
// 2048.
INSTANTIATE_TEST_SUITE_P(
    Preview, JetDamage,
    testing::Values(DamageCase{"HeaderOnly", 20, {}}, DamageCase{"OnePage", 2048, {}},
                    DamageCase{"CutWithinAPage", 100000, {}}, DamageCase{"CutAtAPage", 2048 * 700, {}},
                    // The system table of objects, the catalog's source, overwritten.
                    DamageCase{"CatalogPageGarbled", 0, {{2 * 2048, 'X'}, {2 * 2048 + 1, 'X'}, {2 * 2048 + 2, 'X'}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Content that is not a database counts as Damaged, while a missing file is Unreadable.
TEST(JetDatabase, UnreadableAndForeignFilesFail) {
    const test::TempDir dir;
    std::ofstream(dir / "text.mdb") << "not a database at all";
    const auto text = openDatabase(dir / "text.mdb");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.failure().fault, Fault::Damaged);
    const auto missing = openDatabase(dir / "missing.mdb");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure().fault, Fault::Unreadable);
}

// openTable on a view fails as Unsupported and names the view in part.
TEST(JetDatabase, ATableThatIsGoneFailsNamingIt) {
    const auto db = open(kNwind);
    ASSERT_TRUE(db);
    const auto view = db->openTable("Invoices");
    ASSERT_FALSE(view);
    EXPECT_EQ(view.failure().part, "Invoices");
    EXPECT_EQ(view.failure().fault, Fault::Unsupported);
}

// SQLite files are made here, with names that need quoting.
class SqliteDatabase : public testing::Test {
protected:
    // The file is named .mdb yet holds SQLite data, so openDatabase must tell the formats apart by
    // content. The table name has an embedded double quote (doubled in SQL) and a column name has
    // a space, so both need quoting. The endless view counts an unbounded recursive query, so it
    // never finishes.
    void SetUp() override {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
        const char* schema =
            "CREATE TABLE \"we\"\"ird\" (id INTEGER PRIMARY KEY AUTOINCREMENT, \"b c\" TEXT, amount REAL, data BLOB);"
            "INSERT INTO \"we\"\"ird\" (\"b c\", amount, data) VALUES ('beta', 2.0, x'00'), ('Alpha', 1.5, NULL),"
            " (NULL, -3, NULL);"
            "CREATE TABLE 账目 (科目 TEXT);"
            "INSERT INTO 账目 VALUES ('库存现金');"
            "CREATE VIEW amounts AS SELECT amount FROM \"we\"\"ird\";"
            "CREATE VIEW endless AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)"
            " SELECT count(*) FROM c;";
        ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // m_dir is declared before m_path, so the folder exists when the path is built from it.
    test::TempDir m_dir;
    std::string m_path = m_dir / "data.mdb";
};

TEST_F(SqliteDatabase, ListsTablesThenViews) {
    const auto db = open(m_path);
    ASSERT_TRUE(db);
    std::vector<std::pair<std::string, std::string>> listed;
    for (const TableEntry& e : db->tables()) listed.emplace_back(e.name, e.type);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                          {"we\"ird", kTableType}, {"账目", kTableType}, {"amounts", kViewType}, {"endless", kViewType}}));
}

// Every value comes back as text: REAL 2.0 as "2", a BLOB as "(BLOB)" and NULL as an empty string.
// Unlike Jet views, SQLite views are run.
TEST_F(SqliteDatabase, ReadsValuesAsText) {
    const auto db = open(m_path);
    ASSERT_TRUE(db);
    const auto data = db->readTable("we\"ird");
    ASSERT_TRUE(data) << data.cause();
    EXPECT_EQ(data->columns, (std::vector<std::string>{"id", "b c", "amount", "data"}));
    EXPECT_EQ(rowsOf(data->rows), (std::vector<std::vector<std::string>>{
                                      {"1", "beta", "2", "(BLOB)"}, {"2", "Alpha", "1.5", ""}, {"3", "", "-3", ""}}));
    const auto view = db->readTable("amounts");
    ASSERT_TRUE(view) << view.cause();
    EXPECT_EQ(view->rows.size(), 3u);
    const auto chinese = db->readTable("账目");
    ASSERT_TRUE(chinese) << chinese.cause();
    EXPECT_EQ(chinese->rows[0][0], "库存现金");
}

// sortedSelect wraps the table's select in a subquery and quotes the sort column, doubling any
// quote inside it.
TEST_F(SqliteDatabase, SortsThroughQuotedNames) {
    EXPECT_EQ(sortedSelect(selectTable("we\"ird"), "b c", SortOrder::Descending),
              "Select * From (Select * From \"we\"\"ird\") Order By \"b c\" DESC");
    const auto db = open(m_path);
    ASSERT_TRUE(db);
    const auto down = db->readTable("we\"ird", SortBy{"b c", SortOrder::Descending});
    ASSERT_TRUE(down) << down.cause();
    EXPECT_EQ(down->rows[0][1], "beta");
    const auto up = db->readTable("we\"ird", SortBy{"amount", SortOrder::Ascending});
    ASSERT_TRUE(up) << up.cause();
    EXPECT_EQ(up->rows[0][2], "-3");
    // A name in double quotes is never taken as a text to sort by.
    EXPECT_FALSE(db->readTable("we\"ird", SortBy{"no such column", SortOrder::Ascending}));
}

// The endless view must fail within the 300 ms limit; five seconds is the outer margin.
TEST_F(SqliteDatabase, AnEndlessViewFailsInTime) {
    DatabaseLimits limits;
    limits.time = std::chrono::milliseconds(300);
    const auto db = open(m_path, limits);
    ASSERT_TRUE(db);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(db->readTable("endless"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// cells 8 over four columns leaves two rows. Reading must not touch the file: its modification
// time stays the same and no journal or WAL file is left behind.
TEST_F(SqliteDatabase, CutsAtTheLimitsAndLeavesTheFileAsItWas) {
    const auto before = std::filesystem::last_write_time(m_path);
    DatabaseLimits limits;
    limits.cells = 8;
    const auto db = open(m_path, limits);
    ASSERT_TRUE(db);
    const auto data = db->readTable("we\"ird");
    ASSERT_TRUE(data) << data.cause();
    EXPECT_TRUE(data->truncated);
    EXPECT_EQ(data->rows.size(), 2u);
    EXPECT_EQ(std::filesystem::last_write_time(m_path), before);
    EXPECT_FALSE(std::filesystem::exists(m_path + "-journal"));
    EXPECT_FALSE(std::filesystem::exists(m_path + "-wal"));
}

// A table of more rows than a batch, in a file made here.
class SqliteBatches : public testing::Test {
protected:
    // kRows matches the 2500 written out in the SQL below; the two must change together.
    static constexpr int kRows = 2500;
    void SetUp() override {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500)"
                               " INSERT INTO t SELECT i, printf('row %05d', i) FROM n;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Another program's connection to the same file.
    sqlite3* other() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
        m_others.emplace_back(db, sqlite3_close);
        return db;
    }

    test::TempDir m_dir;
    std::string m_path = m_dir / "rows.mdb";
    std::vector<std::unique_ptr<sqlite3, int (*)(sqlite3*)>> m_others;
};

// fetch returns how many rows it added to the store, here the full 1000 asked for.
TEST_F(SqliteBatches, FetchesABatchAtATimeAndGoesOnAfterAPause) {
    const auto db = open(m_path);
    ASSERT_TRUE(db);
    auto cursor = db->openTable("t");
    ASSERT_TRUE(cursor) << cursor.cause();
    RowStore rows((*cursor)->columns().size());
    auto fetched = (*cursor)->fetch(1000, rows);
    ASSERT_TRUE(fetched) << fetched.cause();
    EXPECT_EQ(*fetched, 1000u);
    EXPECT_FALSE((*cursor)->atEnd());
    EXPECT_EQ(rows[999][1], "row 01000");

    // A writer gets in while the reading pauses; the reading then goes on past what it read.
    (*cursor)->pause();
    // The UPDATE succeeds only because pause let go of the file. It changes row 1, which is
    // already in the store, so rows[0] keeps the old value, and the later batches continue from
    // row 1001.
    ASSERT_EQ(sqlite3_exec(other(), "UPDATE t SET name = 'changed' WHERE id = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    while (!(*cursor)->atEnd()) ASSERT_TRUE((*cursor)->fetch(1000, rows));
    ASSERT_EQ(rows.size(), 2500u);
    EXPECT_EQ(rows[0][1], "row 00001");
    EXPECT_EQ(rows[1000][1], "row 01001");
    EXPECT_EQ(rows[2499][0], "2500");
    EXPECT_FALSE((*cursor)->truncated());
}

// The first batch of a descending sort already holds the top 1000 ids, 2500 down to 1501.
TEST_F(SqliteBatches, ASortedReadingStartsWithTheFirstBatchInOrder) {
    const auto db = open(m_path);
    ASSERT_TRUE(db);
    auto cursor = db->openTable("t", SortBy{"id", SortOrder::Descending});
    ASSERT_TRUE(cursor) << cursor.cause();
    RowStore rows(2);
    ASSERT_TRUE((*cursor)->fetch(1000, rows));
    EXPECT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows[0][0], "2500");
    EXPECT_EQ(rows[999][0], "1501");
}

// The read cuts off partway instead of failing; the store's bytes may pass the bound by at most
// 64.
TEST_F(SqliteBatches, RowsPastTheMemoryLimitAreCutNotRefused) {
    DatabaseLimits limits;
    limits.bytes = 20'000;  // about a thousand of these rows
    const auto db = open(m_path, limits);
    ASSERT_TRUE(db);
    const auto data = db->readTable("t");
    ASSERT_TRUE(data) << data.cause();
    EXPECT_TRUE(data->truncated);
    EXPECT_GT(data->rows.size(), 500u);
    EXPECT_LT(data->rows.size(), 2500u);
    EXPECT_LE(data->rows.bytes(), limits.bytes + 64);
}

// A file that another program is writing is not read half-changed: after a short wait the
// reading says that the file is in use.
TEST_F(SqliteBatches, AFileBeingWrittenIsBusy) {
    // busy is how long a read waits for a locked file before reporting Busy.
    DatabaseLimits limits;
    limits.busy = std::chrono::milliseconds(200);
    const auto before = open(m_path, limits);
    ASSERT_TRUE(before);
    sqlite3* writer = other();
    // BEGIN EXCLUSIVE keeps the transaction open on this connection until COMMIT, so the file
    // stays locked for the checks below.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; UPDATE t SET name = 'half' WHERE id = 2", nullptr, nullptr, nullptr),
              SQLITE_OK);

    const auto opened = openDatabase(m_path, limits);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.failure().fault, Fault::Busy) << opened.cause();
    EXPECT_EQ(faultText(opened.failure().fault), "文件正被其他程序使用，请稍后再试");

    // A database opened before the lock also reports Busy and names the table.
    const auto table = before->readTable("t");
    ASSERT_FALSE(table);
    EXPECT_EQ(table.failure().fault, Fault::Busy) << table.cause();
    EXPECT_EQ(table.failure().part, "t");

    ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // After COMMIT the same Database reads again and sees the committed value.
    const auto after = before->readTable("t");
    ASSERT_TRUE(after) << after.cause();
    EXPECT_EQ(after->rows[1][1], "half");
}

}  // namespace
}  // namespace unitarc::preview

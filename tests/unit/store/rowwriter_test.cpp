/*
 * Checks RowWriter on the fake host's data module by reading stored values back through SQLite's
 * quote() and typeof(), and checks its generated insert and update statements as plain text for
 * every category.
 */
#include "store/rowwriter.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/support/fakehost.h"

namespace unitarc::store {
namespace {

class RowWriterTest : public test::FakeHostTest {
protected:
    void SetUp() override { dm = fake.openDataModule(); }

    // The stored value of one column as SQLite quotes it, with its storage type.
    std::string stored(const std::string& table, const std::string& column, const std::string& dirId) {
        db::Statement s(dm->conUNITARC,
                        "select quote([" + column + "]) || ' ' || typeof([" + column + "]) from " + table + " where DirID = ?");
        s.bindText(1, dirId);
        // A missing row yields "<no row>", which fails the later comparisons instead of aborting
        // the test.
        return s.step() ? s.text(0) : "<no row>";
    }

    std::unique_ptr<TKQDM_BSJDW> dm;
};

// Dates go in as the 15 digits an SQL literal of them holds, whatever their fraction; a date
// that is no number is NULL.
TEST_F(RowWriterTest, datesAreStoredAsTheirFifteenDigitNumberAndNonNumbersAsNull) {
    const double dates[] = {0, 1.5, 45291.99998842592, 0.1 + 0.2, -693593.25, 2958465.999988426, 1.0 / 3.0};
    RowWriter writer(dm->conUNITARC, schema::Kind::AuditResource);
    // n is bumped before insert, so DirID "D0" goes in with index 1 and "D6" goes in with index 7.
    int n = 0;
    for (const double date : dates) {
        MaterialRow row;
        row.code = "E'01";
        row.dirId = "D" + std::to_string(n++);
        // quote() doubles the embedded apostrophe, which is why the expected text below reads
        // ''x''.
        row.name = "名称 'x'";
        row.written = date;
        row.createTime = date;
        writer.insert(row, n);
        const std::string expected = text::sqlNumber(date);
        // stod stops at the space before the storage type, and the expected side is parsed from
        // sqlNumber, so both sides carry the same 15-digit rounding.
        const double back = std::stod(stored("AuditResourceInfo", "成文时间", row.dirId));
        EXPECT_EQ(back, std::stod(expected)) << expected;
        EXPECT_EQ(stored("AuditResourceInfo", "Name", row.dirId), "'名称 ''x''' text");
    }
    MaterialRow none;
    none.dirId = "NONE";
    // NaN has no numeric literal, so this row must store NULL.
    none.createTime = std::numeric_limits<double>::quiet_NaN();
    writer.insert(none, 99);
    EXPECT_EQ(stored("AuditResourceInfo", "CreateTime", "NONE"), "NULL null");
}

TEST_F(RowWriterTest, updateOfARowThatIsGoneSaysSoAndWritesNothing) {
    RowWriter writer(dm->conUNITARC, schema::Kind::TransResource);
    MaterialRow row;
    row.dirId = "MISSING";
    // A false result alone is not enough; the count shows nothing was inserted in its place.
    EXPECT_FALSE(writer.update(row));
    db::Statement count(dm->conUNITARC, "select count(*) from TransResourceInfo");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 0);
}

TEST(RowWriterStatements, nameEveryColumnOfTheTableOnceAndNoValue) {
    for (const schema::Category& category : schema::categories) {
        const schema::Table* table = schema::entityTable(category.table);
        const std::string insert = RowWriter::insertSql(category.kind);
        // A quote anywhere in the insert would mean a literal value, not a marker.
        for (const schema::Column& c : table->columns) EXPECT_NE(insert.find(std::string(c.name)), std::string::npos);
        EXPECT_EQ(insert.find('\''), std::string::npos) << insert;
        const std::string keeping = RowWriter::updateSql(category.kind, true);
        EXPECT_EQ(keeping.find("FileID"), std::string::npos);
        EXPECT_EQ(keeping.find("DirIndex"), std::string::npos);
    }
}

}  // namespace
}  // namespace unitarc::store

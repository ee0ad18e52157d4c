// Comma-separated text as offices and other programs write it.
#include <gtest/gtest.h>

#include "preview/csv.h"

namespace unitarc::preview {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct CsvCase {
    const char* name;
    std::string bytes;
    Rows rows;
    int columns;
};

class ParseCsv : public testing::TestWithParam<CsvCase> {};

TEST_P(ParseCsv, GivesTheRowsASpreadsheetShows) {
    const auto sheet = parseCsv(GetParam().bytes);
    ASSERT_TRUE(sheet) << sheet.cause();
    EXPECT_EQ(sheet->cells, GetParam().rows);
    EXPECT_EQ(sheet->rows, static_cast<int>(GetParam().rows.size()));
    EXPECT_EQ(sheet->columns, GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(
    Preview, ParseCsv,
    testing::Values(
        CsvCase{"Plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, 2},
        CsvCase{"NoLineEndAtTheEnd", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, 2},
        CsvCase{"CrLfAndCr", "a\r\nb\rc\r\n", {{"a"}, {"b"}, {"c"}}, 1},
        CsvCase{"Utf8WithMark", "\xEF\xBB\xBF科目,金额\n", {{"科目", "金额"}}, 2},
        CsvCase{"Gbk", "\xBF\xC6\xC4\xBF,1\n", {{"科目", "1"}}, 2},
        CsvCase{"QuotedWithSeparatorAndDoubledQuote", "\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}, 2},
        CsvCase{"LineBreaksInsideQuotes", "\"one\r\ntwo\",x\n", {{"one\r\ntwo", "x"}}, 2},
        CsvCase{"TextAfterClosingQuoteKept", "\"ab\"c,d\n", {{"abc", "d"}}, 2},
        CsvCase{"QuoteInsideUnquotedFieldIsText", "5\" disk,x\n", {{"5\" disk", "x"}}, 2},
        CsvCase{"UnterminatedQuoteTakesTheRest", "\"open,\nend", {{"open,\nend"}}, 1},
        CsvCase{"RaggedRows", "a\nb,c,d\n\ne,\n", {{"a"}, {"b", "c", "d"}, {}, {"e"}}, 3},
        CsvCase{"EmptyFieldsKeptBeforeText", ",,x\n", {{"", "", "x"}}, 3},
        CsvCase{"Empty", "", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseCsvLimits, RefusesMoreCellsThanAllowed) {
    SheetLimits limits;
    limits.cells = 5;
    EXPECT_TRUE(parseCsv("a,b\nc,d\n", limits));
    EXPECT_FALSE(parseCsv(std::string(100, ','), limits));
    limits = {};
    limits.textBytes = 8;
    EXPECT_FALSE(parseCsv("0123456789\n", limits));
}

}  // namespace
}  // namespace unitarc::preview

// Comma-separated text as offices and other programs write it.
#include <gtest/gtest.h>

#include "preview/csv.h"
#include "preview/textfile.h"

namespace unitarc::preview {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// columns is the field count of the widest row, not of the first row: RaggedRows gives 3.
struct CsvCase {
    const char* name;
    std::string bytes;
    Rows rows;
    int columns;
};

class ParseCsv : public testing::TestWithParam<CsvCase> {};

// rows must equal the number of parsed rows, empty rows included.
TEST_P(ParseCsv, GivesTheRowsASpreadsheetShows) {
    const auto sheet = parseCsv(GetParam().bytes);
    ASSERT_TRUE(sheet) << sheet.cause();
    EXPECT_EQ(sheet->table(), GetParam().rows);
    EXPECT_EQ(sheet->rows, static_cast<int>(GetParam().rows.size()));
    EXPECT_EQ(sheet->columns, GetParam().columns);
}

// RaggedRows shows that an empty line yields an empty row and that a trailing comma adds no empty
// field, while EmptyFieldsKeptBeforeText keeps the empty fields that come before text.
INSTANTIATE_TEST_SUITE_P(
    Preview, ParseCsv,
    testing::Values(
        CsvCase{"Plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, 2},
        CsvCase{"NoLineEndAtTheEnd", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, 2},
        CsvCase{"CrLfAndCr", "a\r\nb\rc\r\n", {{"a"}, {"b"}, {"c"}}, 1},
        CsvCase{"Utf8WithMark", "\xEF\xBB\xBF科目,金额\n", {{"科目", "金额"}}, 2},
        CsvCase{"Gbk", "\xBF\xC6\xC4\xBF,1\n", {{"科目", "1"}}, 2},
        CsvCase{"GbkWhenTheLastCharacterIsCutUtf8", "a\r?\xD1", {{"a"}, {"?\xEF\xBF\xBD"}}, 1},
        CsvCase{"QuotedWithSeparatorAndDoubledQuote", "\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}, 2},
        CsvCase{"LineBreaksInsideQuotes", "\"one\r\ntwo\",x\n", {{"one\r\ntwo", "x"}}, 2},
        CsvCase{"TextAfterClosingQuoteKept", "\"ab\"c,d\n", {{"abc", "d"}}, 2},
        CsvCase{"QuoteInsideUnquotedFieldIsText", "5\" disk,x\n", {{"5\" disk", "x"}}, 2},
        CsvCase{"UnterminatedQuoteTakesTheRest", "\"open,\nend", {{"open,\nend"}}, 1},
        CsvCase{"RaggedRows", "a\nb,c,d\n\ne,\n", {{"a"}, {"b", "c", "d"}, {}, {"e"}}, 3},
        CsvCase{"EmptyFieldsKeptBeforeText", ",,x\n", {{"", "", "x"}}, 3},
        CsvCase{"Empty", "", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With cellBytes 7, a cell of three-byte characters is cut at a character boundary: two characters
// take 6 bytes and a third would make 9, so 6 bytes are kept and kCutMark follows. Then 2000 lines
// of 15 bytes, 30,000 in all, exceed a memoryBytes bound of 4096, and parsing fails with
// Fault::Memory instead of returning a partial sheet.
TEST(ParseCsvLimits, CutsALongCellWithAMarkAndStopsAtTheMemoryBound) {
    SheetLimits limits;
    limits.cellBytes = 7;
    const auto sheet = parseCsv("科目名称很长,x\n", limits);  // a character is three bytes
    ASSERT_TRUE(sheet) << sheet.cause();
    EXPECT_EQ(sheet->text(0, 0), std::string("科目") + std::string(kCutMark));
    EXPECT_EQ(sheet->text(0, 1), "x");

    limits = {};
    limits.memoryBytes = 4096;
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "0123456789,abc\n";
    const auto stopped = parseCsv(many, limits);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.failure().fault, Fault::Memory);
}

// Pieces of any size give the same rows as the whole, a GBK pair split between two pieces
// included; the first piece decides the encoding.
TEST(TextDecoder, ReadsCsvPiecesAsTheWhole) {
    const std::string gbk = "\xBF\xC6\xC4\xBF,\"\xBD\xF0\r\n\xB6\xEE\"\n\xD2\xBB,2\n";  // 科目,"金\r\n额" / 一,2
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, gbk.size()}) {
        WorkbookCollector collector;
        SheetWriter writer(collector, SheetLimits{}, nullptr);
        writer.beginSheet("s");
        TextDecoder decoder;
        CsvParser parser(writer);
        // The last flag is set on the piece that reaches the end, so the decoder can flush any
        // bytes it held back from a split pair; the parser only ever sees decoded UTF-8.
        for (std::size_t at = 0; at < gbk.size(); at += piece) {
            const std::string_view chunk = std::string_view(gbk).substr(at, piece);
            std::string text;
            decoder.feed(chunk, at + piece >= gbk.size(), text);
            ASSERT_TRUE(parser.feed(text));
        }
        // parser.finish then writer.finish, in that order, so the final row reaches the sheet
        // before the collector receives it.
        parser.finish();
        writer.finish();
        EXPECT_EQ(collector.book.sheets.at(0).table(), (Rows{{"科目", "金\r\n额"}, {"一", "2"}})) << piece;
    }
}

}  // namespace
}  // namespace unitarc::preview

// Workbooks for the spreadsheet preview: real BIFF files, CSV, and files that must be refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "preview/biff.h"
#include "preview/sheet.h"
#include "tests/paths.h"
#include "tools/packagekit/office_samples.h"
#include "tests/support/tempdir.h"

namespace unitarc::preview {
namespace {

struct TempDirForBiff {
    test::TempDir temp;
    std::filesystem::path dir{temp.path()};
};

const std::string kXls = UNITARC_SHARED_FIXTURES "/xls/";

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ReadWorkbook, ReadsEverySheetOfABiff8Workbook) {
    const auto book = readWorkbook(kXls + "sample-biff8.xls");
    ASSERT_TRUE(book) << book.cause();
    ASSERT_EQ(book->sheets.size(), 3u);
    const Sheet& accounts = book->sheets[0];
    EXPECT_EQ(accounts.name, "科目余额表");
    EXPECT_EQ(accounts.rows, 4);
    EXPECT_EQ(accounts.columns, 9);
    EXPECT_EQ(accounts.text(0, 1), "科目名称");
    EXPECT_EQ(accounts.text(1, 2), "12345.67");
    EXPECT_EQ(accounts.text(2, 2), "100000");
    EXPECT_EQ(accounts.text(3, 3), "1E+15");
    EXPECT_EQ(accounts.text(1, 4), "2023-01-31");
    EXPECT_EQ(accounts.text(1, 5), "2023-01-31 13:45:30");
    EXPECT_EQ(accounts.text(1, 7), "12:00:00");
    EXPECT_EQ(accounts.text(1, 8), "12345.67");  // the formula's value
    EXPECT_EQ(accounts.text(2, 7), "");
    EXPECT_EQ(accounts.text(99, 99), "");

    const Sheet& vouchers = book->sheets[1];
    EXPECT_EQ(vouchers.name, "凭证");
    EXPECT_EQ(vouchers.rows, 3002);
    EXPECT_EQ(vouchers.text(3000, 0), "3000");
    std::string longCell;  // the file holds 255 of them, whatever its description says
    for (int i = 0; i < 255; ++i) longCell += "长";
    EXPECT_EQ(vouchers.text(3001, 1), longCell);

    EXPECT_EQ(book->sheets[2].name, "Empty");
}

// The demo workspace writes its workbooks itself: the reader must take them whole, the short
// one too (a stream under 4 KB would sit in the mini stream, which freexl does not read).
struct WrittenCase {
    const char* name;
    std::vector<packagekit::SampleSheet> sheets;
    std::vector<std::tuple<int, int, int, std::string>> cells;  // sheet, row, column, text
};

class ReadWrittenWorkbook : public testing::TestWithParam<WrittenCase> {};

TEST_P(ReadWrittenWorkbook, ReadsEveryCellBack) {
    const WrittenCase& c = GetParam();
    const test::TempDir dir;
    const std::string bytes = packagekit::sampleBinaryWorkbook(c.sheets);
    EXPECT_GE(bytes.size(), 512u + 512u + 512u + 4096u);
    writeBytes(dir / "written.xls", bytes);
    const auto book = readWorkbook(dir / "written.xls");
    ASSERT_TRUE(book) << book.cause();
    ASSERT_EQ(book->sheets.size(), c.sheets.size());
    for (std::size_t s = 0; s < c.sheets.size(); ++s) {
        EXPECT_EQ(book->sheets[s].name, c.sheets[s].name);
        EXPECT_EQ(book->sheets[s].rows, static_cast<int>(c.sheets[s].rows.size()));
    }
    for (const auto& [sheet, row, column, text] : c.cells)
        EXPECT_EQ(book->sheets[sheet].text(row, column), text) << sheet << ":" << row << "," << column;
}

std::vector<std::vector<std::string>> ledger(int rows) {
    std::vector<std::vector<std::string>> out = {{"科目编码", "科目名称", "期末余额"}};
    for (int i = 1; i <= rows; ++i) out.push_back({std::to_string(1000 + i), "科目" + std::to_string(i), std::to_string(i * 100) + ".5"});
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Preview, ReadWrittenWorkbook,
    testing::Values(WrittenCase{"OneShortSheet", {{"科目余额表", {{"科目名称", "金额"}, {"库存现金", "12000.5"}}}},
                                {{0, 0, 0, "科目名称"}, {0, 1, 0, "库存现金"}, {0, 1, 1, "12000.5"}}},
                    WrittenCase{"DatesAndGaps", {{"明细", {{"日期", "", "摘要"}, {"date:46037", "", "收到拨款"}}}},
                                {{0, 1, 0, "2026-01-15"}, {0, 1, 1, ""}, {0, 1, 2, "收到拨款"}}},
                    WrittenCase{"SeveralLongSheets", {{"甲", ledger(300)}, {"Sheet2", ledger(5)}},
                                {{0, 300, 1, "科目300"}, {0, 300, 2, "30000.5"}, {1, 5, 0, "1005"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadWorkbook, ReadsABiff5Workbook) {
    const auto book = readWorkbook(kXls + "sample-biff5.xls");
    ASSERT_TRUE(book) << book.cause();
    ASSERT_EQ(book->sheets.size(), 3u);
    EXPECT_EQ(book->sheets[0].text(1, 2), "12345.67");
}

TEST(ReadWorkbook, ReadsCsvAsOneSheetNamedAfterTheFile) {
    const auto book = readWorkbook(kXls + "sample.csv");
    ASSERT_TRUE(book) << book.cause();
    ASSERT_EQ(book->sheets.size(), 1u);
    const Sheet& sheet = book->sheets[0];
    EXPECT_EQ(sheet.name, "sample");
    EXPECT_EQ(sheet.rows, 4);
    EXPECT_EQ(sheet.text(0, 0), "科目编码");  // without the byte-order mark
    EXPECT_EQ(sheet.text(3, 1), "应收账款——某某公司");
}

// The extension decides, in any letter case; what is no workbook, or a damaged one, fails.
struct ByNameCase {
    const char* name;
    const char* fixture;  // copied under `file`, or nullptr for `bytes`
    std::string bytes;
    const char* file;
    bool reads;
};

class ReadWorkbookByName : public testing::TestWithParam<ByNameCase> {};

TEST_P(ReadWorkbookByName, ReadsOrFails) {
    const test::TempDir dir;
    const ByNameCase& c = GetParam();
    writeBytes(dir / c.file, c.fixture ? readBytes(kXls + c.fixture) : c.bytes);
    const auto book = readWorkbook(dir / c.file);
    EXPECT_EQ(static_cast<bool>(book), c.reads) << book.cause();
    if (!book) {
        EXPECT_FALSE(book.cause().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Preview, ReadWorkbookByName,
    testing::Values(ByNameCase{"UpperCaseXls", "sample-biff8.xls", {}, "BOOK.XLS", true},
                    ByNameCase{"TemplateExtension", "sample-biff8.xls", {}, "book.Xlt", true},
                    ByNameCase{"UpperCaseCsv", nullptr, "a,b\n", "DATA.CSV", true},
                    ByNameCase{"OtherExtension", "sample-biff8.xls", {}, "book.doc", false},
                    ByNameCase{"CsvNamedXls", nullptr, "a,b\n1,2\n", "text.xls", false},
                    ByNameCase{"CutShort", nullptr, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), "cut.xls",
                               false},
                    ByNameCase{"Empty", nullptr, "", "empty.xls", false}),
    [](const auto& info) { return std::string(info.param.name); });

// freexl allocates what a sheet claims at open: crafted dimensions must end in a failure, not
// in a reader that takes the machine.
class ReadWorkbookCrafted : public testing::TestWithParam<std::pair<std::uint32_t, std::uint16_t>> {};

TEST_P(ReadWorkbookCrafted, RefusesDimensionsPastTheFormatsBounds) {
    std::string bytes = readBytes(kXls + "sample-biff8.xls");
    // The first sheet's dimensions record: 4 rows, 9 columns.
    const std::string record("\x00\x02\x0E\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x09\x00", 16);
    const auto at = bytes.find(record);
    ASSERT_NE(at, std::string::npos);
    const auto [rows, columns] = GetParam();
    for (int i = 0; i < 4; ++i) bytes[at + 8 + i] = static_cast<char>((rows >> (8 * i)) & 0xFF);
    for (int i = 0; i < 2; ++i) bytes[at + 14 + i] = static_cast<char>((columns >> (8 * i)) & 0xFF);
    const test::TempDir dir;
    writeBytes(dir / "crafted.xls", bytes);
    const auto book = readWorkbook(dir / "crafted.xls");
    if (rows > 65536 || columns > 256) {
        EXPECT_FALSE(book);
    } else {
        // Large but possible: a sheet of that extent, its cells as they are.
        ASSERT_TRUE(book) << book.cause();
        EXPECT_EQ(book->sheets[0].rows, static_cast<int>(rows));
        EXPECT_EQ(book->sheets[0].text(0, 1), "科目名称");
    }
}

INSTANTIATE_TEST_SUITE_P(Preview, ReadWorkbookCrafted,
                         testing::Values(std::make_pair(0x00FFFFFFu, std::uint16_t{9}),
                                         std::make_pair(60000u, std::uint16_t{200}),
                                         std::make_pair(4u, std::uint16_t{0xFFFF})));

// freexl frees a pointer it never allocated for this damaged record: the reader's process
// dies, the program gets a failure.
TEST(ReadWorkbook, AWorkbookThatCrashesTheLibraryFails) {
    std::string bytes = readBytes(kXls + "sample-biff5.xls");
    bytes.at(3832) = '\x09';
    const test::TempDir dir;
    writeBytes(dir / "damaged.xls", bytes);
    EXPECT_FALSE(readWorkbook(dir / "damaged.xls"));
}

// BIFF8 is read as a stream by a reader of our own; what it does not read goes to freexl
// with nothing written before. A workbook of many megabytes (a compound file of 4096-byte
// sectors) reads the same way, its last row included.
TEST(ReadWorkbook, TheStreamingReaderTakesBiff8AndLeavesTheRestToTheLibrary) {
    const TempDirForBiff dir;
    const auto written = [&](const std::string& path) {
        std::string why;
        const int fd = ::open((dir.dir / "answer").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        detail::Writer out(fd);
        const bool taken = detail::writeBiff8(path, out, why);
        out.flush();
        ::close(fd);
        return std::make_pair(taken, why);
    };
    EXPECT_TRUE(written(kXls + "sample-biff8.xls").first) << written(kXls + "sample-biff8.xls").second;
    EXPECT_EQ(std::filesystem::file_size(dir.dir / "answer") > 100, true);
    const auto biff5 = written(kXls + "sample-biff5.xls");
    EXPECT_FALSE(biff5.first);
    EXPECT_EQ(std::filesystem::file_size(dir.dir / "answer"), 0u) << "something was written before giving up";

    packagekit::SampleSheet sheet{"明细账", {}};
    for (int i = 0; i < 20'000; ++i) sheet.rows.push_back({std::to_string(i), "摘要" + std::to_string(i), "12.5"});
    writeBytes(dir.dir / "large.xls", packagekit::sampleBinaryWorkbook({sheet}));
    EXPECT_TRUE(written(dir.dir / "large.xls").first) << written(dir.dir / "large.xls").second;
    const auto book = readWorkbook(dir.dir / "large.xls");
    ASSERT_TRUE(book) << book.cause();
    EXPECT_EQ(book->sheets[0].rows, 20'000);
    EXPECT_EQ(book->sheets[0].text(19'999, 1), "摘要19999");
    EXPECT_EQ(book->sheets[0].text(19'999, 2), "12.5");
}

TEST(ReadWorkbookLimits, StopsAWorkbookPastTheMemoryBound) {
    SheetLimits limits;
    limits.memoryBytes = 2000;
    const auto book = readWorkbook(kXls + "sample-biff8.xls", limits);
    ASSERT_FALSE(book);
    EXPECT_EQ(book.failure().fault, Fault::Memory);
}

// The rows reach the sink while the workbook is still being read, and a reading stopped
// from outside ends without reading the rest.
class CountingSink : public SheetSink {
public:
    void sheetBegun(const std::string&) override { ++sheets; }
    void rowsRead(std::shared_ptr<const RowBlock> block, int, int) override {
        if (!block) return;
        ++blocks;
        rows = block->endRow();
        if (cancel) cancel->store(true);
    }
    std::atomic<bool>* cancel = nullptr;
    int sheets = 0, blocks = 0, rows = 0;
};

TEST(StreamWorkbook, HandsOutRowsInBlocksAndStopsWhenCancelled) {
    const test::TempDir dir;
    std::string csv;
    for (int i = 0; i < 20000; ++i) csv += std::to_string(i) + ",科目" + std::to_string(i) + "\n";
    writeBytes(dir / "ledger.csv", csv);

    CountingSink all;
    const ReadEnd whole = streamWorkbook(dir / "ledger.csv", all);
    EXPECT_FALSE(whole.failure);
    EXPECT_GT(all.blocks, 2);
    EXPECT_EQ(all.rows, 20000);

    std::atomic<bool> cancel{false};
    CountingSink first;
    first.cancel = &cancel;
    const ReadEnd stopped = streamWorkbook(dir / "ledger.csv", first, {}, &cancel);
    ASSERT_TRUE(stopped.failure);
    EXPECT_EQ(stopped.failure->fault, Fault::Cancelled);
    EXPECT_EQ(first.blocks, 1);
    EXPECT_LT(first.rows, 20000);
}

}  // namespace
}  // namespace unitarc::preview

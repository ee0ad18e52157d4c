// The spreadsheet page on files of real size and from hostile hands, offscreen: the first rows
// show while the rest is read, another file stops the reading, sorting waits for the last
// row, and a file made to flood the grid ends within seconds with its cells cut and marked.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <string>

#include "preview/sheet.h"
#include "previews/previews.h"
#include "previews/previewsheet.h"
#include "tests/support/bounds.h"
#include "tests/support/tempdir.h"
#include "tools/packagekit/office_samples.h"

namespace unitarc::test {
namespace {

using ui::FilePreview;
using ui::SheetBook;

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A journal of `rows` rows after its title row: voucher numbers counting down, so that a sort
// by them turns the file around.
std::string journal(int rows) {
    std::string csv = "凭证号,摘要,金额\r\n";
    for (int i = 0; i < rows; ++i)
        csv += std::to_string(rows - i) + ",收到货款" + std::to_string(i) + "," + std::to_string(i % 97) + ".50\r\n";
    return csv;
}

QString cell(SheetBook& book, int row, int column) {
    return book.sheetView(0)->model()->index(row, column).data().toString();
}

class SheetPreviewTest : public ::testing::Test {
protected:
    TempDir dir;
    FilePreview preview;
};

TEST_F(SheetPreviewTest, aLargeJournalShowsItsFirstRowsAtOnceThenAllAndSortsOnceRead) {
    writeFile(dir / "序时账.csv", journal(300'000));
    SheetBook& book = *preview.sheetBook();
    ASSERT_TRUE(preview.previewFile(QString::fromStdString(dir / "序时账.csv")));
    EXPECT_TRUE(book.isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(book.sheetCount() == 1 && !book.sheetModel(0)->sheet().blocks.empty(), hangBound(5000));
    EXPECT_EQ(cell(book, 1, 1), "收到货款0");

    ASSERT_TRUE(book.waitUntilLoaded(60'000));
    EXPECT_EQ(book.sheetView(0)->model()->rowCount(), 300'001);
    EXPECT_EQ(cell(book, 300'000, 0), "1");
    EXPECT_EQ(book.statusLine()->text(), "共 300,001 行");

    // Numbers by value, the title row (text) after them; the row numbers stay the file's.
    book.sheetView(0)->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    EXPECT_EQ(cell(book, 0, 0), "1");
    EXPECT_EQ(cell(book, 1, 0), "2");
    EXPECT_EQ(book.sheetView(0)->model()->headerData(0, Qt::Vertical).toString(), "300001");
    EXPECT_EQ(cell(book, 300'000, 0), "凭证号");
}

TEST_F(SheetPreviewTest, anotherFileStopsTheReadingOfTheFirstAndNothingOfItArrivesLater) {
    writeFile(dir / "大.csv", journal(1'000'000));
    writeFile(dir / "小.csv", "项目,期末数\n货币资金,100\n");
    SheetBook& book = *preview.sheetBook();
    ASSERT_TRUE(preview.previewFile(QString::fromStdString(dir / "大.csv")));
    QTRY_VERIFY_WITH_TIMEOUT(book.sheetCount() == 1 && !book.sheetModel(0)->sheet().blocks.empty(), hangBound(5000));
    ASSERT_TRUE(book.isLoading()) << "the large file was read before the test could stop it";

    ASSERT_TRUE(preview.previewFile(QString::fromStdString(dir / "小.csv")));
    ASSERT_TRUE(book.waitUntilLoaded(5000));
    QTest::qWait(300);  // what the first reading might still have posted
    ASSERT_EQ(book.sheetCount(), 1);
    EXPECT_EQ(book.sheetName(0), "小");
    EXPECT_EQ(book.sheetModel(0)->sheet().rows, 2);
    EXPECT_EQ(cell(book, 1, 0), "货币资金");

    // A page of another kind stops it too.
    ASSERT_TRUE(preview.previewFile(QString::fromStdString(dir / "大.csv")));
    writeFile(dir / "说明.txt", "文本");
    preview.previewFile(QString::fromStdString(dir / "说明.txt"));
    EXPECT_FALSE(book.isLoading());
    EXPECT_EQ(book.sheetCount(), 0);
}

struct Hostile {
    const char* name;
    const char* file;
    std::string (*make)();
    int row, column;  // the cell that is cut
};

std::string csvOfOneCell(std::size_t bytes) { return "标题\n\"" + std::string(bytes, 'x') + "\",尾\n"; }

const Hostile kHostile[] = {
    {"csvCellOf10Mb", "一格.csv", [] { return csvOfOneCell(10u << 20); }, 1, 0},
    {"csvCellOf60Mb", "一格.csv", [] { return csvOfOneCell(60u << 20); }, 1, 0},
    {"csvLineOf60MbUnquoted", "一行.csv", [] { return std::string(60u << 20, 'y') + "\n"; }, 0, 0},
    {"xlsxStringOf10Mb", "一格.xlsx",
     [] { return packagekit::sampleWorkbook({{"表", {{"标题"}, {std::string(10u << 20, 'z')}}}}); }, 1, 0},
};

class HostileSheet : public SheetPreviewTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileSheet, endsWithinSecondsWithTheCellCutAndTheWindowResponsive) {
    const Hostile& c = GetParam();
    writeFile(dir / c.file, c.make());
    SheetBook& book = *preview.sheetBook();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    ASSERT_TRUE(preview.previewFile(QString::fromStdString(dir / c.file)));
    QTRY_VERIFY_WITH_TIMEOUT(!book.isLoading(), hangBound(5000));
    EXPECT_GT(ticks, 0) << "the event loop stood still while the file was read";
    ASSERT_EQ(book.sheetCount(), 1);
    const QString text = cell(book, c.row, c.column);
    EXPECT_EQ(text.size(), 32767 + 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("…")));
    EXPECT_TRUE(book.statusLine()->text().contains("1 个单元格的内容过长")) << book.statusLine()->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileSheet, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace unitarc::test

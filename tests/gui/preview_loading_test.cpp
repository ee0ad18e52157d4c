// Hostile and large files on the real preview pages: each ends within its time with a page or
// a message while the event loop keeps running, and a reading that another material replaced
// shows nothing after it.
#include <gtest/gtest.h>
#include <zip.h>

#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/bounds.h"
#include "preview/docx.h"
#include "preview/textfile.h"
#include "previews/previewpdf.h"
#include "previews/previews.h"
#include "tests/support/tempdir.h"

namespace unitarc::test {
namespace {

using ui::FilePreview;

// A word document whose only paragraph holds `chars` letters; the archive stays small.
void writeDocx(const std::string& path, std::size_t chars) {
    // Builds a minimal document.xml with a single run of `chars` repeated 'x' characters, e.g. 10u
    // << 20 gives 10,485,760 letters.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                            R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
                            R"(<w:body><w:p><w:r><w:t>)" +
                            std::string(chars, 'x') + "</w:t></w:r></w:p></w:body></w:document>";
    int error = 0;
    // ZIP_TRUNCATE makes a reused path start as an empty archive.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    // With freep 0 the source borrows xml's bytes without owning them. xml stays alive until this
    // function returns, after zip_close has written the archive.
    zip_source_t* source = zip_source_buffer(zip, xml.data(), xml.size(), 0);
    ASSERT_GE(zip_file_add(zip, "word/document.xml", source, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(zip), 0);
}

// A PDF document of these objects, with its cross-reference table.
std::string pdf(const std::vector<std::string>& objects) {
    // Objects get the numbers 1, 2, … in the given order. The trailer names object 1 as Root, so
    // the first object must be the catalog.
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Each object's offset is taken before its "N 0 obj" header. The first one is 9, just past
        // "%PDF-1.4\n".
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // Entry 0 is the free head of the table, so the count is objects.size() + 1.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t offset : offsets) {
        // Each entry is exactly 20 bytes, a ten-digit zero-padded offset then " 00000 n \n", e.g.
        // "0000000009 00000 n \n". The 32-byte buffer holds it with its terminator.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Object 1 is the catalog and object 2 the page tree, whose Kids are objects 3 to count + 2. For
// count 2, kids is "3 0 R 4 0 R ". The MediaBox sits on the parent and is inherited by every page.
std::string emptyPages(int count) {
    std::string kids;
    for (int i = 0; i < count; ++i) kids += std::to_string(i + 3) + " 0 R ";
    std::vector<std::string> objects{"<</Type/Catalog/Pages 2 0 R>>",
                                     "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(count) +
                                         "/MediaBox[0 0 595 842]>>"};
    // Appends count identical page objects after the two fixed ones.
    objects.resize(objects.size() + static_cast<std::size_t>(count), "<</Type/Page/Parent 2 0 R>>");
    return pdf(objects);
}

void writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode writes the bytes with no newline translation.
    std::ofstream(path, std::ios::binary) << bytes;
}

struct HostileCase {
    const char* name;
    const char* fileName;
    // Writes the hostile file at the given path before the preview opens it.
    std::function<void(const std::string& path)> make;
    // What the page shows at the end; empty when a failure is told instead.
    std::function<void(FilePreview& preview)> check;
};

class HostileFile : public ::testing::TestWithParam<HostileCase> {
protected:
    // Each test gets its own temporary folder, so case files never meet.
    TempDir m_dir;
};

TEST_P(HostileFile, endsWithAPageOrAMessageWhileTheEventLoopRuns) {
    const HostileCase& c = GetParam();
    const std::string path = m_dir / c.fileName;
    c.make(path);
    FilePreview preview;
    preview.resize(800, 600);
    preview.show();
    QSignalSpy failed(&preview, &FilePreview::loadFailed);
    // ticksAtEnd stays -1 until loadFinished fires, so it doubles as the "reading ended" flag for
    // the wait loop.
    int ticks = 0;
    int ticksAtEnd = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    QObject::connect(&preview, &FilePreview::loadFinished, [&] { ticksAtEnd = ticks; });
    // A zero-interval timer fires on every pass of the event loop. The tick count at loadFinished
    // shows whether the loop ran while the file was read.
    timer.start(0);

    // previewFile only starts the reading. The page or the failure arrives later through signals,
    // which the loop below waits for.
    ASSERT_TRUE(preview.previewFile(QString::fromStdString(path)));
    // A guard against a hang, not a measure of speed: a loaded machine reads the large PDF
    // twice (the reader program's look, then the page's own) in several seconds.
    const int bound = hangBound(15000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound);
    while (ticksAtEnd < 0 && std::chrono::steady_clock::now() < deadline) QTest::qWait(5);

    ASSERT_GE(ticksAtEnd, 0) << "the reading did not end within " << bound << " ms";
    EXPECT_GT(ticksAtEnd, 0) << "the event loop ran while the file was read";
    EXPECT_FALSE(preview.loading());
    if (c.check) {
        // On failure, the streamed text prints the first loadFailed detail for diagnosis.
        EXPECT_EQ(failed.count(), 0) << (failed.isEmpty() ? "" : failed.at(0).at(0).toString().toStdString());
        c.check(preview);
    } else {
        // A failure case must report exactly once, with a detail that starts with the timeout or
        // damaged-file wording and names the file's size.
        ASSERT_EQ(failed.count(), 1);
        const QString detail = failed.at(0).at(0).toString();
        EXPECT_TRUE(detail.startsWith(QStringLiteral("读取文件超时")) || detail.startsWith(QStringLiteral("文件已损坏")))
            << detail.toStdString();
        EXPECT_TRUE(detail.contains(QStringLiteral("文件大小"))) << detail.toStdString();
    }
}

// The text box holds one line cut at its bound, the mark after it.
void oneCutLine(FilePreview& preview, std::string_view mark) {
    // Both the 60 MiB text line and the long docx paragraph are expected as one block: 100,000 'x'
    // characters followed by the mark.
    EXPECT_EQ(preview.page(), FilePreview::Page::Text);
    const QString text = preview.plainTextBox()->toPlainText();
    EXPECT_EQ(preview.plainTextBox()->document()->blockCount(), 1);
    EXPECT_EQ(text, QString(100'000, QLatin1Char('x')) + QString::fromUtf8(mark.data(), static_cast<qsizetype>(mark.size())));
}

// 10u << 20 and 60u << 20 are 10 and 60 MiB of letters. The ".DOCX" name checks that the extension
// is matched without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFile,
    ::testing::Values(
        HostileCase{"docxOfOneTenMegabyteParagraph", "段落.docx",
                    [](const std::string& path) { writeDocx(path, 10u << 20); },
                    [](FilePreview& p) { oneCutLine(p, preview::kLongParagraphMark); }},
        HostileCase{"docxOfOneSixtyMegabyteParagraph", "段落.DOCX",
                    [](const std::string& path) { writeDocx(path, 60u << 20); },
                    [](FilePreview& p) { oneCutLine(p, preview::kLongParagraphMark); }},
        HostileCase{"txtOfOneSixtyMegabyteLine", "一行.txt",
                    [](const std::string& path) { writeFile(path, std::string(60u << 20, 'x')); },
                    [](FilePreview& p) { oneCutLine(p, preview::kLongLineMark); }},
        HostileCase{"pdfWhosePageTreeHoldsItself", "自身.pdf",
                    [](const std::string& path) {
                        // Object 2's Kids lists object 2 itself, so walking the page tree never
                        // reaches a page. A null check means a failure message is expected.
                        writeFile(path, pdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[2 0 R]/Count 1>>"}));
                    },
                    nullptr},
        HostileCase{"pdfOfTwoHundredThousandEmptyPages", "空页.pdf",
                    [](const std::string& path) { writeFile(path, emptyPages(200'000)); },
                    [](FilePreview& p) {
                        EXPECT_EQ(p.page(), FilePreview::Page::Pdf);
                        ASSERT_NE(p.pdfView()->document(), nullptr);
                        EXPECT_EQ(p.pdfView()->document()->pageCount(), 200'000);
                        EXPECT_EQ(p.pdfView()->pageMode(), QPdfView::PageMode::SinglePage);
                        EXPECT_TRUE(p.pdfPage()->pageBox()->isVisibleTo(&p));
                        EXPECT_EQ(p.pdfPage()->pageBox()->maximum(), 200'000);
                        // The spin box counts pages from 1 and the navigator from 0, so 150,000
                        // lands on page 149,999.
                        p.pdfPage()->pageBox()->setValue(150'000);
                        EXPECT_EQ(p.pdfView()->pageNavigator()->currentPage(), 149'999);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreviewLoading, aReadingReplacedByAnotherMaterialShowsNothingAfterIt) {
    TempDir dir;
    std::string lines;
    // 200-byte lines are added until the text reaches 40 MiB: 209,716 lines, 41,943,200 bytes.
    const std::string line = std::string(199, 'y') + "\n";
    while (lines.size() < (40u << 20)) lines += line;
    writeFile(dir / "大.txt", lines);
    writeFile(dir / "小.txt", "第二份资料");

    FilePreview preview;
    preview.show();
    QSignalSpy finished(&preview, &FilePreview::loadFinished);
    ASSERT_TRUE(preview.previewFile(QString::fromStdString(dir / "大.txt")));
    // Waits up to 5 s (500 × 10 ms) for the first screen. The file is large enough that the
    // reading is still going when it appears.
    for (int i = 0; i < 500 && preview.plainTextBox()->document()->isEmpty(); ++i) QTest::qWait(10);
    ASSERT_FALSE(preview.plainTextBox()->document()->isEmpty()) << "the first screen came";
    ASSERT_TRUE(preview.loading()) << "and the rest was still being read";

    // Replaces the reading in mid-course. The first reading's later results must be dropped.
    ASSERT_TRUE(preview.previewFile(QString::fromStdString(dir / "小.txt")));
    for (int i = 0; i < 500 && preview.loading(); ++i) QTest::qWait(10);
    ASSERT_FALSE(preview.loading());
    QTest::qWait(200);  // anything the first reading still had on its way would arrive now
    EXPECT_EQ(preview.plainTextBox()->toPlainText(), "第二份资料");
    // Exactly one loadFinished, the second reading's. The first never finishes on the page.
    EXPECT_EQ(finished.count(), 1) << "the first reading never ended on the page";

    // A page that goes away in the middle of a reading takes it along.
    auto doomed = std::make_unique<FilePreview>();
    ASSERT_TRUE(doomed->previewFile(QString::fromStdString(dir / "大.txt")));
    for (int i = 0; i < 500 && doomed->plainTextBox()->document()->isEmpty(); ++i) QTest::qWait(10);
    // Destroys the page while it reads. The short wait lets anything still queued for it be
    // delivered; the test expects no crash.
    doomed.reset();
    QTest::qWait(50);
}

}  // namespace
}  // namespace unitarc::test

// The previews of the management window: the page a material's file is shown on by its
// extension, the spreadsheet, text, web and database pages, the financial-data report,
// resource references, the attribute grid above the preview and the view button.
#include <algorithm>
#include <QClipboard>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeView>
#include <QUrl>
#include <QWebEngineView>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "package/writing.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "previews/previewbrowser.h"
#include "previews/previewdatabase.h"
#include "previews/previews.h"
#include "previews/previewsheet.h"
#include "tests/gui/gui_fixture.h"
#include "tests/paths.h"
#include "ui/stringgrid.h"

namespace unitarc::test {
namespace {

using ui::FilePreview;

const QString kFormatError = "资料的文件格式有误！";
const QString kFileMissing = "资料的文件不存在！";
// The fixture paths join the UNITARC_SHARED_FIXTURES prefix and a relative path by string-literal
// concatenation.
const std::string kXls = UNITARC_SHARED_FIXTURES "/xls/sample-biff8.xls";
const std::string kNwind = UNITARC_SHARED_FIXTURES "/jet/nwind.mdb";
const std::string kXlsx = UNITARC_SHARED_FIXTURES "/xlsx/testfile.xlsx";
const std::string kPdf = UNITARC_SHARED_FIXTURES "/pdf/pdflatex-4-pages.pdf";
const std::string kDocx = UNITARC_SHARED_FIXTURES "/docx/par-known-paragraphs.docx";

// Reads the whole file as bytes. A missing file records a failure through EXPECT and yields an
// empty string, so the test goes on.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Material content as GBK bytes, the encoding the text page is expected to decode.
std::string gbk(const std::string& utf8) { return text::toGbk(utf8).value(); }

class PreviewTest : public WindowTest {
protected:
    // One entity with the given financial materials in the folder "资料".
    void importMaterials(std::vector<Material> files) {
        PackageBuilder p("CORP001", "本单位");
        p.add(Category::FinanceRes, folder("资料", std::move(files)));
        importAll({p});
    }
    // Null when the tree has no such node.
    const store::TreeNode* material(const std::string& name) { return nodeAt({"本单位", "财务资料", "资料", name}); }
    // Selected, and its reading off the UI thread ended.
    void selectMaterial(const std::string& name) {
        const store::TreeNode* node = material(name);
        ASSERT_NE(node, nullptr) << name;
        select(node);
        // Polls for up to 10 s (1000 × 10 ms) until the reading done off the UI thread has ended,
        // so the assertions see the finished page.
        for (int i = 0; i < 1000 && preview().loading(); ++i) QTest::qWait(10);
        ASSERT_FALSE(preview().loading()) << name;
    }
    // The stored copy of an imported material. Tests remove or write it to stand in for a file
    // changed outside the program.
    std::string storedFile(const std::string& fileName) { return dm->folder() + "CORP001/所有文件/财务资料/资料/" + fileName; }

    FilePreview& preview() { return window().filePreview(); }
    // The object name of the current page of the preview's stack. Tests compare it against names
    // like "TabSheetText".
    QString pageName() { return preview().currentWidget()->objectName(); }
    QStringList warnings() const { return prompt.texts(Kind::Warning); }
    void click(const char* button) {
        QPushButton* found = window().findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(found, nullptr) << button;
        found->click();
        // processEvents lets the work queued by the click run before the caller's assertions.
        QCoreApplication::processEvents();
    }
    std::vector<FakeHost::Call> views() const { return fake.callsOf("ViewFileEx"); }

    // A material that refers to a resource of the project instead of a file of its own.
    void makeReference(const std::string& name, long long resId) {
        // A FileName of '|' followed by the resource id turns the material into a reference, e.g.
        // id 7 gives '|7'. The material's name goes through text::quoted before it enters the
        // statement.
        dm->conUNITARC.execute("update FinanceResourceInfo set FileName = '|" + std::to_string(resId) +
                               "' where Name = " + text::quoted(name));
    }
};

// ---- the page by the extension

struct PageCase {
    const char* name;
    const char* fileName;
    const char* page;
};

class PageByExtension : public PreviewTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageByExtension, showsTheFileOnItsPage) {
    const PageCase& c = GetParam();
    const std::string fileName = c.fileName;
    // Upper-casing lets "样本.Xlt", "样本.xls" and "样本.XLS" choose the same content. Every other
    // extension, pictures included, gets the small HTML text.
    const std::string extension = text::upperLatin(fs::extension(fileName));
    std::string content = "<html><body>网页</body></html>";
    if (extension == ".XLS" || extension == ".XLT") content = bytesOf(kXls);
    if (extension == ".CSV") content = "科目,金额\n现金,100\n";
    if (extension == ".TXT") content = "文本";
    if (extension == ".RTF") content = "{\\rtf1 text}";
    if (extension == ".MDB") content = bytesOf(kNwind);
    if (extension == ".XLSX") content = bytesOf(kXlsx);
    if (extension == ".PDF") content = bytesOf(kPdf);
    if (extension == ".DOCX") content = bytesOf(kDocx);
    importMaterials({file("样本", fileName, content), file("别的", "别的.TXT", "别的")});
    // Selecting a text material first means the sample must actually switch pages, except where it
    // is itself expected on the text page.
    selectMaterial("别的");
    ASSERT_EQ(pageName(), "TabSheetText");

    selectMaterial("样本");

    // Selecting a material brings the attribute tabs back to tsCommonInfo.
    EXPECT_EQ(window().findChild<QTabWidget*>("pcAttribute")->currentWidget(), page("tsCommonInfo"));
    EXPECT_EQ(pageName(), c.page);
    EXPECT_EQ(warnings(), QStringList());
    if (pageName() == "TabSheetHtml") {
        // The web page is expected to load about:blank first, then the stored file as a local URL.
        const QList<QUrl> expected{QUrl("about:blank"), QUrl::fromLocalFile(QString::fromStdString(storedFile(fileName)))};
        EXPECT_EQ(preview().browser()->requested(), expected);
    }
    if (pageName() == "PdfViewFile") {
        // The shared PDF fixture has four pages.
        EXPECT_EQ(preview().pdfView()->document()->pageCount(), 4);
    }
}

// Extensions are matched case-insensitively. .doc and a name without an extension fall to the
// "other" page, .docx goes to the text page, .csv and .xlsx to the spreadsheet page, and .mdb to
// the database page.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageByExtension,
    ::testing::Values(PageCase{"xls", "样本.XLS", "TabSheetExcel"}, PageCase{"xlsLowerCase", "样本.xls", "TabSheetExcel"},
                      PageCase{"xlt", "样本.Xlt", "TabSheetExcel"}, PageCase{"csv", "样本.csv", "TabSheetExcel"},
                      PageCase{"txt", "样本.txt", "TabSheetText"}, PageCase{"rtf", "样本.RTF", "TabSheetText"},
                      PageCase{"html", "样本.html", "TabSheetHtml"}, PageCase{"htm", "样本.HTM", "TabSheetHtml"},
                      PageCase{"mht", "样本.mht", "TabSheetHtml"}, PageCase{"jpeg", "样本.JPEG", "TabSheetHtml"},
                      PageCase{"jpg", "样本.jpg", "TabSheetHtml"}, PageCase{"gif", "样本.GIF", "TabSheetHtml"},
                      PageCase{"xml", "样本.xml", "TabSheetHtml"}, PageCase{"xsl", "样本.XSL", "TabSheetHtml"},
                      PageCase{"xsd", "样本.xsd", "TabSheetHtml"}, PageCase{"bmp", "样本.BMP", "TabSheetHtml"},
                      PageCase{"mdb", "样本.mdb", "TabSheetAccess"}, PageCase{"doc", "样本.doc", "TabSheetOther"},
                      PageCase{"xlsx", "样本.xlsx", "TabSheetExcel"}, PageCase{"pdf", "样本.PDF", "PdfViewFile"},
                      PageCase{"docx", "样本.Docx", "TabSheetText"},
                      PageCase{"noExtension", "样本", "TabSheetOther"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewTest, aMissingFileIsShownAsNotPreviewableWithoutAWord) {
    importMaterials({file("样本", "样本.TXT", "文本"), file("别的", "别的.TXT", "别的")});
    // Removes the stored copy after import, so the tree has the material but its file is gone.
    std::filesystem::remove(storedFile("样本.TXT"));
    selectMaterial("别的");

    selectMaterial("样本");

    EXPECT_EQ(pageName(), "TabSheetOther");
    // The memo holds four lines, an empty line before each of its two sentences.
    EXPECT_EQ(preview().otherMemo()->toPlainText().split('\n'),
              (QStringList{"", "当前资料的格式不是可预览的", "", "请点击“查看/编辑”"}));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(PreviewTest, aDamagedWorkbookIsWarnedOfWithTheApplicationTitle) {
    importMaterials({file("样本", "样本.XLS", "不是工作簿")});
    selectMaterial("样本");
    EXPECT_EQ(pageName(), "TabSheetExcel");
    // The message first, then what is wrong, with the file's size.
    EXPECT_EQ(warnings(), QStringList{kFormatError + "\n文件已损坏。文件大小：15 字节"});
    // The warning's caption is the host application's title, "Hostwork".
    EXPECT_EQ(prompt.shown.at(0).caption, "Hostwork");
    EXPECT_EQ(preview().sheetBook()->sheetCount(), 0);
}

// A document found wrong while it is read off the UI thread: the same warning, and below it
// what went wrong in words the user can act on.
struct LateFailureCase {
    const char* name;
    const char* fileName;
    std::string content;
    const char* detail;
};

class LateFailure : public PreviewTest, public ::testing::WithParamInterface<LateFailureCase> {};

TEST_P(LateFailure, isWarnedOfWithWhatWentWrong) {
    const LateFailureCase& c = GetParam();
    importMaterials({file("样本", c.fileName, c.content)});
    selectMaterial("样本");
    EXPECT_EQ(warnings(), QStringList{kFormatError + "\n" + QString::fromUtf8(c.detail)});
    EXPECT_EQ(prompt.shown.at(0).caption, "Hostwork");
}

std::string protectedDocument() {
    // The eight leading bytes, padded with zeros to 1024 bytes. Then the stream name
    // "EncryptionInfo", written two bytes per character with the second byte zero, and padding to
    // 2048 bytes. 2048 bytes is shown as "2.0 KB".
    std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    bytes.resize(1024, '\0');
    for (char c : std::string("EncryptionInfo")) bytes += std::string{c, '\0'};
    bytes.resize(2048, '\0');
    return bytes;
}

// Sizes in the details: "不是文档" is 12 UTF-8 bytes, and "%PDF-1.4 " adds 9 ASCII bytes to make 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, LateFailure,
    ::testing::Values(LateFailureCase{"damagedDocx", "样本.docx", "不是文档", "文件已损坏。文件大小：12 字节"},
                      LateFailureCase{"protectedDocx", "样本.DOCX", protectedDocument(),
                                      "文件已加密，需要先在原程序中取消密码。文件大小：2.0 KB"},
                      LateFailureCase{"damagedPdf", "样本.pdf", "%PDF-1.4 不是文档", "文件已损坏。文件大小：21 字节"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the pages

TEST_F(PreviewTest, theSpreadsheetShowsEverySheetOfTheWorkbookReadOnly) {
    importMaterials({file("样本", "样本.XLS", bytesOf(kXls))});
    selectMaterial("样本");

    ui::SheetBook* book = preview().sheetBook();
    ASSERT_EQ(book->sheetCount(), 3);
    // The workbook's three sheets in file order, including the one named "Empty".
    EXPECT_EQ((QStringList{book->sheetName(0), book->sheetName(1), book->sheetName(2)}),
              (QStringList{"科目余额表", "凭证", "Empty"}));
    QTableView* sheet = book->sheetView(0);
    EXPECT_EQ(sheet->model()->index(0, 1).data().toString(), "科目名称");
    EXPECT_EQ(sheet->model()->index(1, 2).data().toString(), "12345.67");
    // Column titles are spreadsheet letters, so column index 2 is "C".
    EXPECT_EQ(sheet->model()->headerData(2, Qt::Horizontal).toString(), "C");
    EXPECT_EQ(sheet->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The sheet view keeps fixed metrics: first column 72 wide, row header 36 wide, 9-point font.
    EXPECT_EQ(sheet->columnWidth(0), 72);
    EXPECT_EQ(sheet->verticalHeader()->width(), 36);
    EXPECT_EQ(sheet->font().pointSize(), 9);
}

TEST_F(PreviewTest, theTextBoxShowsGbkTextAsTypedAndRtfFormatted) {
    importMaterials({file("文本", "文本.TXT", gbk("第一行<b>不是标记</b>\r\n第二行")),
                     file("格式", "格式.rtf", "{\\rtf1\\ansi 普通 {\\b bold} end}")});
    selectMaterial("文本");
    QPlainTextEdit* plain = preview().plainTextBox();
    EXPECT_EQ(pageName(), "TabSheetText");
    // The GBK bytes are decoded, the markup stays literal text, and "\r\n" becomes a single line
    // break.
    EXPECT_EQ(plain->toPlainText(), "第一行<b>不是标记</b>\n第二行");
    EXPECT_TRUE(plain->isVisibleTo(&preview()));
    // The plain box and the rich box both keep both scroll bars always on and are read-only.
    for (QAbstractScrollArea* box : {static_cast<QAbstractScrollArea*>(plain),
                                     static_cast<QAbstractScrollArea*>(preview().textBox())}) {
        EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    EXPECT_TRUE(plain->isReadOnly());
    EXPECT_TRUE(preview().textBox()->isReadOnly());

    // RTF goes to the rich box instead of the plain one, and its bold group keeps its weight while
    // the following text does not.
    selectMaterial("格式");
    QTextEdit* box = preview().textBox();
    EXPECT_TRUE(box->isVisibleTo(&preview()));
    QTextCursor bold = box->document()->find("bold");
    ASSERT_FALSE(bold.isNull()) << box->toPlainText().toStdString();
    EXPECT_EQ(bold.charFormat().fontWeight(), QFont::Bold);
    QTextCursor unbolded = box->document()->find("end");
    ASSERT_FALSE(unbolded.isNull());
    EXPECT_NE(unbolded.charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(PreviewTest, theBrowserShowsThePageWithItsOwnMenuAndKeys) {
    importMaterials({file("网页", "网页.HTML", "<html><head><title>标题</title></head><body>网页正文</body></html>")});
    selectMaterial("网页");
    ui::WebPreview* browser = preview().browser();
    QWebEngineView* view = browser->view();
    ASSERT_NE(view, nullptr);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    // The blank page and the file; a browser that does not render here still ends the test.
    for (int i = 0; i < 2 && view->title() != "标题"; ++i) loaded.wait(10000);
    EXPECT_EQ(view->title(), "标题");
    EXPECT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
    QStringList items;
    for (QAction* action : browser->popupMenu()->actions()) items << action->text();
    EXPECT_EQ(browser->popupMenu()->objectName(), "TBPopIE");
    EXPECT_EQ(items, (QStringList{"全选(&A)", "复制(&C)"}));

    // Ctrl+A and Ctrl+C on the engine's own widget select the page and copy it.
    QApplication::clipboard()->clear();
    // Keys are sent to the view's focus proxy, the widget that takes keyboard input. The clipboard
    // is then polled for up to 5 s, since copying completes asynchronously.
    QWidget* engine = view->focusProxy();
    ASSERT_NE(engine, nullptr);
    QTest::keyClick(engine, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(engine, Qt::Key_C, Qt::ControlModifier);
    for (int i = 0; i < 50 && QApplication::clipboard()->text().isEmpty(); ++i) QTest::qWait(100);
    EXPECT_EQ(QApplication::clipboard()->text(), "网页正文");
}

// A material is a document from outside: its script does not run, and it reads nothing but
// itself and the pictures beside it, no other local file. (A remote style sheet is not even
// asked for: local pages may not reach remote addresses.)
TEST_F(PreviewTest, anHtmlMaterialRunsNoScriptAndReadsNothingButItselfAndWhatLiesBesideIt) {
    // The script would set the title to "ran". The refresh and the iframe point at a file outside
    // the material's folder. "../../secret.png" climbs out of the material's folder, while
    // "beside.png" sits in it.
    const std::string page =
        "<html><head><title>原题</title><script>document.title = 'ran';</script>"
        "<link rel='stylesheet' href='http://example.invalid/remote.css'></head><body>正文"
        "<img src='beside.png'><img src='../../secret.png'><iframe src='file:///etc/passwd'></iframe>"
        "<meta http-equiv='refresh' content='0;url=file:///etc/passwd'></body></html>";
    importMaterials({file("网页", "网页.HTML", page), file("图片", "beside.png", "not really a picture")});
    selectMaterial("网页");
    ui::WebPreview* browser = preview().browser();
    QWebEngineView* view = browser->view();
    ASSERT_NE(view, nullptr);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    for (int i = 0; i < 2 && view->title() != "原题"; ++i) loaded.wait(10000);
    QTest::qWait(1500);  // long enough for the refresh and the frame to have been asked for
    // The original title shows the script did not run, and the URL still ending in "HTML" shows
    // the refresh did not navigate.
    EXPECT_EQ(view->title(), "原题");
    EXPECT_TRUE(view->url().toString().endsWith("HTML")) << view->url().toString().toStdString();
    QStringList refused;
    for (const QUrl& url : browser->refused()) refused << url.toString();
    auto wasRefused = [&](const QString& part) {
        return std::any_of(refused.begin(), refused.end(), [&](const QString& u) { return u.contains(part); });
    };
    // refused() lists the URLs the page was denied. A picture in the material's own folder must
    // not be among them.
    EXPECT_TRUE(wasRefused("secret.png")) << refused.join(' ').toStdString();
    EXPECT_TRUE(wasRefused("/etc/passwd")) << refused.join(' ').toStdString();
    EXPECT_FALSE(wasRefused("beside.png")) << refused.join(' ').toStdString();
}

// ---- the database browser

class DatabaseBrowserTest : public PreviewTest {
protected:
    // Every database-browser test starts with nwind.mdb selected, so the table list is already
    // filled.
    void SetUp() override {
        importMaterials({file("数据库", "数据库.MDB", bytesOf(kNwind))});
        selectMaterial("数据库");
    }
    ui::ListView* list() { return preview().tableList(); }
    QTableView* grid() { return preview().tableGrid(); }
    int row(const QString& name) {
        const auto found = list()->model()->findItems(name);
        // The first row whose item matches the name, or -1 when the list has none.
        return found.isEmpty() ? -1 : found.front()->row();
    }
    void pick(const QString& name) {
        const int at = row(name);
        ASSERT_GE(at, 0) << name.toStdString();
        // processEvents lets the change of current row open the table in the grid before the
        // caller looks.
        list()->setCurrentRow(at);
        QCoreApplication::processEvents();
    }
    void clickTitle(int column) {
        QHeaderView* titles = grid()->horizontalHeader();
        // sectionViewportPosition already allows for horizontal scrolling, so the click lands on
        // the middle of that column's title.
        const QPoint centre(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2, titles->height() / 2);
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, centre);
        QCoreApplication::processEvents();
    }
};

TEST_F(DatabaseBrowserTest, listsTablesAndViewsWithTheirImagesAndOpensNoneUntilOneIsPicked) {
    EXPECT_EQ(pageName(), "TabSheetAccess");
    EXPECT_TRUE(preview().ready());
    // Nothing has been opened yet, so no statement has been built.
    EXPECT_EQ(preview().tableSql(), "");
    QStandardItemModel* items = list()->model();
    QStringList titles;
    for (int c = 0; c < items->columnCount(); ++c) titles << items->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"名称", "说明", "修改", "创建", "类型"}));
    EXPECT_EQ(list()->reportView()->columnWidth(4), 229);
    EXPECT_EQ(list()->reportView()->selectionBehavior(), QAbstractItemView::SelectRows);

    const int sales = row("Umsätze");
    ASSERT_GE(sales, 0);
    EXPECT_EQ(items->item(sales, 1)->text(), "Customer name, order date, and freight charge for each order.");
    EXPECT_EQ(items->item(sales, 2)->text(), "2021-01-12 15:27:39");
    EXPECT_EQ(items->item(sales, 4)->text(), "表");
    // ImageRole is 0 for a table and 1 for a query. System tables such as MSysObjects are left out
    // of the list.
    EXPECT_EQ(items->item(sales, 0)->data(ui::ListView::ImageRole).toInt(), 0);
    const int invoices = row("Invoices");
    ASSERT_GE(invoices, 0);
    EXPECT_EQ(items->item(invoices, 4)->text(), "查询");
    EXPECT_EQ(items->item(invoices, 0)->data(ui::ListView::ImageRole).toInt(), 1);
    EXPECT_EQ(row("MSysObjects"), -1);
    EXPECT_EQ(list()->currentRow(), 0) << "the first item is selected";
    // The first row is current, but the grid stays empty until a table is picked.
    EXPECT_EQ(grid()->model()->columnCount(), 0) << "and not opened";
}

TEST_F(DatabaseBrowserTest, theToolbarSwitchesTheListsStyle) {
    using Style = ui::ListView::ViewStyle;
    const struct {
        const char* button;
        Style style;
    } steps[] = {{"TBItemIconButton", Style::Icon}, {"TBItemListButton", Style::List}, {"TBItemReportButton", Style::Report}};
    for (const auto& step : steps) {
        auto* button = preview().findChild<QWidget*>(step.button);
        ASSERT_NE(button, nullptr) << step.button;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(list()->viewStyle(), step.style) << step.button;
    }
}

TEST_F(DatabaseBrowserTest, pickingATableShowsItsRowsInColumnsAtMostAHundredWide) {
    pick("Umsätze");
    // The table name is wrapped in double quotes in the statement, as a name with a non-ASCII
    // letter needs.
    EXPECT_EQ(preview().tableSql(), "Select * From \"Umsätze\"");
    QAbstractItemModel* rows = grid()->model();
    EXPECT_EQ(rows->rowCount(), 830);
    EXPECT_EQ(rows->headerData(0, Qt::Horizontal).toString(), "OrderID");
    EXPECT_EQ(rows->index(0, 0).data().toString(), "10330");
    // No column is wider than 100, whatever its content.
    for (int c = 0; c < rows->columnCount(); ++c) EXPECT_LE(grid()->columnWidth(c), 100) << c;
    EXPECT_EQ(grid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(DatabaseBrowserTest, sortingByATitleTwiceKeepsTheColumnsOrderCaptionsAndWidths) {
    pick("Umsätze");
    ui::TableModel* rows = preview().tableModel();
    // Moves, renames and resizes columns before sorting. Each sort must keep this layout.
    rows->moveColumnTo(0, 2);
    rows->setHeaderData(1, Qt::Horizontal, "运费");
    grid()->setColumnWidth(0, 61);
    grid()->setColumnWidth(2, 47);
    const QStringList layout = preview().columnLayout();
    // After OrderID moves from column 0 to column 2, the model maps the field to its new position.
    const int orders = rows->fieldColumn("OrderID");
    ASSERT_EQ(orders, 2);

    clickTitle(orders);
    EXPECT_EQ(preview().columnLayout(), layout);
    EXPECT_EQ(rows->index(0, orders).data().toString(), "10248") << "ascending";
    EXPECT_EQ(grid()->horizontalHeader()->sortIndicatorSection(), orders);
    EXPECT_EQ(grid()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

    clickTitle(orders);
    EXPECT_EQ(preview().columnLayout(), layout);
    EXPECT_EQ(rows->index(0, orders).data().toString(), "11077") << "descending";
    EXPECT_EQ(grid()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Sorting leaves tableSql as the plain statement.
    EXPECT_EQ(preview().tableSql(), "Select * From \"Umsätze\"") << "each sort wraps the plain statement";
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(DatabaseBrowserTest, aFileThatIsNoDatabaseAnswersMinusOneAndLeavesNothingToPick) {
    // archives is the fixture's scratch folder. openDatabase answers -1 for a non-database and 1
    // for a valid file, and neither case raises a prompt.
    const std::string bad = archives / "bad.mdb";
    std::ofstream(bad, std::ios::binary) << "not a database";
    EXPECT_EQ(window().openDatabase(QString::fromStdString(bad)), -1);
    EXPECT_EQ(pageName(), "TabSheetAccess");
    EXPECT_EQ(list()->model()->rowCount(), 0);
    EXPECT_EQ(window().openDatabase(QString::fromStdString(kNwind)), 1);
    EXPECT_GE(row("Customers"), 0);
    EXPECT_TRUE(prompt.shown.empty());
}

// An SQLite database of more rows than the grid fetches at once, as a material's bytes.
std::string sqliteRows(const std::filesystem::path& folder, int rows) {
    // An SQLite file in the given folder, whose rows read "第%05d笔", e.g. row 7 reads "第00007笔".
    // The database is closed before its bytes are read, so the copy is complete. The result is
    // stored under an .MDB name, and the database page opens it.
    const std::string path = (folder / "rows.db").string();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = "CREATE TABLE 明细 (id INTEGER PRIMARY KEY, 摘要 TEXT);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(rows) + ") INSERT INTO 明细 SELECT i, printf('第%05d笔', i) FROM n;";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    return bytesOf(path);
}

class LargeDatabaseTest : public DatabaseBrowserTest {
protected:
    // Overrides the base SetUp instead of extending it, so nwind.mdb is never imported here.
    void SetUp() override {
        importMaterials({file("明细库", "明细库.MDB", sqliteRows(archives.path(), 2500))});
        selectMaterial("明细库");
    }
    // The first table is selected as the database opens: Enter opens it.
    void openFirst() {
        ASSERT_EQ(list()->currentRow(), 0);
        // Enter on the report view opens the current table, row 0.
        QTest::keyClick(list()->reportView(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }
};

TEST_F(LargeDatabaseTest, aTableShowsItsFirstBatchAndMoreAsTheGridScrolls) {
    window().show();
    openFirst();
    ASSERT_EQ(prompt.texts(Kind::Error), QStringList());
    QAbstractItemModel* rows = grid()->model();
    // Rows come in batches of 1000: 1000, then 2000 after scrolling to the end, then 2500 with the
    // last 500.
    EXPECT_EQ(rows->rowCount(), 1000);
    EXPECT_EQ(rows->index(0, 1).data().toString(), "第00001笔");
    grid()->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_EQ(rows->rowCount(), 2000) << "the next batch when the grid reaches the end";
    EXPECT_EQ(rows->index(1999, 1).data().toString(), "第02000笔");
    grid()->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_EQ(rows->rowCount(), 2500);
    EXPECT_FALSE(rows->canFetchMore({}));

    // A sort reads the table again, from its first batch.
    clickTitle(0);
    clickTitle(0);
    EXPECT_EQ(grid()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(rows->rowCount(), 1000);
    EXPECT_EQ(rows->index(0, 0).data().toString(), "2500");
    EXPECT_TRUE(rows->canFetchMore({}));
    EXPECT_EQ(preview().tableNote(), "");
    EXPECT_TRUE(prompt.shown.empty());
}

// The grid holds the file only while it reads: left alone a moment, it lets another program
// write, and goes on past the rows it has when scrolled.
TEST_F(LargeDatabaseTest, aGridLeftAloneLetsAnotherProgramWriteTheFile) {
    window().show();
    openFirst();
    ASSERT_EQ(grid()->model()->rowCount(), 1000);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(storedFile("明细库.MDB").c_str(), &writer), SQLITE_OK);
    // The deleter closes the writer on every exit, including a failed ASSERT.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(writer, sqlite3_close);
    // Right after the first batch, the grid's read still holds the file, so an exclusive lock is
    // refused.
    EXPECT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_BUSY) << "held while reading";

    bool written = false;
    QElapsedTimer waited;
    waited.start();
    // Tries again every 100 ms for up to 10 s, until the grid lets go of the file.
    while (!written && waited.elapsed() < 10'000) {
        QTest::qWait(100);
        written = sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ASSERT_TRUE(written);
    // Row id 1001 is the first row of the next batch, so it shows whether the grid reads the file
    // anew or from an old copy.
    ASSERT_EQ(sqlite3_exec(writer, "UPDATE 明细 SET 摘要 = '改过' WHERE id = 1001; COMMIT", nullptr, nullptr, nullptr),
              SQLITE_OK);
    grid()->scrollToBottom();
    QCoreApplication::processEvents();
    QAbstractItemModel* rows = grid()->model();
    EXPECT_EQ(rows->rowCount(), 2000);
    EXPECT_EQ(rows->index(999, 1).data().toString(), "第01000笔");
    // Index 1000 is id 1001, which shows the writer's change.
    EXPECT_EQ(rows->index(1000, 1).data().toString(), "改过");
    EXPECT_TRUE(prompt.shown.empty());
}

// Another program writing the file: the reading waits a moment, then says so.
TEST_F(LargeDatabaseTest, aDatabaseBeingWrittenIsToldAsBusy) {
    const std::string stored = storedFile("明细库.MDB");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(stored.c_str(), &writer), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(writer, sqlite3_close);
    // The uncommitted delete keeps an exclusive transaction open while the preview tries to read.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; DELETE FROM 明细 WHERE id = 1", nullptr, nullptr, nullptr), SQLITE_OK);

    openFirst();
    EXPECT_EQ(grid()->model()->rowCount(), 0);
    const QStringList errors = prompt.texts(Kind::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("打开[明细]失败：文件正被其他程序使用，请稍后再试。文件大小：")) << errors[0].toStdString();

    // Opening the whole database fails the same way. lastFailure keeps the busy detail without the
    // "打开[明细]失败：" prefix.
    EXPECT_EQ(window().openDatabase(QString::fromStdString(stored)), -1);
    EXPECT_EQ(list()->model()->rowCount(), 0);
    EXPECT_TRUE(preview().lastFailure().startsWith("文件正被其他程序使用")) << preview().lastFailure().toStdString();

    // Once the transaction commits, the same file opens and lastFailure is cleared.
    ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(window().openDatabase(QString::fromStdString(stored)), 1);
    EXPECT_EQ(preview().lastFailure(), "");
}

// A damaged Jet file is not an empty database: the format warning, and why for the owner.
TEST_F(PreviewTest, aDamagedJetDatabaseIsToldAsDamaged) {
    std::string cut = bytesOf(kNwind);
    // Cuts the file to 2048 × 700 = 1,433,600 bytes, shown as "1.4 MB" (1,433,600 / 1,048,576 ≈
    // 1.37, rounded).
    cut.resize(2048 * 700);
    importMaterials({file("坏库", "坏库.MDB", cut), file("别的", "别的.TXT", "别的")});
    selectMaterial("坏库");
    EXPECT_EQ(pageName(), "TabSheetAccess");
    EXPECT_EQ(preview().tableList()->model()->rowCount(), 0);
    EXPECT_EQ(warnings(), QStringList{kFormatError + "\n文件已损坏。文件大小：1.4 MB"});
    EXPECT_EQ(preview().lastFailure(), "文件已损坏。文件大小：1.4 MB");
}

// ---- resource references

TEST_F(PreviewTest, aReferenceShowsTheProjectsResourceFile) {
    // The resource's content is GBK text, so the reference shows the resource's file, not the
    // material's own .PDF.
    const long long id = fake.addResource({.caption = "说明", .typeName = "WDGL", .createAppId = "WDGL",
                                           .fileName = "说明.TXT", .content = gbk("资源内容")});
    importMaterials({file("引用", "引用.PDF"), file("别的", "别的.PDF")});
    makeReference("引用", id);
    selectMaterial("引用");
    EXPECT_EQ(pageName(), "TabSheetText");
    EXPECT_EQ(preview().plainTextBox()->toPlainText(), "资源内容");
}

TEST_F(PreviewTest, aReferenceToAResourceWithoutFileIsNotPreviewableAndCannotBeViewed) {
    // fileFlag "0" gives a resource without a file, so selecting the reference shows the "other"
    // page and the view button does nothing.
    const long long id = fake.addResource({.caption = "说明", .typeName = "WDGL", .fileFlag = "0",
                                           .createAppId = "WDGL", .fileName = "说明.TXT", .content = "x"});
    importMaterials({file("引用", "引用.PDF"), file("别的", "别的.TXT", "别的")});
    makeReference("引用", id);
    selectMaterial("别的");
    selectMaterial("引用");
    EXPECT_EQ(pageName(), "TabSheetOther");
    click("btnViewFile");
    EXPECT_TRUE(views().empty());
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(PreviewTest, withoutTheProjectsFolderAReferenceLeavesThePreviewAsItWas) {
    const long long id = fake.addResource({.caption = "说明", .typeName = "WDGL", .createAppId = "WDGL",
                                           .fileName = "说明.TXT", .content = "x"});
    importMaterials({file("引用", "引用.PDF"), file("别的", "别的.TXT", "别的")});
    makeReference("引用", id);
    selectMaterial("别的");
    // Pointing the project at a missing folder leaves the reference with no file to find. The
    // preview keeps the text of "别的", selected just before.
    fake.setPrjFolder(FakeHost::kSerial, fake.workspace() + "没有的文件夹/");

    selectMaterial("引用");
    EXPECT_EQ(pageName(), "TabSheetText");
    EXPECT_EQ(preview().plainTextBox()->toPlainText(), "别的");
    click("btnViewFile");
    EXPECT_TRUE(views().empty());
}

// ---- the attribute grid

TEST_F(PreviewTest, theAttributeGridShowsTheListsColumnsEditableOnlyInAMaterialMadeHere) {
    PackageBuilder p("CORP001", "本单位");
    p.add(Category::AuditRes, folder("文件", {file("通知", "通知.PDF")}));
    // An audit material, so the attribute grid shows the audit list's columns.
    importAll({p});
    const store::TreeNode* notice = nodeAt({"本单位", "审计资料", "文件", "通知"});
    ASSERT_NE(notice, nullptr);
    select(notice);
    QTableView* attributes = grid("grdResourceInfo");
    ASSERT_NE(attributes, nullptr);
    const QStringList shown{"标题", "类型", "文号", "发文单位", "抄送单位", "成文时间", "归档时间", "主题词", "摘要"};
    EXPECT_EQ(shownColumns(attributes), shown);
    QAbstractItemModel* row = attributes->model();
    auto editable = [&](const QString& field) {
        for (int c = 0; c < row->columnCount(); ++c)
            if (row->headerData(c, Qt::Horizontal).toString() == field)
                return bool(row->flags(row->index(0, c)) & Qt::ItemIsEditable);
        ADD_FAILURE() << "no column " << field.toStdString();
        return false;
    };
    // With KQTag 0, none of the shown fields can be edited.
    for (const QString& field : shown) EXPECT_FALSE(editable(field)) << "KQTag 0: " << field.toStdString();
    for (int c = 0; c < row->columnCount(); ++c) {
        if (attributes->isColumnHidden(c)) continue;
        // Every visible column is between 100 and 150 wide, with its title centred.
        EXPECT_GE(attributes->columnWidth(c), 100);
        EXPECT_LE(attributes->columnWidth(c), 150);
        EXPECT_EQ(row->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }

    dm->conUNITARC.execute("update AuditResourceInfo set KQTag = 1 where Name = '通知'");
    // Selecting the parent and then the material again reloads the grid from the database, so the
    // new KQTag is read.
    select(notice->parent());
    select(notice);
    EXPECT_FALSE(editable("标题"));
    EXPECT_FALSE(editable("类型"));
    // With KQTag 1, the title and type stay read-only while the other fields become editable.
    EXPECT_TRUE(editable("文号"));
    EXPECT_TRUE(editable("成文时间"));

    // Typed values wait for the OK button; a date takes a date only.
    auto columnOf = [&](const QString& field) {
        for (int c = 0; c < row->columnCount(); ++c)
            if (row->headerData(c, Qt::Horizontal).toString() == field) return c;
        return -1;
    };
    EXPECT_TRUE(row->setData(row->index(0, columnOf("文号")), "审通〔2024〕1号"));
    EXPECT_FALSE(row->setData(row->index(0, columnOf("成文时间")), "不是日期"));
    // A date that parses is accepted and shown normalised: "2024-3-5" becomes "2024-03-05". Text
    // that is no date is refused.
    EXPECT_TRUE(row->setData(row->index(0, columnOf("成文时间")), "2024-3-5"));
    EXPECT_EQ(row->index(0, columnOf("成文时间")).data().toString(), "2024-03-05");
    // Edits reach the database only through btnSaveCommon. The date is stored as
    // text::encodeDate's number.
    click("btnSaveCommon");
    db::Query stored(&dm->conUNITARC);
    stored.open("select 文号, 成文时间 from AuditResourceInfo where Name = '通知'");
    EXPECT_EQ(stored.text("文号"), "审通〔2024〕1号");
    EXPECT_EQ(stored.number("成文时间"), text::encodeDate(2024, 3, 5));
}

// ---- the view button

TEST_F(PreviewTest, theViewButtonHandsTheFileToTheHostReadOnlyUnlessMadeHere) {
    importMaterials({file("文档", "文档.doc", "doc")});
    selectMaterial("文档");
    EXPECT_EQ(pageName(), "TabSheetOther");

    click("btnViewFile");
    ASSERT_EQ(views().size(), 1u);
    // The host gets the stored path, "1", a caption built from the material's name, and a last
    // argument of "1" while KQTag is 0.
    EXPECT_EQ(views()[0].args, (std::vector<std::string>{storedFile("文档.doc"), "1", "被审计单位资料：文档", "1"}));

    dm->conUNITARC.execute("update FinanceResourceInfo set KQTag = 1 where Name = '文档'");
    click("btnViewFile");
    ASSERT_EQ(views().size(), 2u);
    // With KQTag 1, the last argument becomes "0".
    EXPECT_EQ(views()[1].args[3], "0");

    // A missing file or a selected folder adds no call and shows no prompt.
    std::filesystem::remove(storedFile("文档.doc"));
    click("btnViewFile");
    EXPECT_EQ(views().size(), 2u) << "a missing file is not viewed";
    select(material("文档")->parent());  // a folder is not viewed either
    click("btnViewFile");
    EXPECT_EQ(views().size(), 2u);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(PreviewTest, aResourceTheUserMayNotChangeIsViewedReadOnly) {
    const long long id = fake.addResource({.caption = "说明", .typeName = "WDGL", .createAppId = "WDGL",
                                           .fileName = "说明.TXT", .content = "x"});
    importMaterials({file("引用", "引用.PDF")});
    makeReference("引用", id);
    dm->conUNITARC.execute("update FinanceResourceInfo set KQTag = 1 where Name = '引用'");
    selectMaterial("引用");
    click("btnViewFile");
    // With this user right on the resource, the last argument goes from "0" to "1".
    fake.setUserRight(static_cast<int>(id), -91);
    click("btnViewFile");
    const auto shown = views();
    ASSERT_EQ(shown.size(), 2u);
    // A reference is viewed at the resource's own file, the project folder plus "File/WDGL/" plus
    // its file name.
    EXPECT_EQ(shown[0].args[0], fake.projectFolder() + "File/WDGL/说明.TXT");
    EXPECT_EQ(shown[0].args[3], "0");
    EXPECT_EQ(shown[1].args[3], "1");
}

TEST_F(PreviewTest, aWorkingPaperIsExportedToAFreshWordDocumentAndViewedReadOnly) {
    // A resource of type DGGL_SJDG is exported through exportDataToWord, with its type and param,
    // before it is viewed.
    const long long id = fake.addResource({.caption = "底稿", .typeName = "DGGL_SJDG", .createAppId = "DGGL",
                                           .fileName = "底稿.dg", .param = "P1", .content = "x"});
    importMaterials({file("底稿", "底稿.PDF")});
    makeReference("底稿", id);
    dm->conUNITARC.execute("update FinanceResourceInfo set KQTag = 1 where Name = '底稿'");
    selectMaterial("底稿");

    click("btnViewFile");
    click("btnViewFile");

    const auto exports = fake.callsOf("exportDataToWord");
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_EQ(exports[0].args[0], "DGGL_SJDG");
    EXPECT_EQ(exports[0].args[1], "P1");
    const std::string folder = fake.appFolder() + "~KQ~temp/rjdgTemp/";
    EXPECT_EQ(fs::folderOf(exports[0].args[2]), folder);
    // Each click exports to a new file name in the temporary folder under the app folder.
    EXPECT_NE(exports[0].args[2], exports[1].args[2]) << "a name is never taken twice";
    const auto shown = views();
    ASSERT_EQ(shown.size(), 2u);
    // The export is viewed with a last argument of "1", although KQTag is 1.
    EXPECT_EQ(shown[0].args, (std::vector<std::string>{exports[0].args[2], "1", "被审计单位资料：底稿", "1"}));
    EXPECT_EQ(shown[1].args[0], exports[1].args[2]);
    EXPECT_TRUE(prompt.shown.empty());

    // When the host's app entries throw, the export is abandoned: one warning, and no further view
    // call.
    fake.setAppEntriesThrow(true);
    click("btnViewFile");
    EXPECT_EQ(warnings(), QStringList{QString::fromStdString(package::kWordExportWarning)});
    EXPECT_EQ(views().size(), 2u);
}

// ---- financial data

class FinanceReportTest : public PreviewTest {
protected:
    void importReport(const std::string& fileName, std::string bytes) {
        PackageBuilder p("CORP001", "本单位");
        // financialPair gives the item together with its .XLS report file. Only the report's name,
        // title text and bytes are replaced.
        std::vector<Material> pair = financialPair("资产负债表", {{"BBRQ", "报表日期", "2023-12-31"}});
        for (Material& m : pair)
            if (text::upperLatin(fs::extension(m.fileName)) == ".XLS") {
                m.fileName = fileName;
                m.text = fileName;
                m.content = std::move(bytes);
            }
        p.add(Category::FinanceData, folder("报表", std::move(pair)));
        importAll({p});
    }
    void selectReport() {
        const store::TreeNode* node = nodeAt({"本单位", "财务数据", "报表", "资产负债表"});
        ASSERT_NE(node, nullptr);
        select(node);
        // Waits up to 10 s for the book to finish loading.
        ASSERT_TRUE(book()->waitUntilLoaded(10'000));
    }
    ui::SheetBook* book() { return window().findChild<ui::SheetBook*>("SheetBookFData"); }
};

TEST_F(FinanceReportTest, theReportIsShownBelowTheItemsValues) {
    importReport("资产负债表.XLS", bytesOf(kXls));
    selectReport();
    // A financial-data item brings up the tsExtraInfo tab, not the common one.
    EXPECT_EQ(window().findChild<QTabWidget*>("pcAttribute")->currentWidget(), page("tsExtraInfo"));
    ASSERT_EQ(book()->sheetCount(), 3);
    EXPECT_EQ(book()->sheetName(0), "科目余额表");
    EXPECT_TRUE(prompt.shown.empty());
}

struct ReportCase {
    const char* name;
    const char* fileName;
    const char* content;  // nullptr: the file is removed after the import
    const char* warning;
};

class FinanceReport : public FinanceReportTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(FinanceReport, warnsOfAReportThatCannotBeShownAndLeavesTheBookEmpty) {
    const ReportCase& c = GetParam();
    importReport(c.fileName, c.content ? c.content : "x");
    // For the missing case, the stored report is removed after import.
    if (!c.content) std::filesystem::remove(dm->folder() + "CORP001/所有文件/财务数据/报表/" + c.fileName);
    selectReport();
    ASSERT_EQ(warnings().size(), 1);
    // Only the warning's first line is compared. Any detail lines below it are not checked.
    EXPECT_EQ(warnings().at(0).section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(c.warning));
    EXPECT_EQ(prompt.shown.at(0).caption, "Hostwork");
    EXPECT_EQ(book()->sheetCount(), 0);
}

// A .PDF report gets the format warning, because it is not a spreadsheet.
INSTANTIATE_TEST_SUITE_P(Cases, FinanceReport,
                         ::testing::Values(ReportCase{"missing", "资产负债表.XLS", nullptr, "资料的文件不存在！"},
                                           ReportCase{"notASpreadsheet", "资产负债表.PDF", "pdf", "资料的文件格式有误！"},
                                           ReportCase{"damaged", "资产负债表.XLS", "report", "资料的文件格式有误！"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FinanceReportTest, theFirstValuesEditorLiesOverItsCellOnAPageNeverShownBefore) {
    importReport("资产负债表.XLS", bytesOf(kXls));
    selectReport();
    auto* date = window().findChild<QDateEdit*>("edtExtraDate");
    auto* values = window().findChild<ui::StringGrid*>("sgExtraInfo");
    ASSERT_TRUE(date && values);
    ASSERT_TRUE(date->isVisible()) << "报表日期 takes a date";
    // Both geometries are in the parent's coordinates, so the editor's corner must equal the
    // grid's corner plus the top-left of cell (1, 1).
    EXPECT_EQ(date->geometry().topLeft(), values->geometry().topLeft() + values->cellRect(1, 1).topLeft());
}

TEST_F(FinanceReportTest, aCsvReportInLowerCaseIsASpreadsheetToo) {
    importReport("资产负债表.csv", "项目,期末数\n货币资金,100\n");
    selectReport();
    ASSERT_EQ(book()->sheetCount(), 1);
    // Row 0 holds the CSV's header, so the first data value is at row 1.
    EXPECT_EQ(book()->sheetView(0)->model()->index(1, 0).data().toString(), "货币资金");
    EXPECT_TRUE(prompt.shown.empty());
}

}  // namespace
}  // namespace unitarc::test

// The attribute editors of the management window: the entity's basic information, the
// project's basic information (read only) and the values of a financial-data item, each in a
// two-column grid, with the in-cell list and date editors and the messages of failed loads
// and saves.
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <functional>

#include "platform/fs.h"
#include "platform/xml.h"
#include "tests/gui/gui_fixture.h"
#include "ui/stringgrid.h"

namespace unitarc::test {
namespace {

using ui::StringGrid;

// The window's messages for a failed load or save, shown as information prompts. Tests compare
// prompt texts with these exactly, so any change in the window's wording must be repeated here.
const QString kLoadBaseInfoFailed = "载入被审计单位基本信息出错！";
const QString kSaveBaseInfoFailed = "保存被审计单位基本信息出错！";
const QString kLoadProjectInfoFailed = "载入项目基本信息出错！";
const QString kLoadExtraInfoFailed = "载入财务数据信息出错！";
const QString kSaveExtraInfoFailed = "保存财务数据信息出错！";

// A financial-data item: its data file with these item elements, beside its report (a
// spreadsheet the preview shows without a word).
std::vector<Material> dataItem(const std::string& name, const std::string& items) {
    // The items text goes unchecked between the root tags. A caller can therefore pass broken XML,
    // as the cash-flow item does with an unclosed element, to get a data file that fails to load.
    return {file(name, name + ".XML", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<财务数据>" + items + "</财务数据>"),
            file(name, name + ".CSV", "项目,金额\n")};
}

// Rows of the balance sheet's grid: row 1 is the first item.
enum BalanceRow { EntityId = 1, EntityIdDate, ReportDate, ReportKind, Unit, FilledAt, FirstNote };

// The items of the balance sheet, in the order of BalanceRow, then notes enough to scroll.
std::string balanceItems() {
    // The names and valuespaces hold the cases the cell tests rely on. ReportDate has both a date
    // name and a valuespace. ReportKind's valuespace has spaces around and between its "|"
    // separators. FilledAt's name is padded and its value is not a date.
    std::string items = "<BSJDWSBM name=\"被审计单位识别码\">CORP001</BSJDWSBM>"
                        "<SBRQ name=\"被审计单位识别码日期\">2020-01-01</SBRQ>"
                        "<BBRQ name=\"报表日期\" valuespace=\"2023-12-31|2024-06-30\">2023-12-31</BBRQ>"
                        "<BBLX name=\"报表类型\" valuespace=\" 年报 | 季报 |月报 \">年报</BBLX>"
                        "<JEDW name=\"金额单位\">元</JEDW>"
                        "<TBSJ name=\" 填报时间 \">不是日期</TBSJ>";
    // Twelve empty notes bring the grid to 19 rows (the caption row, six items and twelve notes),
    // so the vertical scroll bar has room to move in the scrolling case.
    for (int i = 1; i <= 12; ++i) items += "<BZ" + std::to_string(i) + " name=\"备注" + std::to_string(i) + "\"/>";
    return items;
}

class AttributeEditorTest : public WindowTest {
protected:
    void SetUp() override {
        // One package holds every case: entity CORP001 with one extra basic item, a balance sheet
        // with a good data file, a cash-flow statement whose data file stops inside an element, an
        // income statement with no data file, a voucher under financial resources and the project
        // template under audit resources.
        PackageBuilder p("CORP001", "本单位");
        p.baseItem("DWDZ", "单位地址", "北京");
        std::vector<Material> reports = dataItem("资产负债表", balanceItems());
        // Each Material is moved out of the temporary vector, which lives until the loop ends, and
        // appended after the balance sheet's two files.
        for (Material& m : dataItem("现金流量表", "<A name=\"未完")) reports.push_back(std::move(m));
        reports.push_back(file("利润表", "利润表.CSV", "项目,金额\n"));  // a report without its data file
        p.add(Category::FinanceData, folder("报表", std::move(reports)));
        p.add(Category::FinanceRes, folder("凭证", {file("一月凭证", "一月凭证.DOC")}));
        p.add(Category::AuditRes, projectTemplate());
        // Later tests may call importAll again with a further package; that entity is added beside
        // CORP001.
        importAll({p});
    }

    QString projectFolder() const {
        // The project's folder name joins the host's project name and serial in full-width
        // brackets, as the tree shows it under the audit resources.
        return QString::fromUtf8(FakeHost::kProjectName) + "（项目编号：" + FakeHost::kSerial + "）";
    }
    // The balance sheet's data file as stored after import, under the entity's code and the
    // finance-data and report folders.
    std::string balanceFile() { return dm->folder() + "CORP001/所有文件/财务数据/报表/资产负债表.XML"; }
    std::string bytesOf(const std::string& path) {
        std::string bytes;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; a failed read is recorded with its path and the test goes on.
        EXPECT_TRUE(fs::readFile(path, bytes)) << path;
        return bytes;
    }
    // BaseInfo and KQTag of an entity's row.
    std::pair<std::string, long long> entityRow(const std::string& code) {
        db::Query q(&dm->conUNITARC);
        // The code is placed between single quotes in the statement text, so callers must pass a
        // code with no quote in it.
        q.open("select BaseInfo, KQTag from AuditedDeptInfo where AuditedDeptCode = '" + code + "'");
        // Returns the XML text that the basic-information save writes and the counter that each
        // save raises, so tests can compare both before and after an action.
        return {q.text("BaseInfo"), q.integer("KQTag")};
    }

    template <typename T>
    T* part(const char* name) {
        // A missing widget is recorded as a failure naming it, and the null result is still
        // returned to the caller.
        T* found = window().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    StringGrid* baseGrid() { return part<StringGrid>("sgBaseInfo"); }
    StringGrid* extraGrid() { return part<StringGrid>("sgExtraInfo"); }
    QDateEdit* dateEditor() { return part<QDateEdit>("edtExtraDate"); }
    QComboBox* listEditor() { return part<QComboBox>("edtExtraList"); }
    // The current tab tells which editor the last selection opened; tests compare it with
    // page(name).
    QWidget* currentPage() { return part<QTabWidget>("pcAttribute")->currentWidget(); }
    void click(const char* button) {
        part<QPushButton>(button)->click();
        // Processing events lets slots queued by the click run before the test checks the database
        // or the prompts.
        QCoreApplication::processEvents();
    }

    void selectPath(const std::vector<std::string>& path) {
        const store::TreeNode* node = nodeAt(path);
        // A fatal assertion in a helper returns only from the helper, so the calling test goes on
        // after the failure is recorded.
        ASSERT_NE(node, nullptr);
        select(node);
    }
    void selectBalanceSheet() { selectPath({"本单位", "财务数据", "报表", "资产负债表"}); }

    // Clicks a data cell as the user does.
    void clickCell(StringGrid* grid, int col, int row) {
        // Grid row 0 holds the column captions, so the model row is one less: ReportKind, row 4,
        // is model row 3. Scrolling first puts the cell inside the viewport, where the click must
        // land.
        grid->scrollTo(grid->model()->index(row - 1, col));
        // cellRect is in the grid's own coordinates, while the mouse event goes to the viewport.
        // Subtracting the viewport's top-left gives the point in the viewport's coordinates.
        const QPoint centre = grid->cellRect(col, row).center() - grid->viewport()->geometry().topLeft();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
        QCoreApplication::processEvents();
    }
    // Text arriving as an input method commits it: a whole word at once.
    static void commitText(QWidget* target, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        // sendEvent delivers at once, so the widget's text has already changed when it returns;
        // processEvents then runs whatever the change queued.
        QCoreApplication::sendEvent(target, &event);
        QCoreApplication::processEvents();
    }
    // Types into the selected cell through its cell editor, replacing the cell's text.
    void typeIntoCell(StringGrid* grid, const QString& text) {
        // F2 opens the grid's line editor inside the viewport. Selecting all makes the commit
        // replace the old text rather than insert at the cursor. Return writes the editor's text
        // into the cell.
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << "no cell editor opened";
        editor->selectAll();
        commitText(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    static QStringList column(const StringGrid* grid, int col) {
        QStringList texts;
        // Row 0 is included, so each column's list starts with its caption.
        for (int row = 0; row < grid->rowCount(); ++row) texts << grid->cell(col, row);
        return texts;
    }
    // Only information prompts, in the order they were shown.
    QStringList informationTexts() const { return prompt.texts(Kind::Information); }
};

// --- the entity's basic information

TEST_F(AttributeEditorTest, basicInformationShowsItsItemsUnderTheHeadersEditableInTheValueColumn) {
    selectPath({"本单位", "基本信息"});

    EXPECT_EQ(currentPage(), page("tsXMLEdit"));
    EXPECT_FALSE(part<QWidget>("pnlOk")->isHidden());
    EXPECT_EQ(part<QPushButton>("btnModify")->text(), "确定(&O)");
    StringGrid* grid = baseGrid();
    // The identification code and the name come before the one item the setup added, giving three
    // item rows under the captions.
    EXPECT_EQ(column(grid, 0), (QStringList{"数据项", "被审计单位识别码", "被审计单位名称", "单位地址"}));
    EXPECT_EQ(column(grid, 1), (QStringList{"值", "CORP001", "本单位", "北京"}));
    // Opening the page selects the first item's value and starts editing without any click.
    EXPECT_EQ(grid->col(), 1);
    EXPECT_EQ(grid->row(), 1);
    EXPECT_TRUE(grid->editing());
    EXPECT_EQ(grid->columnWidth(0), 168);
    EXPECT_EQ(grid->columnWidth(1), 180);
    // cellRect leaves out the one-pixel grid line, so each row takes 18 pixels on screen.
    EXPECT_EQ(grid->cellRect(1, 2).height(), 17) << "18 high with the grid line";
    EXPECT_EQ(grid->horizontalHeader()->height(), 18);

    // A click on a caption ends editing, and a click back in the value column starts it again;
    // neither shows a prompt.
    clickCell(grid, 0, 2);
    EXPECT_FALSE(grid->editing()) << "captions are not edited";
    clickCell(grid, 1, 2);
    EXPECT_TRUE(grid->editing());
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(AttributeEditorTest, cellsAreDrawnInTheirColumnColoursAndTheSelectionIsNotDrawn) {
    selectPath({"本单位", "基本信息"});
    StringGrid* grid = baseGrid();
    ASSERT_EQ(grid->row(), 1) << "the value of the first item is selected";

    // One grab, so every colour below, the selected cell's included, comes from the same painting.
    const QImage shown = grid->grab().toImage();
    // A point of each cell away from its text: the bottom right corner inside the grid lines.
    auto colourAt = [&](int col, int row) { return shown.pixelColor(grid->cellRect(col, row).bottomRight() - QPoint(2, 1)); };
    EXPECT_EQ(colourAt(0, 1), QColor(192, 220, 192));
    EXPECT_EQ(colourAt(0, 3), QColor(192, 220, 192));
    EXPECT_EQ(colourAt(1, 1), QColor(166, 202, 240)) << "the selected cell looks like the others";
    EXPECT_EQ(colourAt(1, 3), QColor(166, 202, 240));
}

TEST_F(AttributeEditorTest, eachSaveWritesTheTypedValueAndRaisesKQTagByOne) {
    // The counter is read before selecting, because each save below is checked against it.
    const long long before = entityRow("CORP001").second;
    selectPath({"本单位", "基本信息"});
    StringGrid* grid = baseGrid();

    // Row 3 is the address item from the setup; the new text goes in through the cell editor as a
    // user's would.
    clickCell(grid, 1, 3);
    typeIntoCell(grid, "上海市");
    EXPECT_EQ(grid->cell(1, 3), "上海市");
    click("btnModify");
    // The row now holds the XML the save built. Its third child is the address item, in the order
    // the grid shows.
    const auto [saved, tag] = entityRow("CORP001");
    EXPECT_EQ(tag, before + 1);
    xml::Document doc;
    ASSERT_TRUE(doc.loadText(saved));
    EXPECT_EQ(doc.documentElement().childElements()[2].text(), "上海市");
    EXPECT_EQ(doc.documentElement().childElements()[2].attributeOr("name"), "单位地址");

    // A second save with nothing changed still raises the counter, so each press of OK counts, not
    // each change.
    click("btnModify");
    EXPECT_EQ(entityRow("CORP001").second, before + 2);
    EXPECT_TRUE(prompt.shown.empty());

    // Selecting another node and coming back reloads the grid from the stored row.
    selectPath({"本单位"});
    selectPath({"本单位", "基本信息"});
    EXPECT_EQ(baseGrid()->cell(1, 3), "上海市");
}

// The first case changes only KQTag and leaves BaseInfo as addEntity stored it. The second stores
// an empty string. The third stores an element that is never closed.
struct BrokenBaseInfo {
    const char* name;
    const char* sql;  // sets the broken entity's BaseInfo
};

class BrokenBasicInformation : public AttributeEditorTest, public ::testing::WithParamInterface<BrokenBaseInfo> {};

TEST_P(BrokenBasicInformation, reportsTheLoadThenTheSaveAndWritesNothing) {
    addEntity("E009", "坏单位", 2);
    dm->conUNITARC.execute(GetParam().sql);
    // Both rows are taken first, to show that the failed save writes neither of them.
    const auto brokenBefore = entityRow("E009");
    const auto goodBefore = entityRow("CORP001");
    // Another entity's information is in the grid when the broken one is selected.
    selectPath({"本单位", "基本信息"});
    // The failed load leaves the previous entity's rows on screen, which the check below relies
    // on.
    selectPath({"坏单位", "基本信息"});

    EXPECT_EQ(informationTexts(), QStringList{kLoadBaseInfoFailed});
    EXPECT_EQ(prompt.shown.at(0).caption, "Hostwork");
    EXPECT_EQ(currentPage(), page("tsXMLEdit"));
    EXPECT_EQ(baseGrid()->cell(1, 2), "本单位") << "the grid keeps its rows";

    // OK after the failed load is reported as a second message. Neither row changes, not even the
    // good entity's whose values are still shown.
    click("btnModify");
    EXPECT_EQ(informationTexts(), (QStringList{kLoadBaseInfoFailed, kSaveBaseInfoFailed}));
    EXPECT_EQ(entityRow("E009"), brokenBefore);
    EXPECT_EQ(entityRow("CORP001"), goodBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenBasicInformation,
    ::testing::Values(BrokenBaseInfo{"missing", "update AuditedDeptInfo set KQTag = 4 where AuditedDeptCode = 'E009'"},
                      BrokenBaseInfo{"empty", "update AuditedDeptInfo set BaseInfo = '', KQTag = 4 where AuditedDeptCode = 'E009'"},
                      BrokenBaseInfo{"notWellFormed", "update AuditedDeptInfo set BaseInfo = '<基本信息><A name=\"x\">1</基本信息>' "
                                                      "where AuditedDeptCode = 'E009'"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the project's basic information

TEST_F(AttributeEditorTest, projectBasicInformationIsShownReadOnly) {
    // Under the project folder, a folder and its item share the name 项目基本信息.
    selectPath({"本单位", "审计资料", projectFolder().toStdString(), "项目基本信息", "项目基本信息"});

    EXPECT_EQ(currentPage(), page("tsXMLEdit"));
    // The OK panel is hidden and the information panel shown, so this page offers no save.
    EXPECT_TRUE(part<QWidget>("pnlOk")->isHidden());
    EXPECT_FALSE(part<QWidget>("pnlInfo")->isHidden());
    StringGrid* grid = baseGrid();
    // The host's information about the current project, as the tree's reload copied it.
    EXPECT_EQ(column(grid, 0).mid(0, 2), (QStringList{"数据项", "项目编号"}));
    EXPECT_EQ(column(grid, 1).mid(0, 2), (QStringList{"值", FakeHost::kSerial}));
    EXPECT_FALSE(grid->editing());

    clickCell(grid, 1, 1);
    EXPECT_FALSE(grid->editing());
    // Neither the click, F2 nor typed keys open an editor or change the cell.
    QTest::keyClick(grid, Qt::Key_F2);
    QTest::keyClicks(grid, "abc");
    EXPECT_EQ(grid->viewport()->findChild<QLineEdit*>(), nullptr) << "no cell editor opens";
    EXPECT_EQ(grid->cell(1, 1), FakeHost::kSerial);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(AttributeEditorTest, aMissingProjectBasicInformationFileReportsTheLoad) {
    // The window must exist before the file is removed, so that opening it cannot bring the file
    // back.
    window();  // the reload writes the file afresh
    const std::string folder = dm->folder() + "CORP001/所有文件/审计资料/" + projectFolder().toStdString() + "/项目基本信息/";
    // std::filesystem::remove returns false when nothing was removed, so this also checks that the
    // file was there.
    ASSERT_TRUE(std::filesystem::remove(fs::resolveCase(folder + "项目基本信息.xml")));
    selectPath({"本单位", "审计资料", projectFolder().toStdString(), "项目基本信息", "项目基本信息"});
    // Exactly one information prompt, and the page still switches to the grid.
    EXPECT_EQ(informationTexts(), QStringList{kLoadProjectInfoFailed});
    EXPECT_EQ(currentPage(), page("tsXMLEdit"));
}

// --- a financial-data item

TEST_F(AttributeEditorTest, aFinancialDataItemShowsItsValuesAndValueSpaces) {
    selectBalanceSheet();

    EXPECT_EQ(currentPage(), page("tsExtraInfo"));
    EXPECT_FALSE(part<QWidget>("spnlExtraInfo")->isHidden());
    EXPECT_FALSE(part<QWidget>("pnlExtraContent")->isHidden());
    EXPECT_NE(part<QWidget>("SheetBookFData"), nullptr);
    EXPECT_EQ(part<QPushButton>("btnViewFile2")->text(), "查看/编辑");
    EXPECT_EQ(part<QPushButton>("btnSaveFinance")->text(), "确定(&O)");
    StringGrid* grid = extraGrid();
    // The caption row, six items and twelve notes.
    EXPECT_EQ(grid->rowCount(), 19);
    EXPECT_EQ(column(grid, 0).mid(0, 7), (QStringList{"数据项", "被审计单位识别码", "被审计单位识别码日期", "报表日期",
                                                      "报表类型", "金额单位", " 填报时间 "}));
    EXPECT_EQ(column(grid, 1).mid(0, 7), (QStringList{"值", "CORP001", "2020-01-01", "2023-12-31", "年报", "元", "不是日期"}));
    // The window keeps one entry per item row. Its "|" separators become commas, and the spaces at
    // the ends of the whole string are trimmed while those beside the separators stay: " 年报 | 季报
    // |月报 " gives "年报 , 季报 ,月报".
    EXPECT_EQ(window().valueSpaces().mid(0, 6),
              (QStringList{"", "", "2023-12-31,2024-06-30", "年报 , 季报 ,月报", "", ""}));
    EXPECT_TRUE(prompt.shown.empty());
}

// editing says whether the grid's own line editor is active; date and list say which overlay
// editors are visible.
struct CellCase {
    const char* name;
    int col, row;
    bool editing, date, list;
};

class CellSelection : public AttributeEditorTest, public ::testing::WithParamInterface<CellCase> {};

TEST_P(CellSelection, decidesEditingAndTheEditorsShown) {
    const CellCase& c = GetParam();
    selectBalanceSheet();
    StringGrid* grid = extraGrid();

    clickCell(grid, c.col, c.row);

    EXPECT_EQ(grid->editing(), c.editing);
    EXPECT_EQ(dateEditor()->isVisible(), c.date);
    EXPECT_EQ(listEditor()->isVisible(), c.list);
    // The overlays are placed in the coordinates of the grid's parent, so the cell is moved by the
    // grid's position.
    const QRect cell = grid->cellRect(c.col, c.row).translated(grid->pos());
    for (QWidget* editor : {static_cast<QWidget*>(dateEditor()), static_cast<QWidget*>(listEditor())}) {
        if (!editor->isVisible()) continue;
        // Each visible overlay covers the cell exactly, plus one pixel right and below so that it
        // also covers the grid line.
        EXPECT_EQ(editor->geometry(), QRect(cell.topLeft(), cell.size() + QSize(1, 1))) << editor->objectName().toStdString();
    }
    if (c.date && c.list) {
        // With both overlays shown, the widget under the cell's centre must be the list or one of
        // its children, so the list is stacked above the date editor.
        QWidget* onTop = listEditor()->parentWidget()->childAt(cell.center());
        EXPECT_TRUE(onTop == listEditor() || listEditor()->isAncestorOf(onTop)) << "the list lies over the date";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CellSelection,
    ::testing::Values(CellCase{"entityIdentificationCode", 1, EntityId, false, false, false},
                      CellCase{"entityIdentificationCodeNamedWithADate", 1, EntityIdDate, false, false, false},
                      CellCase{"dateWithAValueSpace", 1, ReportDate, false, true, true},
                      CellCase{"valueSpace", 1, ReportKind, true, false, true},
                      CellCase{"plainValue", 1, Unit, true, false, false},
                      CellCase{"timeInAPaddedName", 1, FilledAt, false, true, false},
                      CellCase{"caption", 0, ReportKind, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AttributeEditorTest, theDateEditorOpensOnTheCellsDateOrTodayAndWritesItsTextIntoTheCell) {
    selectBalanceSheet();
    StringGrid* grid = extraGrid();

    clickCell(grid, 1, ReportDate);
    // The date editor opens on the cell's date, and opening it leaves the text as it was.
    EXPECT_EQ(dateEditor()->date(), QDate(2023, 12, 31));
    EXPECT_EQ(grid->cell(1, ReportDate), "2023-12-31");

    clickCell(grid, 1, FilledAt);
    // Text that is not a date opens the editor on today. Setting a date writes it back as
    // yyyy-MM-dd, so 5 March 2024 becomes "2024-03-05".
    EXPECT_EQ(dateEditor()->date(), QDate::currentDate());
    EXPECT_EQ(grid->cell(1, FilledAt), "不是日期") << "the cell changes only with the editor";
    dateEditor()->setDate(QDate(2024, 3, 5));
    EXPECT_EQ(grid->cell(1, FilledAt), "2024-03-05");
}

TEST_F(AttributeEditorTest, theListEditorTakesOnlyListedValues) {
    selectBalanceSheet();
    StringGrid* grid = extraGrid();
    clickCell(grid, 1, ReportKind);
    QComboBox* list = listEditor();
    ASSERT_TRUE(list->isVisible());
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    // The valuespace entries, trimmed.
    EXPECT_EQ(items, (QStringList{"年报", "季报", "月报"}));
    EXPECT_EQ(list->currentText(), "年报");

    // A letter that makes no listed value brings back the previous text, and the cell keeps it
    // too.
    QTest::keyClicks(list->lineEdit(), "x");
    EXPECT_EQ(list->currentText(), "年报") << "free text puts the old value back";
    EXPECT_EQ(grid->cell(1, ReportKind), "年报");

    list->lineEdit()->selectAll();
    // A committed listed value goes straight into the cell, with no Return.
    commitText(list->lineEdit(), "季报");
    EXPECT_EQ(grid->cell(1, ReportKind), "季报");

    list->lineEdit()->selectAll();
    // Clearing the text is accepted rather than reverted.
    QTest::keyClick(list->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(grid->cell(1, ReportKind), "") << "an empty value clears the cell";

    // Down from the empty text lands on some listed item; which one depends on the list's index,
    // so only membership and agreement are checked.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_TRUE(items.contains(grid->cell(1, ReportKind))) << grid->cell(1, ReportKind).toStdString();
    EXPECT_EQ(grid->cell(1, ReportKind), list->currentText());
}

struct HideCase {
    const char* name;
    // act runs with both overlays open on the report date cell.
    std::function<void(StringGrid*)> act;
};

class HidingEditors : public AttributeEditorTest, public ::testing::WithParamInterface<HideCase> {};

TEST_P(HidingEditors, hideEveryInCellEditor) {
    selectBalanceSheet();
    StringGrid* grid = extraGrid();
    clickCell(grid, 1, ReportDate);
    ASSERT_TRUE(dateEditor()->isVisible());
    ASSERT_TRUE(listEditor()->isVisible());

    // A fatal assertion inside act returns only from the lambda.
    GetParam().act(grid);
    QCoreApplication::processEvents();

    EXPECT_FALSE(dateEditor()->isVisible());
    EXPECT_FALSE(listEditor()->isVisible());
    EXPECT_EQ(grid->row(), ReportDate) << "the current cell stays";
}

INSTANTIATE_TEST_SUITE_P(
    Actions, HidingEditors,
    ::testing::Values(HideCase{"pressingAHeaderCell",
                               [](StringGrid* grid) {
                                   QHeaderView* header = grid->horizontalHeader();
                                   // The middle of the value column's header section, in the
                                   // header viewport's coordinates; sectionViewportPosition allows
                                   // for horizontal scrolling.
                                   const QPoint centre(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                                                       header->height() / 2);
                                   QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
                               }},
                      HideCase{"selectingAHeaderCell", [](StringGrid* grid) { grid->selectCell(0, 0); }},
                      HideCase{"scrolling",
                               [](StringGrid* grid) {
                                   ASSERT_GT(grid->verticalScrollBar()->maximum(), 0) << "the grid scrolls";
                                   // One step down is enough to move the grid under the overlays.
                                   grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->value() + 1);
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AttributeEditorTest, savingTheDataFileWritesTheValuesAndKeepsEverythingElse) {
    selectBalanceSheet();
    StringGrid* grid = extraGrid();
    clickCell(grid, 1, ReportKind);
    listEditor()->lineEdit()->selectAll();
    commitText(listEditor()->lineEdit(), "季报");
    clickCell(grid, 1, Unit);
    typeIntoCell(grid, "万元");
    // setCell writes the cell directly, with no editor involved.
    grid->setCell(1, FilledAt, "2024-01-05");  // the file came with no date there

    click("btnSaveFinance");

    EXPECT_TRUE(prompt.shown.empty());
    xml::Document saved;
    ASSERT_TRUE(saved.loadFile(balanceFile()));
    const auto items = saved.documentElement().childElements();
    // Six items and twelve notes: the save neither adds nor drops an element.
    ASSERT_EQ(items.size(), 18u);
    EXPECT_EQ(items[ReportKind - 1].text(), "季报");
    // The save writes only the texts: the padded valuespace, the padded name and the element names
    // stay byte for byte.
    EXPECT_EQ(items[ReportKind - 1].attributeOr("valuespace"), " 年报 | 季报 |月报 ");
    EXPECT_EQ(items[Unit - 1].text(), "万元");
    EXPECT_EQ(items[FilledAt - 1].attributeOr("name"), " 填报时间 ");
    EXPECT_EQ(items[EntityId - 1].name(), "BSJDWSBM");
    for (const auto& entry : std::filesystem::directory_iterator(fs::folderOf(balanceFile())))
        EXPECT_FALSE(fs::isWorkFileName(entry.path().filename().string())) << "left behind: " << entry.path();

    // Selecting the folder and coming back reloads the grid from the saved file.
    selectPath({"本单位", "财务数据"});
    selectBalanceSheet();
    EXPECT_EQ(extraGrid()->cell(1, ReportKind), "季报");
}

// The save stages its document under a short work file's name: one named after the data file
// would pass the longest name the folder takes.
TEST_F(AttributeEditorTest, aDataFileWithANameNearTheLongestIsSavedAsAnyOther) {
    std::string longName;
    // Each 表 takes three bytes in UTF-8, so the byte length is exact: 83 × 3.
    for (int i = 0; i < 83; ++i) longName += "表";  // 249 bytes, 253 with ".XML"
    PackageBuilder p("E002", "延伸单位");
    p.add(Category::FinanceData, folder("报表", dataItem(longName, "<JEDW name=\"金额单位\">元</JEDW>")));
    importAll({p});
    selectPath({"延伸单位", "财务数据", "报表", longName});
    // The only item is row 1.
    ASSERT_EQ(extraGrid()->cell(1, 1), "元");

    extraGrid()->setCell(1, 1, "万元");
    click("btnSaveFinance");

    // gtest builds the message only when the expectation fails, so front() is reached only when a
    // prompt exists.
    EXPECT_TRUE(prompt.shown.empty()) << prompt.shown.front().text.toStdString();
    xml::Document saved;
    ASSERT_TRUE(saved.loadFile(dm->folder() + "E002/所有文件/财务数据/报表/" + longName + ".XML"));
    EXPECT_EQ(saved.documentElement().childElements().at(0).text(), "万元");
}

TEST_F(AttributeEditorTest, withoutADataFileThePageHidesTheValuesAndOkDoesNothing) {
    selectBalanceSheet();
    const std::string before = bytesOf(balanceFile());
    extraGrid()->setCell(1, Unit, "改了");

    selectPath({"本单位", "财务数据", "报表", "利润表"});  // the edit let go when asked
    // Exactly one save question was asked; clearing the prompts keeps it out of the checks below.
    EXPECT_EQ(prompt.texts(Kind::SaveQuestion).size(), 1);
    prompt.clear();

    EXPECT_EQ(currentPage(), page("tsExtraInfo"));
    // The values panel is hidden while the content panel with the report preview stays.
    EXPECT_TRUE(part<QWidget>("spnlExtraInfo")->isHidden());
    EXPECT_FALSE(part<QWidget>("pnlExtraContent")->isHidden());
    click("btnSaveFinance");
    EXPECT_TRUE(prompt.shown.empty());
    // The edit made on the balance sheet was not written either.
    EXPECT_EQ(bytesOf(balanceFile()), before);
}

TEST_F(AttributeEditorTest, aBrokenDataFileReportsTheLoadThenTheSaveAndWritesNothing) {
    selectBalanceSheet();
    const std::string balance = bytesOf(balanceFile());
    const std::string brokenFile = dm->folder() + "CORP001/所有文件/财务数据/报表/现金流量表.XML";
    // Both files are read before the broken one is selected, so any later write would show.
    const std::string broken = bytesOf(brokenFile);

    selectPath({"本单位", "财务数据", "报表", "现金流量表"});
    EXPECT_EQ(informationTexts(), QStringList{kLoadExtraInfoFailed});
    EXPECT_EQ(currentPage(), page("tsExtraInfo"));
    click("btnSaveFinance");

    // The failed load makes OK report a save failure; neither data file changes.
    EXPECT_EQ(informationTexts(), (QStringList{kLoadExtraInfoFailed, kSaveExtraInfoFailed}));
    EXPECT_EQ(bytesOf(balanceFile()), balance);
    EXPECT_EQ(bytesOf(brokenFile), broken);
}

// --- the common page

class CommonPageTest : public AttributeEditorTest {
protected:
    // The voucher, made in this project, on the common page.
    void SetUp() override {
        AttributeEditorTest::SetUp();
        // The update runs before the voucher is selected, so the page loads the row with it.
        dm->conUNITARC.execute("update FinanceResourceInfo set KQTag = 1 where Name = '一月凭证'");
        selectPath({"本单位", "财务资料", "凭证", "一月凭证"});
        // A fatal assertion in SetUp keeps the test body from running.
        ASSERT_EQ(currentPage(), page("tsCommonInfo"));
    }
    std::string storedName() {
        db::Query q(&dm->conUNITARC);
        q.open("select 财务资料名称 from FinanceResourceInfo where Name = '一月凭证'");
        return q.text("财务资料名称");
    }
    // Types into the grid's cell of the field as its editor hands the text over.
    bool type(const QString& field, const QString& text) {
        // The model holds the voucher's one row. The column is found by header text, and setData
        // returns whether the model took the value.
        QAbstractItemModel* row = grid("grdResourceInfo")->model();
        for (int c = 0; c < row->columnCount(); ++c)
            if (row->headerData(c, Qt::Horizontal).toString() == field) return row->setData(row->index(0, c), text);
        // A missing column fails the test, and the false result lets the caller's ASSERT stop.
        ADD_FAILURE() << "no column " << field.toStdString();
        return false;
    }
};

TEST_F(CommonPageTest, okSavesWhatWasTypedAndNothingWhenNothingWas) {
    const std::string before = storedName();
    // OK with nothing typed writes no new name.
    click("btnSaveCommon");
    EXPECT_EQ(storedName(), before);

    ASSERT_TRUE(type("财务资料名称", "一月份凭证"));
    // The model change alone does not reach the database.
    EXPECT_EQ(storedName(), before) << "typed values wait for the button";
    click("btnSaveCommon");
    EXPECT_EQ(storedName(), "一月份凭证");
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(CommonPageTest, aSaveTheDatabaseRefusesIsReportedAndWritesNothing) {
    const std::string before = storedName();
    // An SQLite trigger that aborts every update of the table, so the page's save fails inside the
    // database.
    dm->conUNITARC.execute("create trigger refuse before update on FinanceResourceInfo "
                           "begin select raise(abort, 'refused'); end");
    ASSERT_TRUE(type("财务资料名称", "一月份凭证"));
    click("btnSaveCommon");
    // The refusal is an error prompt, not an information one, and the stored name stays.
    EXPECT_EQ(prompt.texts(Kind::Error), QStringList{"保存资料属性失败！"});
    EXPECT_EQ(storedName(), before);
}

}  // namespace
}  // namespace unitarc::test

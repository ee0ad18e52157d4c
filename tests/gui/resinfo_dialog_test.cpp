// The material attribute dialog: its pages and what each Prepare puts there, the values a
// new financial-data item fills in, the grid's editors, and the OK checks with the name
// check and the overwrite question.
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "platform/fs.h"
#include "platform/text.h"
#include "tests/gui/gui_fixture.h"
#include "ui/stringgrid.h"
#include "ui/untKQFrm_BSJDWResInfoEdit.h"

namespace unitarc::test {
namespace {

using ui::StringGrid;
using ui::TKQFrm_BSJDWResInfoEdit;

class ResInfoDialogTest : public WindowTest {
protected:
    void SetUp() override {
        addEntity("E001", "本单位", 1);
        addRow("FinanceResourceInfo", "E001", {"F1", "", "财务资料", 1});
        addRow("FinanceResourceInfo", "E001", {"M1", "F1", "一月凭证", 2, 1});
        addRow("FinanceResourceInfo", "E001", {"F2", "F1", "二月", 4});
        addRow("FinanceDataInfo", "E001", {"D1", "", "财务数据", 1});
        addRow("FinanceDataInfo", "E001", {"R1", "D1", "利润表", 2, 1});
        addRow("FinanceDataInfo", "E001", {"X1", "D1", "利润表", 3, 1, 0, 0});
        addRow("TransResourceInfo", "E001", {"T1", "", "业务资料", 1});
        addRow("AuditResourceInfo", "E001", {"A1", "", "审计资料", 1});
        addRow("AuditResourceInfo", "E001", {"A2", "A1", "通知书", 2, 1});
        dialog = std::make_unique<TKQFrm_BSJDWResInfoEdit>(Context(*dm, fake));
    }

    // A data file of the items given as elements.
    std::string dataFile(const std::string& items) {
        // Every call writes the same file name in the temporary folder, so a second call in one
        // test replaces the first file. A failed write is recorded as a test failure, but the path
        // is still returned.
        const std::string path = files / "模板.XML";
        EXPECT_TRUE(fs::writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<财务数据>" + items + "</财务数据>"));
        return path;
    }
    // Finds a dialog widget by its object name. A missing widget records a failure that names it,
    // and null is still returned.
    template <typename T>
    T* part(const char* name) {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    StringGrid* grid() { return part<StringGrid>("sgExtraInfo"); }
    QWidget* currentPage() { return part<QTabWidget>("pcResourceAttr")->currentWidget(); }
    // The click is followed by processEvents so that work the click queued, such as closing the
    // dialog, has run before the test checks results.
    void ok() {
        part<QPushButton>("btnOK")->click();
        QCoreApplication::processEvents();
    }
    // Shown, so that a closing OK can be seen.
    void show() {
        dialog->show();
        QCoreApplication::processEvents();
    }
    // Uses the same yyyy-MM-dd form as grid cells and text::formatDate, so date checks can compare
    // plain strings.
    static QString today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

    // Holds the data files that dataFile writes for prepareFinanceData.
    TempDir files;
    std::unique_ptr<TKQFrm_BSJDWResInfoEdit> dialog;
};

// All three Prepare calls run on one dialog, so each call must switch the page and fill only that
// page's fields.
TEST_F(ResInfoDialogTest, eachPrepareShowsItsPage) {
    EXPECT_EQ(dialog->windowTitle(), "资料属性编辑");
    EXPECT_EQ(dialog->size(), QSize(398, 235));
    EXPECT_FALSE(part<QTabWidget>("pcResourceAttr")->tabBar()->isVisibleTo(dialog.get()));

    dialog->prepareFinanceResource(QStringLiteral("凭证"));
    EXPECT_EQ(currentPage()->objectName(), "tsFinanceResource");
    EXPECT_EQ(part<QLineEdit>("edtFinanceResourceName")->text(), "凭证");
    EXPECT_EQ(part<QDateEdit>("edtFinanceResourceDate")->date(), QDate::currentDate());
    EXPECT_EQ(dialog->name(), "凭证");

    dialog->prepareTransResource(QStringLiteral("合同"));
    EXPECT_EQ(currentPage()->objectName(), "tsTransResource");
    EXPECT_EQ(part<QLineEdit>("edtTransResourceName")->text(), "合同");
    // materialDate is compared through formatDate, so only the day counts and the time of day does
    // not.
    EXPECT_EQ(text::formatDate(dialog->materialDate()), today().toStdString());

    dialog->prepareAuditResource(QStringLiteral("标题"), QStringLiteral("系统资料"), QStringLiteral("主题"));
    EXPECT_EQ(currentPage()->objectName(), "tsAuditResource");
    EXPECT_EQ(part<QLineEdit>("edtTitle")->text(), "标题");
    EXPECT_EQ(part<QLineEdit>("edtType")->text(), "系统资料");
    EXPECT_EQ(part<QLineEdit>("edtTopic")->text(), "主题");
    // The audit department code comes from the host's organ id; no Prepare argument supplies it.
    EXPECT_EQ(part<QLineEdit>("edtAuditDeptCode")->text(), FakeHost::kOrganId);
    EXPECT_EQ(part<QDateEdit>("edtPohDate")->date(), QDate::currentDate());
    // With no creation date shown, the date edit's text is blank and auditFields reports created
    // as 0. The filing date, by contrast, defaults to today.
    EXPECT_EQ(part<QDateEdit>("edtCreateDate")->text().trimmed(), "");
    const auto fields = dialog->auditFields();
    EXPECT_EQ(fields.created, 0);
    EXPECT_EQ(text::formatDate(fields.filed), today().toStdString());
}

// Rows keep file order, and the item's name attribute appears in column 0. Some values are
// replaced: the agency code becomes the organ id, the year becomes the current year (for example,
// a today of 2025-03-01 gives "2025"), the month becomes "全年", and the report date becomes today.
// The identifier E001 and the unit 元 keep their file values.
TEST_F(ResInfoDialogTest, aNewItemFillsInItsValuesAndKeepsTheOthers) {
    ASSERT_TRUE(dialog->prepareFinanceData(
        QStringLiteral("资产负债表"),
        QString::fromStdString(dataFile("<SJDWDM name=\"审计机关代码\">旧</SJDWDM>"
                                        "<cwkjqjnf name=\"会计期间年份\">1999</cwkjqjnf>"
                                        "<CWKJQJYJ name=\"会计期间月份\" valuespace=\"全年|上半年\">上半年</CWKJQJYJ>"
                                        "<SQHSH name=\"审前审后\">审后</SQHSH><BJHHZ name=\"本级或汇总\">汇总</BJHHZ>"
                                        "<BBRQ name=\"报表日期\">2020-01-01</BBRQ>"
                                        "<BSJDWSBM name=\"被审计单位识别码\">E001</BSJDWSBM>"
                                        "<JEDW name=\"金额单位\">元</JEDW>"))));
    EXPECT_EQ(currentPage()->objectName(), "tsFinanceData");
    EXPECT_EQ(part<QLineEdit>("edtFinanceDataText")->text(), "资产负债表");
    const QStringList expected = {FakeHost::kOrganId, today().left(4), "全年", "审前", "本级", today(), "E001", "元"};
    QStringList values;
    for (int row = 1; row < grid()->rowCount(); ++row) values << grid()->cell(1, row);
    EXPECT_EQ(values, expected);
    EXPECT_EQ(grid()->cell(0, 0), "数据项");
    EXPECT_EQ(grid()->cell(0, 7), "被审计单位识别码");
    // There is one entry per item. A pipe-separated valuespace comes back comma-separated, and
    // items without one get an empty string.
    EXPECT_EQ(dialog->valueSpaces(), (QStringList{"", "", "全年,上半年", "", "", "", "", ""}));
}

// Each row gets a different editor. The identifier row is not editable, the date row shows a date
// edit, the valuespace row shows a combo box, the plain row edits in place, and column 0 never
// edits.
TEST_F(ResInfoDialogTest, theGridEditsAsTheManagementWindowsDoes) {
    ASSERT_TRUE(dialog->prepareFinanceData(
        QStringLiteral("表"), QString::fromStdString(dataFile("<BSJDWSBM name=\"被审计单位识别码\">E001</BSJDWSBM>"
                                                             "<BBRQ name=\"报表日期\">2020-01-01</BBRQ>"
                                                             "<BBLX name=\"报表类型\" valuespace=\"年报|月报\">年报</BBLX>"
                                                             "<JEDW name=\"金额单位\">元</JEDW>"))));
    // Kind 3 is the financial-data page, as in the EmptyName cases. Folder D1 holds only 利润表, so
    // the name "表" raises no overwrite question.
    dialog->setTarget(3, "D1", "E001");
    show();
    auto* date = part<QDateEdit>("edtExtraDate");
    auto* list = part<QComboBox>("edtExtraList");
    grid()->selectCell(1, 1);
    EXPECT_FALSE(grid()->editing());
    EXPECT_FALSE(date->isVisible());
    grid()->selectCell(1, 2);
    EXPECT_TRUE(date->isVisible());
    EXPECT_EQ(date->date(), QDate::currentDate());  // filled in on load
    date->setDate(QDate(2024, 6, 30));
    // The date editor writes its value into the cell as soon as it changes, before the selection
    // moves.
    EXPECT_EQ(grid()->cell(1, 2), "2024-06-30");
    grid()->selectCell(1, 3);
    EXPECT_FALSE(date->isVisible());
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->count(), 2);
    list->setCurrentIndex(1);
    // In Qt, activated is emitted only on a user choice and not by setCurrentIndex, so the test
    // emits it by hand to commit "月报".
    emit list->activated(1);
    EXPECT_EQ(grid()->cell(1, 3), "月报");
    grid()->selectCell(1, 4);
    EXPECT_TRUE(grid()->editing());
    EXPECT_FALSE(list->isVisible());
    grid()->selectCell(0, 4);
    EXPECT_FALSE(grid()->editing());

    // OK writes the grid back into the document the caller saves.
    ok();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    std::vector<std::string> values;
    for (const xml::Node& item : dialog->xmlObj().documentElement().childElements()) values.push_back(item.text());
    EXPECT_EQ(values, (std::vector<std::string>{"E001", "2024-06-30", "月报", "元"}));
}

// The attribute is never closed, so the XML cannot be parsed. Prepare returns false and reports an
// error, yet OK still accepts the dialog without a loaded document.
TEST_F(ResInfoDialogTest, aDataFileThatCannotBeLoadedIsReportedAndTheDialogStillConfirms) {
    EXPECT_FALSE(dialog->prepareFinanceData(QStringLiteral("表"), QString::fromStdString(dataFile("<A name=\"未完"))));
    EXPECT_EQ(prompt.texts(Kind::Error), QStringList{"载入财务数据信息出错！"});
    EXPECT_FALSE(dialog->xmlObj().isLoaded());
    dialog->setTarget(3, "D1", "E001");
    show();
    ok();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// Row 1 is the only item. The value "99" is refused with a warning that names the item in brackets
// and quotes the value. The dialog stays open, and a value taken from the item's valuespace is
// then accepted.
TEST_F(ResInfoDialogTest, anUnfitValueKeepsTheDialogOpenAndNamesTheItem) {
    ASSERT_TRUE(dialog->prepareFinanceData(
        QStringLiteral("资产负债表"),
        QString::fromStdString(dataFile("<CWKJQJYJ name=\"会计期间月份\" valuespace=\"全年|上半年\">全年</CWKJQJYJ>"))));
    dialog->setTarget(3, "D1", "E001");
    show();
    grid()->setCell(1, 1, QStringLiteral("99"));
    ok();
    EXPECT_EQ(prompt.texts(Kind::Warning), QStringList{"[会计期间月份]应为1至12的月份或“全年”：99"});
    EXPECT_TRUE(dialog->isVisible());

    grid()->setCell(1, 1, QStringLiteral("上半年"));
    ok();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// Each case gives a name for the test suffix, the page kind passed to setTarget, and the
// information message expected.
struct EmptyCase {
    const char* name;
    int kind;
    const char* message;
};

class EmptyName : public ResInfoDialogTest, public ::testing::WithParamInterface<EmptyCase> {};

// A name made only of spaces and a tab counts as empty, so the check trims the name first. The
// default branch covers kind 6, the audit page.
TEST_P(EmptyName, isRefusedWithThePagesMessage) {
    const QString blanks = QStringLiteral(" \t ");
    switch (GetParam().kind) {
    case 3:
        dialog->prepareFinanceData(blanks, QString::fromStdString(dataFile("<A name=\"a\"/>")));
        break;
    case 4:
        dialog->prepareFinanceResource(blanks);
        break;
    case 5:
        dialog->prepareTransResource(blanks);
        break;
    default:
        dialog->prepareAuditResource(blanks, {}, {});
    }
    // Here setTarget comes after the Prepare; RefusedName calls it before, and both orders reach
    // the name check.
    dialog->setTarget(GetParam().kind, "X", "E001");
    show();
    ok();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{QString::fromUtf8(GetParam().message)});
}

// The last argument names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(Pages, EmptyName,
                         ::testing::Values(EmptyCase{"financialData", 3, "财务数据名称不能为空！"},
                                           EmptyCase{"financialMaterial", 4, "财务资料名称不能为空！"},
                                           EmptyCase{"businessMaterial", 5, "业务资料名称不能为空！"},
                                           EmptyCase{"auditMaterial", 6, "审计资料名称不能为空！"}),
                         [](const ::testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

// The extension is passed as setTarget's fourth argument, and the length check allows room for it.
struct RefusedCase {
    const char* name;
    std::string typed;
    const char* extension;  // of the file the material will store
    const char* message;
};

// Each case must stop OK with one information message while the dialog stays visible.
class RefusedName : public ResInfoDialogTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedName, isToldAndKeepsTheDialogOpen) {
    dialog->setTarget(4, "F1", "E001", GetParam().extension);
    dialog->prepareFinanceResource(QString::fromStdString(GetParam().typed));
    show();
    ok();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{QString::fromUtf8(GetParam().message)});
}

// "二月" clashes with F2, a folder of that name under the target F1. A slash makes "一月/二月" unusable
// as a file name.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedName,
    ::testing::Values(RefusedCase{"noFileName", "一月/二月", ".xml", "财务资料名称不是有效的文件名！"},
                      RefusedCase{"aFolderBeside", "二月", ".xml", "财务资料 二月 与同一位置的文件夹同名，请换一个名称！"},
                      // 251 bytes leave room for ".xml" but not for the source's ".docx".
                      RefusedCase{"tooLongForTheSourcesExtension", std::string(251, 'n'), ".docx",
                                  "财务资料名称太长，不能用作文件名！"}),
    [](const auto& info) { return std::string(info.param.name); });

// 250 bytes plus ".docx" make 255 bytes, one byte fewer than the refused case, and no prompt
// appears.
TEST_F(ResInfoDialogTest, aNameWithRoomForItsExtensionIsTaken) {
    dialog->setTarget(4, "F1", "E001", ".docx");
    dialog->prepareFinanceResource(QString::fromStdString(std::string(250, 'n')));
    show();
    ok();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(prompt.shown.empty());
}

// The surrounding spaces are trimmed before the check, and name() returns the trimmed text. F1 has
// no row called 二月凭证, so OK closes without asking.
TEST_F(ResInfoDialogTest, aNewNameClosesWithoutOverwrite) {
    dialog->setTarget(4, "F1", "E001");
    dialog->prepareFinanceResource(QStringLiteral(" 二月凭证 "));
    show();
    ok();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->overwrite());
    EXPECT_EQ(dialog->name(), "二月凭证");
    EXPECT_TRUE(prompt.shown.empty());
}

// A2, named 通知书, already sits under A1. The queued true answers the question with yes, so
// overwrite is set and existingDirId reports the matching row.
TEST_F(ResInfoDialogTest, aTakenNameAsksAndOkOverwritesTheFoundRow) {
    dialog->setTarget(6, "A1", "E001");
    dialog->prepareAuditResource(QStringLiteral("通知书"), {}, {});
    show();
    prompt.answers = {true};
    ok();
    EXPECT_EQ(prompt.texts(Kind::Question), QStringList{"审计资料 通知书 已经存在，是否覆盖？"});
    EXPECT_EQ(prompt.shown.front().caption, ui::applicationTitle());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->overwrite());
    EXPECT_EQ(dialog->existingDirId(), "A2");
}

// Two rows under D1 are named 利润表. Answering no keeps the dialog open with overwrite unset, so a
// second OK under a new name closes it.
TEST_F(ResInfoDialogTest, cancellingTheQuestionKeepsTheDialogForAnotherName) {
    dialog->setTarget(3, "D1", "E001");
    dialog->prepareFinanceData(QStringLiteral("利润表"), QString::fromStdString(dataFile("<A name=\"a\"/>")));
    show();
    prompt.answers = {false};
    ok();
    EXPECT_EQ(prompt.texts(Kind::Question), QStringList{"财务数据 利润表 已经存在，是否覆盖？"});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->overwrite());
    part<QLineEdit>("edtFinanceDataText")->setText(QStringLiteral("现金流量表"));
    ok();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->overwrite());
}

// 一月凭证 exists only under F1. With F2 as the target, no clash is found, because the check looks in
// the target folder of the given entity only.
TEST_F(ResInfoDialogTest, theNameCheckIsOfTheTargetFolderAndEntity) {
    dialog->setTarget(4, "F2", "E001");  // another folder
    dialog->prepareFinanceResource(QStringLiteral("一月凭证"));
    show();
    ok();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(prompt.shown.empty());
}

// Escape pressed in the name field rejects the dialog instead of running the OK checks.
TEST_F(ResInfoDialogTest, escapeClosesWithoutOk) {
    dialog->prepareFinanceResource(QStringLiteral("凭证"));
    show();
    QTest::keyClick(part<QLineEdit>("edtFinanceResourceName"), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

// After setTitleReadOnly, the title cannot be edited and its base colour matches the button
// colour.
TEST_F(ResInfoDialogTest, aReadOnlyTitleTakesTheButtonFace) {
    dialog->prepareAuditResource(QStringLiteral("r-日记"), {}, {});
    dialog->setTitleReadOnly();
    const auto* title = part<QLineEdit>("edtTitle");
    EXPECT_TRUE(title->isReadOnly());
    EXPECT_EQ(title->palette().color(QPalette::Base), title->palette().color(QPalette::Button));
}

}  // namespace
}  // namespace unitarc::test

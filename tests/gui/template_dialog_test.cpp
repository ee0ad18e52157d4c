// The template dialog: its list and single tick in picker and export modes, the pick
// operation and the management window's template export.
#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include "tests/gui/gui_fixture.h"
#include "ui/untKQFrm_BSJDWGetFinanceDataMod.h"

namespace unitarc::test {
namespace {

// Each test starts from two imported entities: E002 with three finance templates and E003 with
// none. Tests that need a filled list and tests that need an empty one share the same setup.
class TemplateDialogTest : public WindowTest {
protected:
    void SetUp() override {
        PackageBuilder p("E002", "延伸单位");
        // The first name keeps a lower-case ".xls" and the others have no suffix. The list is
        // expected to show "资产负债表.xls" as given, with a path column ending in "资产负债表.XLS".
        p.add(Category::FinanceData, financeTemplates({{"资产负债表.xls", "a"}, {"利润表", "b"}, {"现金流量表", "c"}}));
        // E003 carries no finance templates, for the empty-list, no-template and
        // missing-description cases.
        importAll({p, PackageBuilder("E003", "无模板单位")});
    }
    // Builds the dialog and fills it for one entity code without showing it. Tests that send mouse
    // clicks call show() on it first.
    std::unique_ptr<ui::TKQFrm_BSJDWGetFinanceDataMod> filled(const std::string& code = "E002") {
        auto d = std::make_unique<ui::TKQFrm_BSJDWGetFinanceDataMod>(Context(*dm, fake));
        d->fillTemplateList(code);
        return d;
    }
    // Collects, in list order, the text of every top-level item whose first column is checked.
    // Comparing the result with a one-name list therefore proves both which template is ticked and
    // that it is the only one.
    static QStringList ticked(const ui::TKQFrm_BSJDWGetFinanceDataMod& d) {
        QStringList names;
        for (int i = 0; i < d.lsvMod()->topLevelItemCount(); ++i)
            if (d.lsvMod()->topLevelItem(i)->checkState(0) == Qt::Checked) names << d.lsvMod()->topLevelItem(i)->text(0);
        return names;
    }
    // Finds a push button by object name, the same names the modal answers look up. findChild
    // gives nullptr when no child has that name.
    QPushButton* button(QWidget& d, const char* name) { return d.findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Folder of E002's finance templates under the fake host's entity folder. The list's path
    // column and the registered paths are compared with it plus a file name.
    std::string templateFolder() const { return fake.entityFolder() + "E002/所有文件/财务数据/财务数据模板/"; }
    // Sends a real mouse press to the list's viewport rather than setting the check state, so the
    // tick goes through the same handling a user's click gets.
    void clickCheckBox(ui::TKQFrm_BSJDWGetFinanceDataMod& d, int row) {
        QTreeWidget* list = d.lsvMod();
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        // The check box sits at the start of the row, after the item's margin.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 12, rect.center().y()));
    }
};

// In picker mode the fill makes row 0 current and selected and ticks only it. It also shows SbtnOK
// and hides btnExportMod. isVisibleTo is used because the dialog is never shown in this test.
TEST_F(TemplateDialogTest, theFillListsTheTemplatesWithTheFirstSelectedAndTicked) {
    auto d = filled();
    EXPECT_EQ(d->windowTitle(), "财务数据报表模板列表");
    ASSERT_EQ(d->templateCount(), 3);
    QTreeWidget* list = d->lsvMod();
    EXPECT_EQ(list->headerItem()->text(0), "财务数据报表模板名称");
    EXPECT_EQ(list->columnWidth(0), 413);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "资产负债表.xls");
    EXPECT_EQ(list->topLevelItem(0)->text(1), QString::fromStdString(templateFolder() + "资产负债表.XLS"));
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    EXPECT_TRUE(list->topLevelItem(0)->isSelected());
    EXPECT_EQ(ticked(*d), QStringList{"资产负债表.xls"});
    EXPECT_TRUE(button(*d, "SbtnOK")->isVisibleTo(d.get()));
    EXPECT_FALSE(button(*d, "btnExportMod")->isVisibleTo(d.get()));
}

// Ticking row 1's box must leave "利润表" as the only ticked name, not a second tick beside row 0.
TEST_F(TemplateDialogTest, tickingAnotherTemplateUnticksTheFirst) {
    auto d = filled();
    d->show();
    clickCheckBox(*d, 1);
    EXPECT_EQ(ticked(*d), QStringList{"利润表"});
}

// Changing the current item alone, with no click on any box, moves the single tick to row 2.
TEST_F(TemplateDialogTest, selectingATemplateTicksIt) {
    auto d = filled();
    d->lsvMod()->setCurrentItem(d->lsvMod()->topLevelItem(2));
    EXPECT_EQ(ticked(*d), QStringList{"现金流量表"});
}

// Clicking the box of the only ticked row would untick it. The dialog ticks it again, so one
// template always stays ticked.
TEST_F(TemplateDialogTest, unTickingTheTickedTemplateTicksItAgain) {
    auto d = filled();
    d->show();
    clickCheckBox(*d, 0);
    EXPECT_EQ(ticked(*d), QStringList{"资产负债表.xls"});
}

// Export mode is set before the fill. The title then names the entity in brackets, and SbtnOK and
// btnExportMod swap visibility. Plain isVisible works here because the dialog was shown.
TEST_F(TemplateDialogTest, theTickIsSingleInExportModeToo) {
    auto d = std::make_unique<ui::TKQFrm_BSJDWGetFinanceDataMod>(Context(*dm, fake));
    d->setExportMode("延伸单位");
    d->fillTemplateList("E002");
    d->show();
    clickCheckBox(*d, 2);
    EXPECT_EQ(ticked(*d), QStringList{"现金流量表"});
    EXPECT_EQ(d->windowTitle(), "导出被审计单位[延伸单位]的财务数据模板");
    EXPECT_FALSE(button(*d, "SbtnOK")->isVisible());
    EXPECT_TRUE(button(*d, "btnExportMod")->isVisible());
}

// The lambda runs on the modal dialog that pickTemplate opens. It makes row 1 current, which ticks
// it, then presses SbtnOK. answered() confirms the lambda actually ran.
TEST_F(TemplateDialogTest, pickingReturnsTheTickedNameAndItsDataFile) {
    ModalAnswer answer([](QDialog& d) {
        auto* list = d.findChild<QTreeWidget*>("lsvMod");
        list->setCurrentItem(list->topLevelItem(1));
        d.findChild<QPushButton*>("SbtnOK")->click();
    });
    const ui::PickedTemplate picked = ui::pickTemplate(Context(*dm, fake), "E002");
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(picked.name, "利润表");
    // The returned data file is the template's name with ".XML" in the same folder as its ".XLS".
    EXPECT_EQ(picked.dataFilePath, QString::fromStdString(templateFolder() + "利润表.XML"));
}

// The first click makes row 0 current. The double click on the same point then confirms the pick
// without SbtnOK.
TEST_F(TemplateDialogTest, aDoubleClickConfirmsTheTemplate) {
    ModalAnswer answer([](QDialog& d) {
        auto* list = d.findChild<QTreeWidget*>("lsvMod");
        const QRect rect = list->visualItemRect(list->topLevelItem(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    });
    EXPECT_EQ(ui::pickTemplate(Context(*dm, fake), "E002").name, "资产负债表.xls");
}

// Cancelling yields two empty texts, even though the fill had already ticked row 0.
TEST_F(TemplateDialogTest, cancellingThePickGivesEmptyTexts) {
    ModalAnswer answer([](QDialog& d) { d.findChild<QPushButton*>("SbtnCancel")->click(); });
    const ui::PickedTemplate picked = ui::pickTemplate(Context(*dm, fake), "E002");
    EXPECT_TRUE(picked.name.isEmpty());
    EXPECT_TRUE(picked.dataFilePath.isEmpty());
}

// With E003's empty list, SbtnOK does not accept, so the dialog stays visible.
TEST_F(TemplateDialogTest, okOnAnEmptyListDoesNothing) {
    auto d = filled("E003");
    d->show();
    button(*d, "SbtnOK")->click();
    EXPECT_TRUE(d->isVisible());
}

// Filling for an unknown code throws. Afterwards the list's updates must be enabled again, so the
// interrupted fill does not leave the list frozen.
TEST_F(TemplateDialogTest, aMissingDescriptionRaisesOutOfTheFill) {
    auto d = std::make_unique<ui::TKQFrm_BSJDWGetFinanceDataMod>(Context(*dm, fake));
    EXPECT_ANY_THROW(d->fillTemplateList("NOSUCH"));
    EXPECT_TRUE(d->lsvMod()->updatesEnabled());
}

// --- the management window's template export

TEST_F(TemplateDialogTest, exportingRegistersTheSelectedTemplateAndTheDialogStaysOpen) {
    // Selecting the entity's finance-data node gives actExportMod its entity. Clearing prompt
    // leaves only prompts raised by the export itself.
    select(nodeAt({"延伸单位", "财务数据"}));
    prompt.clear();
    // The first btnExportMod click exports row 0, which the fill made current. Row 1 is then made
    // current and exported too. Both happen in one open dialog, which must still be visible after
    // them.
    ModalAnswer answer([](QDialog& d) {
        auto* list = d.findChild<QTreeWidget*>("lsvMod");
        d.findChild<QPushButton*>("btnExportMod")->click();
        list->setCurrentItem(list->topLevelItem(1));
        d.findChild<QPushButton*>("btnExportMod")->click();
        EXPECT_TRUE(d.isVisible());
    });

    // The action runs synchronously, and the modal answer above runs inside it before trigger()
    // returns.
    window().findChild<QAction*>("actExportMod")->trigger();

    EXPECT_EQ(answer.title(), "导出被审计单位[延伸单位]的财务数据模板");
    // Two clicks give two registrations, kept in click order.
    ASSERT_EQ(fake.registered.size(), 2u);
    const host::RegisterDataArgs& first = fake.registered[0];
    EXPECT_EQ(first.kind, "EXCEL");
    EXPECT_EQ(first.name, "资产负债表");
    EXPECT_EQ(first.uuid, FakeHost::kUUID);
    EXPECT_EQ(first.title, "被审计单位：延伸单位财务数据报表模板");
    EXPECT_EQ(first.group, "财务数据报表模板");
    EXPECT_EQ(first.site, "WWW");
    EXPECT_EQ(first.empty, "");
    EXPECT_EQ(first.path, templateFolder() + "资产负债表.XLS");
    EXPECT_EQ(first.module, "XMGL");
    EXPECT_EQ(std::vector<int>({first.a, first.b, first.c}), std::vector<int>({-1, 20, 1}));
    EXPECT_EQ(fake.registered[1].name, "") << "a name without .XLS registers under an empty name";
    EXPECT_TRUE(prompt.shown.empty());
}

// clearSelection removes the current selection. Export then raises one information prompt and
// registers nothing.
TEST_F(TemplateDialogTest, exportingWithoutASelectionAsksForATemplate) {
    auto d = filled();
    d->setExportMode("延伸单位");
    d->show();
    d->lsvMod()->clearSelection();
    button(*d, "btnExportMod")->click();
    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"请选择财务数据报表模板"});
    EXPECT_TRUE(fake.registered.empty());
}

// For an entity with no templates the action only raises the information prompt. No ModalAnswer is
// set up, because no dialog opens.
TEST_F(TemplateDialogTest, anEntityWithoutTemplatesIsToldSoWithoutTheDialog) {
    select(nodeAt({"无模板单位"}));
    prompt.clear();
    window().findChild<QAction*>("actExportMod")->trigger();
    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"被审计单位[无模板单位]没有财务数据模板！"});
}

// Deleting E003's description file makes the action fail with exactly one error box. Its text is
// not checked.
TEST_F(TemplateDialogTest, anEntityWithoutADescriptionGetsAnErrorBox) {
    select(nodeAt({"无模板单位"}));
    std::filesystem::remove(fake.entityFolder() + "E003/数据包描述.xml");
    prompt.clear();
    window().findChild<QAction*>("actExportMod")->trigger();
    EXPECT_EQ(prompt.texts(Kind::Error).size(), 1);
}

}  // namespace
}  // namespace unitarc::test

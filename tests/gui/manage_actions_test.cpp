// The toolbar of the management window: its items, the import and delete actions, and the
// actions that need an entity refusing the project node; the tree's menu and keys.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>

#include "platform/db.h"
#include "platform/text.h"
#include "tests/gui/gui_fixture.h"
#include "ui/resourcetreemodel.h"
#include "ui/untKQFrm_BSJDWExport.h"

namespace unitarc::test {
namespace {

class ManageActionTest : public WindowTest {
protected:
    // Finds the action by object name and triggers it, then processes events so that queued
    // follow-up work runs. A failed ASSERT here leaves only this helper, so the calling test goes
    // on.
    void trigger(const char* action) {
        QAction* a = window().findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
        QCoreApplication::processEvents();
    }
    // Any row with that code counts as existing.
    bool entityRowExists(const std::string& code) {
        db::Query q(&dm->conUNITARC);
        q.open("select * from AuditedDeptInfo where AuditedDeptCode = " + text::quoted(code));
        return !q.isEmpty();
    }
};

TEST_F(ManageActionTest, theToolbarShowsItsFiveItemsInOrderWithImages) {
    auto* toolbar = window().findChild<QToolBar*>("TBToolbar");
    ASSERT_NE(toolbar, nullptr);
    QStringList captions;
    // Separators are shown as "|", so the list also checks where the groups break.
    for (QAction* a : toolbar->actions()) captions << (a->isSeparator() ? QStringLiteral("|") : a->iconText());
    EXPECT_EQ(captions, (QStringList{"导入数据包", "删除数据包", "|", "导出财务数据模板", "编辑被审计单位资料", "|",
                                     "生成被审计单位数据包"}));
    for (const char* item : {"TBItemImport", "TBItemDelete", "TBItemExportMod", "TBItemEdit", "TBItemPackage"}) {
        auto* button = window().findChild<QToolButton*>(QString::fromLatin1(item));
        ASSERT_NE(button, nullptr) << item;
        EXPECT_FALSE(button->icon().isNull()) << item;
    }
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(window().windowTitle(), "被审计单位资料管理");
}

TEST_F(ManageActionTest, importingSeveralPackagesShowsTheirMessagesInOneBox) {
    const std::string first = zip(PackageBuilder("CORP001", "本单位"));
    const std::string second = zip(PackageBuilder("E002", "延伸单位"));
    const std::string again = PackageBuilder("E002", "延伸单位").write(archives / "again.zip");
    // One answer holding three paths for the single open-files prompt. The third is the E002
    // package again under another file name, so it should be reported as already present.
    prompt.fileAnswers = {{QString::fromStdString(first), QString::fromStdString(second), QString::fromStdString(again)}};
    window();
    // Whatever the window's construction put on the prompt is discarded, so the checks below see
    // only the import's messages.
    prompt.clear();

    trigger("actImport");

    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].kind, Kind::OpenFiles);
    EXPECT_EQ(prompt.shown[0].caption, "导入被审计单位数据包");
    EXPECT_EQ(prompt.shown[0].text, "下载的被审计单位数据包(*.zip);;所有文件 (*.*)");
    EXPECT_EQ(prompt.shown[1].kind, Kind::Information);
    EXPECT_EQ(prompt.shown[1].caption, "Hostwork");
    EXPECT_EQ(prompt.shown[1].text,
              "导入被审计单位（延伸审计单位）数据包[CORP001.zip]成功！\r\n"
              "导入被审计单位（延伸审计单位）数据包[E002.zip]成功！\r\n"
              "被审计单位数据包[again.zip]的资料已经存在！");
    // Two loads in all: one when the window was built and one after the import.
    EXPECT_EQ(window().reloadCount(), 2);
    EXPECT_NE(nodeAt({"本单位"}), nullptr);
    EXPECT_NE(nodeAt({"延伸单位"}), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone";
}

TEST_F(ManageActionTest, cancellingTheOpenDialogImportsNothing) {
    window();
    prompt.clear();
    trigger("actImport");
    // No file answer is queued, so the open prompt yields no files and nothing is imported; the
    // count stays at the single load from construction.
    EXPECT_EQ(prompt.texts(Kind::Information), QStringList());
    EXPECT_EQ(window().reloadCount(), 1);
}

TEST_F(ManageActionTest, aFailedReloadAfterTheImportIsReportedAlone) {
    // A package without business materials imports into a database whose business table the
    // reload cannot read.
    PackageBuilder p("E002", "延伸单位");
    p.omitCategory(Category::TransRes);
    prompt.fileAnswers = {{QString::fromStdString(zip(p))}};
    window();
    prompt.clear();
    // The business table is swapped for a one-column table after the window has loaded. The import
    // still writes the entity, but the reload that follows cannot read the table.
    dm->conUNITARC.execute("drop table TransResourceInfo");
    dm->conUNITARC.execute("create table TransResourceInfo (AuditedDeptCode TEXT)");

    trigger("actImport");

    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"导入被审计单位资料树失败！"});
    EXPECT_TRUE(entityRowExists("E002"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ManageActionTest, deleteAsksAndCancelKeepsTheEntity) {
    importAll({PackageBuilder("E002", "延伸单位")});
    select(nodeAt({"延伸单位"}));
    prompt.clear();
    // The delete question is answered no.
    prompt.answers = {false};

    trigger("actDelete");

    EXPECT_EQ(prompt.texts(Kind::Question), QStringList{"确定删除被审计单位[延伸单位]的数据包吗？"});
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(entityRowExists("E002"));
    EXPECT_EQ(window().reloadCount(), 1);
}

TEST_F(ManageActionTest, deleteRemovesTheEntityReloadsAndSaysSo) {
    importAll({PackageBuilder("E002", "延伸单位"), PackageBuilder("E003", "第三单位")});
    select(nodeAt({"延伸单位"}));
    prompt.clear();
    prompt.answers = {true};
    // Cleared so that the indexes below count only this delete's busy texts; the second one is
    // checked.
    fake.busyTexts.clear();

    trigger("actDelete");

    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"删除被审计单位[延伸单位]的数据包成功！"});
    EXPECT_FALSE(entityRowExists("E002"));
    // The entity's folder is the fake's entity folder path with the code appended.
    EXPECT_FALSE(std::filesystem::exists(fake.entityFolder() + "E002"));
    EXPECT_EQ(nodeAt({"延伸单位"}), nullptr);
    EXPECT_NE(nodeAt({"第三单位"}), nullptr);
    ASSERT_GE(fake.busyTexts.size(), 2u);
    EXPECT_EQ(fake.busyTexts[1], "准备删除被审计单位信息，请稍候……");
}

// name becomes the test's suffix, action is the object name to trigger, and an empty path selects
// the first top-level node.
struct RefusalCase {
    const char* name;
    const char* action;
    std::vector<std::string> path;
};

class ActionsNeedAnEntity : public ManageActionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ActionsNeedAnEntity, andSayChooseAnEntity) {
    importAll({PackageBuilder("E002", "延伸单位")});
    select(nodeAt(GetParam().path));
    prompt.clear();

    trigger(GetParam().action);

    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"请选择被审计单位！"});
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(entityRowExists("E002"));
}

INSTANTIATE_TEST_SUITE_P(
    Refused, ActionsNeedAnEntity,
    ::testing::Values(RefusalCase{"deleteOnTheProject", "actDelete", {}},
                      RefusalCase{"deleteOnACategory", "actDelete", {"延伸单位", "财务资料"}},
                      RefusalCase{"deleteOnBasicInformation", "actDelete", {"延伸单位", "基本信息"}},
                      RefusalCase{"templatesOnTheProject", "actExportMod", {}},
                      RefusalCase{"packageOnTheProject", "ActPackage", {}},
                      RefusalCase{"arrangementOnTheProject", "actEdit", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManageActionTest, actionsWithoutASelectionDoNothing) {
    importAll({PackageBuilder("E002", "延伸单位")});
    // Clearing the selection means that every action below is expected to show nothing at all.
    select(nullptr);
    prompt.clear();
    for (const char* action : {"actDelete", "actExportMod", "ActPackage", "actEdit"}) trigger(action);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ManageActionTest, thePackageActionRunsTheDialogModallyOverTheWindow) {
    importAll({PackageBuilder("E002", "延伸单位")});
    select(nodeAt({"延伸单位", "业务资料"}));
    prompt.clear();
    QString dialogClass;
    // The ModalAnswer is created before the trigger, because the dialog's exec blocks until it is
    // closed.
    ModalAnswer answer([&](QDialog& dialog) { dialogClass = dialog.metaObject()->className(); });

    trigger("ActPackage");

    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(answer.title(), "生成被审计单位数据包");
    EXPECT_EQ(dialogClass, "unitarc::ui::TKQFrm_BSJDWExport");
    // The dialog is rejected by ModalAnswer, so no run takes place and no message follows.
    EXPECT_TRUE(prompt.shown.empty()) << "cancelled without a run";
}


// ---- The tree's menu and keys

struct MenuCase {
    const char* name;
    std::vector<std::string> path;
    QStringList actions;  // object names, in the menu's order
};

class TreeMenu : public ManageActionTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(TreeMenu, offersWhatAppliesToTheNodeUnderTheMouseWithDistinctAccelerators) {
    // One business material is added, so the aMaterial path has a node to press on.
    PackageBuilder p("E002", "延伸单位");
    p.add(Category::TransRes, file("合同", "合同.TXT", "c"));
    importAll({p});
    const QModelIndex at = window().treeModel().indexOf(nodeAt(GetParam().path));
    ASSERT_TRUE(at.isValid());
    tree()->scrollTo(at);
    // The right press has to both select the node under the mouse and open pmTree without
    // blocking, since the checks run as soon as mousePress returns.
    QTest::mousePress(tree()->viewport(), Qt::RightButton, {}, tree()->visualRect(at).center());

    auto* menu = window().findChild<QMenu*>(QStringLiteral("pmTree"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(window().selectedNode(), nodeAt(GetParam().path));
    QStringList names, letters;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        names << a->objectName();
        // The accelerator is the character right after the first '&', upper-cased; for a text such
        // as "X(&d)" it is D. An item with no '&' fails the test.
        const int amp = a->text().indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << a->text().toStdString();
        letters << a->text().mid(amp + 1, 1).toUpper();
    }
    menu->close();
    EXPECT_EQ(names, GetParam().actions);
    // Two items with the same letter collapse in the set, so the sizes differ.
    EXPECT_EQ(QSet<QString>(letters.begin(), letters.end()).size(), letters.size()) << letters.join(',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, TreeMenu,
    ::testing::Values(MenuCase{"theProject", {}, {"actImport"}},
                      MenuCase{"anEntity", {"延伸单位"},
                               {"actImport", "actDelete", "actExportMod", "actEdit", "ActPackage"}},
                      MenuCase{"aFolder", {"延伸单位", "业务资料"}, {"actImport", "actExportMod", "actEdit", "ActPackage"}},
                      MenuCase{"aMaterial", {"延伸单位", "业务资料", "合同"},
                               {"actImport", "actExportMod", "actEdit", "ActPackage", "actView"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManageActionTest, theMenusViewIsTheViewButtons) {
    PackageBuilder p("E002", "延伸单位");
    p.add(Category::TransRes, file("合同", "合同.TXT", "c"));
    importAll({p});
    select(nodeAt({"延伸单位", "业务资料", "合同"}));
    prompt.clear();
    trigger("actView");
    // Each ViewFileEx call is recorded by the fake; its third argument is the title built from the
    // material's name.
    const auto views = fake.callsOf("ViewFileEx");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].args.at(2), "被审计单位资料：合同");
}

TEST_F(ManageActionTest, theDeleteKeyOnAnEntityAsksAsTheButtonDoes) {
    importAll({PackageBuilder("E002", "延伸单位"), PackageBuilder("E003", "第三单位")});
    select(nodeAt({"延伸单位"}));
    prompt.clear();
    // The first Delete key press is answered no and the second yes.
    prompt.answers = {false, true};

    QTest::keyClick(tree(), Qt::Key_Delete);
    EXPECT_EQ(prompt.texts(Kind::Question), QStringList{"确定删除被审计单位[延伸单位]的数据包吗？"});
    EXPECT_TRUE(entityRowExists("E002"));

    QTest::keyClick(tree(), Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(entityRowExists("E002"));
    EXPECT_TRUE(entityRowExists("E003"));
}

TEST_F(ManageActionTest, theDeleteKeyBelowAnEntityDoesNothing) {
    importAll({PackageBuilder("E002", "延伸单位")});
    select(nodeAt({"延伸单位", "财务资料"}));
    prompt.clear();
    QTest::keyClick(tree(), Qt::Key_Delete);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_TRUE(entityRowExists("E002"));
}

TEST_F(ManageActionTest, f2OnAMaterialTakesTheFocusToItsAttributes) {
    PackageBuilder p("E002", "延伸单位");
    p.add(Category::TransRes, file("合同", "合同.TXT", "c"));
    importAll({p});
    select(nodeAt({"延伸单位", "业务资料", "合同"}));
    // QApplication::focusWidget reports focus only in the active window, so the window is
    // activated and the tree focused before F2 is sent.
    window().activateWindow();
    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_F2);
    auto* attributes = window().findChild<QWidget*>(QStringLiteral("grdResourceInfo"));
    ASSERT_NE(attributes, nullptr);
    QWidget* focus = QApplication::focusWidget();
    // Focus may land on a child of the attribute grid instead of the grid itself.
    EXPECT_TRUE(focus == attributes || attributes->isAncestorOf(focus)) << (focus ? focus->objectName().toStdString() : "none");
}

}  // namespace
}  // namespace unitarc::test

// The package dialog: its list of the project's entities, the two runs and what they leave.
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "package/generation.h"
#include "package/import.h"
#include "platform/db.h"
#include "tests/gui/gui_fixture.h"
#include "ui/openurl.h"
#include "ui/untKQFrm_BSJDWExport.h"

namespace unitarc::test {
namespace {

namespace stdfs = std::filesystem;

// Each test starts from the same three entities, imported as E002, CORP001 and E003. The tree
// lists them in that order, so setTicked indices 0, 1 and 2 stand for E002, CORP001 and E003
// throughout.
class PackageDialogTest : public WindowTest {
protected:
    void SetUp() override {
        importAll({PackageBuilder("E002", "延伸单位"), PackageBuilder("CORP001", "本单位"),
                   PackageBuilder("E003", "第三单位")});
    }
    // Builds a fresh dialog on the shared data module and fake host. Building it empties the
    // staging folder, so a test that plants files there must do so before calling this.
    std::unique_ptr<ui::TKQFrm_BSJDWExport> dialog() {
        return std::make_unique<ui::TKQFrm_BSJDWExport>(Context(*dm, fake));
    }
    // Looks the button up by object name. Callers dereference the result directly, so each name
    // used must exist on the dialog.
    QPushButton* button(ui::TKQFrm_BSJDWExport& d, const char* name) {
        return d.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // The code is appended straight to stagingFolder's result, so that folder path ends in a
    // separator.
    std::string archive(const std::string& code) { return package::stagingFolder(fake) + code + ".zip"; }
    // Where the dialog leaves the archives: a folder of the project, inside the workspace.
    std::string kept() { return fake.projectFolder() + "被审计单位数据包/"; }
    // chopped(1) drops the trailing slash of kept(), so the success message names the folder
    // without it: for ".../被审计单位数据包/" the line ends in ".../被审计单位数据包".
    QString keptLine() { return "数据包保存在：" + QString::fromStdString(kept()).chopped(1); }
    // Lists the first argument of each ReferenceDataPackage_Show call the fake host recorded, in
    // call order. An empty list means no package was registered.
    QStringList registered() {
        QStringList titles;
        for (const auto& call : fake.callsOf("ReferenceDataPackage_Show")) titles << QString::fromStdString(call.args[0]);
        return titles;
    }
};

TEST_F(PackageDialogTest, listsTheProjectAndItsEntitiesInDeptIndexOrderWithTheirImages) {
    auto d = dialog();
    QTreeWidget* tree = d->CheckTrv();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), FakeHost::kProjectName);
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(0)->text(0), "延伸单位");
    EXPECT_EQ(root->child(1)->text(0), "本单位");
    EXPECT_EQ(root->child(2)->text(0), "第三单位");
    EXPECT_EQ(root->child(1)->data(0, Qt::UserRole).toString(), "CORP001");
    const auto& images = d->ImgLstCheck();
    ASSERT_EQ(images.size(), 3);
    // Comparing cache keys checks that the item carries that very image from the list, not merely
    // one that looks alike. Child 0 takes image 2 and child 1 takes image 1, so the image follows
    // the entity, not its position.
    EXPECT_EQ(root->icon(0).cacheKey(), images[0].cacheKey());
    EXPECT_EQ(root->child(0)->icon(0).cacheKey(), images[2].cacheKey());
    EXPECT_EQ(root->child(1)->icon(0).cacheKey(), images[1].cacheKey());
    // On opening, the project row is current and expanded, and no entity is ticked.
    EXPECT_EQ(tree->currentItem(), root);
    EXPECT_TRUE(root->isExpanded());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(root->child(i)->checkState(0), Qt::Unchecked);
}

TEST_F(PackageDialogTest, hasItsLayoutAndCaptions) {
    auto d = dialog();
    EXPECT_EQ(d->windowTitle(), "生成被审计单位数据包");
    EXPECT_EQ(d->size(), QSize(336, 436));
    // The ampersand marks the Alt mnemonic. btnOK being the default button means Enter generates
    // the selected entities.
    EXPECT_EQ(button(*d, "btnAll")->text(), "生成全部单位(&A)");
    EXPECT_EQ(button(*d, "btnOK")->text(), "生成选中单位(&S)");
    EXPECT_EQ(button(*d, "btnCancel")->text(), "取消(&C)");
    EXPECT_TRUE(button(*d, "btnOK")->isDefault());
    EXPECT_EQ(button(*d, "btnAll")->toolTip(), "生成全部被审计单位的数据包");
}

TEST_F(PackageDialogTest, creatingItEmptiesTheStagingFolder) {
    // A stale archive is planted before the dialog exists. Building the dialog must remove it but
    // keep the folder itself.
    stdfs::create_directories(package::stagingFolder(fake));
    std::ofstream(archive("OLD")) << "old";
    auto d = dialog();
    EXPECT_TRUE(stdfs::is_directory(package::stagingFolder(fake)));
    EXPECT_FALSE(stdfs::exists(archive("OLD")));
}

TEST_F(PackageDialogTest, generatingSelectedWithNothingTickedAsksForAnEntityAndStaysOpen) {
    auto d = dialog();
    d->show();
    QTest::mouseClick(button(*d, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"请选择被审计单位！"});
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(registered().isEmpty());
}

// Ticking happens in reverse order (index 2, then 1), yet messages and registrations come out in
// tree order: CORP001 first, then E003. E003's title carries the "（延伸单位）" mark that CORP001's
// lacks. The message lines are joined by "\r\n", and keptLine closes it.
TEST_F(PackageDialogTest, generatingSelectedPackagesOnlyTheTickedEntitiesInTreeOrder) {
    auto d = dialog();
    d->show();
    d->setTicked(2, true);
    d->setTicked(1, true);

    QTest::mouseClick(button(*d, "btnOK"), Qt::LeftButton);

    EXPECT_EQ(prompt.texts(Kind::Information),
              QStringList{"生成被审计单位[本单位]的数据包成功！\r\n生成被审计单位（延伸单位）[第三单位]的数据包成功！\r\n" +
                          keptLine()});
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(stdfs::exists(kept() + "CORP001.zip"));
    EXPECT_TRUE(stdfs::exists(kept() + "E003.zip"));
    EXPECT_FALSE(stdfs::exists(kept() + "E002.zip"));
    // Archives go to the project's package folder, not the application folder.
    EXPECT_FALSE(stdfs::exists(fake.appFolder() + "E003.zip"));
    EXPECT_EQ(registered(), (QStringList{"被审计单位数据包：[本单位]", "被审计单位数据包：（延伸单位）[第三单位]"}));
}

TEST_F(PackageDialogTest, theLastMessageOffersToOpenThePackageFolder) {
    std::vector<QUrl> opened;
    // The hook records each URL and reports success. actionAnswers {true} makes the fake prompt
    // accept the offered action. The hook is removed right after the click, before any assertion
    // can end the test, so it never outlives the test.
    ui::installUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    prompt.actionAnswers = {true};
    auto d = dialog();
    d->show();
    QTest::mouseClick(button(*d, "btnAll"), Qt::LeftButton);
    ui::installUrlOpener({});

    EXPECT_EQ(prompt.actionsOffered, QStringList{"打开文件夹"});
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(kept()))});
    EXPECT_TRUE(prompt.texts(Kind::Warning).isEmpty());
}

TEST_F(PackageDialogTest, aFolderTheDesktopCannotOpenIsSaidSo) {
    // An opener that reports failure must produce the one warning and nothing else.
    ui::installUrlOpener([](const QUrl&) { return false; });
    prompt.actionAnswers = {true};
    auto d = dialog();
    d->show();
    QTest::mouseClick(button(*d, "btnAll"), Qt::LeftButton);
    ui::installUrlOpener({});

    EXPECT_EQ(prompt.texts(Kind::Warning), QStringList{"打开文件夹失败！"});
}

TEST_F(PackageDialogTest, aPackageFolderThatCannotBeMadeFailsTheFirstEntity) {
    // Writes a plain file at the package folder's path (kept() without its trailing slash), so the
    // folder cannot be made. E002, first in tree order, fails. The run stops there: one message,
    // no folder action offered, nothing registered.
    std::ofstream(kept().substr(0, kept().size() - 1)) << "a file in the way";
    auto d = dialog();
    d->show();
    QTest::mouseClick(button(*d, "btnAll"), Qt::LeftButton);

    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"生成被审计单位（延伸单位）[延伸单位]的数据包失败！"});
    EXPECT_TRUE(prompt.actionsOffered.isEmpty());
    EXPECT_TRUE(registered().isEmpty());
}

TEST_F(PackageDialogTest, tickingTheProjectTicksEveryEntity) {
    auto d = dialog();
    // Ticking the project row ticks every child. Unticking one child leaves the project row
    // partially checked.
    d->CheckTrv()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d->CheckTrv()->topLevelItem(0)->child(i)->checkState(0), Qt::Checked);
    d->setTicked(0, false);
    EXPECT_EQ(d->CheckTrv()->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
}

TEST_F(PackageDialogTest, generatingAllPackagesEveryEntityTickedOrNot) {
    auto d = dialog();
    d->show();
    // btnAll ignores the ticks: all three entities are registered, under a single summary message.
    QTest::mouseClick(button(*d, "btnAll"), Qt::LeftButton);
    EXPECT_EQ(registered().size(), 3);
    EXPECT_EQ(prompt.texts(Kind::Information).size(), 1);
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

TEST_F(PackageDialogTest, generatingAllWithoutEntitiesAsksForAnEntity) {
    // Removes every entity through the same action the application uses, so btnAll has nothing to
    // package and answers like an empty selection.
    for (const char* code : {"E002", "CORP001", "E003"}) package::deleteEntityAction(Context(*dm, fake), code, code);
    auto d = dialog();
    d->show();
    QTest::mouseClick(button(*d, "btnAll"), Qt::LeftButton);
    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"请选择被审计单位！"});
    EXPECT_TRUE(d->isVisible());
}

TEST_F(PackageDialogTest, aFailingEntityStopsTheRunAfterTheOnesBeforeIt) {
    auto d = dialog();
    d->show();
    // Set after the dialog is built, so only archive creation fails. The first entity (E002) fails
    // and stops the run. The dialog still ends Accepted, unlike a database error, which leaves it
    // open.
    fake.setCompressOutcome(Outcome::Empty);
    QTest::mouseClick(button(*d, "btnAll"), Qt::LeftButton);
    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"生成被审计单位（延伸单位）[延伸单位]的数据包失败！"});
    EXPECT_TRUE(registered().isEmpty());
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

struct RunErrorCase {
    const char* label;
    const char* breakage;  // a statement that makes the run fail
    const char* shown;     // how the error box begins
};
// Makes gtest print the case's label instead of its raw bytes.
void PrintTo(const RunErrorCase& c, std::ostream* os) { *os << c.label; }

class RunErrorTest : public PackageDialogTest, public ::testing::WithParamInterface<RunErrorCase> {};

// A read-only workspace (here a connection that may only read) fails at moving the marks, after
// the archive was made: the box says what that means before the database's own words.
TEST_P(RunErrorTest, anErrorOfTheRunIsReportedAndTheDialogStaysOpen) {
    // Reads one string of code=NodeID pairs for all entities. Comparing it before and after the
    // failed run shows that no entity's NodeID changed.
    auto marks = [this] {
        db::Query q(&dm->conUNITARC);
        q.open("Select group_concat(AuditedDeptCode || '=' || NodeID) As Marks From AuditedDeptInfo");
        return q.text("Marks");
    };
    const std::string before = marks();
    auto d = dialog();
    d->show();
    // The breakage comes after the dialog was built and shown, so listing the entities succeeds
    // and only the run meets it.
    dm->conUNITARC.execute(GetParam().breakage);
    QTest::mouseClick(button(*d, "btnAll"), Qt::LeftButton);
    const QStringList errors = prompt.texts(Kind::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QString::fromUtf8(GetParam().shown))) << errors[0].toStdString();
    EXPECT_TRUE(d->isVisible());
    // After an error, the fake host's busyOpen count must be back at zero.
    EXPECT_EQ(fake.busyOpen, 0);
    // Turns writing back on for the rest of the test. The missingTable case leaves nothing to undo
    // here.
    dm->conUNITARC.execute("PRAGMA query_only = OFF");
    EXPECT_EQ(marks(), before) << "no marks moved";
}

// In missingTable the box starts with SQLite's own message. In readOnly a Chinese explanation
// comes first, then "\n", then SQLite's message. The lambda names each instance by its label.
INSTANTIATE_TEST_SUITE_P(
    Database, RunErrorTest,
    ::testing::Values(RunErrorCase{"missingTable", "drop table FinanceResourceInfo", "no such table: FinanceResourceInfo"},
                      RunErrorCase{"readOnly", "PRAGMA query_only = ON",
                                   "数据库是只读的，修改没有保存。\nattempt to write a readonly database"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PackageDialogTest, escapeClosesWithoutARun) {
    auto d = dialog();
    d->show();
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    // Escape rejects the dialog without running anything.
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(registered().isEmpty());
}

TEST_F(PackageDialogTest, aSecondRunNeedsTheDialogAgainWhichEmptiesTheStagingFolderButNotThePackageFolder) {
    {
        auto d = dialog();
        d->setTicked(0, true);
        d->show();
        QTest::mouseClick(button(*d, "btnOK"), Qt::LeftButton);
        ASSERT_TRUE(stdfs::exists(archive("E002")));
    }
    // The new dialog clears the staging copy, while the package folder's copy stays.
    auto again = dialog();
    EXPECT_FALSE(stdfs::exists(archive("E002")));
    EXPECT_TRUE(stdfs::exists(kept() + "E002.zip"));
}

}  // namespace
}  // namespace unitarc::test

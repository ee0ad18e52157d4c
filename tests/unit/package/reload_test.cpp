// The core tree reload: the project, its entities and their category trees as plain nodes.
#include "package/import.h"
#include "package/reload.h"
#include "package/templates.h"
#include "tests/support/readonly.h"
#include "tests/unit/package/package_fixture.h"

namespace unitarc::test {
namespace {

using Lines = std::vector<std::string>;

// Fixture that imports zipped packages through importPackages and rebuilds tree with reloadTree;
// tests then compare tree against rows in the tables.
class ReloadTest : public PackageTest {
protected:
    void importAll(const std::vector<PackageBuilder>& packages) {
        std::vector<std::string> files;
        for (const PackageBuilder& p : packages) files.push_back(zip(p));
        const auto outcome = package::importPackages(Context(*dm, fake), files);
        // Every package must be imported; when one is not, the import summary is printed with the
        // failure.
        ASSERT_EQ(outcome.imported, static_cast<int>(packages.size())) << package::importSummary(outcome);
    }
    package::ReloadResult reload(const std::string& verb = "导入") {
        // The verb goes into the busy window's messages, as the busy-window test shows.
        return package::reloadTree(Context(*dm, fake), tree, verb);
    }
    // The i-th entity below the project node; at() throws if there are fewer entities.
    const store::TreeNode* entity(std::size_t i) { return tree.firstNode()->children().at(i).get(); }
    // The key of the entity's row of that name; the last one stored when there are two.
    std::string key(const std::string& code, const std::string& table, const std::string& name) {
        return rows("select DirID from " + table + " where Name = " + text::quoted(name) +
                    " and AuditedDeptCode = " + text::quoted(code) + " order by DirIndex desc")
            .at(0)
            .at("DirID");
    }
    // Filled by reload, and each reload replaces what it holds.
    store::Tree tree;
};

TEST_F(ReloadTest, buildsProjectEntitiesAndTheirCategoryTrees) {
    PackageBuilder principal("CORP001", "本单位");
    principal.add(Category::FinanceData, financialPair("资产负债表", {}));
    principal.add(Category::TransRes, folder("合同", {folder("采购", {file("甲", "甲.DOC")})}));
    PackageBuilder extended("E001", "延伸单位");
    importAll({extended, principal});
    // Entities follow DeptIndex. E001 was imported first, so moving it to 9 puts the principal
    // CORP001 first.
    dm->conUNITARC.execute("update AuditedDeptInfo set DeptIndex = 9 where AuditedDeptCode = 'E001'");

    EXPECT_TRUE(reload().failures.empty());

    const std::string s = FakeHost::kSerial;
    auto p = [this](const char* table, const char* name) { return key("CORP001", table, name); };
    auto e = [this](const char* table, const char* name) { return key("E001", table, name); };
    // The financial-data pair shows as one node: the later row takes the node over.
    const Lines expected = {
        std::string(FakeHost::kProjectName) + "\t0\t" + s + "\t2",
        "  本单位\t1\tCORP001\t5",
        "    基本信息\t2\tCORP00101\t4",
        "    财务数据\t3\t" + p("FinanceDataInfo", "财务数据") + "\t0",
        "      资产负债表\t3\t" + p("FinanceDataInfo", "资产负债表") + "\t1",
        "    财务资料\t4\t" + p("FinanceResourceInfo", "财务资料") + "\t0",
        "    业务资料\t5\t" + p("TransResourceInfo", "业务资料") + "\t0",
        "      合同\t5\t" + p("TransResourceInfo", "合同") + "\t0",
        "        采购\t5\t" + p("TransResourceInfo", "采购") + "\t0",
        "          甲\t5\t" + p("TransResourceInfo", "甲") + "\t1",
        "    审计资料\t6\t" + p("AuditResourceInfo", "审计资料") + "\t0",
        "  延伸单位\t1\tE001\t6",
        "    基本信息\t2\tE00101\t4",
        "    财务数据\t3\t" + e("FinanceDataInfo", "财务数据") + "\t0",
        "    财务资料\t4\t" + e("FinanceResourceInfo", "财务资料") + "\t0",
        "    业务资料\t5\t" + e("TransResourceInfo", "业务资料") + "\t0",
        "    审计资料\t6\t" + e("AuditResourceInfo", "审计资料") + "\t0",
    };
    // Each line is indented two spaces per depth, followed by the text and three tab-separated
    // values. The base-info key is the entity code followed by 01, and the principal shows image 5
    // against 6 for the other entity.
    EXPECT_EQ(package::treeLines(tree), expected);
    // The base-info node is the entity's first child, backed by a record with fileTag 1.
    EXPECT_EQ(entity(0)->children().at(0)->record->fileTag, 1) << "basic information";
    EXPECT_EQ(entity(0)->children().at(0)->record->name, "基本信息");
}

TEST_F(ReloadTest, theImageOfThePrincipalEntityComparesTheCodeExactly) {
    importAll({PackageBuilder("corp001", "小写单位")});
    reload();
    // corp001 differs from CORP001 only in letter case, yet it gets the image of a non-principal
    // entity.
    EXPECT_EQ(entity(0)->image, 6);
}

TEST_F(ReloadTest, categoryNodesStayWhenAnEntityHasNoRootRows) {
    // An entity row inserted by hand, with no category rows at all.
    dm->conUNITARC.execute("insert into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName, DeptIndex) "
                           "values ('E009', '空单位', 1)");
    reload();
    // The base-info node and the four category nodes still appear, and a category without a root
    // row has key -1.
    EXPECT_EQ(package::treeLines(tree), (Lines{std::string(FakeHost::kProjectName) + "\t0\t" + FakeHost::kSerial + "\t2",
                                               "  空单位\t1\tE009\t6", "    基本信息\t2\tE00901\t4",
                                               "    财务数据\t3\t-1\t0", "    财务资料\t4\t-1\t0",
                                               "    业务资料\t5\t-1\t0", "    审计资料\t6\t-1\t0"}));
}

TEST_F(ReloadTest, hiddenRowsStayOutAndTheProjectFolderAppears) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate({folder("实施")}));
    importAll({p});
    reload();
    // An entity's children are base info followed by the four categories, so index 4 is audit
    // resources.
    const store::TreeNode* audit = entity(0)->children().at(4).get();
    ASSERT_EQ(audit->children().size(), 1u) << "the template is hidden";
    const store::TreeNode* project = audit->children().at(0).get();
    // In the template's place, a project folder named after the project with its serial.
    EXPECT_EQ(project->text, std::string(FakeHost::kProjectName) + "（项目编号：" + FakeHost::kSerial + "）");
    ASSERT_EQ(project->children().size(), 2u);
    EXPECT_EQ(project->children().at(0)->text, "实施");
    // 项目基本信息 follows the template's own folder, and its first child is a file.
    EXPECT_EQ(project->children().at(1)->text, "项目基本信息");
    EXPECT_EQ(project->children().at(1)->children().at(0)->record->fileTag, 1);
}

TEST_F(ReloadTest, aRowWhoseParentIsHiddenShowsUnderItsCategory) {
    PackageBuilder p("E001", "单位");
    p.add(Category::FinanceRes, folder("凭证", {file("一号", "一号.PDF")}));
    p.add(Category::TransRes, folder("合同", {file("二号", "二号.DOC")}));
    p.add(Category::TransRes, file("三号", "三号.DOC"));
    importAll({p});
    // The folders are hidden after import; their rows stay in the tables.
    dm->conUNITARC.execute("update FinanceResourceInfo set CanVisible = 0 where Name = '凭证'");
    dm->conUNITARC.execute("update TransResourceInfo set CanVisible = 0 where Name = '合同'");
    // Comparing with an empty list puts any failure messages into the test output.
    EXPECT_EQ(reload().failures, Lines{});
    const store::TreeNode* finance = entity(0)->children().at(2).get();
    ASSERT_EQ(finance->children().size(), 1u);
    EXPECT_EQ(finance->children().at(0)->text, "一号");
    const store::TreeNode* trans = entity(0)->children().at(3).get();
    ASSERT_EQ(trans->children().size(), 2u);
    // The hidden folder's file comes first, before the later top-level file.
    EXPECT_EQ(trans->children().at(0)->text, "二号");
    EXPECT_EQ(trans->children().at(1)->text, "三号");
}

TEST_F(ReloadTest, anErrorHalfwayClosesTheBusyWindowAndReachesTheCaller) {
    PackageBuilder p("E001", "单位");
    p.add(Category::FinanceRes, folder("凭证", {file("一号", "一号.PDF")}));
    importAll({p});
    // Without this table, reloading fails when it reaches business resources.
    dm->conUNITARC.execute("drop table TransResourceInfo");
    package::ReloadResult result;
    // This overload takes result by reference, so it can still be checked after the throw.
    EXPECT_ANY_THROW(package::reloadTree(Context(*dm, fake), tree, "导入", result));
    EXPECT_EQ(result.failures, Lines{});
    // busyOpen counts busy windows that are still open.
    EXPECT_EQ(fake.busyOpen, 0);
}

TEST_F(ReloadTest, reloadRenamesTheProjectFolderAfterTheProjectsName) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate());
    importAll({p});
    // The project's name is changed in the host's base database after import.
    fake.execBase("update KQ_PrjInfo set PrjName = '改名项目'");
    reload();
    EXPECT_EQ(entity(0)->children().at(4)->children().at(0)->text,
              std::string("改名项目（项目编号：") + FakeHost::kSerial + "）");
    // The project node takes the new name too.
    EXPECT_EQ(tree.firstNode()->text, "改名项目");
}

TEST_F(ReloadTest, theBusyWindowShowsTheVerbAndAlwaysCloses) {
    importAll({PackageBuilder("E001", "单位")});
    // Only the calls made by the reload below are recorded.
    fake.clearCalls();
    reload("删除");
    // Each message names the verb, and the steps follow the tree: base info, three categories, the
    // project's basic information, then audit resources.
    EXPECT_EQ(fake.busyTexts,
              (Lines{"被审计单位资料管理", "准备删除被审计单位信息，请稍候……", "开始删除被审计单位信息，请稍候……",
                     "正在删除被审计单位基本信息，请稍候……", "正在删除被审计单位财务数据，请稍候……",
                     "正在删除被审计单位财务资料，请稍候……", "正在删除被审计单位业务资料，请稍候……",
                     "正在删除被审计单位审计资料中当前项目基本信息，请稍候……", "正在删除被审计单位审计资料，请稍候……"}));
    EXPECT_EQ(fake.busyOpen, 0);

    dm->conUNITARC.execute("drop table TransResourceInfo");
    // The window closes even when reload throws.
    EXPECT_ANY_THROW(reload());
    EXPECT_EQ(fake.busyOpen, 0);
}

TEST_F(ReloadTest, reloadReplacesTheWholeTree) {
    importAll({PackageBuilder("E001", "单位"), PackageBuilder("E002", "单位二")});
    reload();
    // Removing the entity row alone is enough for it to leave the tree.
    dm->conUNITARC.execute("delete from AuditedDeptInfo where AuditedDeptCode = 'E001'");
    reload();
    // Nothing from the first reload is kept.
    ASSERT_EQ(tree.roots.size(), 1u);
    ASSERT_EQ(tree.firstNode()->children().size(), 1u);
    EXPECT_EQ(entity(0)->record->key, "E002");
}

// A workspace on read-only media (a CD, a share mounted read-only) is still shown, with its
// templates; what would write fails with its message instead of stopping the open.
TEST_F(ReloadTest, aReadOnlyWorkspaceIsShownAndRefusesWrites) {
    PackageBuilder p("E001", "单位");
    p.add(Category::FinanceData, folder("财务数据模板", {file("资产负债表", "资产负债表.XLS")}));
    p.add(Category::AuditRes, projectTemplate());
    importAll({p});
    reload();
    const Lines before = package::treeLines(tree);
    fake.execBase("update KQ_PrjInfo set PrjName = '改名项目'");
    // The data module is closed before its folder becomes read-only, and reopened afterwards.
    dm->Close();

    ReadOnlyFolder readOnly(fake.entityFolder());
    // The test is skipped, not failed, where read-only mounts cannot be made.
    if (!readOnly.active()) GTEST_SKIP() << "read-only mounts are not permitted here";
    dm = fake.openDataModule();
    ASSERT_TRUE(dm->conUNITARC.isReadOnly());

    package::ReloadResult result = reload();
    // Reloading from read-only data reports no failures.
    EXPECT_EQ(result.failures, Lines{});
    Lines after = package::treeLines(tree);
    after.front() = before.front();  // the project node is the host's, renamed there
    EXPECT_EQ(after, before) << "the project folder keeps its stored name";
    // Templates can still be read from the read-only workspace.
    ASSERT_EQ(package::readTemplates(Context(*dm, fake), "E001").size(), 1u);

    const auto outcome = package::importPackages(Context(*dm, fake), {zip(PackageBuilder("E002", "单位二"))});
    // The import is counted as refused rather than imported.
    EXPECT_EQ(outcome.imported, 0);
    EXPECT_EQ(outcome.refused, 1);
    // Deleting an entity does not go through either.
    EXPECT_FALSE(package::deleteEntityAction(Context(*dm, fake), "E001", "单位").deleted);
}

}  // namespace
}  // namespace unitarc::test

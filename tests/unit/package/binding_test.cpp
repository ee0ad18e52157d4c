// Binding an imported entity to the current project, and refreshing the project's folder.
#include <filesystem>

#include "package/binding.h"
#include "package/reading.h"
#include "platform/fs.h"
#include "tests/unit/package/package_fixture.h"

namespace unitarc::test {
namespace {

namespace stdfs = std::filesystem;
using package::bindEntityToProject;

// A copy of the fake host's project serial, the serial every binding in this file is made against.
const std::string kSerial = FakeHost::kSerial;
// The name a binding gives the project folder: the fake host's project name, then the serial
// inside the full-width bracketed suffix; rows and folders on disk are looked up by it.
const std::string kFolder = std::string(FakeHost::kProjectName) + "（项目编号：" + kSerial + "）";

// Fixture that imports an entity from a built package, then reads back what bindEntityToProject
// and refreshCurrentProject leave in AuditResourceInfo and on disk.
class BindingTest : public PackageTest {
protected:
    // Lays the package out as an imported entity and reads it, as the import does before binding.
    void importEntity(const PackageBuilder& p) {
        p.writeRoot(entityRoot(p.code()));
        // The import must report more than zero, since the binding works on the rows it writes.
        ASSERT_GT(package::importDescription(Context(*dm, fake), entityRoot(p.code())), 0);
    }
    // Rows the binding added: imported rows have an empty FileID, as a package without template
    // binds none, so only rows with a FileID count; DirIndex order puts the project folder first,
    // then its folders in template order.
    std::vector<Row> boundRows(const std::string& code = "E001") {
        return rows("select * from AuditResourceInfo where FileID <> '' and AuditedDeptCode = " + text::quoted(code) +
                    " order by DirIndex");
    }
    // The entity's audit-materials folder on disk, under which the project folder is created.
    std::string auditFolder(const std::string& code = "E001") { return entityRoot(code) + "/所有文件/审计资料/"; }
};

// Template A, B{C}: four rows come back, the project folder, A, B, C.
TEST_F(BindingTest, copiesTheTemplateFoldersUnderTheProjectFolderInOrder) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate({folder("A"), folder("B", {folder("C")})}, false));
    importEntity(p);
    EXPECT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), 1);

    const auto bound = boundRows();
    ASSERT_EQ(bound.size(), 4u);
    const std::vector<std::string> names = {kFolder, "A", "B", "C"};
    // The project folder hangs under the template's own node, A and B under the project folder
    // (bound[0]), C under B (bound[2]).
    const std::vector<std::string> parents = {p.tree(Category::AuditRes).nodeId, bound[0].at("DirID"),
                                              bound[0].at("DirID"), bound[2].at("DirID")};
    for (std::size_t i = 0; i < 4; ++i) {
        const Row& r = bound[i];
        EXPECT_EQ(r.at("Name"), names[i]);
        EXPECT_EQ(r.at("PDirID"), parents[i]) << names[i];
        // Each folder gets one new eight-character id, used as both NodeID and DirID.
        EXPECT_EQ(r.at("NodeID"), r.at("DirID"));
        EXPECT_EQ(r.at("DirID").size(), 8u);
        EXPECT_EQ(r.at("标题"), names[i]);
        EXPECT_EQ(r.at("Type"), "SJZL");
        EXPECT_EQ(r.at("类型"), "SJZL");
        EXPECT_EQ(r.at("项目编号"), kSerial);
        EXPECT_EQ(r.at("FileTag"), "0");
        EXPECT_EQ(r.at("FileName"), "");
        EXPECT_EQ(r.at("ImageIndex"), "0");
        EXPECT_EQ(r.at("CanVisible"), "1");
        EXPECT_EQ(r.at("KQTag"), "1");
        EXPECT_EQ(r.at("审计机关代码"), FakeHost::kOrganId);
    }
    EXPECT_NE(bound[0].at("DirID"), p.tree(Category::AuditRes).children[0].nodeId) << "fresh ids, not the package's";
    // The folders are made on disk too, nested as in the template.
    EXPECT_TRUE(fs::isDirectory(auditFolder() + kFolder + "/A"));
    EXPECT_TRUE(fs::isDirectory(auditFolder() + kFolder + "/B/C"));
}

TEST_F(BindingTest, copiesFoldersOnly) {
    PackageBuilder p("E001", "单位");
    // A file inside folder A and another at the template's top: neither becomes a row, only the
    // project folder and A do.
    p.add(Category::AuditRes, projectTemplate({folder("A", {file("说明", "说明.DOC")}), file("附件", "附件.DOC")}, false));
    importEntity(p);
    EXPECT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), 1);
    std::vector<std::string> names;
    for (const Row& r : boundRows()) names.push_back(r.at("Name"));
    EXPECT_EQ(names, (std::vector<std::string>{kFolder, "A"}));
}

// The default template's info folder receives a copy of the host's project file, which holds the
// serial, and exactly one file row for it.
TEST_F(BindingTest, theProjectInfoFolderReceivesTheHostsFile) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate());
    importEntity(p);
    EXPECT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), 1);

    const std::string copy = auditFolder() + kFolder + "/项目基本信息/项目基本信息.xml";
    std::string content;
    ASSERT_TRUE(fs::readFile(copy, content));
    EXPECT_NE(content.find(kSerial), std::string::npos);
    const auto files = rows("select * from AuditResourceInfo where FileID <> '' and FileTag = 1");
    ASSERT_EQ(files.size(), 1u);
    const Row& f = files[0];
    EXPECT_EQ(f.at("Name"), "项目基本信息");
    EXPECT_EQ(f.at("Type"), "XMXX");
    EXPECT_EQ(f.at("类型"), "XMXX");
    EXPECT_EQ(f.at("FileName"), "项目基本信息.xml");
    EXPECT_EQ(f.at("ImageIndex"), "1");
    // CreateTime holds the copied file's time, in the form text::sqlNumber gives.
    EXPECT_EQ(f.at("CreateTime"), text::sqlNumber(fs::fileTime(copy)));
    // The file row's parent is the info folder of the same name.
    EXPECT_EQ(row("AuditResourceInfo", f.at("PDirID")).at("Name"), "项目基本信息");
}

TEST_F(BindingTest, withoutTheHostsFileTheProjectInfoFolderStaysEmpty) {
    // With the host's project-info call returning 0, no file row is written and no copy lands on
    // disk.
    fake.setPrjInfoResult(0);
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate());
    importEntity(p);
    EXPECT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), 1);
    EXPECT_TRUE(rows("select * from AuditResourceInfo where FileID <> '' and FileTag = 1").empty());
    EXPECT_FALSE(fs::exists(auditFolder() + kFolder + "/项目基本信息/项目基本信息.xml"));
}

// Audit materials that hold no project template: the binding still returns 1 yet adds no row.
TEST_F(BindingTest, aPackageWithoutTemplateBindsNothing) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, folder("底稿"));
    importEntity(p);
    EXPECT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), 1);
    EXPECT_TRUE(boundRows().empty());
}

TEST_F(BindingTest, aProjectWithoutNameCreatesNothing) {
    // With the host's project name blanked the binding returns -100 and inserts nothing.
    fake.execBase("update KQ_PrjInfo set PrjName = ''");
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate());
    importEntity(p);
    EXPECT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), -100);
    EXPECT_TRUE(boundRows().empty());
}

// Two empty templates in one package: the call returns -888, and two bound rows remain.
TEST_F(BindingTest, aSecondTemplateFindsItsFolderTakenAndKeepsItsRow) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate({}, false));
    p.add(Category::AuditRes, projectTemplate({}, false));
    importEntity(p);
    EXPECT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), -888);
    EXPECT_EQ(boundRows().size(), 2u);
}

TEST_F(BindingTest, aFailedInsertStopsTheBindingWithItsCode) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate({folder("A"), folder("B")}, false));
    importEntity(p);
    // A trigger aborts any insert of a row named A, the first template folder after the project
    // folder.
    dm->conUNITARC.execute("create trigger refuse before insert on AuditResourceInfo when new.Name = 'A' "
                           "begin select raise(abort, 'refused'); end");
    // The failing insert ends the binding with -999, and rows already inserted are not rolled
    // back: the project folder row stays alone.
    EXPECT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), -999);
    ASSERT_EQ(boundRows().size(), 1u);
    EXPECT_EQ(boundRows()[0].at("Name"), kFolder);
}

// A package generated in this very project carries the project's folder.
PackageBuilder packageWithProjectFolder() {
    // A package made in this project: its audit root is a project folder of this serial under an
    // old name, holding the info folder with its file and a 实施 folder with a file and nested
    // folders.
    PackageBuilder p("E001", "单位");
    Material info = file("项目基本信息", "项目基本信息.xml");
    p.add(Category::AuditRes, folder("旧名（项目编号：" + kSerial + "）",
                                     {folder("项目基本信息", {info}),
                                      folder("实施", {file("底稿", "底稿.DOC"), folder("阶段一", {folder("细节")})})}));
    return p;
}

TEST_F(BindingTest, anExistingProjectFolderIsRefreshed) {
    importEntity(packageWithProjectFolder());
    // Binding into an entity that already has the project's folder returns -200 and refreshes that
    // folder instead of copying a template.
    EXPECT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), -200);

    // The bind keeps the folder's old name, so it is found by the 旧名 prefix.
    const Row project = rows("select * from AuditResourceInfo where Name like '旧名%'").at(0);
    EXPECT_EQ(project.at("KQTag"), "1");
    EXPECT_EQ(project.at("项目编号"), kSerial);
    // The whole subtree: a folder left unmarked would keep everything below it out of packages.
    for (const char* name : {"项目基本信息", "实施", "阶段一", "细节"}) {
        // Each folder of the subtree, however deep, is checked by name among folder rows (FileTag
        // 0).
        const Row r = rows(std::string("select * from AuditResourceInfo where FileTag = 0 and Name = '") + name + "'").at(0);
        EXPECT_EQ(r.at("KQTag"), "1") << name;
        EXPECT_EQ(r.at("项目编号"), kSerial) << name;
    }
    // The info folder and its file are both typed XMXX, and the file also takes the serial.
    EXPECT_EQ(rows("select * from AuditResourceInfo where FileTag = 0 and Name = '项目基本信息'").at(0).at("Type"), "XMXX");
    const Row info = rows("select * from AuditResourceInfo where FileTag = 1 and Name = '项目基本信息'").at(0);
    EXPECT_EQ(info.at("Type"), "XMXX");
    EXPECT_EQ(info.at("项目编号"), kSerial);
    EXPECT_EQ(rows("select * from AuditResourceInfo where Name = '底稿'").at(0).at("KQTag"), "0") << "files below stay";
}

TEST_F(BindingTest, theRefreshRenamesTheProjectFolderAfterTheProjectsName) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate({folder("A")}));
    importEntity(p);
    // A first binding creates the folder under the old project name.
    ASSERT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), 1);
    const std::string copy = auditFolder() + "新名（项目编号：" + kSerial + "）/项目基本信息/项目基本信息.xml";
    // The copied info file is overwritten, so the refresh can be seen to write it anew.
    ASSERT_TRUE(fs::writeFile(auditFolder() + kFolder + "/项目基本信息/项目基本信息.xml", "stale"));

    // Renaming the project in the host's base: the refresh must rename the folder row and the
    // folder on disk, with A moving along, and rewrite the info file.
    fake.execBase("update KQ_PrjInfo set PrjName = '新名'");
    package::refreshCurrentProject(Context(*dm, fake));

    EXPECT_EQ(rows("select * from AuditResourceInfo where Name = " + text::quoted("新名（项目编号：" + kSerial + "）")).size(),
              1u);
    EXPECT_FALSE(fs::exists(auditFolder() + kFolder));
    EXPECT_TRUE(fs::isDirectory(auditFolder() + "新名（项目编号：" + kSerial + "）/A"));
    std::string content;
    ASSERT_TRUE(fs::readFile(copy, content));
    EXPECT_NE(content, "stale");
}

// Unlike the first binding, where a 0 result leaves the info folder empty, a refresh copies the
// host's file even when the call returns 0.
TEST_F(BindingTest, theRefreshCopiesTheHostsFileWhateverItsResult) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate());
    importEntity(p);
    ASSERT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), 1);
    const std::string copy = auditFolder() + kFolder + "/项目基本信息/项目基本信息.xml";
    ASSERT_TRUE(fs::writeFile(copy, "stale"));

    fake.setPrjInfoResult(0);
    package::refreshCurrentProject(Context(*dm, fake));

    std::string content;
    ASSERT_TRUE(fs::readFile(copy, content));
    EXPECT_NE(content.find(kSerial), std::string::npos);
}

// An entity with no project folder: every AuditResourceInfo row, in DirIndex order, is the same
// before and after the refresh.
TEST_F(BindingTest, theRefreshLeavesAnEntityWithoutProjectFolderAlone) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, folder("底稿"));
    importEntity(p);
    const auto before = rows("select * from AuditResourceInfo order by DirIndex");
    package::refreshCurrentProject(Context(*dm, fake));
    EXPECT_EQ(rows("select * from AuditResourceInfo order by DirIndex"), before);
}

// A blanked project name makes the refresh keep the old folder row and the folder on disk.
TEST_F(BindingTest, theRefreshRenamesNothingWhenTheProjectHasNoName) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate());
    importEntity(p);
    ASSERT_EQ(bindEntityToProject(Context(*dm, fake), "E001", kSerial), 1);
    fake.execBase("update KQ_PrjInfo set PrjName = ''");
    package::refreshCurrentProject(Context(*dm, fake));
    EXPECT_EQ(rows("select * from AuditResourceInfo where Name = " + text::quoted(kFolder)).size(), 1u);
    EXPECT_TRUE(fs::isDirectory(auditFolder() + kFolder));
}

}  // namespace
}  // namespace unitarc::test

// Packages made where file names ignore letter case: the description and the stored files
// may spell a name in different cases, and every later step must still find the file.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "package/binding.h"
#include "package/generation.h"
#include "package/import.h"
#include "package/templates.h"
#include "platform/fs.h"
#include "tests/support/immutable.h"
#include "tests/unit/package/package_fixture.h"

namespace unitarc::test {
namespace {

namespace stdfs = std::filesystem;

std::string readAll(const std::string& path) {
    std::string bytes;
    fs::readFile(path, bytes);
    return bytes;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string projectFolderName() {
    return std::string(FakeHost::kProjectName) + "（项目编号：" + FakeHost::kSerial + "）";
}

// The description names every file in upper case; the archive stores them as the files were
// named on the disk they came from.
PackageBuilder windowsPackage() {
    PackageBuilder p("E001", "测试单位");
    Material voucher = file("凭证", "凭证.txt", "voucher");
    voucher.text = "凭证.TXT";
    Material bank = folder("BANK", {voucher});
    bank.set("name", "Bank");
    p.add(Category::FinanceRes, bank);

    std::vector<Material> pair = financialPair("资产负债表", {{"BBRQ", "报表日期", "2023-12-31"}}, "workbook");
    for (Material& m : pair) {
        m.text = m.fileName;                           // 资产负债表.XML / .XLS
        m.fileName = m.fileName.substr(0, m.fileName.size() - 4) + (m.fileName.ends_with(".XML") ? ".xml" : ".xls");
    }
    p.add(Category::FinanceData, pair);
    p.add(Category::FinanceData, financeTemplates({{"Cash", "template bytes"}}));

    // A package generated in this very project carries the project's folder with its copy
    // of the project information, upper-cased by the generator.
    Material info = file("项目基本信息", "项目基本信息.XML", "old project information");
    info.set("type", "XMXX");
    p.add(Category::AuditRes, folder(projectFolderName(), {folder("项目基本信息", {info})}));

    // The description itself in another case, as a Windows tool may store it.
    const std::string description = p.description();
    p.withoutDescription();
    p.rawEntry("E001/数据包描述.XML", description);
    return p;
}

class LetterCaseTest : public PackageTest {
protected:
    std::string files() const { return entityRoot("E001") + "/所有文件/"; }
    std::string projectInfoFolder() const { return files() + "审计资料/" + projectFolderName() + "/项目基本信息/"; }
    std::string staged() { return package::stagingFolder(fake) + "E001/所有文件/"; }

    package::GenerationOutcome generate() {
        const Context ctx(*dm, fake);
        package::prepareGeneration(ctx);
        return package::generatePackages(ctx, package::listEntities(ctx).entities);
    }
};

TEST_F(LetterCaseTest, windowsPackageTravelsWholeThroughImportRefreshAndRegeneration) {
    const auto imported = package::importPackages(Context(*dm, fake), {zip(windowsPackage())});
    ASSERT_EQ(imported.imported, 1) << imported.messages.front();
    EXPECT_EQ(readAll(files() + "财务资料/BANK/凭证.txt"), "voucher");

    // The refresh writes the host's project information over the stored copy, never beside it.
    package::refreshCurrentProject(Context(*dm, fake));
    EXPECT_EQ(namesIn(projectInfoFolder()), std::vector<std::string>{"项目基本信息.XML"});
    EXPECT_NE(readAll(projectInfoFolder() + "项目基本信息.XML").find(FakeHost::kSerial), std::string::npos);

    // The report template is listed with the file it really is.
    const auto templates = package::readTemplates(Context(*dm, fake), "E001");
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(readAll(templates[0].path), "template bytes");

    // Every file counted as made here: the package must hold each one, found in any case.
    for (const char* table : {"FinanceDataInfo", "FinanceResourceInfo", "AuditResourceInfo"})
        dm->conUNITARC.execute(std::string("Update ") + table + " Set KQTag = 1");
    const auto first = generate();
    ASSERT_FALSE(first.failed) << first.lines.front();
    EXPECT_EQ(readAll(staged() + "财务资料/Bank/凭证.TXT"), "voucher");
    EXPECT_EQ(readAll(staged() + "财务数据/资产负债表.XLS"), "workbook");
    EXPECT_NE(readAll(staged() + "财务数据/资产负债表.XML"), "");
    EXPECT_TRUE(fs::isFile(staged() + "审计资料/" + projectFolderName() + "/项目基本信息/项目基本信息.XML"));

    // The marks were taken from the same files: nothing changed, nothing travels again.
    const auto second = generate();
    ASSERT_FALSE(second.failed);
    EXPECT_FALSE(fs::exists(staged() + "财务资料/Bank/凭证.TXT"));
    EXPECT_FALSE(fs::exists(staged() + "财务数据/资产负债表.XML"));
}

TEST_F(LetterCaseTest, deleteRemovesTheEntityFolderWhateverCaseTheCodeIsTypedIn) {
    ASSERT_EQ(package::importPackages(Context(*dm, fake), {zip(windowsPackage())}).imported, 1);
    const package::DeleteOutcome done = package::deleteEntityAction(Context(*dm, fake), "e001", "测试单位");
    EXPECT_TRUE(done.deleted);
    EXPECT_EQ(done.message, "删除被审计单位[测试单位]的数据包成功！");
    EXPECT_FALSE(fs::exists(entityRoot("E001")));
    EXPECT_EQ(entityRows("E001"), 0u);
}

TEST_F(LetterCaseTest, deleteWhoseFilesCannotAllBeRemovedDeletesTheEntityAndNamesWhatStayed) {
    ASSERT_EQ(package::importPackages(Context(*dm, fake), {zip(windowsPackage())}).imported, 1);
    const ImmutableFile stuck(files() + "财务资料/BANK/凭证.txt");
    if (!stuck.active()) GTEST_SKIP() << "this file system cannot make a file immutable";
    const package::DeleteOutcome done = package::deleteEntityAction(Context(*dm, fake), "E001", "测试单位");
    ASSERT_EQ(done.leftovers.size(), 1u);
    const std::string left = done.leftovers.front();
    // The guard above clears the file where it was; this one where it went.
    const ImmutableFile moved(left + "/所有文件/财务资料/BANK/凭证.txt");
    EXPECT_TRUE(moved.active());

    EXPECT_TRUE(done.deleted);
    EXPECT_EQ(done.message, "删除被审计单位[测试单位]的数据包成功！");
    EXPECT_EQ(entityRows("E001"), 0u);
    EXPECT_FALSE(fs::exists(entityRoot("E001")));
    EXPECT_EQ(fs::folderOf(left), fake.entityFolder());
    EXPECT_TRUE(fs::isWorkFileName(fs::fileName(left)));
    EXPECT_EQ(namesIn(left + "/所有文件/财务资料/BANK"), std::vector<std::string>{"凭证.txt"});
    EXPECT_NE(package::leftoverNote(done).find(left), std::string::npos);
}

}  // namespace
}  // namespace unitarc::test

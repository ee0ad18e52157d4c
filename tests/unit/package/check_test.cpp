// The look over the entity data folder and the database: a freshly imported workspace has
// nothing to report, and each kind of damage is found.
#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "package/check.h"
#include "package/import.h"
#include "platform/fs.h"
#include "tests/support/builder/demo_packages.h"
#include "tests/support/tempdir.h"
#include "tests/unit/package/package_fixture.h"

namespace unitarc::test {
namespace {

namespace stdfs = std::filesystem;
using Lines = std::vector<std::string>;

// Fixture whose SetUp imports the demo packages, three entities, so each test starts from a
// workspace an import has just made.
class CheckTest : public PackageTest {
protected:
    void SetUp() override {
        const auto outcome = package::importPackages(Context(*dm, fake), writeDemoPackages(archives / "demo", {}));
        // The import summary is printed when the count is not three.
        ASSERT_EQ(outcome.imported, 3) << package::importSummary(outcome);
    }

    // Runs the check and renders each finding as its line, tab-separated fields with the kind
    // first.
    Lines check() {
        Lines lines;
        for (const package::Finding& finding : package::checkEntities(Context(*dm, fake))) lines.push_back(package::findingLine(finding));
        return lines;
    }

    // The fake host's entity data folder; paths in finding lines are relative to it.
    std::string data() const { return fake.entityFolder(); }
    std::string firstDirId(const std::string& table, const std::string& where) {
        const auto found = rows("select DirID from " + table + " where " + where + " order by rowid");
        // The first matching row in insertion order, or an empty string when none matches.
        return found.empty() ? std::string() : found.front().at("DirID");
    }
    // A stored file of the entity, relative to the entity data folder: the first file row of the table.
    std::string storedFileOf(const std::string& code, const std::string& table) {
        // File rows whose FileName holds '|' are skipped, so the chosen row names a file to look
        // for on disk.
        const std::string dirId = firstDirId(table, "AuditedDeptCode = '" + code + "' and FileTag = 1 and FileName not like '%|%'");
        EXPECT_FALSE(dirId.empty());
        // The first file under the entity root whose name equals the row's FileName wins; its path
        // is made relative to the data folder to match finding lines.
        for (const auto& e : stdfs::recursive_directory_iterator(entityRoot(code)))
            if (e.path().filename().string() == row(table, dirId).at("FileName"))
                return e.path().lexically_relative(data()).string();
        // A non-fatal failure, so the case goes on with an empty path.
        ADD_FAILURE() << "no stored file for " << dirId;
        return {};
    }
};

TEST_F(CheckTest, aFreshlyImportedWorkspaceIsClean) {
    // What the imports keep beside the materials is no finding either.
    ASSERT_TRUE(fs::isFile(entityRoot("CZJ001") + "/数据包描述.xml"));
    ASSERT_TRUE(fs::isFile(entityRoot("CZJ001") + "/所有文件/基本信息/基本信息.xml"));
    EXPECT_EQ(check(), Lines{});
}

// Declared ahead so DamageCase can hold a function taking the parametrised fixture.
class CheckDamageTest;

struct DamageCase {
    const char* name;
    // Damages the workspace and returns the lines the check must give (a line ending in "\t"
    // stands for one or more lines that start so).
    std::function<Lines(CheckDamageTest&)> damage;
};
// Lets gtest print a case by its name.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// The using declarations make the fixture's protected members public, so the damage lambdas, which
// live outside the class, can reach them.
class CheckDamageTest : public CheckTest, public ::testing::WithParamInterface<DamageCase> {
public:
    using CheckTest::data;
    using CheckTest::dm;
    using CheckTest::entityRoot;
    using CheckTest::fake;
    using CheckTest::firstDirId;
    using CheckTest::storedFileOf;
};

// A trailing tab makes the expectation a prefix: "integrity\t" matches "integrity\tany detail",
// while any other expectation must equal the line exactly.
bool matches(const std::string& line, const std::string& expected) {
    return expected.ends_with('\t') ? line.starts_with(expected) : line == expected;
}

TEST_P(CheckDamageTest, findsIt) {
    // The damage must be the only cause of findings, so the workspace has to be clean first.
    ASSERT_EQ(check(), Lines{});
    const Lines expected = GetParam().damage(*this);
    // A damage step that failed fatally or skipped leaves nothing to check.
    if (HasFatalFailure() || IsSkipped()) return;
    const Lines found = check();
    // Each expected line must match some finding.
    for (const std::string& line : expected)
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const std::string& f) { return matches(f, line); }))
            << line << " in " << ::testing::PrintToString(found);
    // Each finding must also match some expected line, so a finding nobody expected fails the
    // case.
    for (const std::string& line : found)
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const std::string& e) { return matches(line, e); }))
            << "unexpected: " << line;
}

// One folder outside the data folder, shared by all cases and kept until the program ends, for
// links to point at.
TempDir& outside() {
    static TempDir folder;
    return folder;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CheckDamageTest,
    ::testing::Values(
        DamageCase{"AStoredFileIsGone",
                   [](CheckDamageTest& c) {
                       // The expected line ends in a tab, leaving the fields after the table open.
                       const std::string file = c.storedFileOf("EXT001", "TransResourceInfo");
                       stdfs::remove(c.data() + file);
                       return Lines{"missing\tEXT001\t" + file + "\tTransResourceInfo\t"};
                   }},
        DamageCase{"AFileThatNoRowNames",
                   [](CheckDamageTest& c) {
                       // A file written where no row names it is reported as unowned, with the
                       // entity and its path.
                       const std::string stray = "CZJ001/所有文件/业务资料/无主.txt";
                       fs::writeFile(c.data() + stray, "stray");
                       return Lines{"unowned\tCZJ001\t" + stray};
                   }},
        DamageCase{"ARowWhoseFileNameIsNoName",
                   [](CheckDamageTest& c) {
                       // The DirID is read before the update so the expected line can name it.
                       const std::string id = c.firstDirId("FinanceResourceInfo", "AuditedDeptCode = 'EXT002' and FileTag = 1");
                       // Its file is not where any row says now: unnamed, and the file unowned.
                       const std::string file = c.storedFileOf("EXT002", "FinanceResourceInfo");
                       c.dm->conUNITARC.execute("update FinanceResourceInfo set FileName = '../x' where DirID = '" + id + "'");
                       return Lines{"unnamed\tEXT002\tFinanceResourceInfo\t" + id, "unowned\tEXT002\t" + file};
                   }},
        DamageCase{"ADirIdThatRepeats",
                   [](CheckDamageTest& c) {
                       const std::string id = c.firstDirId("TransResourceInfo", "AuditedDeptCode = 'EXT001' and FileTag = 0");
                       // With the DirID index dropped, a second folder row with the same DirID
                       // goes in; the finding gives the table, the id and the count 2.
                       c.dm->conUNITARC.execute("drop index IX_TransResourceInfo_DirID");
                       c.dm->conUNITARC.execute(
                           "insert into TransResourceInfo (AuditedDeptCode, DirID, PDirID, FileTag, KQTag, Name) "
                           "values ('EXT001', '" + id + "', '" + id + "', 0, 0, '重复')");
                       return Lines{"repeated-dirid\tTransResourceInfo\t" + id + "\t2"};
                   }},
        DamageCase{"AFolderMovedAsideAndLeft",
                   [](CheckDamageTest& c) {
                       // A folder with a workFileName name at the data folder's top, with a file
                       // in it, is reported once, by that name alone.
                       const std::string aside = fs::workFileName();
                       stdfs::create_directories(c.data() + aside + "/所有文件");
                       fs::writeFile(c.data() + aside + "/所有文件/a.txt", "left");
                       return Lines{"work-file\t" + aside};
                   }},
        DamageCase{"AFileStagedAndLeft",
                   [](CheckDamageTest& c) {
                       // The same kind of name inside a materials folder is reported with its
                       // relative path.
                       const std::string staged = "CZJ001/所有文件/审计资料/" + fs::workFileName();
                       fs::writeFile(c.data() + staged, "half");
                       return Lines{"work-file\t" + staged};
                   }},
        DamageCase{"AStoredFileThatIsALink",
                   [](CheckDamageTest& c) {
                       const std::string file = c.storedFileOf("EXT001", "TransResourceInfo");
                       fs::writeFile(outside() / "passwd", "secret");
                       stdfs::remove(c.data() + file);
                       // The link stands where the stored file was: the row counts its file as
                       // missing, and the link is reported too.
                       stdfs::create_symlink(outside() / "passwd", c.data() + file);
                       return Lines{"missing\tEXT001\t" + file + "\tTransResourceInfo\t", "symlink\t" + file};
                   }},
        DamageCase{"AMaterialFolderThatIsALink",
                   [](CheckDamageTest& c) {
                       stdfs::create_directories(outside() / "folder");
                       fs::writeFile(outside() / "folder/x.txt", "secret");
                       const std::string link = "EXT002/所有文件/业务资料/外部";
                       stdfs::create_symlink(outside() / "folder", c.data() + link);
                       // Only the link is reported; the file behind it never shows as unowned, so
                       // the check does not walk through the link.
                       return Lines{"symlink\t" + link};
                   }},
        DamageCase{"ADamagedIndex",
                   [](CheckDamageTest& c) {
                       // The index is declared over another column than it was built from.
                       c.dm->conUNITARC.execute(
                           "PRAGMA writable_schema = ON; "
                           "update sqlite_schema set sql = replace(sql, '(PDirID)', '(Name)') "
                           "where name = 'IX_AuditResourceInfo_PDirID'; PRAGMA writable_schema = OFF");
                       // writable_schema lets the stored index declaration change without the
                       // index being rebuilt; closing and reopening the data module makes the
                       // connection read the rewritten schema before the check.
                       c.dm->Close();
                       c.dm = c.fake.openDataModule();
                       // Any line starting with integrity will do.
                       return Lines{"integrity\t"};
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace unitarc::test

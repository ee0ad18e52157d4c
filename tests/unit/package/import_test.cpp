// The import action's per-package steps, their messages, and deleting entities.
#include <stdlib.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "package/import.h"
#include "package/reload.h"
#include "platform/diag.h"
#include "platform/fs.h"
#include "tests/support/causes.h"
#include "tests/support/immutable.h"
#include "tests/unit/package/package_fixture.h"

namespace unitarc::test {
namespace {

namespace stdfs = std::filesystem;
using package::importPackages;

std::string imported(const std::string& file) { return "导入被审计单位（延伸审计单位）数据包[" + file + "]成功！"; }
std::string unpackFailed(const std::string& file) { return "解压缩被审计单位数据包[" + file + "]失败！"; }
std::string noBaseInfo(const std::string& file) { return "获得被审计单位数据包[" + file + "]中的[基本信息.xml]失败！"; }
std::string noCode(const std::string& file) { return "获得被审计单位数据包[" + file + "]中的被审计单位编码失败！"; }
std::string alreadyThere(const std::string& file) { return "被审计单位数据包[" + file + "]的资料已经存在！"; }
std::string dataFailed(const std::string& file) { return "导入被审计单位数据包[" + file + "]中的数据失败！"; }
const std::string kBindingFailed = "被审计单位（延伸审计单位）资料中创建当前项目的审计资料结构失败！";

PackageBuilder samplePackage(const std::string& code = "E001") {
    PackageBuilder p(code, "测试单位");
    p.add(Category::FinanceData, financialPair("资产负债表", {{"BBRQ", "报表日期", "2023-12-31"}}));
    p.add(Category::FinanceRes, folder("凭证", {file("一号凭证", "一号凭证.PDF", "pdf bytes")}));
    p.add(Category::AuditRes, projectTemplate({folder("实施阶段")}));
    return p;
}

using Messages = std::vector<std::string>;

class ImportTest : public PackageTest {
protected:
    package::ImportOutcome import(const std::vector<std::string>& archives) {
        return importPackages(Context(*dm, fake), archives);
    }
    // The import of the archives, and the causes it gave the diagnostics ("where: what").
    package::ImportOutcome import(const std::vector<std::string>& archives, std::vector<std::string>& causes) {
        diag::setSink([&causes](std::string_view where, std::string_view what) {
            causes.push_back(std::string(where) + ": " + std::string(what));
        });
        package::ImportOutcome outcome = import(archives);
        diag::setSink(nullptr);
        return outcome;
    }
    // Every row of every table, whatever entity.
    std::size_t allRows() {
        std::size_t n = 0;
        for (const char* t : {"AuditedDeptInfo", "FinanceDataInfo", "FinanceResourceInfo", "TransResourceInfo",
                              "AuditResourceInfo"})
            n += rows(std::string("select * from ") + t).size();
        return n;
    }
    // Folders below the entity data folder: only entity package roots live there.
    std::vector<std::string> entityFolders() {
        std::vector<std::string> names;
        for (const auto& e : stdfs::directory_iterator(fake.entityFolder()))
            if (e.is_directory()) names.push_back(e.path().filename().string());
        return names;
    }
    // Anything named "evil" in the folders this test made. Every escape in the table would
    // land inside the workspace; the absolute entry names a place in the test's own folder.
    bool evilWritten() {
        for (const std::string& top : {fake.workspace(), std::string(archives.path())}) {
            std::error_code ec;
            for (auto it = stdfs::recursive_directory_iterator(top, stdfs::directory_options::skip_permission_denied, ec);
                 it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
                if (ec) break;
                if (it->path().filename().string().find("evil") != std::string::npos) return true;
                if (it.depth() > 6) it.disable_recursion_pending();
            }
        }
        return false;
    }
};

TEST_F(ImportTest, importsAPackageWithItsFilesAndRows) {
    const auto outcome = import({zip(samplePackage())});
    EXPECT_EQ(outcome.messages, Messages{imported("E001.zip")});
    EXPECT_EQ(outcome.imported, 1);
    EXPECT_EQ(outcome.refused, 0);
    EXPECT_EQ(count("AuditedDeptInfo", "E001"), 1u);
    std::string pdf;
    ASSERT_TRUE(fs::readFile(entityRoot("E001") + "/所有文件/财务资料/凭证/一号凭证.PDF", pdf));
    EXPECT_EQ(pdf, "pdf bytes");
    EXPECT_TRUE(exists(entityRoot("E001") + "/数据包描述.xml"));
    EXPECT_TRUE(fs::isDirectory(fake.tempPath() + "BSJDWUnZip")) << "the unpack folder stays";
}

TEST_F(ImportTest, extractsAgainWhenTheUnpackFolderIsOnAnotherFileSystem) {
    const std::string shm = "/dev/shm/";
    struct stat a {}, b {};
    if (stat(shm.c_str(), &a) != 0 || stat(fake.entityFolder().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    std::string folder = shm + "unitarc-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    struct Remove {
        std::string path;
        ~Remove() { stdfs::remove_all(path); }
    } remove{folder};
    fake.setTempPath(folder + "/");
    EXPECT_EQ(import({zip(samplePackage())}).messages, Messages{imported("E001.zip")});
    EXPECT_TRUE(exists(entityRoot("E001") + "/所有文件/财务资料/凭证/一号凭证.PDF"));
    EXPECT_EQ(fake.callsOf("ExtractFile").size(), 2u);
}

TEST_F(ImportTest, emptiesTheUnpackFolderFirst) {
    stdfs::create_directories(fake.tempPath() + "BSJDWUnZip/old");
    import({zip(samplePackage())});
    EXPECT_FALSE(exists(fake.tempPath() + "BSJDWUnZip/old"));
}

struct FormCase {
    const char* name;
    std::function<void(PackageOptions&)> change;
};

class ImportFormTest : public ImportTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ImportFormTest, importsEveryArchiveForm) {
    PackageBuilder p = samplePackage();
    GetParam().change(p.options);
    EXPECT_EQ(import({zip(p)}).messages, Messages{imported("E001.zip")});
    EXPECT_TRUE(exists(entityRoot("E001") + "/所有文件/财务资料/凭证/一号凭证.PDF"));
    EXPECT_TRUE(exists(entityRoot("E001") + "/所有文件/财务数据/资产负债表.XLS"));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ImportFormTest,
    ::testing::Values(FormCase{"TopFolder", [](PackageOptions&) {}},
                      FormCase{"NoTopFolder", [](PackageOptions& o) { o.topFolder = false; }},
                      FormCase{"Cp936Names", [](PackageOptions& o) { o.cp936Names = true; }},
                      FormCase{"BackslashSeparators", [](PackageOptions& o) { o.backslashes = true; }},
                      FormCase{"Cp936NamesWithBackslashes",
                               [](PackageOptions& o) { o.cp936Names = true, o.backslashes = true, o.topFolder = false; }},
                      FormCase{"NoFolderEntries", [](PackageOptions& o) { o.folderEntries = false; }},
                      FormCase{"Gb2312Description", [](PackageOptions& o) { o.description = Encoding::Gb2312; }},
                      FormCase{"IndentedDescription", [](PackageOptions& o) { o.indent = true; }},
                      FormCase{"Utf8BaseInfo", [](PackageOptions& o) { o.baseInfo = Encoding::Utf8; }},
                      FormCase{"StoredEntries", [](PackageOptions& o) { o.store = true; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the absolute entry points: a folder of the running test's own, made per test.
std::string g_absoluteTarget;
std::string absoluteTarget() { return g_absoluteTarget; }

struct HostileCase {
    const char* name;
    std::function<void(PackageBuilder&)> change;
    std::function<std::string(const std::string&)> message;
};

class ImportHostileTest : public ImportTest, public ::testing::WithParamInterface<HostileCase> {};

using packagekit::ZipImage;
// Entries of the sample package's archive, and a folder inside it.
const std::string kDescription = "E001/数据包描述.xml";
const std::string kInside = "E001/所有文件/业务资料/";

std::function<void(PackageBuilder&)> bent(std::function<void(ZipImage&)> change) {
    return [change](PackageBuilder& p) { p.bend(change); };
}

TEST_P(ImportHostileTest, isRefusedWithItsMessageAndLeavesNothing) {
    g_absoluteTarget = archives / "evil-absolute.txt";
    PackageBuilder p = samplePackage();
    GetParam().change(p);
    const auto outcome = import({zip(p, "bad.zip")});
    EXPECT_EQ(outcome.messages, Messages{GetParam().message("bad.zip")});
    EXPECT_EQ(outcome.refused, 1);
    EXPECT_EQ(allRows(), 0u);
    EXPECT_TRUE(entityFolders().empty());
    EXPECT_FALSE(evilWritten());
    EXPECT_TRUE(fs::isFile(fake.entityFolder() + "UNITARC.mdb"));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, ImportHostileTest,
    ::testing::Values(
        HostileCase{"TruncatedArchive", [](PackageBuilder& p) { p.truncate(300); }, unpackFailed},
        HostileCase{"EntryEscapingTheFolder", [](PackageBuilder& p) { p.rawEntry("../evil.txt", "x"); }, unpackFailed},
        HostileCase{"DeepEntryEscapingTheFolder",
                    [](PackageBuilder& p) { p.rawEntry("E001/所有文件/../../../evil.txt", "x"); }, unpackFailed},
        HostileCase{"AbsoluteEntry", [](PackageBuilder& p) { p.rawEntry(absoluteTarget(), "x"); }, unpackFailed},
        HostileCase{"BackslashEntryEscaping", [](PackageBuilder& p) { p.rawEntry("..\\..\\evil.txt", "x"); },
                    unpackFailed},
        HostileCase{"DriveLetterEntry", [](PackageBuilder& p) { p.rawEntry("C:\\evil.txt", "x"); }, unpackFailed},
        HostileCase{"SymlinkEntry", [](PackageBuilder& p) { p.symlinkEntry("所有文件/evil-link", "/etc"); },
                    unpackFailed},
        // An empty file, and archives bent into shapes that no archiver writes.
        HostileCase{"EmptyArchiveFile", [](PackageBuilder& p) { p.truncate(0); }, unpackFailed},
        HostileCase{"EntriesQuotingEachOther",
                    bent([](ZipImage& z) { z.addQuotingChain(kInside + "bomb", 2000, 256 << 10); }), unpackFailed},
        HostileCase{"SizeDeclaredSmallerThanData",
                    bent([](ZipImage& z) { z.addZeros(kInside + "big.bin", 5ull << 30).declare(1024); }), unpackFailed},
        HostileCase{"LocalHeaderNamesAnotherFile",
                    bent([](ZipImage& z) { z.record(kDescription).local.name = "E001/evil.xml"; }), unpackFailed},
        HostileCase{"CrcOfOtherData", bent([](ZipImage& z) { z.record(kDescription).setCrc(0x12345678); }),
                    unpackFailed},
        HostileCase{"EncryptedEntry",
                    bent([](ZipImage& z) {
                        z.record(kDescription).local.flags |= 1;
                        z.record(kDescription).central.flags |= 1;
                    }),
                    unpackFailed},
        HostileCase{"DuplicateEntries", bent([](ZipImage& z) { z.add(kDescription, "<其他/>"); }), unpackFailed},
        HostileCase{"OverRatio", bent([](ZipImage& z) { z.addZeros(kInside + "zeros.bin", 256 << 20); }),
                    unpackFailed},
        HostileCase{"OverFreeSpace",
                    bent([](ZipImage& z) { z.addZeros(kInside + "huge.bin", 1 << 20).setZip64(true).declare(1ull << 50); }),
                    unpackFailed},
        HostileCase{"MissingBaseInfo", [](PackageBuilder& p) { p.withoutBaseInfo(); }, noBaseInfo},
        HostileCase{"BaseInfoNotXml", [](PackageBuilder& p) { p.baseInfoText("BSJDWSBM=E001"); }, noCode},
        HostileCase{"BaseInfoWithoutCode", [](PackageBuilder& p) { p.entityCodeItem(std::nullopt); }, noCode},
        HostileCase{"EmptyEntityCode", [](PackageBuilder& p) { p.entityCodeItem(""); }, noCode},
        HostileCase{"EntityCodeWithSeparator", [](PackageBuilder& p) { p.entityCodeItem("../evil"); }, noCode},
        HostileCase{"EntityCodeDotDot", [](PackageBuilder& p) { p.entityCodeItem(".."); }, noCode},
        HostileCase{"EntityCodeWithBackslash", [](PackageBuilder& p) { p.entityCodeItem("..\\evil"); }, noCode},
        HostileCase{"EntityCodeNamingTheDatabase", [](PackageBuilder& p) { p.entityCodeItem("UNITARC.mdb"); },
                    unpackFailed},
        HostileCase{"EntityLoopInBaseInfo",
                    [](PackageBuilder& p) {
                        p.baseInfoText("<?xml version=\"1.0\"?><!DOCTYPE b [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>"
                                       "<基本信息><BSJDWSBM>&a;</BSJDWSBM></基本信息>");
                    },
                    noCode},
        HostileCase{"ExternalEntityInBaseInfo",
                    [](PackageBuilder& p) {
                        p.baseInfoText("<?xml version=\"1.0\"?><!DOCTYPE b [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                                       "<基本信息><BSJDWSBM>&x;</BSJDWSBM></基本信息>");
                    },
                    noCode},
        HostileCase{"DescriptionNotXml", [](PackageBuilder& p) { p.descriptionText("not xml at all"); }, dataFailed},
        HostileCase{"DescriptionMissing",
                    [](PackageBuilder& p) {
                        p.withoutDescription();
                        p.options.topFolder = false;
                    },
                    dataFailed},
        // The archive holds no entry for these: only the description names them.
        HostileCase{"FolderNameEscaping",
                    [](PackageBuilder& p) {
                        p.add(Category::TransRes, folder("..", {folder("evil")}));
                        p.options.folderEntries = false;
                    },
                    dataFailed},
        HostileCase{"FileTextEscaping",
                    [](PackageBuilder& p) {
                        Material m = file("表", "../../evil.txt");
                        m.storeFile = false;
                        p.add(Category::FinanceRes, m);
                    },
                    dataFailed},
        HostileCase{"TemplateFolderEscaping",
                    [](PackageBuilder& p) {
                        p.add(Category::AuditRes, projectTemplate({folder("../../evil")}));
                        p.options.folderEntries = false;
                    },
                    dataFailed},
        HostileCase{"FolderEntryEscaping",
                    [](PackageBuilder& p) { p.add(Category::TransRes, folder("..", {folder("evil")})); },
                    unpackFailed},
        HostileCase{"UnknownLastCategory", [](PackageBuilder& p) { p.extraCategory(folder("其他")); }, dataFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// The window shows only the system's message; the cause goes to the diagnostics.
TEST_F(ImportTest, aFailedPackageLeavesItsCause) {
    PackageBuilder p = samplePackage();
    p.descriptionText("not xml at all");
    std::vector<std::string> causes;
    import({zip(p, "bad.zip")}, causes);
    EXPECT_EQ(causes, std::vector<std::string>{"import: the description of bad.zip could not be read (result -101)"});
}

// A temporary folder where nothing can be made (a read-only or full disk; here a file in the
// unpack folder's place): the package is refused, and the log says where it could not unpack.
TEST_F(ImportTest, noPlaceToUnpackIsRefusedWithItsCause) {
    ASSERT_TRUE(fs::writeFile(fake.tempPath() + "BSJDWUnZip", "a file, not a folder"));
    std::vector<std::string> causes;
    const auto outcome = import({zip(samplePackage())}, causes);
    EXPECT_EQ(outcome.messages, Messages{unpackFailed("E001.zip")});
    EXPECT_EQ(count("AuditedDeptInfo", "E001"), 0u);
    const std::string unpack = fake.tempPath() + "BSJDWUnZip/";
    EXPECT_EQ(causes, std::vector<std::string>{"UnpackArea: no folder of its own to unpack into under " + unpack +
                                               ": cannot make " + unpack});
}

TEST_F(ImportTest, aFileThatIsNoArchiveIsRefused) {
    const std::string path = archives / "plain.zip";
    ASSERT_TRUE(fs::writeFile(path, "just text"));
    EXPECT_EQ(import({path}).messages, Messages{unpackFailed("plain.zip")});
}

TEST_F(ImportTest, anExtractionThatThrowsCountsAsFailed) {
    fake.setExtractOutcome(Outcome::Throw);
    EXPECT_EQ(import({zip(samplePackage())}).messages, Messages{unpackFailed("E001.zip")});
}

TEST_F(ImportTest, collectsTheMessagesOfSeveralPackagesInOrder) {
    PackageBuilder truncated = samplePackage("E003");
    truncated.truncate(200);
    PackageBuilder withoutBaseInfo = samplePackage("E004");
    withoutBaseInfo.withoutBaseInfo();
    const auto outcome = import({zip(samplePackage("E001")), zip(samplePackage("E001"), "again.zip"),
                                 zip(truncated), zip(withoutBaseInfo), zip(samplePackage("E002"))});
    EXPECT_EQ(outcome.messages, (Messages{imported("E001.zip"), alreadyThere("again.zip"), unpackFailed("E003.zip"),
                                          noBaseInfo("E004.zip"), imported("E002.zip")}));
    using Kind = package::ImportOutcome::Kind;
    EXPECT_EQ(outcome.kinds, (std::vector<Kind>{Kind::Imported, Kind::Refused, Kind::Refused, Kind::Refused, Kind::Imported}));
    EXPECT_EQ(outcome.imported, 2);
    EXPECT_EQ(outcome.refused, 3);
    EXPECT_EQ(package::importSummary(outcome),
              imported("E001.zip") + "\r\n" + alreadyThere("again.zip") + "\r\n" + unpackFailed("E003.zip") + "\r\n" +
                  noBaseInfo("E004.zip") + "\r\n" + imported("E002.zip"));
}

TEST_F(ImportTest, aSecondPackageOfAnEntityLeavesTheFirstUnchanged) {
    import({zip(samplePackage())});
    const std::size_t before = entityRows("E001");
    PackageBuilder other = samplePackage();
    other.add(Category::TransRes, file("新合同", "新合同.DOC"));
    EXPECT_EQ(import({zip(other, "other.zip")}).messages, Messages{alreadyThere("other.zip")});
    EXPECT_EQ(entityRows("E001"), before);
    EXPECT_FALSE(exists(entityRoot("E001") + "/所有文件/业务资料/新合同.DOC"));
}

TEST_F(ImportTest, summaryWithoutMessagesReportsSuccess) {
    EXPECT_EQ(package::importSummary({}), "导入被审计单位资料树成功！");
}

TEST_F(ImportTest, withoutAnAuditedEntityInTheProjectEveryPackageIsRefused) {
    fake.execBase("update KQ_PrjInfo set AuditedCorpID = ''");
    const std::string reason = "，\r\n原因：当前项目信息中没有填写[被审计单位编码]，请您填写后再重新引入！";
    const auto outcome = import({zip(samplePackage("E001")), zip(samplePackage("E002"))});
    EXPECT_EQ(outcome.messages,
              (Messages{"没有引入被审计单位数据包[E001.zip]" + reason, "没有引入被审计单位数据包[E002.zip]" + reason}));
    EXPECT_EQ(allRows(), 0u);
}

TEST_F(ImportTest, projectEntityCheckIgnoresLatinCase) {
    EXPECT_EQ(package::projectEntityCheck(Context(*dm, fake), "corp001"), 1);
    EXPECT_EQ(package::projectEntityCheck(Context(*dm, fake), "CORP001"), 1);
    EXPECT_EQ(package::projectEntityCheck(Context(*dm, fake), "CORP002"), 0);
    fake.setConnectionsAvailable(false);
    EXPECT_EQ(package::projectEntityCheck(Context(*dm, fake), "CORP001"), -1);
}

TEST_F(ImportTest, clearsAFolderLeftWithoutRowsBeforeExtracting) {
    stdfs::create_directories(entityRoot("E001") + "/所有文件/stale");
    ASSERT_TRUE(fs::writeFile(entityRoot("E001") + "/stale.txt", "left by a killed import"));
    EXPECT_EQ(import({zip(samplePackage())}).messages, Messages{imported("E001.zip")});
    EXPECT_FALSE(exists(entityRoot("E001") + "/stale.txt"));
    EXPECT_FALSE(exists(entityRoot("E001") + "/所有文件/stale"));
}

// A package generated in this very project carries the project's folder already.
PackageBuilder packageOfThisProject(const std::string& code) {
    PackageBuilder p(code, "单位");
    p.add(Category::AuditRes, folder(std::string("旧名（项目编号：") + FakeHost::kSerial + "）", {folder("项目基本信息")}));
    return p;
}

TEST_F(ImportTest, anExistingProjectFolderIsNoFailureForThePrincipalEntity) {
    EXPECT_EQ(import({zip(packageOfThisProject("corp001"))}).messages, Messages{imported("corp001.zip")});
}

TEST_F(ImportTest, anExistingProjectFolderIsNoFailureForAnExtendedEntityEither) {
    const auto outcome = import({zip(packageOfThisProject("E001"))});
    EXPECT_EQ(outcome.messages, Messages{imported("E001.zip")});
    EXPECT_EQ(outcome.imported, 1);
    EXPECT_EQ(outcome.bindingFailures, 0);
    EXPECT_EQ(count("AuditResourceInfo", "E001"), 3u) << "the package's own rows stay";
}

TEST_F(ImportTest, aProjectWithoutNameFailsTheBindingButKeepsThePackage) {
    fake.execBase("update KQ_PrjInfo set PrjName = ''");
    const auto outcome = import({zip(samplePackage("CORP001"))});
    EXPECT_EQ(outcome.messages, (Messages{kBindingFailed, imported("CORP001.zip")}));
    // A note beside the success, not a refusal: the package is there.
    using Kind = package::ImportOutcome::Kind;
    EXPECT_EQ(outcome.kinds, (std::vector<Kind>{Kind::Note, Kind::Imported}));
    EXPECT_EQ(count("AuditedDeptInfo", "CORP001"), 1u);
    EXPECT_TRUE(exists(entityRoot("CORP001") + "/数据包描述.xml"));
}

TEST_F(ImportTest, aFailedBindingLeavesNoneOfItsRowsOrFolders) {
    PackageBuilder p("E001", "单位");
    p.add(Category::AuditRes, projectTemplate({folder("阶段")}));
    p.add(Category::AuditRes, projectTemplate({}, false));  // its folder exists when its turn comes: -888
    const auto outcome = import({zip(p)});
    EXPECT_EQ(outcome.messages, (Messages{kBindingFailed, imported("E001.zip")}));
    EXPECT_TRUE(rows("select * from AuditResourceInfo where FileID <> ''").empty());
    EXPECT_EQ(count("AuditResourceInfo", "E001"), 6u) << "category, two templates, 阶段, 项目基本信息 folder and file";
    const std::string projectFolder =
        entityRoot("E001") + "/所有文件/审计资料/" + FakeHost::kProjectName + "（项目编号：" + FakeHost::kSerial + "）";
    EXPECT_FALSE(exists(projectFolder));
}

TEST_F(ImportTest, deleteEntityRemovesRowsAndFolder) {
    import({zip(samplePackage("E001")), zip(samplePackage("E002"))});
    package::deleteEntity(Context(*dm, fake), "E001");
    EXPECT_EQ(entityRows("E001"), 0u);
    EXPECT_FALSE(exists(entityRoot("E001")));
    EXPECT_GT(entityRows("E002"), 0u);
    EXPECT_TRUE(exists(entityRoot("E002")));
}

TEST_F(ImportTest, deleteEntityRemovesRowsWhenTheFolderWasRemovedByHand) {
    import({zip(samplePackage())});
    stdfs::remove_all(entityRoot("E001"));
    EXPECT_EQ(package::deleteEntityAction(Context(*dm, fake), "E001", "测试单位").message, "删除被审计单位[测试单位]的数据包成功！");
    EXPECT_EQ(entityRows("E001"), 0u);
}

TEST_F(ImportTest, deleteEntityWithAnEmptyOrUnsafeCodeKeepsTheEntityFolder) {
    import({zip(samplePackage())});
    package::deleteEntity(Context(*dm, fake), "");
    package::deleteEntity(Context(*dm, fake), "..");
    EXPECT_TRUE(exists(fake.entityFolder() + "UNITARC.mdb"));
    EXPECT_TRUE(exists(entityRoot("E001")));
    EXPECT_GT(entityRows("E001"), 0u);
}

// --- a delete that fails takes nothing away

// Every entry below folder with the bytes of its files ("/" for a folder).
std::map<std::string, std::string> contentsBelow(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(folder)) {
        std::string bytes = "/";
        if (e.is_regular_file()) fs::readFile(e.path().string(), bytes);
        out[e.path().lexically_relative(folder).string()] = bytes;
    }
    return out;
}

// The work files beside the entities: a folder moved aside and not brought back is one.
std::vector<std::string> workFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(folder))
        if (fs::isWorkFileName(e.path().filename().string())) names.push_back(e.path().filename().string());
    return names;
}

enum class DeleteFault { FolderCannotMove, RowsRefused };

struct DeleteFaultCase {
    const char* name;
    DeleteFault fault;
    const char* cause;  // what the diagnostics must say, so that the fault is known to have struck
};
void PrintTo(const DeleteFaultCase& c, std::ostream* os) { *os << c.name; }

class DeleteFaultTest : public ImportTest, public ::testing::WithParamInterface<DeleteFaultCase> {
protected:
    // Seen by the trigger while the rows go: whether the entity's folder was still in its place.
    struct Watch {
        std::string root;
        int calls = 0;
        bool folderInPlace = true;
    } watch;

    static void folderInPlace(sqlite3_context* call, int, sqlite3_value**) {
        auto* w = static_cast<Watch*>(sqlite3_user_data(call));
        ++w->calls;
        w->folderInPlace = stdfs::exists(w->root);
        sqlite3_result_int(call, 1);
    }

    // A trigger that refuses the rows' deletion after the folder has been moved, and notes what it saw.
    void refuseRowDeletion() {
        watch.root = entityRoot("E001");
        ASSERT_EQ(sqlite3_create_function(dm->conUNITARC.handle(), "folderInPlace", 0, SQLITE_UTF8, &watch,
                                          &folderInPlace, nullptr, nullptr),
                  SQLITE_OK);
        dm->conUNITARC.execute(
            "Create Temp Trigger refuseDelete Before Delete On main.AuditResourceInfo "
            "Begin Select Raise(Abort, 'rows refused by the test') Where folderInPlace(); End");
    }
};

TEST_P(DeleteFaultTest, leavesEveryFileAndEveryRowInPlace) {
    import({zip(samplePackage("E001"))});
    const auto filesBefore = contentsBelow(entityRoot("E001"));
    const std::size_t rowsBefore = entityRows("E001");
    ASSERT_GT(filesBefore.size(), 3u);
    ASSERT_GT(rowsBefore, 3u);

    std::unique_ptr<ImmutableFile> stuck;
    if (GetParam().fault == DeleteFault::FolderCannotMove) {
        stuck = std::make_unique<ImmutableFile>(entityRoot("E001"));
        if (!stuck->active()) GTEST_SKIP() << "this file system cannot make a folder immutable";
    } else {
        refuseRowDeletion();
    }
    std::optional<package::DeleteOutcome> done;
    {
        const CapturedCauses causes;
        done = package::deleteEntityAction(Context(*dm, fake), "E001", "测试单位");
        EXPECT_TRUE(causes.has(GetParam().cause)) << ::testing::PrintToString(causes.lines());
    }
    stuck.reset();

    EXPECT_FALSE(done->deleted);
    EXPECT_EQ(done->message, "删除被审计单位[测试单位]的数据包失败！");
    if (GetParam().fault == DeleteFault::RowsRefused) {
        EXPECT_EQ(watch.calls, 1);
        EXPECT_FALSE(watch.folderInPlace) << "the rows go only after the folder is out of the way";
    }
    EXPECT_EQ(contentsBelow(entityRoot("E001")), filesBefore);
    EXPECT_EQ(entityRows("E001"), rowsBefore);
    EXPECT_EQ(workFilesIn(fake.entityFolder()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeleteFaultTest,
    ::testing::Values(DeleteFaultCase{"TheFolderCannotBeMoved", DeleteFault::FolderCannotMove, "cannot move"},
                      DeleteFaultCase{"TheRowsCannotBeDeleted", DeleteFault::RowsRefused, "rows refused by the test"}),
    [](const auto& info) { return std::string(info.param.name); });


// --- descriptions that other tools get wrong: every visible row shows, nothing repeats

struct MalformedCase {
    const char* name;
    std::function<void(PackageBuilder&)> change;
    bool imports;
    std::vector<std::string> shown;  // material names the tree must show
    // What happens to the rows after the import (a row removed by another tool).
    std::function<void(db::Connection&)> damage = nullptr;
};

class ImportMalformedTest : public ImportTest, public ::testing::WithParamInterface<MalformedCase> {
protected:
    // Key and text of every node in the entity's part of the management tree.
    std::set<std::pair<std::string, std::string>> treeNodes(const std::string& code) {
        store::Tree tree;
        const package::ReloadResult reload = package::reloadTree(Context(*dm, fake), tree, "导入");
        EXPECT_EQ(reload.failures, std::vector<std::string>{});
        std::set<std::pair<std::string, std::string>> nodes;
        for (const auto& entity : tree.firstNode()->children()) {
            if (!entity->record || entity->record->key != code) continue;
            std::vector<const store::TreeNode*> pending{entity.get()};
            while (!pending.empty()) {
                const store::TreeNode* n = pending.back();
                pending.pop_back();
                if (n->record) nodes.insert({n->record->key, n->text});
                for (const auto& c : n->children()) pending.push_back(c.get());
            }
        }
        return nodes;
    }
    std::size_t repeatedDirIds() {
        std::size_t n = 0;
        for (const char* t : {"FinanceDataInfo", "FinanceResourceInfo", "TransResourceInfo", "AuditResourceInfo"})
            n += rows(std::string("select DirID from ") + t + " group by DirID having count(*) > 1").size();
        return n;
    }
};

// A package of another entity already holds this node id.
constexpr const char* kTakenId = "TAKEN001";

TEST_P(ImportMalformedTest, showsEveryVisibleRowAndRepeatsNothingOnASecondImport) {
    PackageBuilder other = samplePackage("E002");
    Material taken = folder("别人的文件夹", {file("别人的文件", "别人的文件.PDF")});
    taken.nodeId = kTakenId;
    other.add(Category::TransRes, taken);
    ASSERT_EQ(import({zip(other)}).imported, 1);
    const std::size_t otherRows = entityRows("E002");

    PackageBuilder p = samplePackage();
    GetParam().change(p);
    const std::string archive = zip(p);
    const auto first = import({archive});
    EXPECT_EQ(first.messages, Messages{GetParam().imports ? imported("E001.zip") : dataFailed("E001.zip")});
    if (GetParam().damage) GetParam().damage(dm->conUNITARC);
    const std::size_t rowsAfterFirst = allRows();

    const auto second = import({archive});
    EXPECT_EQ(second.messages, Messages{GetParam().imports ? alreadyThere("E001.zip") : dataFailed("E001.zip")});
    EXPECT_EQ(allRows(), rowsAfterFirst);
    EXPECT_EQ(repeatedDirIds(), 0u);
    EXPECT_EQ(entityRows("E002"), otherRows);

    if (!GetParam().imports) {
        EXPECT_EQ(entityRows("E001"), 0u);
        EXPECT_FALSE(exists(entityRoot("E001")));
        return;
    }
    // Siblings of one name show as one node, which carries the last one's key.
    const auto nodes = treeNodes("E001");
    for (const char* t : {"FinanceDataInfo", "FinanceResourceInfo", "TransResourceInfo", "AuditResourceInfo"}) {
        std::map<std::pair<std::string, std::string>, bool> shown;  // (PDirID, Name) -> a node carries one
        for (const Row& r : rows(std::string("select DirID, PDirID, Name from ") + t +
                                 " where AuditedDeptCode = 'E001' and CanVisible = 1"))
            shown[{r.at("PDirID"), r.at("Name")}] |= nodes.count({r.at("DirID"), r.at("Name")}) > 0;
        for (const auto& [place, found] : shown) EXPECT_TRUE(found) << t << " " << place.second << " is not in the tree";
    }
    for (const std::string& name : GetParam().shown)
        EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const auto& n) { return n.second == name; }))
            << name << " is not in the tree";
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, ImportMalformedTest,
    ::testing::Values(
        MalformedCase{"HiddenParentWithVisibleChildren",
                      [](PackageBuilder& p) {
                          Material hidden = folder("隐藏的报表", financialPair("利润表", {}));
                          hidden.set("type", "QT");
                          p.add(Category::FinanceData, hidden);
                      },
                      true,
                      {"利润表"}},
        MalformedCase{"RepeatedNodeIdsWithinThePackage",
                      [](PackageBuilder& p) {
                          Material a = folder("甲", {file("甲一", "甲一.PDF")});
                          Material b = folder("乙", {file("乙一", "乙一.PDF"), folder("乙二", {file("乙三", "乙三.PDF")})});
                          a.nodeId = b.nodeId = "REPEATED";
                          b.children[1].nodeId = "REPEATE2";
                          Material c = file("丙", "丙.PDF");
                          c.nodeId = "REPEATE2";
                          p.add(Category::TransRes, std::vector<Material>{a, b, c});
                      },
                      true,
                      {"甲", "甲一", "乙", "乙一", "乙二", "乙三", "丙"}},
        MalformedCase{"NodeIdTheTableHolds",
                      [](PackageBuilder& p) {
                          Material mine = folder("我的文件夹", {file("我的文件", "我的文件.PDF")});
                          mine.nodeId = kTakenId;
                          p.add(Category::TransRes, mine);
                      },
                      true,
                      {"我的文件夹", "我的文件"}},
        MalformedCase{"ParentRowRemovedAfterwards",
                      [](PackageBuilder& p) {
                          Material gone = folder("将被删除", {file("孤儿", "孤儿.PDF"), folder("孤儿夹", {file("孙", "孙.PDF")})});
                          gone.nodeId = "GONE0001";
                          p.add(Category::FinanceRes, gone);
                      },
                      true,
                      {"孤儿", "孤儿夹", "孙"},
                      [](db::Connection& c) { c.execute("Delete From FinanceResourceInfo Where DirID = 'GONE0001'"); }},
        MalformedCase{"NoBaseInfoCategory", [](PackageBuilder& p) { p.omitCategory(Category::BaseInfo); }, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace unitarc::test

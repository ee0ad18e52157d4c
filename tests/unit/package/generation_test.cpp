/*
 * Runs package generation against the fake host: GenerationTest writes entity rows, category roots
 * and stored files straight into the data module, calls generatePackages through a Context, then
 * reads back outcome lines, warnings and archives, the host calls and busy texts the fake
 * recorded, the staging folder and each entity's NodeID. A NodeID of 0 follows a successful
 * package; a failure leaves it empty, and the entity's files go in again next run. SetUp recreates
 * the staging folder before each test; lock tests hold a StagingLock of their own, and the round
 * trip imports the archive into a second project opened from the same fake host.
 */
#include "package/generation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "package/import.h"
#include "package/writing.h"
#include "store/ids.h"
#include "store/records.h"
#include "host/bundler/bundler.h"
#include "tests/support/causes.h"
#include "tests/support/tempdir.h"
#include "tests/unit/package/package_fixture.h"

namespace unitarc::package {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeHost;
using test::Outcome;

// Table of each category kind, indexed directly by kind 3 to 6; the first three slots are empty so
// no offset is needed.
constexpr const char* kTables[] = {"", "", "", "FinanceDataInfo", "FinanceResourceInfo", "TransResourceInfo",
                                   "AuditResourceInfo"};
// The root folder name of each kind, at the same index.
constexpr const char* kCategories[] = {"", "", "", "财务数据", "财务资料", "业务资料", "审计资料"};

std::string readAll(const std::string& path) {
    std::string bytes;
    fs::readFile(path, bytes);
    return bytes;
}

class GenerationTest : public test::PackageTest {
protected:
    // Each test starts from a freshly made staging folder; recreateFolder must return 1.
    void SetUp() override { ASSERT_EQ(recreateFolder(stagingFolder(fake)), 1); }

    void exec(TKQDM_BSJDW& module, const std::string& sql) { module.conUNITARC.execute(sql); }

    // An entity as an import leaves it: its row and the four category roots.
    void addEntity(const std::string& code, const std::string& name, int deptIndex) {
        // The NodeID starts empty; the tests read it through nodeIdOf and expect 0 after a
        // successful run.
        exec(*dm, "Insert Into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName, DeptIndex, KQTag, NodeID, Type, "
                  "Name, BaseInfo, ImageIndex) Values (" +
                      text::quoted(code) + "," + text::quoted(name) + "," + std::to_string(deptIndex) +
                      ",0,'','JBXX','基本信息','<基本信息/>',0)");
        // One root per kind 3 to 6, with an empty PDirID, which is how rootOf finds it.
        for (int kind = 3; kind <= 6; ++kind)
            exec(*dm, std::string("Insert Into ") + kTables[kind] +
                          " (AuditedDeptCode, DirID, PDirID, KQTag, FileTag, Name) Values (" + text::quoted(code) + "," +
                          text::quoted(store::newNodeId()) + ",''," + "0,0," + text::quoted(kCategories[kind]) + ")");
    }

    // The category root: the entity's row with an empty PDirID.
    std::string rootOf(TKQDM_BSJDW& module, int kind, const std::string& code) {
        db::Query q(&module.conUNITARC);
        q.open(std::string("Select DirID From ") + kTables[kind] + " Where AuditedDeptCode = " + text::quoted(code) +
               " and PDirID = ''");
        return q.text("DirID");
    }

    std::string dirIdOf(TKQDM_BSJDW& module, int kind, const std::string& code, const std::string& name) {
        db::Query q(&module.conUNITARC);
        q.open(std::string("Select DirID From ") + kTables[kind] + " Where AuditedDeptCode = " + text::quoted(code) +
               " and Name = " + text::quoted(name));
        // Empty when no row has that name.
        return q.eof() ? std::string() : q.text("DirID");
    }

    // A row with a fresh DirID and NodeID; fileTag is 1 for a file and 0 for a folder, and the
    // serial is the fake host's.
    store::MaterialRow material(const std::string& code, const std::string& parent, const std::string& name,
                                int fileTag, const std::string& fileName = {}) {
        store::MaterialRow r;
        r.code = code;
        r.dirId = store::newNodeId();
        r.pDirId = parent;
        r.fileTag = fileTag;
        r.name = name;
        r.nodeId = store::newNodeId();
        r.fileName = fileName;
        r.materialName = name;
        r.title = name;
        r.prjSerial = FakeHost::kSerial;
        return r;
    }

    std::string insert(int kind, store::MaterialRow r) {
        // Kind 3 rows are always typed CWSJ, kind 6 rows default to SJZL unless the caller set a
        // type; the insert must return 1, and the DirID is returned for use as a parent.
        if (kind == 3) r.type = "CWSJ";
        if (kind == 6 && r.type.empty()) r.type = "SJZL";
        EXPECT_EQ(store::insertMaterialRow(Context(*dm, fake), kind, r), 1);
        return r.dirId;
    }

    // A stored material: the file at folder (relative to the entity data folder) and its row.
    std::string storedFile(int kind, const std::string& code, const std::string& parent, const std::string& folder,
                           const std::string& name, const std::string& fileName, const std::string& content) {
        // folder is relative to the data module's folder and must end in a slash, since the file
        // name is appended to it directly.
        stdfs::create_directories(dm->folder() + folder);
        fs::writeFile(dm->folder() + folder + fileName, content);
        return insert(kind, material(code, parent, name, 1, fileName));
    }

    std::string nodeIdOf(TKQDM_BSJDW& module, const std::string& code) {
        db::Query q(&module.conUNITARC);
        q.open("Select NodeID From AuditedDeptInfo Where AuditedDeptCode = " + text::quoted(code));
        return q.text("NodeID");
    }

    // The entities generatePackages is given: all of them, in the order listEntities returns.
    std::vector<EntityChoice> entities() { return listEntities(Context(*dm, fake)).entities; }
};

// --- the entity list

TEST_F(GenerationTest, entitiesComeInDeptIndexOrderWithThePrincipalMarked) {
    // Inserted out of order: the list follows DeptIndex 1, 2, 3, not insertion.
    addEntity("E002", "乙单位", 3);
    addEntity(FakeHost::kAuditedCorpId, "总部", 2);
    addEntity("corp001x", "丙单位", 1);
    const EntityList list = listEntities(Context(*dm, fake));

    EXPECT_EQ(list.projectName, FakeHost::kProjectName);
    ASSERT_EQ(list.entities.size(), 3u);
    EXPECT_EQ(list.entities[0].code, "corp001x");
    EXPECT_EQ(list.entities[1].code, FakeHost::kAuditedCorpId);
    EXPECT_EQ(list.entities[2].code, "E002");
    EXPECT_FALSE(list.entities[0].principal);
    // Only the code equal to the host's audited corp id is principal, labelled by a bare [name];
    // every other label gets the （延伸单位） prefix.
    EXPECT_TRUE(list.entities[1].principal);
    EXPECT_EQ(entityLabel(list.entities[1]), "[总部]");
    EXPECT_EQ(entityLabel(list.entities[2]), "（延伸单位）[乙单位]");
}

TEST_F(GenerationTest, preparingEmptiesTheStagingFolderUnderTheHostProgram) {
    // The staging folder lies under the host's app folder; preparing removes what is in it and
    // leaves it empty.
    EXPECT_EQ(stagingFolder(fake), fake.appFolder() + "~KQ~temp/BSJDWPck/");
    fs::writeFile(stagingFolder(fake) + "old.zip", "old");
    prepareGeneration(Context(*dm, fake));
    EXPECT_TRUE(fs::isDirectory(stagingFolder(fake)));
    EXPECT_TRUE(stdfs::is_empty(stagingFolder(fake)));
}

// --- the run

TEST_F(GenerationTest, runPackagesEveryEntityInOrderAndRegistersEachArchive) {
    addEntity(FakeHost::kAuditedCorpId, "总部", 1);
    addEntity("E002", "分部", 2);
    // Two entities give one success line each, in DeptIndex order.
    const GenerationOutcome outcome = generatePackages(Context(*dm, fake), entities());

    EXPECT_EQ(outcome.lines, (std::vector<std::string>{"生成被审计单位[总部]的数据包成功！",
                                                       "生成被审计单位（延伸单位）[分部]的数据包成功！"}));
    EXPECT_FALSE(outcome.failed);
    // Busy texts: a title, the start message, then one per entity before it is packaged; busyOpen
    // 0 means the window was closed at the end.
    EXPECT_EQ(fake.busyTexts, (std::vector<std::string>{"被审计单位数据包", "开始生成被审计单位数据包，请稍候．．．",
                                                        "正在生成被审计单位[总部]的数据包，请稍候．．．",
                                                        "正在生成被审计单位（延伸单位）[分部]的数据包，请稍候．．．"}));
    EXPECT_EQ(fake.busyOpen, 0);
    EXPECT_EQ(fake.callsOf("HideProcess").size(), 2u);

    // Each archive is registered with the host once, with its label, its staging path, a type name
    // and 13, as the fake recorded them.
    const auto shown = fake.callsOf("ReferenceDataPackage_Show");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].args, (std::vector<std::string>{"被审计单位数据包：[总部]",
                                                       stagingFolder(fake) + FakeHost::kAuditedCorpId + ".zip",
                                                       "XMGL_PACKAGE_BSDW", "13"}));
    EXPECT_EQ(shown[1].args[0], "被审计单位数据包：（延伸单位）[分部]");
    EXPECT_TRUE(fs::isFile(stagingFolder(fake) + "E002.zip"));
    EXPECT_EQ(outcome.archives, (std::vector<std::string>{stagingFolder(fake) + FakeHost::kAuditedCorpId + ".zip",
                                                          stagingFolder(fake) + "E002.zip"}));
    // Success sets the entity's NodeID to 0.
    EXPECT_EQ(nodeIdOf(*dm, "E002"), "0");
}

TEST_F(GenerationTest, failingEntityStopsTheRunAndKeepsItsMarks) {
    addEntity("E001", "甲", 1);
    addEntity("E002", "乙", 2);
    addEntity("E003", "丙", 3);
    // E002 gets a material named with a slash, a/b; it is the entity whose packaging fails.
    storedFile(4, "E002", rootOf(*dm, 4, "E002"), "E002/所有文件/财务资料/", "a/b", "x.doc", "x");
    const GenerationOutcome outcome = generatePackages(Context(*dm, fake), entities());

    // The run stops at the failure: E003 is never started, E001 keeps its mark, E002 stays
    // unmarked, and only E001's archive is registered.
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{"生成被审计单位（延伸单位）[甲]的数据包成功！",
                                                       "生成被审计单位（延伸单位）[乙]的数据包失败！"}));
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(nodeIdOf(*dm, "E001"), "0");
    EXPECT_EQ(nodeIdOf(*dm, "E002"), "");
    EXPECT_EQ(std::count(fake.busyTexts.begin(), fake.busyTexts.end(), "正在生成被审计单位（延伸单位）[丙]的数据包，请稍候．．．"), 0);
    EXPECT_EQ(fake.callsOf("ReferenceDataPackage_Show").size(), 1u);
    EXPECT_FALSE(fs::exists(stagingFolder(fake) + "E002.zip"));
    EXPECT_EQ(fake.busyOpen, 0);
}

// One way the host's compression can fail.
struct CompressCase {
    const char* label;
    Outcome outcome;
};
void PrintTo(const CompressCase& c, std::ostream* os) { *os << c.label; }

class CompressFailureTest : public GenerationTest, public ::testing::WithParamInterface<CompressCase> {};

// Either failure leaves the entity unmarked, so the next run, with compression back to normal,
// stages its base information and material again.
TEST_P(CompressFailureTest, entityWithoutArchiveFailsAndItsFilesGoInNextTime) {
    addEntity("E001", "甲", 1);
    storedFile(4, "E001", rootOf(*dm, 4, "E001"), "E001/所有文件/财务资料/", "凭证", "凭证.pdf", "pdf");
    fake.setCompressOutcome(GetParam().outcome);
    test::CapturedCauses causes;
    const GenerationOutcome failed = generatePackages(Context(*dm, fake), entities());
    // Only a raised error leaves a cause line naming the archive path.
    if (GetParam().outcome == Outcome::Throw) {
        EXPECT_TRUE(causes.has("compress " + stagingFolder(fake) + "E001.zip: CompressFile failed"))
            << ::testing::PrintToString(causes.lines());
    }

    EXPECT_EQ(failed.lines, std::vector<std::string>{"生成被审计单位（延伸单位）[甲]的数据包失败！"});
    EXPECT_TRUE(fake.callsOf("ReferenceDataPackage_Show").empty());
    EXPECT_EQ(nodeIdOf(*dm, "E001"), "");
    EXPECT_EQ(fake.busyOpen, 0);

    fake.setCompressOutcome(Outcome::Normal);
    ASSERT_FALSE(generatePackages(Context(*dm, fake), entities()).failed);
    EXPECT_TRUE(fs::isFile(stagingFolder(fake) + "E001/所有文件/基本信息/基本信息.xml"));
    // The stored 凭证.pdf is staged with its extension upper-cased, as 凭证.PDF.
    EXPECT_TRUE(fs::isFile(stagingFolder(fake) + "E001/所有文件/财务资料/凭证.PDF"));
}

INSTANTIATE_TEST_SUITE_P(Host, CompressFailureTest,
                         ::testing::Values(CompressCase{"emptyResult", Outcome::Empty},
                                           CompressCase{"raises", Outcome::Throw}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(GenerationTest, stagingFolderThatCannotBeMadeFailsTheFirstEntity) {
    addEntity("E001", "甲", 1);
    const std::string staging = stagingFolder(fake);
    stdfs::remove_all(staging);
    // A plain file at the staging folder's path without its trailing slash, so the folder cannot
    // be made.
    fs::writeFile(staging.substr(0, staging.size() - 1), "a file where the folder belongs");
    const GenerationOutcome outcome = generatePackages(Context(*dm, fake), entities());
    EXPECT_EQ(outcome.lines, std::vector<std::string>{"生成被审计单位（延伸单位）[甲]的数据包失败！"});
    EXPECT_EQ(nodeIdOf(*dm, "E001"), "");
}

TEST_F(GenerationTest, runEmptiesWhatAnEarlierRunLeftInTheStagingFolder) {
    addEntity("E001", "甲", 1);
    // Leftovers inside the staging folder: another workspace's archive and a file under this
    // entity's own staging path.
    fs::writeFile(stagingFolder(fake) + "E009.zip", "another workspace's");
    stdfs::create_directories(stagingFolder(fake) + "E001/所有文件/财务资料");
    fs::writeFile(stagingFolder(fake) + "E001/所有文件/财务资料/别人的.PDF", "x");
    // What a run that ended early had set aside beside the staging folder, links to a folder
    // outside among it.
    const std::string temp = fake.appFolder() + "~KQ~temp/";
    const std::string outside = fake.appFolder() + "outside/";
    stdfs::create_directories(outside);
    fs::writeFile(outside + "kept.txt", "kept");
    // Folders beside the staging folder named BSJDWPck.~ plus numbers, one holding a link to the
    // outside folder and one being such a link.
    stdfs::create_directories(temp + "BSJDWPck.~1-2/E001");
    stdfs::create_directory_symlink(outside, temp + "BSJDWPck.~1-2/E001/链接");
    stdfs::create_directory_symlink(outside, temp + "BSJDWPck.~3-4");

    // The run clears the staging folder's old content before staging its own.
    ASSERT_FALSE(generatePackages(Context(*dm, fake), entities()).failed);
    EXPECT_FALSE(fs::exists(stagingFolder(fake) + "E009.zip"));
    EXPECT_FALSE(fs::exists(stagingFolder(fake) + "E001/所有文件/财务资料/别人的.PDF"));
    EXPECT_TRUE(fs::isFile(stagingFolder(fake) + "E001.zip"));
    // The run ends with nothing left to clean, and what the links led to is still there.
    std::vector<std::string> beside;
    for (const auto& entry : stdfs::directory_iterator(temp))
        if (entry.path().filename().string().starts_with("BSJDWPck")) beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    // Only the staging folder and its lock file remain; the .~ folders are gone without their
    // links being followed, as kept.txt shows.
    EXPECT_EQ(beside, (std::vector<std::string>{"BSJDWPck", "BSJDWPck.lock"}));
    EXPECT_EQ(readAll(outside + "kept.txt"), "kept");
}

// --- one run at a time in the staging folder of an installation

TEST_F(GenerationTest, runWaitsWhileAnotherHoldsTheStagingFolderAndThenProceeds) {
    addEntity("E001", "甲", 1);
    // A lock the test takes at once, so the run must wait for it.
    StagingLock other = StagingLock::take(fake, 0ms);
    ASSERT_TRUE(other.held());
    std::promise<void> waiting;
    GenerationSettings settings;
    // onWait fulfils the promise when the run starts waiting, so the test knows the run is blocked
    // before it releases the lock.
    settings.onWait = [&waiting] { waiting.set_value(); };
    const std::vector<EntityChoice> chosen = entities();
    auto run = std::async(std::launch::async,
                          [&] { return generatePackages(Context(*dm, fake), chosen, nullptr, settings); });

    // Up to 30 seconds for the run to report waiting; nothing is compressed meanwhile.
    ASSERT_EQ(waiting.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(fake.callsOf("CompressFile").empty());
    // Assigning an empty lock releases the held one, and the run goes on.
    other = StagingLock();
    const GenerationOutcome outcome = run.get();

    EXPECT_FALSE(outcome.failed);
    // The waiting text follows the title and the start message, and the last text is the entity's
    // own.
    EXPECT_EQ(fake.busyTexts.at(2), kWaitingForStaging);
    EXPECT_EQ(fake.busyTexts.back(), "正在生成被审计单位（延伸单位）[甲]的数据包，请稍候．．．");
    EXPECT_EQ(nodeIdOf(*dm, "E001"), "0");
}

TEST_F(GenerationTest, runThatWaitsTooLongFailsAndLeavesTheOtherRunsFilesAndItsOwnMarks) {
    addEntity("E001", "甲", 1);
    addEntity("E002", "乙", 2);
    const StagingLock other = StagingLock::take(fake, 0ms);
    ASSERT_TRUE(other.held());
    fs::writeFile(stagingFolder(fake) + "E001.zip", "the other run's");
    GenerationSettings settings;
    // A wait of 200ms that the held lock outlasts.
    settings.lockWait = 200ms;
    const GenerationOutcome outcome = generatePackages(Context(*dm, fake), entities(), nullptr, settings);

    EXPECT_TRUE(outcome.failed);
    // Only the first entity is tried: it fails with the kStagingBusy warning, and the other run's
    // archive in the staging folder stays untouched.
    EXPECT_EQ(outcome.lines, std::vector<std::string>{"生成被审计单位（延伸单位）[甲]的数据包失败！"});
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{kStagingBusy});
    EXPECT_TRUE(outcome.archives.empty());
    EXPECT_TRUE(fake.callsOf("CompressFile").empty());
    EXPECT_TRUE(fake.callsOf("ReferenceDataPackage_Show").empty());
    EXPECT_EQ(readAll(stagingFolder(fake) + "E001.zip"), "the other run's");
    EXPECT_EQ(nodeIdOf(*dm, "E001"), "");
    EXPECT_EQ(fake.busyOpen, 0);
}

TEST_F(GenerationTest, preparingLeavesAStagingFolderThatAnotherRunHolds) {
    const StagingLock other = StagingLock::take(fake, 0ms);
    ASSERT_TRUE(other.held());
    fs::writeFile(stagingFolder(fake) + "E001.zip", "the other run's");
    // Preparing while another run holds the lock leaves the staging folder's content alone.
    prepareGeneration(Context(*dm, fake));
    EXPECT_EQ(readAll(stagingFolder(fake) + "E001.zip"), "the other run's");
}

// --- the archive copied out of the staging folder

TEST_F(GenerationTest, archiveIsDeliveredToTheOutputFolderBeforeTheMarksMove) {
    addEntity("E001", "甲", 1);
    test::TempDir out;
    // An older archive of the same name in the output folder is replaced, and nothing else is
    // added there.
    fs::writeFile(out / "E001.zip", "an older archive");
    GenerationSettings settings;
    settings.outputFolder = out.path();
    const GenerationOutcome outcome = generatePackages(Context(*dm, fake), entities(), nullptr, settings);

    ASSERT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.archives, std::vector<std::string>{out / "E001.zip"});
    EXPECT_EQ(readAll(out / "E001.zip"), readAll(stagingFolder(fake) + "E001.zip"));
    EXPECT_EQ(std::distance(stdfs::directory_iterator(out.path()), stdfs::directory_iterator()), 1);
    // Registration still names the archive in the staging folder, not the copy.
    EXPECT_EQ(fake.callsOf("ReferenceDataPackage_Show").at(0).args[1], stagingFolder(fake) + "E001.zip");
    EXPECT_EQ(nodeIdOf(*dm, "E001"), "0");
}

TEST_F(GenerationTest, archiveThatCannotBeDeliveredFailsTheEntityAndKeepsItsMarks) {
    addEntity("E001", "甲", 1);
    test::TempDir out;
    GenerationSettings settings;
    // An output folder that does not exist: the copy fails, and the entity fails and keeps no
    // mark.
    settings.outputFolder = out / "missing";
    const GenerationOutcome outcome = generatePackages(Context(*dm, fake), entities(), nullptr, settings);

    EXPECT_EQ(outcome.lines, std::vector<std::string>{"生成被审计单位（延伸单位）[甲]的数据包失败！"});
    EXPECT_TRUE(outcome.archives.empty());
    EXPECT_TRUE(fake.callsOf("ReferenceDataPackage_Show").empty());
    EXPECT_EQ(nodeIdOf(*dm, "E001"), "");
}

// --- a material written while its archive is being made

// Sets the file's last-write time to another instant of the same 2-second step.
void moveWithinItsStep(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // For a time of 1001.7 s the step is 1000; not being at 1001.5, it becomes 1001.5, while a
    // file already at 1001.5 becomes 1000.25, so the time changes yet stays in [1000, 1002); the
    // access time is set to the step plus 0.25 s.
    const time_t step = st.st_mtim.tv_sec - st.st_mtim.tv_sec % 2;
    const bool atOther = st.st_mtim.tv_sec == step + 1 && st.st_mtim.tv_nsec == 500000000;
    const timespec times[2] = {{step, 250000000}, atOther ? timespec{step, 250000000} : timespec{step + 1, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct ChangeCase {
    const char* label;
    bool sameTimeStep;  // the new time lies in the file time's 2-second step: only the stat can tell
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class ChangeDuringCompressionTest : public GenerationTest, public ::testing::WithParamInterface<ChangeCase> {
protected:
    // The content of the material in the archive of the last run.
    std::string packaged(const std::string& inside) {
        // Each call extracts into its own folder, run1, run2 and so on, so extractions never mix.
        const std::string where = archives / ("run" + std::to_string(++m_runs));
        EXPECT_FALSE(hostwork::extractArchive(stagingFolder(fake) + "E001.zip", where).empty());
        return readAll(where + "/所有文件/财务资料/" + inside);
    }
    int m_runs = 0;
};

TEST_P(ChangeDuringCompressionTest, materialWrittenWhileItsArchiveIsMadeTravelsAgain) {
    addEntity("E001", "甲", 1);
    storedFile(4, "E001", rootOf(*dm, 4, "E001"), "E001/所有文件/财务资料/", "凭证", "凭证.pdf", "v1");
    const std::string stored = dm->folder() + "E001/所有文件/财务资料/凭证.pdf";
    const double before = fs::fileTime(stored);
    // While the host compresses, the hook rewrites the stored material as v2 and moves its time
    // either ten seconds on or within its 2-second step.
    fake.setCompressHook([&](const std::string&) {
        fs::writeFile(stored, "v2");
        if (GetParam().sameTimeStep)
            moveWithinItsStep(stored);
        else
            stdfs::last_write_time(stored, stdfs::last_write_time(stored) + 10s);
    });
    ASSERT_FALSE(generatePackages(Context(*dm, fake), entities()).failed);
    fake.setCompressHook({});
    // Confirms the case: fs::fileTime reports the old time only when the new one lies in the same
    // 2-second step.
    ASSERT_EQ(fs::fileTime(stored) == before, GetParam().sameTimeStep);

    // The next run must package the material again, with v2, whatever the first archive held.
    ASSERT_FALSE(generatePackages(Context(*dm, fake), entities()).failed);
    EXPECT_EQ(packaged("凭证.PDF"), "v2");
    // Packaged as it is, it stays out of the next one.
    ASSERT_FALSE(generatePackages(Context(*dm, fake), entities()).failed);
    EXPECT_FALSE(fs::exists(stagingFolder(fake) + "E001/所有文件/财务资料/凭证.PDF"));
}

INSTANTIATE_TEST_SUITE_P(Material, ChangeDuringCompressionTest,
                         ::testing::Values(ChangeCase{"laterTime", false}, ChangeCase{"sameTwoSecondStep", true}),
                         [](const auto& info) { return std::string(info.param.label); });

struct RegistrationCase {
    const char* label;
    bool available;
    bool raises;
};
void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.label; }

class RegistrationTest : public GenerationTest, public ::testing::WithParamInterface<RegistrationCase> {};

// A host without the registration function, or one whose function raises, does not fail the run:
// both entities get lines and the second is marked.
TEST_P(RegistrationTest, hostThatTakesNoPackageDoesNotFailTheRun) {
    addEntity("E001", "甲", 1);
    addEntity("E002", "乙", 2);
    fake.setAppEntriesAvailable(GetParam().available);
    fake.setAppEntriesThrow(GetParam().raises);
    test::CapturedCauses causes;
    const GenerationOutcome outcome = generatePackages(Context(*dm, fake), entities());
    // A cause is logged only when the function raises.
    EXPECT_EQ(causes.has("registerPackage: ReferenceDataPackage_Show failed"), GetParam().raises)
        << ::testing::PrintToString(causes.lines());
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.lines.size(), 2u);
    EXPECT_EQ(nodeIdOf(*dm, "E002"), "0");
}

INSTANTIATE_TEST_SUITE_P(Host, RegistrationTest,
                         ::testing::Values(RegistrationCase{"noFunction", false, false},
                                           RegistrationCase{"functionRaises", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(GenerationTest, archiveCarriesNoFileThatALinkOfTheEntityLeadsTo) {
    addEntity("E001", "甲", 1);
    test::TempDir outside;
    fs::writeFile(outside / "passwd", "secret bytes");
    stdfs::create_directories(outside / "folder");
    fs::writeFile(outside / "folder/x.pdf", "secret folder bytes");

    storedFile(4, "E001", rootOf(*dm, 4, "E001"), "E001/所有文件/财务资料/", "自有", "自有.pdf", "own");
    const std::string trans = dm->folder() + "E001/所有文件/业务资料/";
    stdfs::create_directories(trans);
    // The business-materials file the row names is a link to a file outside the workspace.
    stdfs::create_symlink(outside / "passwd", trans + "合同.doc");
    insert(5, material("E001", rootOf(*dm, 5, "E001"), "合同", 1, "合同.doc"));
    const store::MaterialRow linkedFolder = material("E001", rootOf(*dm, 4, "E001"), "外部", 0);
    insert(4, linkedFolder);
    // A folder row 外部 whose folder on disk is a link to an outside folder, with a file row x under
    // it.
    stdfs::create_symlink(outside / "folder", dm->folder() + "E001/所有文件/财务资料/外部");
    insert(4, material("E001", linkedFolder.dirId, "x", 1, "x.pdf"));

    const GenerationOutcome outcome = generatePackages(Context(*dm, fake), entities());
    ASSERT_FALSE(outcome.failed) << outcome.lines.front();
    test::TempDir unpacked;
    // The archive is extracted and every regular file's bytes read: the entity's own file is
    // there, no outside content is.
    const std::string root = hostwork::extractArchive(outcome.archives.at(0), unpacked.path());
    ASSERT_FALSE(root.empty());
    std::vector<std::string> contents;
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (e.is_regular_file()) contents.push_back(readAll(e.path().string()));
    EXPECT_NE(std::find(contents.begin(), contents.end(), "own"), contents.end()) << "the entity's own file went in";
    for (const std::string& bytes : contents) EXPECT_EQ(bytes.find("secret"), std::string::npos);

    // The staging folder keeps the package root: no link there, no second name of an outside file.
    std::vector<std::pair<dev_t, ino_t>> outsideFiles;
    // Device and inode of the outside files, to spot a hard link to one of them under another name
    // in the staging folder.
    for (const char* name : {"passwd", "folder/x.pdf"}) {
        struct stat st {};
        ASSERT_EQ(::stat((outside / name).c_str(), &st), 0);
        outsideFiles.emplace_back(st.st_dev, st.st_ino);
    }
    int staged = 0;
    for (const auto& e : stdfs::recursive_directory_iterator(stagingFolder(fake))) {
        struct stat st {};
        // lstat, so a link is seen as a link and not as what it points to.
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        EXPECT_FALSE(S_ISLNK(st.st_mode)) << e.path();
        EXPECT_EQ(std::count(outsideFiles.begin(), outsideFiles.end(), std::make_pair(st.st_dev, st.st_ino)), 0)
            << e.path();
        staged += S_ISREG(st.st_mode) ? 1 : 0;
    }
    EXPECT_GT(staged, 2) << "the archive, the description and the entity's own file";
}

TEST_F(GenerationTest, databaseErrorPropagatesAfterTheBusyWindowCloses) {
    addEntity("E001", "甲", 1);
    // Dropping a table makes a query inside the run fail; the db::Error leaves generatePackages,
    // with the busy window already closed.
    exec(*dm, "Drop Table AuditResourceInfo");
    EXPECT_THROW(generatePackages(Context(*dm, fake), entities()), db::Error);
    EXPECT_EQ(fake.busyOpen, 0);
}

TEST_F(GenerationTest, failedWorkingPaperExportsAreCollectedForTheWindow) {
    addEntity("E001", "甲", 1);
    // The row's FileName is | plus a host resource id, so its file comes from the host's export,
    // which is made to raise here.
    const long long paper = fake.addResource({.caption = "底稿", .typeName = "DGGL_SJDG", .fileName = "wp.doc"});
    store::MaterialRow r = material("E001", rootOf(*dm, 6, "E001"), "底稿", 1, "|" + std::to_string(paper));
    insert(6, r);
    fake.setAppEntriesThrow(true);
    const GenerationOutcome outcome = generatePackages(Context(*dm, fake), entities());
    // The failed export does not fail the run; it gives kWordExportWarning once.
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{kWordExportWarning});
}

struct SummaryCase {
    const char* label;
    std::vector<std::string> lines;
    const char* shown;
};
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.label; }

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

// No line gives the done text; otherwise the lines are joined with \r\n.
TEST_P(SummaryTest, summaryJoinsTheLinesOrSaysDone) {
    GenerationOutcome outcome;
    outcome.lines = GetParam().lines;
    EXPECT_EQ(generationSummary(outcome), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SummaryTest,
    ::testing::Values(SummaryCase{"noLine", {}, "生成被审计单位数据包完成！"},
                      SummaryCase{"oneLine", {"生成被审计单位[甲]的数据包成功！"}, "生成被审计单位[甲]的数据包成功！"},
                      SummaryCase{"successThenFailure",
                                  {"生成被审计单位[甲]的数据包成功！", "生成被审计单位[乙]的数据包失败！"},
                                  "生成被审计单位[甲]的数据包成功！\r\n生成被审计单位[乙]的数据包失败！"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- round trip: import, arrange, generate, import into another project

class RoundTripTest : public GenerationTest {
protected:
    // The serial of the second project the archive is imported into.
    static constexpr const char* kSecondSerial = "P2026002";

    // Every row of a category of the entity as "path" or "path*" for a file, sorted.
    std::vector<std::string> tree(TKQDM_BSJDW& module, int kind, const std::string& code) {
        db::Query q(&module.conUNITARC);
        q.open(std::string("Select * From ") + kTables[kind] + " Where AuditedDeptCode = " + text::quoted(code));
        std::map<std::string, std::pair<std::string, std::string>> byId;  // DirID -> parent, name
        for (; !q.eof(); q.next()) byId[q.text("DirID")] = {q.text("PDirID"), q.text("Name")};
        // first rewinds the query, so the same rows are walked again to build paths.
        q.first();
        std::vector<std::string> paths;
        for (; !q.eof(); q.next()) {
            std::string path = q.text("Name");
            // Climbs parents until one is not among the entity's rows, as the root's empty PDirID
            // is not: a file under 凭证 reads 财务资料/凭证/一月*.
            for (auto up = byId.find(q.text("PDirID")); up != byId.end(); up = byId.find(up->second.first))
                path = up->second.second + "/" + path;
            paths.push_back(path + (q.integer("FileTag") == 1 ? "*" : ""));
        }
        // Sorted, so equal paths of two rows sit side by side.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // The second project's folder name; its subtree is left out of the comparison with the first
    // project.
    std::string secondProjectFolder() { return "第二项目（项目编号：" + std::string(kSecondSerial) + "）"; }
};

TEST_F(RoundTripTest, arrangedMaterialsArriveInAnotherProjectWithTheirFiles) {
    test::PackageBuilder received("E001", "测试单位");
    // The received package: an address base item, a finance folder 2023年 with a file, and an audit
    // file at the root.
    received.baseItem("DWDZ", "单位地址", "北京");
    received.add(test::Category::FinanceRes, test::folder("2023年", {test::file("原始凭证", "原始凭证.PDF", "orig")}));
    received.add(test::Category::AuditRes, test::file("旧文书", "旧文书.DOC", "old"));
    ASSERT_EQ(importPackages(Context(*dm, fake), {zip(received)}).imported, 1);

    // Arranged in this project, through the record operations.
    const std::string finRoot = rootOf(*dm, 4, "E001");
    // Arranged after the import: a file added under the imported 2023年, and a new folder 凭证 with a
    // dated file.
    const std::string year = dirIdOf(*dm, 4, "E001", "2023年");
    storedFile(4, "E001", year, "E001/所有文件/财务资料/2023年/", "二月", "二月.pdf", "feb");
    store::MaterialRow vouchers = material("E001", finRoot, "凭证", 0);
    insert(4, vouchers);
    store::MaterialRow january = material("E001", vouchers.dirId, "一月", 1, "一月.pdf");
    january.materialDate = text::encodeDate(2024, 1, 31);
    stdfs::create_directories(dm->folder() + "E001/所有文件/财务资料/凭证");
    fs::writeFile(dm->folder() + "E001/所有文件/财务资料/凭证/一月.pdf", "jan");
    insert(4, january);

    const std::string finData = rootOf(*dm, 3, "E001");
    storedFile(3, "E001", finData, "E001/所有文件/财务数据/", "资产负债表", "资产负债表.xls", "workbook");
    // A second finance-data row named 资产负债表: a hidden XML data row, canVisible 0, beside the
    // stored workbook.
    store::MaterialRow data = material("E001", finData, "资产负债表", 1, "资产负债表.xml");
    data.canVisible = 0;
    fs::writeFile(dm->folder() + "E001/所有文件/财务数据/资产负债表.xml", "<items/>");
    insert(3, data);

    // A host resource made by XMGL; its row's FileName is | plus the resource id.
    const long long sheet = fake.addResource({.caption = "台账", .typeName = "XMGL_FILE", .createAppId = "XMGL",
                                              .fileName = "ledger.xls", .content = "sheet"});
    insert(5, material("E001", rootOf(*dm, 5, "E001"), "台账", 1, "|" + std::to_string(sheet)));

    const std::string auditRoot = rootOf(*dm, 6, "E001");
    // A working paper resource, packaged through the host's export to Word.
    const long long paper = fake.addResource(
        {.caption = "底稿", .typeName = "DGGL_SJDG", .fileName = "wp.doc", .param = "p1", .content = "paper"});
    store::MaterialRow wp = material("E001", auditRoot, "底稿", 1, "|" + std::to_string(paper));
    insert(6, wp);
    store::MaterialRow docs = material("E001", auditRoot, "本项目文书", 0);
    insert(6, docs);
    store::MaterialRow report = material("E001", docs.dirId, "报告", 1, "报告.doc");
    stdfs::create_directories(dm->folder() + "E001/所有文件/审计资料/本项目文书");
    fs::writeFile(dm->folder() + "E001/所有文件/审计资料/本项目文书/报告.doc", "report");
    insert(6, report);

    prepareGeneration(Context(*dm, fake));
    const GenerationOutcome outcome = generatePackages(Context(*dm, fake), entities());
    ASSERT_EQ(outcome.lines, std::vector<std::string>{"生成被审计单位（延伸单位）[测试单位]的数据包成功！"});
    const std::string archive = outcome.archives.at(0);
    // The third argument of the first exportDataToWord call is the exported file's path.
    const std::string exported = fake.callsOf("exportDataToWord").at(0).args[2];

    fake.addProject(kSecondSerial, "第二项目", "CORP002", "ORGAN002");
    // The fake host switched to the second project; openDataModule then opens that project's data
    // module.
    fake.setSerial(kSecondSerial);
    auto second = fake.openDataModule();
    const ImportOutcome imported = importPackages(Context(*second, fake), {archive});
    ASSERT_EQ(imported.imported, 1) << (imported.messages.empty() ? "" : imported.messages[0]);

    // Both finance-data rows arrive, so their path appears twice.
    EXPECT_EQ(tree(*second, 3, "E001"), (std::vector<std::string>{"财务数据", "财务数据/资产负债表*", "财务数据/资产负债表*"}));
    // The imported 原始凭证 does not travel; only the files arranged in 2023年 do.
    EXPECT_EQ(tree(*second, 4, "E001"), (std::vector<std::string>{"财务资料", "财务资料/2023年", "财务资料/2023年/二月*",
                                                                 "财务资料/凭证", "财务资料/凭证/一月*"}));
    EXPECT_EQ(tree(*second, 5, "E001"), (std::vector<std::string>{"业务资料", "业务资料/台账*"}));
    const auto audit = tree(*second, 6, "E001");
    for (const char* expected : {"审计资料/底稿*", "审计资料/本项目文书", "审计资料/本项目文书/报告*"})
        EXPECT_NE(std::find(audit.begin(), audit.end(), expected), audit.end()) << expected;
    // The received audit file stays behind too.
    EXPECT_EQ(std::find(audit.begin(), audit.end(), "审计资料/旧文书*"), audit.end());
    const auto firstAudit = tree(*dm, 6, "E001");
    // Every other audit path in the second project also exists in the first.
    for (const auto& path : audit) {
        if (path.rfind("审计资料/" + secondProjectFolder(), 0) == 0 || path == "审计资料/旧文书*") continue;
        EXPECT_NE(std::find(firstAudit.begin(), firstAudit.end(), path), firstAudit.end()) << path;
    }

    const std::string files = second->folder() + "E001/所有文件/";
    // Files arrive with upper-cased extensions; the host resource comes as 台账.XLS and the working
    // paper with the exported file's bytes.
    EXPECT_EQ(readAll(files + "财务数据/资产负债表.XML"), "<items/>");
    EXPECT_EQ(readAll(files + "财务数据/资产负债表.XLS"), "workbook");
    EXPECT_EQ(readAll(files + "财务资料/凭证/一月.PDF"), "jan");
    EXPECT_EQ(readAll(files + "财务资料/2023年/二月.PDF"), "feb");
    EXPECT_EQ(readAll(files + "业务资料/台账.XLS"), "sheet");
    EXPECT_EQ(readAll(files + "审计资料/本项目文书/报告.DOC"), "report");
    EXPECT_EQ(readAll(files + "审计资料/底稿.DOC"), readAll(exported));
    EXPECT_FALSE(fs::exists(files + "财务资料/2023年/原始凭证.PDF"));

    db::Query arrived(&second->conUNITARC);
    arrived.open("select * from FinanceResourceInfo where Name = '一月'");
    ASSERT_EQ(arrived.recordCount(), 1u);
    // The material date survives as 2024-01-31, and the row arrives with KQTag 0.
    EXPECT_EQ(text::formatDate(arrived.number("财务资料日期")), "2024-01-31");
    EXPECT_EQ(arrived.integer("KQTag"), 0);
    // An audit material keeps its node id from project to project.
    EXPECT_EQ(dirIdOf(*second, 6, "E001", "报告"), report.nodeId);
    // The base item's value travels in the entity's BaseInfo.
    EXPECT_NE(store::entityField(Context(*second, fake), "E001", "BaseInfo").find("北京"), std::string::npos);
}

TEST_F(RoundTripTest, packageOfAnUnchangedEntityCannotBeImportedElsewhere) {
    test::PackageBuilder received("E001", "测试单位");
    ASSERT_EQ(importPackages(Context(*dm, fake), {zip(received)}).imported, 1);
    // A first generation marks the entity; nothing changes before the second.
    ASSERT_FALSE(generatePackages(Context(*dm, fake), entities()).failed);
    prepareGeneration(Context(*dm, fake));
    const GenerationOutcome again = generatePackages(Context(*dm, fake), entities());
    ASSERT_FALSE(again.failed);
    // The second run stages the base information folder without its file.
    EXPECT_FALSE(fs::exists(stagingFolder(fake) + "E001/所有文件/基本信息/基本信息.xml"));
    EXPECT_TRUE(fs::isDirectory(stagingFolder(fake) + "E001/所有文件/基本信息"));

    fake.addProject(kSecondSerial, "第二项目", "CORP002", "ORGAN002");
    fake.setSerial(kSecondSerial);
    auto second = fake.openDataModule();
    // The second project refuses that archive: none imported, one refused.
    const ImportOutcome refused = importPackages(Context(*second, fake), {again.archives.at(0)});
    EXPECT_EQ(refused.imported, 0);
    EXPECT_EQ(refused.refused, 1);
}

}  // namespace
}  // namespace unitarc::package

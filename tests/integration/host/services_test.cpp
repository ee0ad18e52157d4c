// The services library: workspace, projects, the host functions the plug-in imports and
// the connection library.
#include "hosttest.h"

#include "demo.h"
#include "hostwork/hostsvc.h"
#include "unitarc/host_abi.h"
#include "tests/paths.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace hosttest;

namespace {

// Calls a host function that fills a caller buffer. The returned size is ignored, and the buffer
// is read up to its first zero byte.
std::string text(size_t (*fn)(char*, size_t)) {
    char buffer[2048];
    fn(buffer, sizeof buffer);
    return buffer;
}

// Same pattern for the project folder lookup. The tests expect an empty string for serials that
// cannot name a folder.
std::string prjFolder(const std::string& serial) {
    char buffer[2048];
    KQGetPrjFolder(serial.c_str(), buffer, sizeof buffer);
    return buffer;
}

// Returns the first column of the first row as text. The result is empty when there is no row or
// the value is NULL. It is "<error>" when the statement does not prepare, so a broken query never
// equals an expected count such as "1".
std::string queryText(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "<error>";
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
}

// sqlite3_open creates the file when absent, so this both builds hand-made databases and edits
// existing ones. A failing ASSERT only leaves this helper, not the test.
void execSql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// SetUp opens a fresh workspace under the scratch folder and empties the record. TearDown drops
// the announcement callback, closes the services' connections and clears the program-name
// override, so later tests start from defaults.
class Services : public ::testing::Test {
protected:
    void SetUp() override {
        hostwork::openWorkspace(scratch / "ws");
        hostwork::clearReceived();
    }
    void TearDown() override {
        hostwork::onReceived({});
        hostwork::closeConnections();
        hostwork::setAppExeName("");
    }
    Scratch scratch;
};

TEST_F(Services, openWorkspaceCreatesItsParts) {
    const std::string ws = hostwork::workspace();
    // The workspace path comes back with a trailing slash; every path below is built by appending
    // to it.
    EXPECT_EQ(ws, scratch / "ws/");
    EXPECT_TRUE(stdfs::is_regular_file(ws + "base.db"));
    EXPECT_TRUE(stdfs::is_directory(ws + "projects"));
    EXPECT_TRUE(stdfs::is_directory(ws + "temp"));
    EXPECT_EQ(hostwork::currentProject(), "");
}

// The hand-made base.db has no PrjFolder column. The folder must still fall back to
// projects/<serial>/ under the workspace.
TEST_F(Services, handMadeBaseDatabaseWithOnlyTheListedColumnsWorks) {
    const std::string ws = scratch / "hand";
    stdfs::create_directories(ws);
    execSql(ws + "/base.db",
            "CREATE TABLE KQ_PrjInfo (PrjID TEXT, PrjName TEXT, AuditedCorpID TEXT, PrjExecuteOrganID TEXT);"
            "CREATE TABLE KQ_TypeInfo (TypeName TEXT, TypeCaption TEXT, IsDisplay TEXT);"
            "INSERT INTO KQ_PrjInfo VALUES ('H1', '手工项目', 'DW01', 'JG01');");
    hostwork::openWorkspace(ws);
    EXPECT_EQ(hostwork::projects(), std::vector<std::string>{"H1"});
    EXPECT_EQ(prjFolder("H1"), ws + "/projects/H1/");
    hostwork::setCurrentProject("H1");
    EXPECT_EQ(text(KQGetCurPrjSerial), "H1");
    EXPECT_EQ(hostwork::projectInfo("H1").auditedCorpId, "DW01");
}

TEST_F(Services, createProjectMakesRowFolderAndResourceTable) {
    const std::string folder = hostwork::createProject("P1", "项目一", "DW01", "JG01");
    EXPECT_EQ(folder, hostwork::workspace() + "projects/P1/");
    EXPECT_TRUE(stdfs::is_directory(folder + "File"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "project.db").c_str(), &db), SQLITE_OK);
    for (const char* column : {"ResID", "ResParentID", "ResIndex", "ResCaption", "ResImgIndex", "ResTypeName",
                               "ResNodeType", "ResKeyWord", "ResFileFlag", "ResCreateAppID", "ResFileName",
                               "ResParam"})
        EXPECT_EQ(queryText(db, std::string("SELECT count(*) FROM pragma_table_info('KQ_ResTrv') WHERE name = '") +
                                    column + "'"),
                  "1")
            << column;
    sqlite3_close(db);
    // A repeated serial and a serial that would leave the projects folder are both refused with
    // invalid_argument.
    EXPECT_THROW(hostwork::createProject("P1", "again", "", ""), std::invalid_argument);
    EXPECT_THROW(hostwork::createProject("../P2", "escape", "", ""), std::invalid_argument);
}

TEST_F(Services, updateProjectChangesTheRow) {
    hostwork::createProject("P1", "旧名", "", "");
    hostwork::updateProject("P1", "新名", "DW09", "JG09");
    const auto info = hostwork::projectInfo("P1");
    EXPECT_EQ(info.name, "新名");
    EXPECT_EQ(info.auditedCorpId, "DW09");
    EXPECT_EQ(info.organId, "JG09");
    // Updating a serial with no row is a runtime_error, not a silent no-op.
    EXPECT_THROW(hostwork::updateProject("NOPE", "", "", ""), std::runtime_error);
}

TEST_F(Services, projectFolderComesFromPrjFolderWhenSet) {
    hostwork::createProject("P1", "", "", "");
    // The change goes through a separate connection. The services' connections are closed
    // afterwards, before the folder is read.
    execSql(hostwork::workspace() + "base.db", "UPDATE KQ_PrjInfo SET PrjFolder = '/elsewhere/p1' WHERE PrjID = 'P1'");
    hostwork::closeConnections();
    // A set PrjFolder wins and gets a trailing slash. An unknown serial still gets the default
    // path under projects/.
    EXPECT_EQ(prjFolder("P1"), "/elsewhere/p1/");
    EXPECT_EQ(prjFolder("UNKNOWN"), hostwork::workspace() + "projects/UNKNOWN/");
}

TEST_F(Services, serialUnfitForAFolderNameHasNoFolder) {
    // A serial with a parent step, or an empty one, yields an empty folder rather than a path.
    EXPECT_EQ(prjFolder("../other"), "");
    EXPECT_EQ(prjFolder(""), "");
}

TEST_F(Services, tempPathEndsInSlashAndExists) {
    // The temp folder is removed first, so the call must recreate it, not just name it.
    stdfs::remove_all(hostwork::workspace() + "temp");
    const std::string temp = text(GetKQTempPathY);
    EXPECT_EQ(temp, hostwork::workspace() + "temp/");
    EXPECT_TRUE(stdfs::is_directory(temp));
}

TEST_F(Services, uuidStaysTheSameForTheSession) {
    const std::string first = text(KQGetCurUUID);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(text(KQGetCurUUID), first);
}

TEST_F(Services, appExeNameIsTheRunningProgramUnlessOverridden) {
    // Without an override the answer is the path of the running test binary.
    EXPECT_EQ(text(KQGetAppExeName), stdfs::read_symlink("/proc/self/exe").string());
    hostwork::setAppExeName("/opt/host/hostwork");
    EXPECT_EQ(text(KQGetAppExeName), "/opt/host/hostwork");
}

// Installed, the program's folder takes no files: the plug-in gets a folder of the user's that
// links back to what it reads there.
TEST_F(Services, aProgramInTheInstalledFolderNamesAFolderOfTheUsers) {
    // The exe's own folder plays the installed folder. XDG_DATA_HOME is redirected into scratch,
    // so the user folder is <scratch>/data/unitarc/. A dangling link and a real directory are
    // planted there first.
    const stdfs::path exe = stdfs::read_symlink("/proc/self/exe");
    const std::string data = scratch / "data", own = data + "/unitarc/";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // What an installation elsewhere left, and a folder the user put there.
    stdfs::create_directories(own + "System");
    stdfs::create_symlink("/nowhere/libconnsrc.so", own + "libconnsrc.so");

    // With the installed folder matching the exe's folder, the program name points into the user
    // folder: own plus the exe's file name. The dangling link there is repointed at the installed
    // folder's library. The real directory is left as it is.
    hostwork::setInstalledFolder(exe.parent_path().string());
    const std::string named = text(KQGetAppExeName);
    // With the installed folder elsewhere, the real exe path is returned. The override is cleared
    // before XDG_DATA_HOME is unset.
    hostwork::setInstalledFolder(scratch / "elsewhere");
    const std::string notInstalled = text(KQGetAppExeName);
    hostwork::setInstalledFolder("");
    ::unsetenv("XDG_DATA_HOME");

    EXPECT_EQ(named, own + exe.filename().string());
    // Read after the variable is unset, so it falls back to HOME/.local/share/unitarc/.
    EXPECT_EQ(hostwork::userProgramFolder(), std::string(std::getenv("HOME")) + "/.local/share/unitarc/");
    ASSERT_TRUE(stdfs::is_symlink(own + "libconnsrc.so"));
    EXPECT_EQ(stdfs::read_symlink(own + "libconnsrc.so"), exe.parent_path() / "libconnsrc.so");
    EXPECT_FALSE(stdfs::is_symlink(own + "System"));
    EXPECT_EQ(notInstalled, exe.string());
}

// Resource 1 is writable and gives 0. Resource 2 is flagged read-only and gives -91. Resource 3
// has no row and gives 0.
TEST_F(Services, userDoResRightRefusesReadOnlyResources) {
    const std::string folder = hostwork::createProject("P1", "", "", "");
    execSql(folder + "project.db",
            "INSERT INTO KQ_ResTrv (ResID, ResCaption, ResReadOnly) VALUES (1, 'a', 0), (2, 'b', 1)");
    hostwork::setCurrentProject("P1");
    EXPECT_EQ(GetUserDoResRight(1, "u"), 0);
    EXPECT_EQ(GetUserDoResRight(2, "u"), -91);
    EXPECT_EQ(GetUserDoResRight(3, "u"), 0);
}

// The project database is rebuilt without the ResReadOnly column, so every resource is allowed.
TEST_F(Services, userDoResRightAllowsAllWithoutTheReadOnlyColumn) {
    const std::string folder = hostwork::createProject("P1", "", "", "");
    stdfs::remove(folder + "project.db");
    execSql(folder + "project.db", "CREATE TABLE KQ_ResTrv (ResID INTEGER, ResCaption TEXT); INSERT INTO KQ_ResTrv VALUES (2, 'b')");
    hostwork::setCurrentProject("P1");
    EXPECT_EQ(GetUserDoResRight(2, "u"), 0);
}

// Every host call is recorded with its name and all arguments as strings, in call order. Integers
// appear in decimal, so -1 becomes "-1". The onReceived callback fires once per call, here twice.
TEST_F(Services, callsAreRecordedInOrderAndAnnounced) {
    int announced = 0;
    hostwork::onReceived([&] { ++announced; });
    RegisterDataN("EXCEL", "模板", "u", "被审计单位：甲财务数据报表模板", "财务数据报表模板", "WWW", "", "/t/a.xls", "XMGL",
                  -1, 20, 1);
    ViewFileEx("/t/b.txt", 1, "被审计单位资料：b", 1);
    const auto got = hostwork::received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].what, "RegisterDataN");
    EXPECT_EQ(got[0].args, (std::vector<std::string>{"EXCEL", "模板", "u", "被审计单位：甲财务数据报表模板",
                                                      "财务数据报表模板", "WWW", "", "/t/a.xls", "XMGL", "-1", "20",
                                                      "1"}));
    EXPECT_EQ(got[1].what, "ViewFileEx");
    EXPECT_EQ(got[1].args, (std::vector<std::string>{"/t/b.txt", "1", "被审计单位资料：b", "1"}));
    EXPECT_EQ(announced, 2);
    hostwork::clearReceived();
    EXPECT_TRUE(hostwork::received().empty());
}

// GetPrjInfo returns 1 and writes the path of an XML file under a fixed name. Each element carries
// a name attribute next to its value.
TEST_F(Services, prjInfoWritesTheProjectsBasicInformation) {
    hostwork::createProject("P1", "预算执行审计", "CZJ001", "SJJ001");
    hostwork::setCurrentProject("P1");
    char path[2048];
    ASSERT_EQ(GetPrjInfo(path, sizeof path), 1);
    EXPECT_TRUE(std::string(path).ends_with("/项目基本信息.xml"));
    const std::string xml = readFile(path);
    EXPECT_NE(xml.find("<PrjID name=\"项目编号\">P1</PrjID>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<PrjName name=\"项目名称\">预算执行审计</PrjName>"), std::string::npos);
    EXPECT_NE(xml.find("<AuditedCorpID name=\"被审计单位编码\">CZJ001</AuditedCorpID>"), std::string::npos);
    EXPECT_NE(xml.find("<PrjExecuteOrganID name=\"审计机关代码\">SJJ001</PrjExecuteOrganID>"), std::string::npos);
}

// It returns 0 both with no current project and with a current serial that has no project.
TEST_F(Services, prjInfoIsUnavailableWithoutProject) {
    char path[2048] = "";
    EXPECT_EQ(GetPrjInfo(path, sizeof path), 0);
    hostwork::setCurrentProject("GONE");
    EXPECT_EQ(GetPrjInfo(path, sizeof path), 0);
}

using ExportDataToWord = int (*)(const char*, const char*, const char*);
using ReferenceDataPackageShow = void (*)(const char*, const char*, const char*, int);

// KQGetAppInterface looks functions up by module and name. The export writes an RTF document
// holding the resource's caption, found by type and ResParam. It creates missing folders on the
// target path and ends the file with a newline. The call is also recorded.
TEST_F(Services, exportDataToWordWritesAnRtfDocumentWithTheCaption) {
    const std::string folder = hostwork::createProject("P1", "", "", "");
    execSql(folder + "project.db",
            "INSERT INTO KQ_ResTrv (ResID, ResCaption, ResTypeName, ResParam) VALUES (7, '货币资金底稿', 'DGGL_SJDG', 'SJDG-7')");
    hostwork::setCurrentProject("P1");
    auto fn = reinterpret_cast<ExportDataToWord>(KQGetAppInterface("DGGL", "exportDataToWord", 1));
    ASSERT_NE(fn, nullptr);
    const std::string target = scratch / "new/folder/20260301120000.doc";
    EXPECT_EQ(fn("DGGL_SJDG", "SJDG-7", target.c_str()), 1);
    const std::string rtf = readFile(target);
    EXPECT_TRUE(rtf.starts_with("{\\rtf1")) << rtf;
    EXPECT_NE(rtf.find("\\u-29401?\\u24065?"), std::string::npos) << rtf;  // 货币, as signed 16-bit units
    EXPECT_EQ(rtf.back(), '\n');
    EXPECT_EQ(hostwork::received().back().what, "exportDataToWord");
}

TEST_F(Services, referenceDataPackageShowRecordsThePackage) {
    // Looked up under another module. Its four arguments are recorded as given, the integer 13 as
    // "13".
    auto fn = reinterpret_cast<ReferenceDataPackageShow>(KQGetAppInterface("XMGL", "ReferenceDataPackage_Show", 1));
    ASSERT_NE(fn, nullptr);
    fn("被审计单位数据包：[甲]", "/p/CZJ001.zip", "XMGL_PACKAGE_BSDW", 13);
    const auto got = hostwork::received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, "ReferenceDataPackage_Show");
    EXPECT_EQ(got[0].args, (std::vector<std::string>{"被审计单位数据包：[甲]", "/p/CZJ001.zip", "XMGL_PACKAGE_BSDW", "13"}));
}

// An unknown name, a known name under the wrong module, and null names all yield nullptr.
TEST_F(Services, unknownInterfacesAreNotOffered) {
    EXPECT_EQ(KQGetAppInterface("DGGL", "nothing", 1), nullptr);
    EXPECT_EQ(KQGetAppInterface("OTHER", "exportDataToWord", 1), nullptr);
    EXPECT_EQ(KQGetAppInterface(nullptr, nullptr, 1), nullptr);
}

// With a null parent the busy window writes lines "<title>: <text>" to stderr. ChangeTransInfo
// reuses the title given to BeginProcess, so the second line also starts with it.
TEST_F(Services, busyWindowWithoutWidgetsWritesLines) {
    testing::internal::CaptureStderr();
    BeginProcess(nullptr, "被审计单位资料管理", "正在加载");
    ChangeTransInfo("第二行");
    HideProcess();
    EndProcess();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("被审计单位资料管理: 正在加载\n"), std::string::npos) << err;
    EXPECT_NE(err.find("被审计单位资料管理: 第二行\n"), std::string::npos) << err;
}

// With no GUI application running, the image list is null.
TEST_F(Services, imageListNeedsAGuiApplication) { EXPECT_EQ(KQGetKQImageList(1), nullptr); }

// The connection library, loaded by file name as the plug-in loads it.
class ConnectionLibrary : public Services {
protected:
    // The library is loaded by path with RTLD_NOW, so unresolved symbols fail here. Both
    // connection exports must be present.
    void SetUp() override {
        Services::SetUp();
        m_lib = dlopen(UNITARC_HOST_DIR "/libconnsrc.so", RTLD_NOW);
        ASSERT_NE(m_lib, nullptr) << dlerror();
        base = reinterpret_cast<Fn>(dlsym(m_lib, "GetBaseDBConnection"));
        project = reinterpret_cast<Fn>(dlsym(m_lib, "GetCurPrjDBConnection"));
        ASSERT_NE(base, nullptr);
        ASSERT_NE(project, nullptr);
    }
    void TearDown() override {
        // The library is closed before the services tear down their own connections.
        if (m_lib) dlclose(m_lib);
        Services::TearDown();
    }
    using Fn = sqlite3* (*)();
    Fn base = nullptr;
    Fn project = nullptr;

private:
    void* m_lib = nullptr;
};

TEST_F(ConnectionLibrary, baseConnectionReadsTheProjects) {
    hostwork::createProject("P1", "项目一", "DW01", "JG01");
    // The base connection must see a project created through the services a moment earlier.
    sqlite3* db = base();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(queryText(db, "Select AuditedCorpID From KQ_PrjInfo Where PrjID = 'P1'"), "DW01");
}

TEST_F(ConnectionLibrary, projectConnectionFollowsTheCurrentProject) {
    // With no current project, the project connection is null.
    EXPECT_EQ(project(), nullptr);
    for (const char* serial : {"P1", "P2"}) {
        const std::string folder = hostwork::createProject(serial, "", "", "");
        execSql(folder + "project.db",
                std::string("INSERT INTO KQ_ResTrv (ResID, ResCaption) VALUES (1, '") + serial + "')");
    }
    hostwork::setCurrentProject("P1");
    ASSERT_NE(project(), nullptr);
    EXPECT_EQ(queryText(project(), "Select ResCaption From KQ_ResTrv Where ResID = 1"), "P1");
    hostwork::setCurrentProject("P2");
    EXPECT_EQ(queryText(project(), "Select ResCaption From KQ_ResTrv Where ResID = 1"), "P2");
    // A current serial with no project folder gives a null connection, not a stale one.
    hostwork::setCurrentProject("NOFOLDER");
    EXPECT_EQ(project(), nullptr);
}

TEST(Demo, initDemoMakesTwoProjectsWithResourcesOfEveryKind) {
    Scratch scratch;
    // initDemo opens the new workspace as a side effect, so projects() and the connections below
    // read the demo.
    hostwork::initDemo(scratch / "demo");
    EXPECT_EQ(hostwork::projects(), (std::vector<std::string>{"P2026001", "P2026002"}));
    EXPECT_EQ(hostwork::projectInfo("P2026001").auditedCorpId, "CZJ001");
    EXPECT_EQ(hostwork::projectInfo("P2026001").organId, "SJJ001");
    EXPECT_EQ(hostwork::projectInfo("P2026002").auditedCorpId, "");

    hostwork::setCurrentProject("P2026001");
    sqlite3* db = hostsvc_projectConnection();
    ASSERT_NE(db, nullptr);
    for (const char* type : {"DGGL_SJRJ", "DGGL_DRJ", "DGGL_SJDG", "XMGL_FILE", "TXT", "HTML", "PICTURE", "DATABASE", "EXCEL"})
        EXPECT_NE(queryText(db, std::string("Select count(*) From KQ_ResTrv Where ResTypeName = '") + type + "'"), "0")
            << type;
    EXPECT_NE(queryText(db, "Select count(*) From KQ_ResTrv Where ResNodeType < 20"), "0");
    EXPECT_NE(queryText(db, "Select ResParam From KQ_ResTrv Where ResTypeName = 'DGGL_SJDG'"), "");

    // Every resource that claims a file has it where the plug-in looks.
    sqlite3_stmt* st = nullptr;
    // Files live at <project folder>/File/<ResCreateAppID>/<ResFileName>. Each flagged row must
    // point at a non-empty file, and at least eight must exist.
    ASSERT_EQ(sqlite3_prepare_v2(db, "Select ResCreateAppID, ResFileName From KQ_ResTrv Where ResFileFlag = '1'", -1,
                                 &st, nullptr),
              SQLITE_OK);
    const std::string folder = prjFolder("P2026001");
    int files = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string path = folder + "File/" + reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + "/" +
                                 reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        EXPECT_TRUE(stdfs::is_regular_file(path)) << path;
        EXPECT_GT(stdfs::file_size(path), 0u) << path;
        ++files;
    }
    sqlite3_finalize(st);
    EXPECT_GE(files, 8);
    EXPECT_EQ(readFile(folder + "File/PICTURE/现场照片.png").substr(1, 3), "PNG");
    // The demo writes its workbook itself: it is there wherever the tree was checked out.
    EXPECT_EQ(readFile(folder + "File/EXCEL/科目余额表.xls").substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));

    sqlite3* base = hostsvc_baseConnection();
    EXPECT_EQ(queryText(base, "Select TypeCaption From KQ_TypeInfo Where TypeName = 'DGGL_SJRJ'"), "审计日记");
    // At least one type row must end its IsDisplay value with something other than '1'.
    EXPECT_NE(queryText(base, "Select count(*) From KQ_TypeInfo Where substr(IsDisplay, -1) <> '1'"), "0");

    // Running initDemo again on the same folder throws runtime_error instead of rebuilding it.
    EXPECT_THROW(hostwork::initDemo(scratch / "demo"), std::runtime_error);
    hostwork::closeConnections();
}

}  // namespace

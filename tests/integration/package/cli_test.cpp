// unitarc as a user runs it: a workspace made through the host's services, packages made by
// the package builder, and the printed messages, tree lines and exit statuses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/bundler/bundler.h"
#include "hostwork/hostsvc.h"
#include "platform/fs.h"
#include "tests/paths.h"
#include "tests/support/builder/demo_packages.h"
#include "tests/support/builder/package_builder.h"
#include "tests/support/immutable.h"
#include "tests/support/tempdir.h"
#include "toolrun.h"

namespace unitarc::test {
namespace {

namespace stdfs = std::filesystem;

const std::string kSerial = "P1";
const std::string kProjectName = "示例项目";

// The tool's folder is the host program's folder, where packages are staged: each test runs
// its own copy of the tool, so that what a run leaves stays in the test's folder.
void placeBeside(const std::string& source, const std::string& target) {
    std::error_code ec;
    stdfs::create_hard_link(source, target, ec);
    if (ec) stdfs::copy_file(source, target);
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostwork::openWorkspace(m_workspace.path());
        hostwork::createProject(kSerial, kProjectName, "CZJ001", "SJJ001");
        // P2 has no entity code; the tests use it for a project that refuses entity packages.
        hostwork::createProject("P2", "无单位项目", "", "SJJ001");
        hostwork::closeConnections();

        placeBeside(std::string(UNITARC_HOST_DIR) + "/unitarc", m_tool);
        placeBeside(std::string(UNITARC_HOST_DIR) + "/libconnsrc.so", m_app / "libconnsrc.so");
        stdfs::create_directories(m_app / "System/API/BSJDW");
        stdfs::copy_file(UNITARC_TEMPLATE, m_app / "System/API/BSJDW/UNITARC.mdb");
    }

    // Run from a folder of the test's own: packages land in the current folder by default.
    ToolRun unitarc(const std::vector<std::string>& args, bool withWorkspace = true) {
        // The tool runs in m_cwd, so whatever it writes to the current folder lands there; with
        // withWorkspace false a case gives its own --workspace or none at all.
        std::string command = "cd " + shellQuoted(m_cwd.path()) + " && " + shellQuoted(m_tool);
        if (withWorkspace) command += " --workspace " + shellQuoted(m_workspace.path());
        for (const std::string& a : args) command += " " + shellQuoted(a);
        return runCaptured(command, m_files.path());
    }

    std::string package(const std::string& code, const std::string& name) {
        // Every package holds one finance material and an audit project template with one folder,
        // and is written to m_files as CODE.zip.
        PackageBuilder p(code, name);
        p.add(Category::FinanceRes, folder("凭证", {file("一号凭证", "一号凭证.PDF")}));
        p.add(Category::AuditRes, projectTemplate({folder("实施阶段")}));
        return p.write(m_files / (code + ".zip"));
    }

    TempDir m_workspace, m_files, m_app, m_cwd;
    const std::string m_tool = m_app / "unitarc";
};

TEST_F(CliTest, importPrintsOneMessagePerPackage) {
    const ToolRun run = unitarc({"--project", kSerial, "import", package("CZJ001", "某市财政局"), package("EXT001", "下属单位")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "导入被审计单位（延伸审计单位）数据包[CZJ001.zip]成功！\n"
                       "导入被审计单位（延伸审计单位）数据包[EXT001.zip]成功！\n");

    // Refusals beside successes: each line on its own stream, the run refused.
    const ToolRun again = unitarc({"--project", kSerial, "import", m_files / "CZJ001.zip", package("EXT002", "二级单位")});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "导入被审计单位（延伸审计单位）数据包[EXT002.zip]成功！\n");
    EXPECT_EQ(again.err, "被审计单位数据包[CZJ001.zip]的资料已经存在！\n");
}

TEST_F(CliTest, aTwoLineMessageIsPrintedOnTwoLines) {
    // P2 has no entity code, so the package is refused, and the message keeps its line break
    // between the two sentences.
    const ToolRun run = unitarc({"--project=P2", "import", package("EXT001", "下属单位")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "没有引入被审计单位数据包[EXT001.zip]，\n"
                       "原因：当前项目信息中没有填写[被审计单位编码]，请您填写后再重新引入！\n");
}

TEST_F(CliTest, treePrintsEveryNodeWithKindKeyAndImage) {
    ASSERT_EQ(unitarc({"--project", kSerial, "import", package("EXT001", "下属单位"), package("CZJ001", "某市财政局")}).status, 0);
    const ToolRun run = unitarc({"--project", kSerial, "tree"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");  // no progress of the reload
    // The output is split at each newline; text after the last newline would be dropped, and there
    // is none.
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.out.substr(start, end - start));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], kProjectName + "\t0\t" + kSerial + "\t2");
    EXPECT_EQ(lines[1], "  下属单位\t1\tEXT001\t6");
    EXPECT_EQ(lines[2], "    基本信息\t2\tEXT00101\t4");
    EXPECT_NE(run.out.find("  某市财政局\t1\tCZJ001\t5\n"), std::string::npos);
    // Inside each entity, the project's own folder is named after the project name and its serial.
    EXPECT_NE(run.out.find("\n      " + kProjectName + "（项目编号：" + kSerial + "）\t6\t"), std::string::npos);
    EXPECT_NE(run.out.find("\n        一号凭证\t4\t"), std::string::npos) << run.out;
}

TEST_F(CliTest, deleteRemovesAnEntityAndRefusesAnUnknownOne) {
    ASSERT_EQ(unitarc({"--project", kSerial, "import", package("EXT001", "下属单位")}).status, 0);
    const ToolRun run = unitarc({"--project", kSerial, "delete", "EXT001"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "删除被审计单位[下属单位]的数据包成功！\n");
    // The entity's folder under File/BSJDW must be gone.
    EXPECT_FALSE(stdfs::exists(m_workspace / ("projects/" + kSerial + "/File/BSJDW/EXT001")));

    const ToolRun unknown = unitarc({"--project", kSerial, "delete", "EXT001"});
    EXPECT_EQ(unknown.status, 1);
    // Deleting the same code again fails, and the message names the code.
    EXPECT_NE(unknown.err.find("EXT001"), std::string::npos);
}

TEST_F(CliTest, deleteWhoseFilesCannotAllBeRemovedNamesWhatStayedOnStandardError) {
    ASSERT_EQ(unitarc({"--project", kSerial, "import", package("EXT001", "下属单位")}).status, 0);
    const std::string entities = m_workspace / ("projects/" + kSerial + "/File/BSJDW/");
    const std::string inside = "/所有文件/财务资料/凭证/一号凭证.PDF";
    const ImmutableFile stuck(entities + "EXT001" + inside);
    // A file that cannot be deleted makes the entity folder impossible to remove whole; the test
    // is skipped where the file system cannot do that.
    if (!stuck.active()) GTEST_SKIP() << "this file system cannot make a file immutable";

    const ToolRun run = unitarc({"--project", kSerial, "delete", "EXT001"});
    std::string aside;
    // The folder set aside is found by its work-file name among the entity folders; the last match
    // wins.
    for (const auto& entry : stdfs::directory_iterator(entities))
        if (fs::isWorkFileName(entry.path().filename().string())) aside = entry.path().string();
    ASSERT_FALSE(aside.empty()) << run.err;
    const ImmutableFile moved(aside + inside);  // cleared there when the test ends
    EXPECT_TRUE(moved.active());

    // Leftover files do not fail the delete: it still exits with 0 and reports success, and names
    // the folder set aside on standard error.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "删除被审计单位[下属单位]的数据包成功！\n");
    EXPECT_NE(run.err.find("被审计单位的数据已删除，但下列文件夹中还有未能删除的文件，请手工删除：\n" + aside + "\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(stdfs::exists(entities + "EXT001"));
}

// Freshly imported demo packages give an empty report; removing one stored file and adding one
// unknown file must then give exactly two lines, the missing file first.
TEST_F(CliTest, checkFindsNothingInFreshImportsAndOneLinePerFinding) {
    std::vector<std::string> args = {"--project", kSerial, "import"};
    for (const std::string& file : writeDemoPackages(m_files / "packages", {})) args.push_back(file);
    ASSERT_EQ(unitarc(args).status, 0);
    const ToolRun clean = unitarc({"--project", kSerial, "check"});
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
    EXPECT_EQ(clean.out, "");

    const std::string entities = m_workspace / ("projects/" + kSerial + "/File/BSJDW/");
    const std::string gone = "EXT002/所有文件/财务资料/银行对账单/十二月对账单.TXT";
    ASSERT_TRUE(stdfs::remove(entities + gone));
    const std::string stray = "CZJ001/所有文件/审计资料/无主.txt";
    fs::writeFile(entities + stray, "stray");
    const ToolRun found = unitarc({"--project", kSerial, "check"});
    EXPECT_EQ(found.status, 1) << found.err;
    // A missing-file line gives the entity, the path relative to the entity folder, the table, and
    // more after it.
    EXPECT_TRUE(found.out.starts_with("missing\tEXT002\t" + gone + "\tFinanceResourceInfo\t")) << found.out;
    EXPECT_NE(found.out.find("\nunowned\tCZJ001\t" + stray + "\n"), std::string::npos) << found.out;
    // Two newlines mean exactly two findings.
    EXPECT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), 2) << found.out;
}

TEST_F(CliTest, packageWritesTheArchivesOfTheChosenEntitiesAndPrintsTheirPaths) {
    ASSERT_EQ(unitarc({"--project", kSerial, "import", package("EXT001", "下属单位"), package("CZJ001", "某市财政局")}).status, 0);
    const ToolRun run = unitarc({"--project", kSerial, "package", "--all"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Copied out of the staging folder into the current folder.
    const std::string staging = m_app / "~KQ~temp/BSJDWPck/";
    // The messages come first, then the archive paths in the same order as the entities.
    EXPECT_EQ(run.out, "生成被审计单位（延伸单位）[下属单位]的数据包成功！\n"
                       "生成被审计单位[某市财政局]的数据包成功！\n" +
                           m_cwd / "EXT001.zip\n" + m_cwd / "CZJ001.zip\n");
    // Each archive copied into the current folder must equal its staged copy byte for byte.
    for (const char* name : {"EXT001.zip", "CZJ001.zip"}) {
        std::string copied, staged;
        ASSERT_TRUE(fs::readFile(m_cwd / name, copied)) << name;
        ASSERT_TRUE(fs::readFile(staging + name, staged)) << name;
        EXPECT_EQ(copied, staged) << name;
    }

    const ToolRun unknown = unitarc({"--project", kSerial, "package", "NOSUCH"});
    EXPECT_EQ(unknown.status, 1);
    // An unknown code fails with status 1 and only this message.
    EXPECT_EQ(unknown.err, "被审计单位[NOSUCH]不存在！\n");
    // A refused code costs no archive of the run before.
    EXPECT_TRUE(stdfs::is_regular_file(staging + "CZJ001.zip"));
}

TEST_F(CliTest, packageCopiesTheArchivesIntoTheOutputFolder) {
    ASSERT_EQ(unitarc({"--project", kSerial, "import", package("EXT001", "下属单位")}).status, 0);
    const std::string out = m_files / "出口/";
    stdfs::create_directories(out);
    // The older file is no valid archive, so a successful extraction below shows that the package
    // replaced it.
    fs::writeFile(out + "EXT001.zip", "an older archive");
    const ToolRun run = unitarc({"--project", kSerial, "package", "EXT001", "--output", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "生成被审计单位（延伸单位）[下属单位]的数据包成功！\n" + out + "EXT001.zip\n");
    const std::string unpacked = m_files / "unpacked";
    ASSERT_EQ(hostwork::extractArchive(out + "EXT001.zip", unpacked), unpacked);
    EXPECT_TRUE(stdfs::is_regular_file(unpacked + "/数据包描述.xml"));
    // With --output given, nothing is written to the current folder.
    EXPECT_TRUE(stdfs::is_empty(m_cwd.path()));
}

TEST_F(CliTest, importsTheSamplePackagesOfTheDemo) {
    // The fixture's connections were closed, so the workspace is opened again to add the demo
    // project.
    hostwork::openWorkspace(m_workspace.path());
    hostwork::createProject("P2026001", "2026年度某市财政局预算执行审计", "CZJ001", "SJJ001");
    hostwork::closeConnections();
    std::vector<std::string> args = {"--project", "P2026001", "import"};
    for (const std::string& file : writeDemoPackages(m_files / "packages", {})) args.push_back(file);

    const ToolRun run = unitarc(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "导入被审计单位（延伸审计单位）数据包[CZJ001.zip]成功！\n"
                       "导入被审计单位（延伸审计单位）数据包[EXT001.zip]成功！\n"
                       "导入被审计单位（延伸审计单位）数据包[EXT002.zip]成功！\n");
    const ToolRun tree = unitarc({"--project", "P2026001", "tree"});
    EXPECT_NE(tree.out.find("\n  某市财政局\t1\tCZJ001\t5\n"), std::string::npos) << tree.out;
    EXPECT_NE(tree.out.find("\n  某市财政局下属事业单位乙\t1\tEXT002\t6\n"), std::string::npos);
    EXPECT_NE(tree.out.find("\n      财务数据模板\t3\t"), std::string::npos);
    EXPECT_TRUE(tree.err.find("失败") == std::string::npos) << tree.err;
    const std::string entities = m_workspace / "projects/P2026001/File/BSJDW/";
    EXPECT_TRUE(stdfs::exists(entities + "CZJ001/所有文件/财务数据/财务数据模板/资产负债表.XLS"));
    EXPECT_TRUE(stdfs::exists(entities + "EXT002/所有文件/财务资料/银行对账单/十二月对账单.TXT"));
}

// The packages a demo workspace generates after importing its samples, imported into a second
// demo workspace: each carries the folder of this very project, which the binding refreshes.
// That is no failure, for the principal entity and the extended ones alike.
TEST_F(CliTest, packagesOfOneDemoWorkspaceImportIntoAnother) {
    // hostwork-demo --init-demo makes a workspace whose packages folder holds the three packages
    // used below; its output is discarded, and the result is std::system's status.
    auto initDemo = [this](const std::string& dir) {
        return std::system((shellQuoted(std::string(UNITARC_HOST_DIR) + "/hostwork-demo") + " --init-demo " +
                            shellQuoted(dir) + " >/dev/null 2>&1").c_str());
    };
    const std::string first = m_files / "first", second = m_files / "second", out = m_files / "generated";
    ASSERT_EQ(initDemo(first), 0);
    ASSERT_EQ(initDemo(second), 0);
    std::vector<std::string> args = {"--workspace", first, "--project", "P2026001", "import"};
    for (const char* name : {"CZJ001.zip", "EXT001.zip", "EXT002.zip"}) args.push_back(first + "/packages/" + name);
    ASSERT_EQ(unitarc(args, false).status, 0);
    stdfs::create_directories(out);
    // The first workspace writes its packages into `out`, and the second imports them from there.
    const ToolRun packaged = unitarc({"--workspace", first, "--project", "P2026001", "package", "--all", "--output", out}, false);
    ASSERT_EQ(packaged.status, 0) << packaged.err;

    args = {"--workspace", second, "--project", "P2026001", "import"};
    for (const char* name : {"CZJ001.zip", "EXT001.zip", "EXT002.zip"}) args.push_back(out + "/" + name);
    const ToolRun run = unitarc(args, false);
    EXPECT_EQ(run.status, 0) << run.err;
    // Standard output and standard error are joined, so any extra warning on standard error fails
    // the comparison.
    EXPECT_EQ(run.out + run.err, "导入被审计单位（延伸审计单位）数据包[CZJ001.zip]成功！\n"
                                 "导入被审计单位（延伸审计单位）数据包[EXT001.zip]成功！\n"
                                 "导入被审计单位（延伸审计单位）数据包[EXT002.zip]成功！\n");

    const std::string projectFolder = "2026年度某市财政局预算执行审计（项目编号：P2026001）";
    const ToolRun tree = unitarc({"--workspace", second, "--project", "P2026001", "tree"}, false);
    // In the second workspace each entity must hold the project's folder with its base information
    // file.
    for (const char* code : {"CZJ001", "EXT001", "EXT002"}) {
        const std::string folder = second + "/projects/P2026001/File/BSJDW/" + code + "/所有文件/审计资料/" + projectFolder;
        EXPECT_TRUE(stdfs::is_directory(folder + "/项目基本信息")) << folder;
        EXPECT_TRUE(stdfs::is_regular_file(fs::resolveCase(folder + "/项目基本信息/项目基本信息.xml"))) << folder;
    }
    // The search starts again one character past each match, so each indented line of the project
    // folder is counted once: three, one per entity and no duplicates.
    std::size_t folders = 0;
    for (std::size_t at = tree.out.find("      " + projectFolder + "\t6\t"); at != std::string::npos;
         at = tree.out.find("      " + projectFolder + "\t6\t", at + 1))
        ++folders;
    EXPECT_EQ(folders, 3u) << tree.out;
    EXPECT_NE(tree.out.find("        延伸审计实施\t6\t"), std::string::npos) << tree.out;
}

TEST_F(CliTest, templatesListsTheReportTemplatesOfAnEntityAndExportsOne) {
    PackageBuilder p("EXT001", "下属单位");
    // One template name has an extension and one has none; both are stored as upper-case .XLS
    // files, as the listing shows.
    p.add(Category::FinanceData, financeTemplates({{"资产负债表.xls", "a"}, {"利润表", "b"}}));
    ASSERT_EQ(unitarc({"--project", kSerial, "import", p.write(m_files / "EXT001.zip"), package("CZJ001", "某市财政局")}).status, 0);
    const std::string folder = m_workspace / ("projects/" + kSerial + "/File/BSJDW/EXT001/所有文件/财务数据/财务数据模板/");

    const ToolRun list = unitarc({"--project", kSerial, "templates", "EXT001"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "资产负债表.xls\t" + folder + "资产负债表.XLS\n" + "利润表\t" + folder + "利润表.XLS\n");

    EXPECT_EQ(unitarc({"--project", kSerial, "templates", "EXT001", "--export", "利润表"}).status, 0);
    // An unknown name is refused with the list of the names that exist, in their stored order.
    EXPECT_EQ(unitarc({"--project", kSerial, "templates", "EXT001", "--export", "现金流量表"}).err,
              "请选择财务数据报表模板\nunitarc: no template named 现金流量表; the templates of EXT001 are:\n"
              "  资产负债表.xls\n  利润表\n");
    const ToolRun none = unitarc({"--project", kSerial, "templates", "CZJ001"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "被审计单位[某市财政局]没有财务数据模板！\n");
    // With no code the command line is malformed, hence status 2 instead of 1.
    EXPECT_EQ(unitarc({"--project", kSerial, "templates"}).status, 2);
}

TEST_F(CliTest, theDemoWorkspaceImportsItsOwnPackages) {
    const std::string demo = m_files / "demo";
    ASSERT_EQ(std::system((shellQuoted(std::string(UNITARC_HOST_DIR) + "/hostwork-demo") + " --init-demo " +
                           shellQuoted(demo) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    std::vector<std::string> args = {"--workspace", demo, "--project", "P2026001", "import"};
    for (const char* name : {"CZJ001.zip", "EXT001.zip", "EXT002.zip"}) args.push_back(demo + "/packages/" + name);
    const ToolRun run = unitarc(args, false);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Three newlines mean one success line for each of the three packages.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;

    const ToolRun tree = unitarc({"--workspace", demo, "--project", "P2026001", "tree"}, false);
    EXPECT_NE(tree.out.find("\n  某市财政局\t1\tCZJ001\t5\n"), std::string::npos) << tree.out;
    // The project without an audited entity refuses them.
    EXPECT_EQ(unitarc({"--workspace", demo, "--project", "P2026002", "import", demo + "/packages/EXT001.zip"}, false)
                  .status,
              1);
}

// The output stream in which a ToolCase looks for its fragment.
enum class Stream { Out, Err };

// One command line and what it must give. In args, fragment and the paths, {ws} stands for
// the workspace, {files} for the test's other folder and {cwd} for the folder the tool runs in.
struct ToolCase {
    // Names the test instance.
    const char* name;
    std::vector<std::string> args;
    int status;
    Stream stream;
    // Text that the chosen stream must contain, after its marks are expanded.
    std::string fragment;
    bool imported = false;                      // EXT001 with two report templates imported first
    std::vector<std::string> absentAfter = {};  // paths that must not exist after the run
    std::string defaultWorkspace = {};          // HOSTWORK_WORKSPACE for the run ("" unset)
    bool noEntityFolderAfter = false;           // the entity data folder holds no folder after the run
};

class CliToolCaseTest : public CliTest, public ::testing::WithParamInterface<ToolCase> {
protected:
    // Every occurrence of each mark is replaced with its folder's path, so "{files}nowhere"
    // becomes the files folder followed by nowhere.
    std::string expand(std::string text) {
        for (const auto& [mark, path] : {std::pair{std::string("{ws}"), m_workspace.path()},
                                         std::pair{std::string("{files}"), m_files.path()},
                                         std::pair{std::string("{cwd}"), m_cwd.path()}})
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), path);
        return text;
    }
};

TEST_P(CliToolCaseTest, givesItsStatusAndMessage) {
    const ToolCase& c = GetParam();
    // When the case asks for it, EXT001 is imported with two report templates and one finance
    // material before the command line runs.
    if (c.imported) {
        PackageBuilder p("EXT001", "下属单位");
        p.add(Category::FinanceData, financeTemplates({{"资产负债表.xls", "a"}, {"利润表", "b"}}));
        p.add(Category::FinanceRes, folder("凭证", {file("一号凭证", "一号凭证.PDF")}));
        ASSERT_EQ(unitarc({"--project", kSerial, "import", p.write(m_files / "EXT001.zip")}).status, 0);
    }
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    // The tool inherits the environment, so the variable is set only around this run and removed
    // after it, keeping it from the other cases.
    if (!c.defaultWorkspace.empty()) setenv("HOSTWORK_WORKSPACE", expand(c.defaultWorkspace).c_str(), 1);
    const ToolRun run = unitarc(args, false);
    if (!c.defaultWorkspace.empty()) unsetenv("HOSTWORK_WORKSPACE");

    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const std::string& shown = c.stream == Stream::Out ? run.out : run.err;
    EXPECT_NE(shown.find(expand(c.fragment)), std::string::npos) << "stdout: " << run.out << "stderr: " << run.err;
    for (const std::string& path : c.absentAfter) EXPECT_FALSE(stdfs::exists(expand(path))) << expand(path);
    if (c.noEntityFolderAfter) {
        // Only folders are refused here; files in the entity data folder, such as its database,
        // may stay.
        for (const auto& entry : stdfs::directory_iterator(m_workspace / ("projects/" + kSerial + "/File/BSJDW")))
            EXPECT_FALSE(entry.is_directory()) << entry.path();
    }
}

// The command line in the test's workspace on project P1.
std::vector<std::string> inP1(std::vector<std::string> args) {
    // The workspace and project options are put first, before the case's own arguments.
    args.insert(args.begin(), {"--workspace", "{ws}", "--project", "P1"});
    return args;
}

// Most cases with status 2 are malformed command lines that print the usage or say what a command
// takes; status 1 goes with a workspace, project, entity, file or folder that is not there.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CliToolCaseTest,
    ::testing::Values(
        ToolCase{.name = "MissingWorkspace",
                 .args = {"--workspace", "{files}nowhere", "--project", "P1", "tree"},
                 .status = 1, .stream = Stream::Err, .fragment = "workspace not found: {files}nowhere",
                 .absentAfter = {"{files}nowhere"}},
        ToolCase{.name = "WorkspaceWithoutBaseDb",
                 .args = {"--workspace", "{files}", "--project", "P1", "tree"},
                 .status = 1, .stream = Stream::Err, .fragment = "workspace not found: {files} (it holds no base.db)",
                 .absentAfter = {"{files}base.db", "{files}projects"}},
        ToolCase{.name = "MissingDefaultWorkspace",
                 .args = {"--project", "P1", "tree"},
                 .status = 1, .stream = Stream::Err, .fragment = "workspace not found: {files}home/ws/",
                 .absentAfter = {"{files}home"}, .defaultWorkspace = "{files}home/ws"},
        ToolCase{.name = "ProjectNotFound", .args = {"--workspace", "{ws}", "--project", "P9", "tree"},
                 .status = 1, .stream = Stream::Err, .fragment = "project not found: P9 (projects in {ws}: P1, P2)"},
        ToolCase{.name = "TestProjectNotFound", .args = {"--workspace", "{ws}", "--project", "projecttest", "tree"},
                 .status = 1, .stream = Stream::Err, .fragment = "project not found: projecttest"},
        ToolCase{.name = "ProjectInAnotherLetterCase", .args = {"--workspace", "{ws}", "--project", "p1", "tree"},
                 .status = 0, .stream = Stream::Out, .fragment = "示例项目\t0\tP1\t2\n"},
        ToolCase{.name = "NoProjectWithoutOption", .args = {"--workspace", "{ws}", "tree"},
                 .status = 1, .stream = Stream::Err, .fragment = "没有打开项目！\nunitarc: pass --project SERIAL"},
        ToolCase{.name = "NoCommand", .args = inP1({}),
                 .status = 2, .stream = Stream::Err, .fragment = "no command given\nusage: unitarc"},
        ToolCase{.name = "UnknownCommand", .args = inP1({"export"}),
                 .status = 2, .stream = Stream::Err, .fragment = "unitarc: unknown command: export\nusage: unitarc"},
        ToolCase{.name = "UnknownOption", .args = {"--verbose", "tree"},
                 .status = 2, .stream = Stream::Err, .fragment = "unknown option: --verbose\nusage: unitarc"},
        ToolCase{.name = "OptionWithoutValue", .args = {"--project"},
                 .status = 2, .stream = Stream::Err, .fragment = "--project needs a value"},
        ToolCase{.name = "Help", .args = {"--help"}, .status = 0, .stream = Stream::Out, .fragment = "usage: unitarc"},
        ToolCase{.name = "ShortHelpAfterOptions", .args = {"--workspace", "{files}nowhere", "-h"},
                 .status = 0, .stream = Stream::Out, .fragment = "usage: unitarc", .absentAfter = {"{files}nowhere"}},
        ToolCase{.name = "HelpBeforeTheCommand", .args = {"--project", "P1", "--help", "tree"},
                 .status = 0, .stream = Stream::Out, .fragment = "\n  tree "},
        ToolCase{.name = "ImportWithoutFiles", .args = inP1({"import"}),
                 .status = 2, .stream = Stream::Err, .fragment = "import needs at least one package file"},
        ToolCase{.name = "CheckWithAnArgument", .args = inP1({"check", "EXT001"}),
                 .status = 2, .stream = Stream::Err, .fragment = "check takes no arguments"},
        ToolCase{.name = "DeleteWithoutCode", .args = inP1({"delete"}),
                 .status = 2, .stream = Stream::Err, .fragment = "delete takes exactly one entity code"},
        ToolCase{.name = "DeleteOfTwoCodes", .args = inP1({"delete", "A", "B"}),
                 .status = 2, .stream = Stream::Err, .fragment = "delete takes exactly one entity code"},
        ToolCase{.name = "TreeWithAnArgument", .args = inP1({"tree", "all"}),
                 .status = 2, .stream = Stream::Err, .fragment = "tree takes no arguments"},
        ToolCase{.name = "TreeAsJsonWithAnArgument", .args = inP1({"tree", "--json", "all"}),
                 .status = 2, .stream = Stream::Err, .fragment = "tree takes no arguments but --json"},
        ToolCase{.name = "TreeAsJsonOfAProjectWithoutEntities", .args = {"--workspace", "{ws}", "--project", "p2", "tree", "--json"},
                 .status = 0, .stream = Stream::Out,
                 .fragment = "{\"version\":1,\"project\":\"P2\",\"roots\":[{\"text\":\"无单位项目\",\"type\":\"project\","
                             "\"kind\":0,\"key\":\"P2\",\"image\":2,\"children\":[]}]}\n"},
        ToolCase{.name = "MaterialsAsJsonWithoutEntity", .args = inP1({"materials", "--json"}),
                 .status = 2, .stream = Stream::Err, .fragment = "materials takes ENTITY [--json]"},
        ToolCase{.name = "MaterialsAsJsonOfAnUnknownEntity", .args = inP1({"materials", "NOSUCH", "--json"}),
                 .status = 1, .stream = Stream::Err, .fragment = "被审计单位[NOSUCH]不存在！"},
        ToolCase{.name = "PackageWithoutChoice", .args = inP1({"package"}),
                 .status = 2, .stream = Stream::Err, .fragment = "package needs --all or entity codes"},
        ToolCase{.name = "PackageOfAllAndACode", .args = inP1({"package", "--all", "EXT001"}),
                 .status = 2, .stream = Stream::Err, .fragment = "package takes --all or entity codes, not both"},
        ToolCase{.name = "TemplatesWithoutCode", .args = inP1({"templates"}),
                 .status = 2, .stream = Stream::Err, .fragment = "templates takes CODE [--export NAME]"},
        ToolCase{.name = "ImportOfAMissingFile", .args = inP1({"import", "{files}none.zip"}),
                 .status = 1, .stream = Stream::Err, .fragment = "no such package file: {files}none.zip"},
        ToolCase{.name = "DeleteInAnotherLetterCase", .args = inP1({"delete", "ext001"}),
                 .status = 0, .stream = Stream::Out, .fragment = "删除被审计单位[下属单位]的数据包成功！\n",
                 .imported = true, .noEntityFolderAfter = true},
        ToolCase{.name = "DeleteOfAnUnknownEntity", .args = inP1({"delete", "NOSUCH"}),
                 .status = 1, .stream = Stream::Err, .fragment = "被审计单位[NOSUCH]不存在！"},
        ToolCase{.name = "TemplateExportWithoutExtension", .args = inP1({"templates", "ext001", "--export", "资产负债表"}),
                 .status = 0, .stream = Stream::Out, .fragment = "资产负债表.xls\n", .imported = true},
        ToolCase{.name = "TemplateExportWithAnExtensionInCapitals",
                 .args = inP1({"templates", "EXT001", "--export", "利润表.XLS"}),
                 .status = 0, .stream = Stream::Out, .fragment = "利润表\n", .imported = true},
        ToolCase{.name = "PackageOfACodeInAnotherLetterCase", .args = inP1({"package", "Ext001"}),
                 .status = 0, .stream = Stream::Out, .fragment = "\n{cwd}EXT001.zip\n", .imported = true},
        ToolCase{.name = "HelpNamesThePackageOutput", .args = {"--help"},
                 .status = 0, .stream = Stream::Out, .fragment = "package (--all | CODE...) [--output DIR]\n"},
        ToolCase{.name = "PackageOutputBeforeTheCode", .args = inP1({"package", "--output={files}", "ext001"}),
                 .status = 0, .stream = Stream::Out, .fragment = "\n{files}EXT001.zip\n", .imported = true},
        ToolCase{.name = "PackageOutputWithoutFolder", .args = inP1({"package", "--all", "--output"}),
                 .status = 2, .stream = Stream::Err, .fragment = "--output needs a folder\nusage: unitarc"},
        ToolCase{.name = "PackageOfTwoOutputs", .args = inP1({"package", "--all", "--output", "a", "--output=b"}),
                 .status = 2, .stream = Stream::Err, .fragment = "package takes one --output"},
        ToolCase{.name = "PackageIntoAMissingFolder", .args = inP1({"package", "--all", "--output", "{files}nowhere"}),
                 .status = 1, .stream = Stream::Err, .fragment = "no such output folder: {files}nowhere",
                 .imported = true, .absentAfter = {"{files}nowhere", "{cwd}EXT001.zip"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows of one entity in the project's entity database, read as another program would.
struct EntityRows {
    // Row counts of one entity: its rows in the entity table, and its rows summed over the four
    // material tables.
    long long entity = 0, materials = 0;
};
EntityRows countRows(const std::string& database, const std::string& code) {
    EntityRows rows;
    sqlite3* db = nullptr;
    // Opened without the create flag, so a missing database is not made; the handle is closed even
    // when the open fails.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    auto count = [&](const std::string& table) {
        sqlite3_stmt* s = nullptr;
        long long n = 0;
        const std::string sql = "select count(*) from " + table + " where AuditedDeptCode = '" + code + "'";
        // A statement that cannot be prepared or gives no row counts as 0.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return n;
    };
    rows.entity = count("AuditedDeptInfo");
    for (const char* table : {"FinanceDataInfo", "FinanceResourceInfo", "TransResourceInfo", "AuditResourceInfo"})
        rows.materials += count(table);
    sqlite3_close(db);
    return rows;
}

// The first column of every row a statement gives, run as another program would.
std::vector<std::string> sqlColumn(const std::string& database, const std::string& sql) {
    std::vector<std::string> values;
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(s, 0);
            // A NULL value becomes an empty string.
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
    }
    // The statement is finalized and the database closed even when the open or the prepare failed.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return values;
}

// Starts the tool with its output and errors going to files; returns its process id.
pid_t spawnTool(const std::string& tool, std::vector<std::string> args, const std::string& out, const std::string& err) {
    args.insert(args.begin(), tool);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Both files are truncated, so a file reused from an earlier run holds only this run's output.
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // The child gets this process's environment; a failed spawn gives -1, which the caller checks.
    if (posix_spawn(&pid, tool.c_str(), &files, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// Two workspaces run from one installation package an entity of the same code at the same
// time, round after round: each archive holds its own workspace's files as they were in
// that round, or its run failed and moved no mark.
TEST_F(CliTest, packageRunsOfTwoWorkspacesAtOnceKeepTheirArchivesApart) {
    // A second workspace with the same project serial and entity code, so both runs package an
    // entity of the same code.
    TempDir other;
    hostwork::openWorkspace(other.path());
    hostwork::createProject(kSerial, kProjectName, "CZJ001", "SJJ001");
    hostwork::closeConnections();

    struct Side {
        std::string workspace, prefix, database;
        std::vector<std::string> stored;
    };
    constexpr int kFiles = 150;
    // Each side writes materials named after its prefix, for example 甲0 to 甲149 stored as 甲0.PDF
    // to 甲149.PDF.
    std::vector<Side> sides = {{m_workspace.path(), "甲", {}, {}}, {other.path(), "乙", {}, {}}};
    for (Side& side : sides) {
        PackageBuilder p("EXT001", "下属单位");
        std::vector<Material> files;
        for (int i = 0; i < kFiles; ++i)
            files.push_back(file(side.prefix + std::to_string(i), side.prefix + std::to_string(i) + ".PDF"));
        p.add(Category::FinanceRes, folder("凭证", std::move(files)));
        const std::string archive = p.write(m_files / (side.prefix + ".zip"));
        ASSERT_EQ(unitarc({"--workspace", side.workspace, "--project", kSerial, "import", archive}, false).status, 0);
        const std::string entity = side.workspace + "projects/" + kSerial + "/File/BSJDW/";
        side.database = entity + "UNITARC.mdb";
        // Made in this project, so that they travel whenever they change.
        sqlColumn(side.database, "update FinanceResourceInfo set KQTag = 1 where FileTag = 1");
        // Every stored file of the 凭证 folder is collected, so each round can rewrite all of them.
        for (const auto& entry : stdfs::directory_iterator(entity + "EXT001/所有文件/财务资料/凭证"))
            side.stored.push_back(entry.path());
        ASSERT_EQ(side.stored.size(), static_cast<std::size_t>(kFiles));
    }

    int waited = 0;
    // Each round writes the side's prefix and the round into every file, so an archive that holds
    // the other side's text or an older round shows mixed or stale files.
    for (int round = 1; round <= 6; ++round) {
        const std::string content = " round " + std::to_string(round);
        std::vector<std::vector<std::string>> marks;
        std::vector<pid_t> runs;
        for (const Side& side : sides) {
            for (const std::string& path : side.stored) {
                fs::writeFile(path, side.prefix + content);
                // A time of its own each round: the rounds are quicker than the file times' steps.
                stdfs::last_write_time(path, stdfs::file_time_type::clock::now() + std::chrono::seconds(10 * round));
            }
            // The CreateTime values are saved before the runs, to check later that a failed run
            // left them as they were.
            marks.push_back(sqlColumn(side.database, "select CreateTime from FinanceResourceInfo order by DirID"));
        }
        // Both runs are started before either is waited for, so they overlap.
        for (const Side& side : sides) {
            const std::string out = m_files / (side.prefix + std::to_string(round));
            stdfs::create_directories(out);
            runs.push_back(spawnTool(m_tool, {"--workspace", side.workspace, "--project", kSerial, "package", "--all", "--output", out},
                                     out + ".out", out + ".err"));
            ASSERT_GT(runs.back(), 0);
        }
        for (std::size_t k = 0; k < sides.size(); ++k) {
            int status = 0;
            ASSERT_EQ(waitpid(runs[k], &status, 0), runs[k]);
            const Side& side = sides[k];
            const std::string out = m_files / (side.prefix + std::to_string(round));
            std::string printed, errors;
            fs::readFile(out + ".out", printed);
            fs::readFile(out + ".err", errors);
            // Runs that printed "waiting" are only counted and recorded, not required.
            if (errors.find("waiting") != std::string::npos) ++waited;
            const std::string where = side.prefix + " in round " + std::to_string(round) + ": ";
            // A failed run is reported, then checked to have moved no marks, and the next side is
            // examined.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                ADD_FAILURE() << where << "the run failed, though it may wait long enough\n" << errors;
                EXPECT_EQ(sqlColumn(side.database, "select CreateTime from FinanceResourceInfo order by DirID"), marks[k])
                    << where << "a failed run moved marks";
                continue;
            }
            EXPECT_NE(printed.find("\n" + out + "/EXT001.zip\n"), std::string::npos) << where << printed;
            const std::string unpacked = out + "/unpacked";
            ASSERT_EQ(hostwork::extractArchive(out + "/EXT001.zip", unpacked), unpacked) << where;
            ASSERT_TRUE(stdfs::is_directory(unpacked + "/所有文件/财务资料")) << where;
            int files = 0;
            // Every file in the archive must hold this side's prefix and this round's text, and
            // there must be kFiles of them.
            for (const auto& entry : stdfs::recursive_directory_iterator(unpacked + "/所有文件/财务资料")) {
                if (!entry.is_regular_file()) continue;
                ++files;
                std::string bytes;
                fs::readFile(entry.path(), bytes);
                EXPECT_EQ(bytes, side.prefix + content) << where << entry.path();
            }
            EXPECT_EQ(files, kFiles) << where;
        }
    }
    // The count goes into the test report as a property; no check depends on it.
    RecordProperty("runsThatWaited", waited);
}

// A run of the tool as a child process that the test may kill.
class ChildImport {
public:
    // Both output streams go to /dev/null; a failed spawn leaves the pid at 0, which the tests
    // check.
    ChildImport(const std::string& tool, const std::vector<std::string>& arguments) {
        std::vector<std::string> args = arguments;
        args.insert(args.begin(), tool);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, tool.c_str(), &quiet, nullptr, argv.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&quiet);
    }
    // A child that was never waited for is killed and reaped, so no running import or unreaped
    // process outlives the test.
    ~ChildImport() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }
    ChildImport(const ChildImport&) = delete;
    ChildImport& operator=(const ChildImport&) = delete;

    pid_t pid() const { return m_pid; }
    // The lock file of the child's unpack folder, which an import holds from its start until its
    // package is done; "" when there is none.
    std::string unpackLock(const std::string& unpackFolder) const {
        // Lock files are named after the child's pid, followed by a dash and ending in .lock; with
        // the error code passed, a missing folder yields no entries instead of throwing.
        std::error_code ec;
        const std::string prefix = std::to_string(m_pid) + "-";
        for (const auto& entry : stdfs::directory_iterator(unpackFolder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix) && name.ends_with(".lock")) return entry.path().string();
        }
        return {};
    }
    // Waits until the child's import is under way: true when its lock file appeared.
    bool waitUntilImporting(const std::string& unpackFolder) const {
        // Polls every 0.5 ms for at most 60 seconds, and returns false early when the child ended
        // before any lock appeared.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (unpackLock(unpackFolder).empty()) {
            if (std::chrono::steady_clock::now() > until || exited()) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }
    // Whether the child has ended, without reaping it.
    bool exited() const {
        siginfo_t info{};
        // WNOWAIT leaves the child waitable, so wait() can still reap it; with WNOHANG a running
        // child leaves si_pid at 0.
        return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    }
    // Returns the raw status from waitpid and marks the child reaped, so the destructor does not
    // kill it.
    int wait() {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_reaped = true;
        return status;
    }

private:
    pid_t m_pid = 0;
    bool m_reaped = false;
};

TEST_F(CliTest, aKilledImportLeavesNoHalfImportedEntity) {
    PackageBuilder p("EXT009", "大单位");
    // 20 folders of 100 files each make 2000 materials; file names repeat from folder to folder.
    for (int f = 0; f < 20; ++f) {
        std::vector<Material> files;
        for (int i = 0; i < 100; ++i) files.push_back(file("凭证" + std::to_string(i), "V" + std::to_string(i) + ".PDF"));
        p.add(Category::FinanceRes, folder("月份" + std::to_string(f), std::move(files)));
    }
    const std::string archive = p.write(m_files / "EXT009.zip");
    const std::string database = m_workspace / ("projects/" + kSerial + "/File/BSJDW/UNITARC.mdb");
    // The folder where imports unpack their packages and keep their lock files.
    const std::string unpackFolder = m_workspace / "temp/BSJDWUnZip";

    // A whole import elsewhere tells how long one takes from its start, so that the kills fall across it.
    hostwork::createProject("P3", "计时项目", "CZJ001", "SJJ001");
    hostwork::closeConnections();
    std::chrono::milliseconds whole{};
    {
        ChildImport timed(m_tool, {"--workspace", m_workspace.path(), "--project", "P3", "import", archive});
        ASSERT_GT(timed.pid(), 0);
        ASSERT_TRUE(timed.waitUntilImporting(unpackFolder));
        // Timing starts when the lock appears, the same point from which the kill loop below
        // starts sleeping.
        const auto start = std::chrono::steady_clock::now();
        const int status = timed.wait();
        whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // Whenever the import dies, the entity is there whole or not at all.
    int killedImporting = 0, interrupted = 0;
    for (int percent : {10, 30, 50, 70, 85, 95}) {
        const std::string where = "killed at " + std::to_string(percent) + "%";
        ChildImport child(m_tool, {"--workspace", m_workspace.path(), "--project", kSerial, "import", archive});
        ASSERT_GT(child.pid(), 0);
        ASSERT_TRUE(child.waitUntilImporting(unpackFolder)) << where;
        // For example, with a whole import of 2000 ms and 30 percent, the kill comes 600 ms after
        // the lock appeared.
        std::this_thread::sleep_for(whole * percent / 100);
        ASSERT_EQ(::kill(child.pid(), SIGKILL), 0) << where;
        const int status = child.wait();
        // A child that had finished first exited by itself: its import is whole.
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where << ": " << status;
        }
        // Its lock stays only when it died with its package unfinished.
        const bool importing = !child.unpackLock(unpackFolder).empty();
        if (importing) {
            EXPECT_TRUE(killed) << where;
            ++killedImporting;
        }

        const EntityRows rows = countRows(database, "EXT009");
        // No entity row means the import was cut short: its lock must still be there, and it must
        // have left no material rows.
        if (rows.entity == 0) {
            EXPECT_TRUE(importing) << where << ": no entity, and yet its import ended";
            EXPECT_EQ(rows.materials, 0) << where;
            ++interrupted;
        } else {
            // A whole import has more rows than its 2000 file materials; it is deleted so the next
            // kill starts from no entity.
            EXPECT_GT(rows.materials, 2000) << where;
            ASSERT_EQ(unitarc({"--project", kSerial, "delete", "EXT009"}).status, 0);
        }
    }
    // The kills did strike imports under way, and some before their rows were committed.
    EXPECT_GT(killedImporting, 0);
    EXPECT_GT(interrupted, 0);

    // What a killed import left is no obstacle to the next one.
    const ToolRun run = unitarc({"--project", kSerial, "import", archive});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "导入被审计单位（延伸审计单位）数据包[EXT009.zip]成功！\n");
    // Exactly one entity row: the leftovers of the killed imports neither block the import nor add
    // a second entity.
    EXPECT_EQ(countRows(database, "EXT009").entity, 1);
    RecordProperty("killedImporting", killedImporting);
    RecordProperty("interrupted", interrupted);
}

}  // namespace
}  // namespace unitarc::test

// The material commands of unitarc as a user scripts them: add, remove and materials on an
// entity imported from a package, with the cases that once lost or mixed files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostwork/hostsvc.h"
#include "platform/fs.h"
#include "tests/paths.h"
#include "tests/support/builder/package_builder.h"
#include "tests/support/tempdir.h"
#include "toolrun.h"

namespace unitarc::test {
namespace {

namespace stdfs = std::filesystem;

class MaterialCommands : public ::testing::Test {
protected:
    void SetUp() override {
        hostwork::openWorkspace(m_workspace.path());
        hostwork::createProject("P1", "示例项目", "CZJ001", "SJJ001");
        hostwork::closeConnections();
        // Each test runs its own copy of the tool: the program's folder is where it stages.
        stdfs::copy_file(std::string(UNITARC_HOST_DIR) + "/unitarc", m_app / "unitarc");
        stdfs::copy_file(std::string(UNITARC_HOST_DIR) + "/libconnsrc.so", m_app / "libconnsrc.so");
        stdfs::create_directories(m_app / "System/API/BSJDW");
        stdfs::copy_file(UNITARC_TEMPLATE, m_app / "System/API/BSJDW/UNITARC.mdb");

        PackageBuilder p("CZJ001", "某市财政局");
        // A material whose stored file is named otherwise than the material, as other tools write them.
        p.add(Category::TransRes, folder("合同", {file("甲方报告", "报告.PDF", "甲方的报告"), folder("附件")}));
        p.add(Category::AuditRes, projectTemplate({folder("实施阶段")}));
        ASSERT_EQ(unitarc({"import", p.write(m_files / "CZJ001.zip")}).status, 0);
        entityFolder = m_workspace.path() + "projects/P1/File/BSJDW/";
    }

    // Whatever a test did, the workspace holds no missing, unowned or work file afterwards.
    void TearDown() override {
        if (HasFatalFailure()) return;
        const ToolRun check = unitarc({"check"});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }

    ToolRun unitarc(const std::vector<std::string>& args) {
        std::string command =
            shellQuoted(m_app / "unitarc") + " --workspace " + shellQuoted(m_workspace.path()) + " --project P1";
        for (const std::string& a : args) command += " " + shellQuoted(a);
        return runCaptured(command, m_files.path());
    }

    std::string source(const std::string& name, const std::string& content) {
        std::ofstream(m_files / name, std::ios::binary) << content;
        return m_files / name;
    }

    // The stored file of the material at a tree path, as `materials` lists it.
    std::string storedFile(const std::string& treePath) {
        const ToolRun listed = unitarc({"materials", "czj001"});
        const std::string head = treePath + "\t";
        for (std::size_t start = 0, end; (end = listed.out.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = listed.out.substr(start, end - start);
            if (line.rfind(head, 0) == 0) return entityFolder + line.substr(head.size());
        }
        return "<not listed>";
    }
    static std::string read(const std::string& path) {
        std::string bytes;
        return fs::readFile(path, bytes) ? bytes : "<missing>";
    }

    TempDir m_workspace, m_files, m_app;
    std::string entityFolder;
};

TEST_F(MaterialCommands, addCopiesUnderAFreeNameWhenAnotherMaterialOwnsTheFile) {
    const ToolRun run = unitarc({"add", "czj001", "业务资料/合同", source("报告.pdf", "新的报告")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "added\t业务资料/合同/报告\t报告(2).pdf\n");
    EXPECT_NE(run.err.find("报告(2).pdf"), std::string::npos);
    EXPECT_EQ(read(storedFile("业务资料/合同/甲方报告")), "甲方的报告");
    EXPECT_EQ(read(storedFile("业务资料/合同/报告")), "新的报告");
}

TEST_F(MaterialCommands, aTakenNameIsReplacedOnlyWithOverwriteAndTheOldFileGoes) {
    ASSERT_EQ(unitarc({"add", "CZJ001", "业务资料/合同", source("纪要.pdf", "一")}).status, 0);
    const std::string first = storedFile("业务资料/合同/纪要");
    const ToolRun refused = unitarc({"add", "CZJ001", "业务资料/合同", source("纪要.docx", "二")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("业务资料 纪要 已经存在"), std::string::npos) << refused.err;
    EXPECT_EQ(read(first), "一");

    const ToolRun replaced = unitarc({"add", "CZJ001", "业务资料/合同", m_files / "纪要.docx", "--overwrite"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.out, "replaced\t业务资料/合同/纪要\t纪要.docx\n");
    EXPECT_FALSE(stdfs::exists(first));
    EXPECT_EQ(read(storedFile("业务资料/合同/纪要")), "二");
}

struct Refusal {
    const char* label;
    const char* folder;
    std::vector<std::string> args;  // after the source file
    const char* says;
};

class AddRefusals : public MaterialCommands, public ::testing::WithParamInterface<Refusal> {};

TEST_P(AddRefusals, writeNothingAndSayWhy) {
    const ToolRun run = [&] {
        std::vector<std::string> args{"add", "CZJ001", GetParam().folder, source("x.pdf", "x")};
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        return unitarc(args);
    }();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_EQ(unitarc({"materials", "CZJ001"}).out.find("业务资料/合同/x"), std::string::npos);
    EXPECT_TRUE(stdfs::is_directory(entityFolder + "CZJ001/所有文件/业务资料/合同/附件"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddRefusals,
    ::testing::Values(Refusal{"FolderOfTheName", "业务资料/合同", {"--name", "附件", "--overwrite"}, "与同一位置的文件夹同名"},
                      Refusal{"NameTooLong", "业务资料/合同", {"--name", std::string(252, 'n')}, "名称太长"},
                      Refusal{"NoSuchFolder", "业务资料/无此", {}, "没有资料文件夹[业务资料/无此]"},
                      Refusal{"AFileIsNoFolder", "业务资料/合同/甲方报告", {}, "没有资料文件夹"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MaterialCommands, removeDeletesTheMaterialWithItsFileAndNothingElse) {
    ASSERT_EQ(unitarc({"add", "CZJ001", "业务资料/合同", source("纪要.pdf", "一")}).status, 0);
    const std::string file = storedFile("业务资料/合同/纪要");
    const ToolRun run = unitarc({"remove", "CZJ001", "业务资料/合同/纪要"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "removed\t业务资料/合同/纪要\n");
    EXPECT_FALSE(stdfs::exists(file));
    EXPECT_EQ(read(storedFile("业务资料/合同/甲方报告")), "甲方的报告");
    EXPECT_EQ(unitarc({"remove", "CZJ001", "业务资料/合同/纪要"}).status, 1);
    EXPECT_EQ(unitarc({"remove", "CZJ001", "业务资料/合同/附件"}).status, 1);  // a folder
}

}  // namespace
}  // namespace unitarc::test

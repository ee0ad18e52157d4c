// The material commands of unitarc as a user scripts them: add, remove and materials on an
// entity imported from a package, with the cases that once lost or mixed files; the listings
// as JSON documents.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sqlite3.h>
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

// Each test gets a workspace with project P1 and entity CZJ001 imported from a freshly built
// package, plus a copy of the tool of its own.
class MaterialCommands : public ::testing::Test {
protected:
    void SetUp() override {
        hostwork::openWorkspace(m_workspace.path());
        hostwork::createProject("P1", "示例项目", "CZJ001", "SJJ001");
        // The fixture's own database connections are closed before the tool, a separate process,
        // runs on the same workspace.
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
        // The stored-file paths that `materials` prints are relative to this folder, so storedFile
        // joins them to it.
        entityFolder = m_workspace.path() + "projects/P1/File/BSJDW/";
    }

    // Whatever a test did, the workspace holds no missing, unowned or work file afterwards.
    void TearDown() override {
        // After a fatal failure the workspace may be only half made, so the check is skipped
        // instead of adding a second failure.
        if (HasFatalFailure()) return;
        const ToolRun check = unitarc({"check"});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }

    ToolRun unitarc(const std::vector<std::string>& args) {
        std::string command =
            shellQuoted(m_app / "unitarc") + " --workspace " + shellQuoted(m_workspace.path()) + " --project P1";
        // Each argument is shell-quoted, so Chinese names, spaces and quotes reach the tool as one
        // argument each.
        for (const std::string& a : args) command += " " + shellQuoted(a);
        return runCaptured(command, m_files.path());
    }

    std::string source(const std::string& name, const std::string& content) {
        std::ofstream(m_files / name, std::ios::binary) << content;
        // The content is written in binary; the full path returned is then passed to `add` as its
        // source file.
        return m_files / name;
    }

    // The stored file of the material at a tree path, as `materials` lists it.
    std::string storedFile(const std::string& treePath) {
        // The code is given in lower case here and in upper case elsewhere; both must name the
        // same entity.
        const ToolRun listed = unitarc({"materials", "czj001"});
        const std::string head = treePath + "\t";
        // Each listed line is the tree path, a tab and the stored file; the tab is part of the
        // head, so "合同/纪要" cannot match a line for "合同/纪要二". With no match the result makes read()
        // give "<missing>".
        for (std::size_t start = 0, end; (end = listed.out.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = listed.out.substr(start, end - start);
            if (line.rfind(head, 0) == 0) return entityFolder + line.substr(head.size());
        }
        return "<not listed>";
    }
    static std::string read(const std::string& path) {
        std::string bytes;
        // A file that cannot be read gives "<missing>", so a failed comparison shows why.
        return fs::readFile(path, bytes) ? bytes : "<missing>";
    }

    TempDir m_workspace, m_files, m_app;
    std::string entityFolder;
};

TEST_F(MaterialCommands, addCopiesUnderAFreeNameWhenAnotherMaterialOwnsTheFile) {
    // The stored file 报告.PDF of the material 甲方报告 already takes the name, though the extension
    // differs in case, so the new file is stored as 报告(2).pdf and the old file keeps its content.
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
    // A second file with the same base name and another extension clashes with the material 纪要; it
    // is refused with status 1 and the first file is left as it was.
    const ToolRun refused = unitarc({"add", "CZJ001", "业务资料/合同", source("纪要.docx", "二")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("业务资料 纪要 已经存在"), std::string::npos) << refused.err;
    EXPECT_EQ(read(first), "一");

    // The 纪要.docx written by the refused call above is used again; with --overwrite the material
    // is replaced and its earlier file removed.
    const ToolRun replaced = unitarc({"add", "CZJ001", "业务资料/合同", m_files / "纪要.docx", "--overwrite"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.out, "replaced\t业务资料/合同/纪要\t纪要.docx\n");
    EXPECT_FALSE(stdfs::exists(first));
    EXPECT_EQ(read(storedFile("业务资料/合同/纪要")), "二");
}

// One refused add: the label names the test instance, and `says` is a piece of text that standard
// error must hold.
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
    // After any refusal, no material x is listed and the empty folder 附件 is still on disk, so the
    // refused add neither wrote nor removed anything.
    EXPECT_EQ(unitarc({"materials", "CZJ001"}).out.find("业务资料/合同/x"), std::string::npos);
    EXPECT_TRUE(stdfs::is_directory(entityFolder + "CZJ001/所有文件/业务资料/合同/附件"));
}

// The cases are a name equal to a folder beside it, even with --overwrite; a name of 252 bytes; a
// folder path that does not exist; and a path that ends at a material instead of a folder.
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
    // Removing the same path again fails, and so does removing a folder.
    EXPECT_EQ(unitarc({"remove", "CZJ001", "业务资料/合同/纪要"}).status, 1);
    EXPECT_EQ(unitarc({"remove", "CZJ001", "业务资料/合同/附件"}).status, 1);  // a folder
}

// A JSON document as the tool printed it; a null object when it is not one.
QJsonObject parsed(const ToolRun& run, QJsonParseError* error) {
    // object() of a document that failed to parse, or is not an object, is an empty object;
    // `error` receives the parser's result.
    return QJsonDocument::fromJson(QByteArray::fromStdString(run.out), error).object();
}

// A value that is not a string gives an empty string.
std::string utf8(const QJsonValue& v) { return v.toString().toStdString(); }

// The text lines of `tree` from the JSON document's nodes, depth first.
void appendLines(const QJsonObject& node, int level, std::string& lines) {
    // The JSON tree is turned back into the plain `tree` lines: two spaces per level, then text,
    // kind, key and image separated by tabs. A node at level 1 with text T, kind 1, key K and
    // image 5 gives "  T\t1\tK\t5\n".
    lines += std::string(2 * static_cast<std::size_t>(level), ' ') + utf8(node["text"]) + "\t";
    // With no kind, the key goes too and an empty column stands in for both, so the line reads
    // text, three tabs, image.
    if (!node["kind"].isNull()) lines += std::to_string(node["kind"].toInt()) + "\t" + utf8(node["key"]);
    else lines += "\t";
    lines += "\t" + std::to_string(node["image"].toInt()) + "\n";
    for (const QJsonValue child : node["children"].toArray()) appendLines(child.toObject(), level + 1, lines);
}

// The first node below `node` whose text is `text`, depth first.
QJsonObject nodeNamed(const QJsonObject& node, const std::string& text) {
    // Depth first, so the first match in child order wins; an empty object means no node has the
    // text.
    if (utf8(node["text"]) == text) return node;
    for (const QJsonValue child : node["children"].toArray())
        if (QJsonObject found = nodeNamed(child.toObject(), text); !found.isEmpty()) return found;
    return {};
}

TEST_F(MaterialCommands, treeAsJsonHoldsTheNodesOfTheLinesWithTheirTypes) {
    const ToolRun lines = unitarc({"tree"});
    const ToolRun json = unitarc({"tree", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    QJsonParseError error;
    const QJsonObject doc = parsed(json, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << json.out;
    EXPECT_EQ(doc["version"].toInt(), 1);
    EXPECT_EQ(utf8(doc["project"]), "P1");
    ASSERT_EQ(doc["roots"].toArray().size(), 1);
    // The single root is the project node, and the lines rebuilt from it must equal the plain
    // output byte for byte.
    const QJsonObject root = doc["roots"][0].toObject();

    std::string fromJson;
    appendLines(root, 0, fromJson);
    EXPECT_EQ(fromJson, lines.out);
    for (const auto& [text, type] : {std::pair{"示例项目", "project"}, std::pair{"某市财政局", "entity"},
                                     std::pair{"基本信息", "baseInfo"}, std::pair{"业务资料", "category"},
                                     std::pair{"合同", "folder"}, std::pair{"甲方报告", "material"}})
        EXPECT_EQ(utf8(nodeNamed(root, text)["type"]), type) << text;
}

TEST_F(MaterialCommands, materialsAsJsonAreValidWhateverTheNamesHold) {
    // A second material is added under 附件, so the listing holds at least two materials.
    ASSERT_EQ(unitarc({"add", "CZJ001", "业务资料/合同/附件", source("方案.pdf", "方案")}).status, 0);
    // A name with a quote, a tab and a byte that is no UTF-8, as another program may store it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((entityFolder + "UNITARC.mdb").c_str(), &db), SQLITE_OK);
    // The name is changed straight in the entity database to hold a double quote, a tab and the
    // byte 0xFF, which is not valid UTF-8.
    const char* rename = "update TransResourceInfo set Name = '甲方\"报告' || char(9) || cast(x'FF' as text) "
                         "where Name = '甲方报告'";
    EXPECT_EQ(sqlite3_exec(db, rename, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    const ToolRun lines = unitarc({"materials", "czj001"});
    const ToolRun json = unitarc({"materials", "--json", "czj001"});
    ASSERT_EQ(json.status, 0) << json.err;
    QJsonParseError error;
    const QJsonObject doc = parsed(json, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << json.out;
    EXPECT_EQ(utf8(doc["entity"]), "CZJ001");
    const QJsonArray materials = doc["materials"].toArray();
    ASSERT_GE(materials.size(), 2) << json.out;

    const QJsonObject renamed = materials[0].toObject();
    // In the JSON the quote and tab come back as they are, while the invalid byte is read as
    // U+FFFD.
    EXPECT_EQ(utf8(renamed["path"]), "业务资料/合同/甲方\"报告\t\uFFFD");
    EXPECT_EQ(utf8(renamed["category"]), "业务资料");
    EXPECT_EQ(utf8(renamed["file"]), "CZJ001/所有文件/业务资料/合同/报告.PDF");
    // The first material came from the package, so it has no resource, while the one added by the
    // tool has fileName and dirId filled.
    EXPECT_TRUE(renamed["resource"].isNull());
    const QJsonObject added = materials[1].toObject();
    EXPECT_EQ(utf8(added["path"]), "业务资料/合同/附件/方案");
    EXPECT_EQ(utf8(added["fileName"]), "方案.pdf");
    EXPECT_FALSE(utf8(added["dirId"]).empty());
    // The same materials as the lines, in their order; only the lines keep the stray byte.
    std::string fromJson;
    for (const QJsonValue m : materials) fromJson += utf8(m["path"]) + "\t" + utf8(m["file"]) + "\n";
    // The first U+FFFD is turned back into the raw byte, so the rebuilt lines can equal the plain
    // listing, which keeps the byte.
    fromJson.replace(fromJson.find("\uFFFD"), std::string("\uFFFD").size(), "\xFF");
    EXPECT_EQ(fromJson, lines.out);
}

}  // namespace
}  // namespace unitarc::test

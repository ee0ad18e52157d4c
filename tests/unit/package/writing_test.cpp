/*
 * Tests the package writer: `writePackage` builds an entity's package under a staging folder (a
 * description XML, the basic-information file and the stored materials of four categories), and
 * `markPackaged` records what went in, so the next package carries only items whose file time
 * differs from the row's CreateTime. The `WritingTest` fixture seeds the database with one entity
 * row and one root row per category, keeps each DirID's folder in `folders`, and writes stored
 * files beneath `dm->folder()` so that rows and files agree. Most tests call `write()` and then
 * read the description back from disk through `savedAllFiles` and `savedCategory`. Incremental
 * tests alternate write, mark and file-time changes; other groups cover failure codes, refused
 * links, linking instead of copying, and the helpers `RowIndex`, `destinationPath`, `sourcePath`
 * and `companionRow`.
 */
#include "package/writing.h"

#include <fcntl.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "package/generation.h"
#include "platform/text.h"
#include "store/ids.h"
#include "tests/support/causes.h"
#include "tests/support/fakehost.h"
#include "tests/support/tempdir.h"

namespace unitarc::package {
namespace {

namespace stdfs = std::filesystem;
using test::FakeHost;

constexpr const char* kCode = "E001";
// The entity's BaseInfo column text: it declares gb2312 and has five lines separated by '\n',
// which the writer must reproduce as GBK with CRLF line ends.
constexpr const char* kBaseInfoText =
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<基本信息>\n"
    "<BSJDWSBM name=\"被审计单位识别码\">E001</BSJDWSBM>\n<DWMC name=\"单位名称\">测试单位</DWMC>\n</基本信息>";

// Maps each kind number to its category folder name; because `std::map` iterates in key order,
// `addEntity` creates the category roots in the order 3, 4, 5, 6.
const std::map<int, std::string> kCategoryNames = {{3, "财务数据"}, {4, "财务资料"}, {5, "业务资料"}, {6, "审计资料"}};

// Walks libxml's raw property list, so the names come back in the order they appear in the
// element; the tests compare that order against the order of the format.
std::vector<std::string> attributeNames(const xml::Node& node) {
    std::vector<std::string> names;
    for (xmlAttr* a = node.raw()->properties; a; a = a->next) names.emplace_back(reinterpret_cast<const char*>(a->name));
    return names;
}

xml::Node childNamed(const xml::Node& parent, const std::string& name) {
    for (const xml::Node& child : parent.childElements())
        if (child.attributeOr("name") == name) return child;
    return {};
}

// Tests rely on a missing file reading back as an empty string, as in the not-carried case of
// `ResourceTest`.
std::string readAll(const std::string& path) {
    std::string bytes;
    fs::readFile(path, bytes);
    return bytes;
}

// Moves a file's last-write time relative to now: +10 seconds makes it differ from any CreateTime
// recorded earlier, and -3600 makes it older than a row arranged with `text::now()`.
void setFileTime(const std::string& path, int secondsFromNow) {
    stdfs::last_write_time(path, stdfs::file_time_type::clock::now() + std::chrono::seconds(secondsFromNow));
}

class WritingTest : public test::FakeHostTest {
protected:
    // The data module must be open before the entity rows are inserted. The staging folder is
    // emptied or created first; 1 is the success result, as `recreateFolder`'s own test shows.
    void SetUp() override {
        dm = fake.openDataModule();
        staging = stagingFolder(fake);
        ASSERT_EQ(recreateFolder(staging), 1);
        addEntity(kCode, "测试单位");
    }

    void exec(const std::string& sql) { dm->conUNITARC.execute(sql); }

    // Adds the entity row and then, for each category, a root row with an empty parent and FileTag
    // 0. `roots` is filled only for kCode, so a second entity such as E002 leaves the main
    // entity's roots untouched, while `folders` gets "<code>/所有文件/<category>/" for every root.
    void addEntity(const std::string& code, const std::string& name, int kqTag = 0, const std::string& nodeId = {}) {
        exec("Insert Into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName, DeptIndex, KQTag, NodeID, Type, Name, "
             "BaseInfo, ImageIndex) Values (" +
             text::quoted(code) + "," + text::quoted(name) + ",1," + std::to_string(kqTag) + "," + text::quoted(nodeId) +
             ",'JBXX','基本信息'," + text::quoted(kBaseInfoText) + ",0)");
        for (const auto& [kind, category] : kCategoryNames) {
            const std::string id = store::newNodeId();
            importedRow(kind, id, "", category, 0, {}, code);
            if (code == kCode) roots[kind] = id;
            folders[id] = code + "/所有文件/" + category + "/";
        }
    }

    // Any kind other than 3, 4 or 5 falls through to AuditResourceInfo.
    static std::string table(int kind) {
        return kind == 3 ? "FinanceDataInfo" : kind == 4 ? "FinanceResourceInfo" : kind == 5 ? "TransResourceInfo"
                                                                                       : "AuditResourceInfo";
    }

    // A row as an import leaves it: KQTag 0, no CreateTime.
    void importedRow(int kind, const std::string& dirId, const std::string& pDirId, const std::string& name,
                     int fileTag, const std::string& fileName = {}, const std::string& code = kCode) {
        // The DirID is reused as the NodeID, and CreateTime is left unset; the tests on imported
        // rows rely on this to show that such rows are never packaged as files.
        exec("Insert Into " + table(kind) + " (AuditedDeptCode, DirID, PDirID, DirIndex, KQTag, FileTag, Name, NodeID, " +
             "FileName, CanVisible) Values (" + text::quoted(code) + "," + text::quoted(dirId) + "," + text::quoted(pDirId) + ",1,0," +
             std::to_string(fileTag) + "," + text::quoted(name) + "," + text::quoted(dirId) + "," +
             text::quoted(fileName) + ",1)");
    }

    store::MaterialRow row(int kind, const std::string& parent, const std::string& name, int fileTag) {
        store::MaterialRow r;
        r.code = kCode;
        r.dirId = store::newNodeId();
        r.pDirId = parent;
        r.fileTag = fileTag;
        r.name = name;
        r.nodeId = store::newNodeId();
        r.type = kind == 3 ? "CWSJ" : kind == 6 ? "SJZL" : "";
        r.materialName = name;
        r.prjSerial = FakeHost::kSerial;
        r.title = name;
        return r;
    }

    std::string insert(int kind, const store::MaterialRow& r) {
        // `insertMaterialRow` reports one row inserted; EXPECT rather than ASSERT lets the caller
        // go on and return the DirID.
        EXPECT_EQ(store::insertMaterialRow(Context(*dm, fake), kind, r), 1);
        return r.dirId;
    }

    std::string addFolder(int kind, const std::string& parent, const std::string& name) {
        const std::string id = insert(kind, row(kind, parent, name, 0));
        // A folder's path is its parent's path plus its name, so parents must be added before
        // their children for `folders` to be right.
        folders[id] = folders[parent] + name + "/";
        return id;
    }

    // A stored material: its file below the entity package root and its row.
    std::string addFile(int kind, const std::string& parent, const std::string& name, const std::string& fileName,
                        const std::string& content, double createTime = 0) {
        // FileTag 1 marks a file row. A createTime of 0 never equals a real file time, so the file
        // counts as new for the first write.
        store::MaterialRow r = row(kind, parent, name, 1);
        r.fileName = fileName;
        r.createTime = createTime;
        writeStored(parent, fileName, content);
        return insert(kind, r);
    }

    std::string storedPath(const std::string& parent, const std::string& fileName) {
        // The stored path keeps the file name's original case; only the packaged copy is
        // upper-cased.
        return dm->folder() + folders[parent] + fileName;
    }
    void writeStored(const std::string& parent, const std::string& fileName, const std::string& content) {
        stdfs::create_directories(dm->folder() + folders[parent]);
        fs::writeFile(storedPath(parent, fileName), content);
    }

    std::string addResourceRow(int kind, const std::string& parent, const std::string& name, long long resId) {
        store::MaterialRow r = row(kind, parent, name, 1);
        // A resource reference is "|" followed by the host resource id. Its CreateTime is set to
        // now, so a resource file aged an hour back differs from it and goes in.
        r.fileName = "|" + std::to_string(resId);
        r.createTime = text::now();
        return insert(kind, r);
    }

    double number(int kind, const std::string& dirId, const std::string& column) {
        db::Query q(&dm->conUNITARC);
        q.open("Select " + column + " From " + table(kind) + " Where DirID = " + text::quoted(dirId));
        return q.eof() ? -1 : q.number(column);
    }

    std::string field(int kind, const std::string& dirId, const std::string& column) {
        db::Query q(&dm->conUNITARC);
        q.open("Select " + column + " From " + table(kind) + " Where DirID = " + text::quoted(dirId));
        return q.eof() ? std::string() : q.text(column);
    }

    // `staging` ends in a separator, so `packageRoot` can append the code directly.
    int write() { return writePackage(Context(*dm, fake), kCode, staging, description, &warnings); }
    std::string packageRoot() const { return staging + kCode + "/"; }
    std::string allFiles() const { return packageRoot() + "所有文件/"; }

    // The description as it lies on disk.
    xml::Node savedAllFiles() {
        // Reads the file the writer saved, not the in-memory `description`, so the tests see
        // exactly what landed on disk; the single child of the root is the "所有文件" element.
        EXPECT_TRUE(saved.loadFile(packageRoot() + "数据包描述.xml")) << saved.error();
        return saved.documentElement().firstChild();
    }
    // `at` throws for any kind outside 3 to 6.
    xml::Node savedCategory(int kind) { return childNamed(savedAllFiles(), kCategoryNames.at(kind)); }

    std::unique_ptr<TKQDM_BSJDW> dm;
    std::string staging;
    xml::Document description, saved;
    std::vector<std::string> warnings;
    std::map<int, std::string> roots;
    std::map<std::string, std::string> folders;  // DirID -> folder relative to the entity data folder
};

// --- the frame of every package

TEST_F(WritingTest, emptyEntityGetsFixedFoldersAndCategoriesInWritingOrder) {
    ASSERT_EQ(write(), kPackageWritten);

    const std::string text = readAll(packageRoot() + "数据包描述.xml");
    // `rfind(prefix, 0) == 0` is a starts-with check: the description is declared UTF-8, unlike
    // the gb2312 basic-information file.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text.substr(0, 60);

    xml::Node all = savedAllFiles();
    const xml::Node root = saved.documentElement();
    EXPECT_EQ(root.name(), "文件描述");
    EXPECT_EQ(attributeNames(root), (std::vector<std::string>{"name", "nodeid"}));
    // The root's nodeid is checked only for its length of 8 characters.
    EXPECT_EQ(root.attributeOr("nodeid").size(), 8u);
    ASSERT_EQ(root.childElements().size(), 1u);

    EXPECT_EQ(attributeNames(all), (std::vector<std::string>{"filetag", "kqtag", "name", "bsjdwsbm", "bsjdwsbmmc", "nodeid"}));
    EXPECT_EQ(all.attributeOr("name"), "所有文件");
    EXPECT_EQ(all.attributeOr("bsjdwsbm"), kCode);
    EXPECT_EQ(all.attributeOr("bsjdwsbmmc"), "测试单位");

    std::vector<std::string> order;
    for (const xml::Node& c : all.childElements()) order.push_back(c.attributeOr("name"));
    EXPECT_EQ(order, (std::vector<std::string>{"基本信息", "财务数据", "财务资料", "业务资料", "审计资料"}));
    for (const auto& name : order) EXPECT_TRUE(fs::isDirectory(allFiles() + name)) << name;

    // Each category element carries its own attribute set: basic information has `type` instead of
    // `nodeid`, and the two material categories (4 and 5) add name, date and fileid attributes.
    EXPECT_EQ(attributeNames(childNamed(all, "基本信息")), (std::vector<std::string>{"filetag", "kqtag", "name", "type"}));
    EXPECT_EQ(attributeNames(childNamed(all, "财务数据")), (std::vector<std::string>{"filetag", "kqtag", "name", "nodeid"}));
    EXPECT_EQ(attributeNames(childNamed(all, "财务资料")),
              (std::vector<std::string>{"filetag", "kqtag", "name", "nodeid", "type", "财务资料名称", "财务资料日期", "fileid"}));
    EXPECT_EQ(attributeNames(childNamed(all, "业务资料")),
              (std::vector<std::string>{"filetag", "kqtag", "name", "nodeid", "type", "业务资料名称", "业务资料日期", "fileid"}));
    EXPECT_EQ(attributeNames(childNamed(all, "审计资料")), (std::vector<std::string>{"filetag", "kqtag", "name", "nodeid"}));
}

TEST_F(WritingTest, previousPackageRootIsReplacedWhole) {
    // A stale subfolder inside the package root must disappear: the root is created anew rather
    // than merged into.
    stdfs::create_directories(packageRoot() + "old");
    fs::writeFile(packageRoot() + "old/stale.txt", "x");
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_FALSE(fs::exists(packageRoot() + "old"));
}

// --- basic information

struct BaseInfoCase {
    const char* label;
    // The KQTag and NodeID set on the entity row before writing.
    int kqTag;
    const char* nodeId;
    bool carried;
};
void PrintTo(const BaseInfoCase& c, std::ostream* os) { *os << c.label; }


class BaseInfoTest : public WritingTest, public ::testing::WithParamInterface<BaseInfoCase> {};

TEST_P(BaseInfoTest, basicInformationGoesInOnlyWhenEditedSinceLastPackage) {
    exec("Update AuditedDeptInfo Set KQTag = " + std::to_string(GetParam().kqTag) +
         ", NodeID = " + text::quoted(GetParam().nodeId));
    ASSERT_EQ(write(), kPackageWritten);

    const xml::Node base = childNamed(savedAllFiles(), "基本信息");
    // The basic-information folder is made in every case; only the file inside depends on the
    // marks.
    EXPECT_TRUE(fs::isDirectory(allFiles() + "基本信息"));
    EXPECT_EQ(fs::exists(allFiles() + "基本信息/基本信息.xml"), GetParam().carried);
    ASSERT_EQ(base.childElements().size(), GetParam().carried ? 1u : 0u);
    if (GetParam().carried) {
        const xml::Node file = base.firstChild();
        EXPECT_EQ(file.name(), "文件");
        EXPECT_EQ(attributeNames(file),
                  (std::vector<std::string>{"filetag", "kqtag", "name", "type", "fileid", "nodeid"}));
        EXPECT_EQ(file.attributeOr("type"), "JBXX");
        EXPECT_EQ(file.text(), "基本信息.xml");
        // The file's fileid begins with the entity code.
        EXPECT_EQ(file.attributeOr("fileid").rfind(kCode, 0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Marks, BaseInfoTest,
                         ::testing::Values(BaseInfoCase{"neverPackaged", 0, "", true},
                                           BaseInfoCase{"unchangedSinceLastPackage", 2, "2", false},
                                           BaseInfoCase{"editedSinceLastPackage", 3, "2", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(WritingTest, basicInformationIsWrittenInTheCodePageWithCrLfLines) {
    ASSERT_EQ(write(), kPackageWritten);
    std::string expected;
    std::string info = kBaseInfoText;
    std::size_t start = 0;
    // Splits the stored text at '\n' and converts each line to GBK followed by "\r\n", the last
    // line included; kBaseInfoText's four '\n' give five such lines.
    for (std::size_t end; (end = info.find('\n', start)) != std::string::npos; start = end + 1)
        expected += *text::toGbk(info.substr(start, end - start)) + "\r\n";
    expected += *text::toGbk(info.substr(start)) + "\r\n";
    EXPECT_EQ(readAll(allFiles() + "基本信息/基本信息.xml"), expected);
}

TEST_F(WritingTest, characterOutsideTheCodePageSurvivesAsReference) {
    // The emoji has no GBK encoding; reading the file back must still give "甲😀乙", so the writer
    // has to keep that character in a form the XML parser turns back into it.
    exec("Update AuditedDeptInfo Set BaseInfo = " +
         text::quoted("<?xml version=\"1.0\" encoding=\"gb2312\"?><基本信息><DWMC name=\"单位名称\">甲😀乙</DWMC></基本信息>"));
    ASSERT_EQ(write(), kPackageWritten);
    xml::Document info;
    ASSERT_TRUE(info.loadFile(allFiles() + "基本信息/基本信息.xml")) << info.error();
    EXPECT_EQ(info.documentElement().firstChild().text(), "甲😀乙");
}

// --- material elements, per category

struct ElementCase {
    const char* label;
    int kind;
    bool folder;
    std::vector<std::string> attributes;
};
void PrintTo(const ElementCase& c, std::ostream* os) { *os << c.label; }


class ElementTest : public WritingTest, public ::testing::WithParamInterface<ElementCase> {};

TEST_P(ElementTest, attributesComeInTheOrderOfTheFormat) {
    const int kind = GetParam().kind;
    if (GetParam().folder)
        addFolder(kind, roots[kind], "子目录");
    else if (kind == 3)
        addFile(kind, roots[kind], "报表", "报表.xml", "<data/>");
    else
        addFile(kind, roots[kind], "资料", "资料.doc", "doc");
    ASSERT_EQ(write(), kPackageWritten);

    const xml::Node category = savedCategory(kind);
    ASSERT_FALSE(category.childElements().empty());
    const xml::Node element = category.firstChild();
    EXPECT_EQ(element.name(), GetParam().folder ? "文件夹" : "文件");
    EXPECT_EQ(attributeNames(element), GetParam().attributes);
    // New items carry filetag 0 for a folder and 1 for a file, and kqtag "1" in both cases.
    EXPECT_EQ(element.attributeOr("filetag"), GetParam().folder ? "0" : "1");
    EXPECT_EQ(element.attributeOr("kqtag"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Categories, ElementTest,
    ::testing::Values(
        ElementCase{"financialDataFolder", 3, true, {"filetag", "kqtag", "name", "nodeid", "type"}},
        ElementCase{"financialDataFile", 3, false, {"filetag", "kqtag", "name", "type", "fileid", "nodeid"}},
        ElementCase{"financialMaterialFolder", 4, true,
                    {"filetag", "kqtag", "name", "nodeid", "type", "财务资料名称", "财务资料日期", "fileid"}},
        ElementCase{"financialMaterialFile", 4, false,
                    {"filetag", "kqtag", "name", "type", "fileid", "被审计单位识别码", "财务资料名称", "财务资料日期", "nodeid"}},
        ElementCase{"businessMaterialFolder", 5, true,
                    {"filetag", "kqtag", "name", "nodeid", "type", "业务资料名称", "业务资料日期", "fileid"}},
        ElementCase{"businessMaterialFile", 5, false,
                    {"filetag", "kqtag", "name", "type", "fileid", "业务资料名称", "被审计单位识别码", "业务资料日期", "nodeid"}},
        ElementCase{"auditMaterialFolder", 6, true,
                    {"filetag", "kqtag", "name", "nodeid", "被审计单位识别码", "type", "项目编号", "标题", "类型", "文号",
                     "发文单位", "抄送单位", "成文时间", "归档时间", "主题词", "摘要", "fileid", "审计机关代码"}},
        ElementCase{"auditMaterialFile", 6, false,
                    {"filetag", "kqtag", "name", "type", "fileid", "文号", "主题词", "抄送单位", "成文时间",
                     "被审计单位识别码", "类型", "项目编号", "审计机关代码", "摘要", "归档时间", "标题", "发文单位",
                     "nodeid"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The folder "合同abc" keeps its case on disk, while the file's element text and packaged name
// become "CONTRACT.DOC" and its `name` attribute stays "Contract".
TEST_F(WritingTest, fileNameIsUpperCasedWhileNameAttributeKeepsItsCase) {
    const std::string folder = addFolder(5, roots[5], "合同abc");
    addFile(5, folder, "Contract", "Contract.doc", "the contract");
    ASSERT_EQ(write(), kPackageWritten);

    const xml::Node file = savedCategory(5).firstChild().firstChild();
    EXPECT_EQ(file.attributeOr("name"), "Contract");
    EXPECT_EQ(file.text(), "CONTRACT.DOC");
    EXPECT_EQ(readAll(allFiles() + "业务资料/合同abc/CONTRACT.DOC"), "the contract");
}

// The material date 2024-3-5 becomes "2024-03-05", and the written time 2023-12-31 18:30 loses its
// time of day. The never-set archive date comes out as "1899-12-30", the date of day number zero.
TEST_F(WritingTest, datesAreWrittenAsShortDatesAndUnsetOnesAsTheZeroDate) {
    store::MaterialRow r = row(4, roots[4], "凭证", 1);
    r.fileName = "凭证.pdf";
    r.materialDate = text::encodeDate(2024, 3, 5);
    writeStored(roots[4], "凭证.pdf", "pdf");
    insert(4, r);
    store::MaterialRow audit = row(6, roots[6], "审计文书", 0);
    audit.written = text::encodeDateTime({2023, 12, 31, 18, 30, 0, 0});
    insert(6, audit);
    ASSERT_EQ(write(), kPackageWritten);

    EXPECT_EQ(savedCategory(4).firstChild().attributeOr("财务资料日期"), "2024-03-05");
    const xml::Node folder = savedCategory(6).firstChild();
    EXPECT_EQ(folder.attributeOr("成文时间"), "2023-12-31");
    EXPECT_EQ(folder.attributeOr("归档时间"), "1899-12-30");
}

TEST_F(WritingTest, auditMaterialFileCarriesItsOwnNodeIdAndTheProjectSerial) {
    // The row's type "xmxx" and its serial "ANOTHER" go in lower case and differ from the host's
    // serial: the element must show the upper-cased type and the host's serial and organ id, not
    // the row's values.
    store::MaterialRow r = row(6, roots[6], "项目基本信息", 1);
    r.type = "xmxx";
    r.fileName = "项目基本信息.xml";
    r.prjSerial = "ANOTHER";
    writeStored(roots[6], r.fileName, "<x/>");
    insert(6, r);
    ASSERT_EQ(write(), kPackageWritten);

    const xml::Node file = savedCategory(6).firstChild();
    EXPECT_EQ(file.attributeOr("nodeid"), r.nodeId);
    EXPECT_EQ(file.attributeOr("type"), "XMXX");
    EXPECT_EQ(file.attributeOr("项目编号"), FakeHost::kSerial);
    EXPECT_EQ(file.attributeOr("审计机关代码"), FakeHost::kOrganId);
    EXPECT_NE(file.attributeOr("fileid"), field(6, r.dirId, "FileID"));  // a new one: not a working paper
}

// --- financial data

TEST_F(WritingTest, financialDataItemGoesAsDataFileThenReport) {
    // A report row (.xls) and a data row (.xml) with the same name in different case form one
    // item. The data file goes first and the report second; both elements take the data row's name
    // "Balance", get distinct nodeids and are written in upper case.
    const std::string folder = addFolder(3, roots[3], "2023年报");
    store::MaterialRow report = row(3, folder, "balance", 1);
    report.fileName = "balance.xls";
    writeStored(folder, "balance.xls", "workbook");
    insert(3, report);
    store::MaterialRow data = row(3, folder, "Balance", 1);  // the table matches names in any case
    data.fileName = "Balance.xml";
    data.canVisible = 0;
    writeStored(folder, "Balance.xml", "<items/>");
    insert(3, data);
    ASSERT_EQ(write(), kPackageWritten);

    const auto files = savedCategory(3).firstChild().childElements();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].text(), "BALANCE.XML");
    EXPECT_EQ(files[1].text(), "BALANCE.XLS");
    EXPECT_EQ(files[0].attributeOr("name"), "Balance");
    EXPECT_EQ(files[1].attributeOr("name"), "Balance");
    EXPECT_EQ(files[1].attributeOr("type"), "CWSJ");
    EXPECT_NE(files[0].attributeOr("nodeid"), files[1].attributeOr("nodeid"));
    EXPECT_EQ(readAll(allFiles() + "财务数据/2023年报/BALANCE.XML"), "<items/>");
    EXPECT_EQ(readAll(allFiles() + "财务数据/2023年报/BALANCE.XLS"), "workbook");
}

// With no .xls sibling, the item still gets a second, report element named from the data file
// ("利润表.XLS"), but no report file is written.
TEST_F(WritingTest, dataFileWithoutReportRowStillGetsTheReportElementButNoFile) {
    addFile(3, roots[3], "利润表", "利润表.xml", "<items/>");
    ASSERT_EQ(write(), kPackageWritten);

    const auto files = savedCategory(3).childElements();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].text(), "利润表.XLS");
    EXPECT_TRUE(fs::isFile(allFiles() + "财务数据/利润表.XML"));
    EXPECT_FALSE(fs::exists(allFiles() + "财务数据/利润表.XLS"));
}

// Without a report there is no report time to compare: once packaged, the item stays out
// until its data file changes.
TEST_F(WritingTest, dataFileWithoutReportTravelsOnce) {
    // After marking, the unchanged data file is left out of the next package. Moving its time 10
    // seconds ahead brings back both elements, the report one included.
    addFile(3, roots[3], "利润表", "利润表.xml", "<items/>");
    ASSERT_EQ(write(), kPackageWritten);
    ASSERT_EQ(savedCategory(3).childElements().size(), 2u);
    markPackaged(Context(*dm, fake), kCode);

    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_TRUE(savedCategory(3).childElements().empty());
    EXPECT_FALSE(fs::exists(allFiles() + "财务数据/利润表.XML"));

    setFileTime(storedPath(roots[3], "利润表.xml"), 10);
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_EQ(savedCategory(3).childElements().size(), 2u);
}

TEST_F(WritingTest, financialRowNotEndingInXmlIsNeverPackagedByItself) {
    // An .xls row with no .xml data row produces neither an element nor a file, so the category
    // folder stays empty.
    addFile(3, roots[3], "现金流量表", "现金流量表.xls", "workbook");
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_TRUE(savedCategory(3).childElements().empty());
    EXPECT_TRUE(stdfs::is_empty(allFiles() + "财务数据"));
}

// --- what the incremental rules select

TEST_F(WritingTest, materialWithMissingFileIsLeftOut) {
    addFile(4, roots[4], "凭证", "凭证.pdf", "pdf");
    // The row stays, but its file is gone: the material is skipped without failing the package.
    stdfs::remove(storedPath(roots[4], "凭证.pdf"));
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_TRUE(savedCategory(4).childElements().empty());
}

TEST_F(WritingTest, fileWhoseCreateTimeEqualsItsFileTimeIsLeftOut) {
    writeStored(roots[5], "合同.doc", "contract");
    store::MaterialRow r = row(5, roots[5], "合同", 1);
    r.fileName = "合同.doc";
    // The CreateTime is taken from the file's own time, exactly as a mark would record it, so the
    // file counts as already packaged.
    r.createTime = fs::fileTime(storedPath(roots[5], "合同.doc"));
    insert(5, r);
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_TRUE(savedCategory(5).childElements().empty());
}

struct TimeCase {
    const char* label;
    double secondsAfterFileTime;  // CreateTime relative to the file's time
    bool carried;
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.label; }

class CreateTimeTest : public WritingTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(CreateTimeTest, fileGoesInUnlessItsTimeEqualsCreateTime) {
    writeStored(roots[4], "凭证.pdf", "pdf");
    store::MaterialRow r = row(4, roots[4], "凭证", 1);
    r.fileName = "凭证.pdf";
    r.createTime = fs::fileTime(storedPath(roots[4], "凭证.pdf")) + GetParam().secondsAfterFileTime / 86400.0;
    insert(4, r);
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_EQ(savedCategory(4).childElements().size(), GetParam().carried ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Times, CreateTimeTest,
                         ::testing::Values(TimeCase{"equal", 0, false},
                                           TimeCase{"withinTheRoundingOfSqlText", 0.00001, false},
                                           TimeCase{"arrangedJustAfterTheFileWasWritten", 0.3, true},
                                           TimeCase{"arrangedJustBeforeTheFileWasWritten", -0.3, true},
                                           TimeCase{"oneFileTimeStepEarlier", -2, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(WritingTest, importedMaterialsStayOutButFoldersOfThreeCategoriesGoIn) {
    for (int kind : {3, 4, 5, 6}) {
        const std::string folder = store::newNodeId();
        // For each kind, an imported folder holds one imported file whose stored file exists, so
        // only the import marks can keep the file out.
        importedRow(kind, folder, roots[kind], "导入目录", 0);
        folders[folder] = folders[roots[kind]] + "导入目录/";
        writeStored(folder, "导入.doc", "imported");
        importedRow(kind, store::newNodeId(), folder, "导入", 1, "导入.doc");
    }
    ASSERT_EQ(write(), kPackageWritten);

    // Imported folders of kinds 3 to 5 appear empty in the description and on disk; those of kind
    // 6 do not appear at all.
    for (int kind : {3, 4, 5}) {
        const auto children = savedCategory(kind).childElements();
        ASSERT_EQ(children.size(), 1u) << kind;
        EXPECT_EQ(children[0].attributeOr("name"), "导入目录");
        EXPECT_TRUE(children[0].childElements().empty());
        EXPECT_TRUE(fs::isDirectory(allFiles() + kCategoryNames.at(kind) + "/导入目录"));
    }
    EXPECT_TRUE(savedCategory(6).childElements().empty());
    EXPECT_FALSE(fs::exists(allFiles() + "审计资料/导入目录"));
}

TEST_F(WritingTest, secondPackageWithoutChangesHoldsFoldersAndWorkingPapersOnly) {
    // A working paper resource, a stored audit report and a stored financial file; after the first
    // write the audit folder holds two elements.
    const long long paper = fake.addResource(
        {.caption = "底稿", .typeName = "DGGL_SJDG", .fileName = "wp.doc", .param = "p", .content = "paper"});
    const std::string auditFolder = addFolder(6, roots[6], "本项目");
    addResourceRow(6, auditFolder, "底稿", paper);
    addFile(6, auditFolder, "报告", "报告.doc", "report");
    const std::string finFolder = addFolder(4, roots[4], "凭证");
    addFile(4, finFolder, "一月", "一月.pdf", "jan");

    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_EQ(savedCategory(6).firstChild().childElements().size(), 2u);
    markPackaged(Context(*dm, fake), kCode);

    // After marking, basic information and the stored files stay out. The working paper goes in
    // again and is named from its row name plus its document extension, and the financial folder
    // still appears, empty, both in the description and on disk.
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_TRUE(childNamed(savedAllFiles(), "基本信息").childElements().empty());
    const auto audit = savedCategory(6).firstChild().childElements();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].text(), "底稿.DOC");
    const xml::Node fin = savedCategory(4).firstChild();
    EXPECT_EQ(fin.attributeOr("name"), "凭证");
    EXPECT_TRUE(fin.childElements().empty());
    EXPECT_TRUE(fs::isDirectory(allFiles() + "财务资料/凭证"));
    EXPECT_FALSE(fs::exists(allFiles() + "财务资料/凭证/一月.PDF"));
}

TEST_F(WritingTest, fileChangedAfterThePackageGoesInAgain) {
    addFile(4, roots[4], "凭证", "凭证.pdf", "v1");
    ASSERT_EQ(write(), kPackageWritten);
    markPackaged(Context(*dm, fake), kCode);
    // New content and a time 10 seconds ahead make the file differ from the CreateTime recorded by
    // the mark, so the next package carries the new content.
    fs::writeFile(storedPath(roots[4], "凭证.pdf"), "v2");
    setFileTime(storedPath(roots[4], "凭证.pdf"), 10);

    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_EQ(savedCategory(4).childElements().size(), 1u);
    EXPECT_EQ(readAll(allFiles() + "财务资料/凭证.PDF"), "v2");
}

TEST_F(WritingTest, financialItemGoesInAgainWhenOnlyItsReportChanged) {
    addFile(3, roots[3], "资产表", "资产表.xml", "<items/>");
    addFile(3, roots[3], "资产表", "资产表.xls", "v1");
    ASSERT_EQ(write(), kPackageWritten);
    markPackaged(Context(*dm, fake), kCode);
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_TRUE(savedCategory(3).childElements().empty());

    // Only the report's time changes; the unchanged data file still travels with it, so the
    // category again holds two elements.
    setFileTime(storedPath(roots[3], "资产表.xls"), 10);
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_EQ(savedCategory(3).childElements().size(), 2u);
}

// --- resources of the host project

TEST_F(WritingTest, workingPaperIsExportedToWordForThePackage) {
    // The type name is given in lower case, yet the host receives "DGGL_SJDG"; the export target
    // is a new file under the host's "~KQ~temp/rjdgTemp/" folder.
    const long long paper = fake.addResource(
        {.caption = "底稿", .typeName = "dggl_sjdg", .fileName = "wp.doc", .param = "param=1", .content = "paper"});
    const std::string id = addResourceRow(6, roots[6], "资产底稿", paper);
    ASSERT_EQ(write(), kPackageWritten);

    const auto exports = fake.callsOf("exportDataToWord");
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports[0].args[0], "DGGL_SJDG");
    EXPECT_EQ(exports[0].args[1], "param=1");
    EXPECT_EQ(exports[0].args[2].rfind(fake.appFolder() + "~KQ~temp/rjdgTemp/", 0), 0u);

    const xml::Node file = savedCategory(6).firstChild();
    EXPECT_EQ(file.text(), "资产底稿.DOC");
    EXPECT_EQ(file.attributeOr("fileid"), field(6, id, "FileID"));
    EXPECT_EQ(readAll(allFiles() + "审计资料/资产底稿.DOC"), readAll(exports[0].args[2]));
}

TEST_F(WritingTest, failedWordExportLeavesThePaperOutWithTheWarning) {
    const long long paper = fake.addResource({.caption = "底稿", .typeName = "DGGL_SJDG", .fileName = "wp.doc"});
    addResourceRow(6, roots[6], "底稿", paper);
    // The host's export entry throws: the package is still written, the cause is logged, the paper
    // is left out and a single warning is returned.
    fake.setAppEntriesThrow(true);
    test::CapturedCauses causes;
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_TRUE(causes.has("exportWorkingPaperToWord: exportDataToWord failed")) << ::testing::PrintToString(causes.lines());
    EXPECT_TRUE(savedCategory(6).childElements().empty());
    EXPECT_EQ(warnings, std::vector<std::string>{kWordExportWarning});
}

TEST_F(WritingTest, exportWithoutTheHostFunctionGivesZeroAndNoDocument) {
    // Without the host function, the export reports 0 and creates nothing at the target.
    fake.setAppEntriesAvailable(false);
    const std::string target = newWordExportPath(fake);
    EXPECT_EQ(exportWorkingPaperToWord(fake, "DGGL_SJDG", "1", target), 0);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(WritingTest, exportNamesTakenInTheSameSecondGetACounter) {
    const std::string first = newWordExportPath(fake);
    fs::writeFile(first, "x");
    const std::string second = newWordExportPath(fake);
    fs::writeFile(second, "x");
    const std::string third = newWordExportPath(fake);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    // The first 14 characters of the name are its time stamp. The counter form "_1.doc" is checked
    // only when the second name was made in the same second, since otherwise the stamp alone
    // already differs.
    const std::string stamp = fs::fileName(first).substr(0, 14);
    if (fs::fileName(second).rfind(stamp, 0) == 0) {
        EXPECT_EQ(fs::fileName(second), stamp + "_1.doc");
    }
    EXPECT_EQ(fs::folderOf(second), fake.appFolder() + "~KQ~temp/rjdgTemp/");
    EXPECT_EQ(fs::extension(second), ".doc");
}

struct ResourceCase {
    const char* label;
    const char* fileFlag;
    bool carried;
};
void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.label; }


class ResourceTest : public WritingTest, public ::testing::WithParamInterface<ResourceCase> {};

TEST_P(ResourceTest, projectResourceGoesInByItsFileFlag) {
    // The resource file lies under the project folder's "File/XMGL/", named by its creating
    // application, and is carried only when fileFlag is "1".
    const long long res = fake.addResource({.caption = "表格", .typeName = "XMGL_FILE", .fileFlag = GetParam().fileFlag,
                                            .createAppId = "XMGL", .fileName = "sheet.xls", .content = "sheet"});
    addResourceRow(5, roots[5], "台账", res);
    setFileTime(fake.projectFolder() + "File/XMGL/sheet.xls", -3600);  // older than its arrangement
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_EQ(savedCategory(5).childElements().size(), GetParam().carried ? 1u : 0u);
    // When the resource is not carried, no file exists and `readAll` gives an empty string.
    EXPECT_EQ(readAll(allFiles() + "业务资料/台账.XLS"), GetParam().carried ? "sheet" : "");
}

INSTANTIATE_TEST_SUITE_P(FileFlag, ResourceTest,
                         ::testing::Values(ResourceCase{"withFile", "1", true}, ResourceCase{"withoutFile", "0", false}),
                         [](const auto& info) { return std::string(info.param.label); });

struct BadReferenceCase {
    const char* label;
    const char* fileName;
};
void PrintTo(const BadReferenceCase& c, std::ostream* os) { *os << c.label; }

class BadReferenceTest : public WritingTest, public ::testing::WithParamInterface<BadReferenceCase> {};

// A bar alone, an id followed by a separator, an id followed by other text, and an id the host
// does not know all name no resource: each row is skipped, and marking afterwards does not throw.
TEST_P(BadReferenceTest, referenceThatNamesNoResourceIsLeftOutAndMarkedQuietly) {
    store::MaterialRow r = row(5, roots[5], "引用", 1);
    r.fileName = GetParam().fileName;
    insert(5, r);
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_TRUE(savedCategory(5).childElements().empty());
    EXPECT_NO_THROW(markPackaged(Context(*dm, fake), kCode));
}

INSTANTIATE_TEST_SUITE_P(References, BadReferenceTest,
                         ::testing::Values(BadReferenceCase{"barAlone", "|"},
                                           BadReferenceCase{"endsInSeparator", "|12/"},
                                           BadReferenceCase{"notDigits", "|12 or 1=1"},
                                           BadReferenceCase{"unknownResource", "|999999"}),
                         [](const auto& info) { return std::string(info.param.label); });

// --- failures of Write package

TEST_F(WritingTest, missingStagingFolderFailsBeforeAnythingIsWritten) {
    // Without a staging folder the writer returns kNoStagingFolder and does not create the folder.
    stdfs::remove_all(staging);
    EXPECT_EQ(write(), kNoStagingFolder);
    EXPECT_FALSE(fs::exists(staging));
}

TEST_F(WritingTest, packageRootThatCannotBeCreatedFails) {
    // A plain file stands where the package root folder would go, so the root cannot be made.
    fs::writeFile(staging + kCode, "a file where the folder belongs");
    EXPECT_EQ(write(), kCreateFailed);
}

struct BadCodeCase {
    const char* label;
    const char* code;
};
void PrintTo(const BadCodeCase& c, std::ostream* os) { *os << c.label; }


class BadCodeTest : public WritingTest, public ::testing::WithParamInterface<BadCodeCase> {};

TEST_P(BadCodeTest, entityCodeThatIsNoPlainNameIsRefused) {
    // An empty code, a parent reference, a climbing path, a nested path and "-1" are all refused
    // before anything is written: staging stays empty and no escaped folder appears under the
    // host's temp folder.
    EXPECT_EQ(writePackage(Context(*dm, fake), GetParam().code, staging, description), kBadEntityCode);
    EXPECT_TRUE(stdfs::is_empty(staging));
    EXPECT_FALSE(fs::exists(fake.appFolder() + "~KQ~temp/escaped"));
}

INSTANTIATE_TEST_SUITE_P(Codes, BadCodeTest,
                         ::testing::Values(BadCodeCase{"empty", ""}, BadCodeCase{"parent", ".."},
                                           BadCodeCase{"climbing", "../escaped"}, BadCodeCase{"nested", "a/b"},
                                           BadCodeCase{"unreadableMarker", "-1"}),
                         [](const auto& info) { return std::string(info.param.label); });

struct BadNameCase {
    const char* label;
    int kind;
    bool folder;
    const char* name;
    int result;
};
void PrintTo(const BadNameCase& c, std::ostream* os) { *os << c.label; }


class BadNameTest : public WritingTest, public ::testing::WithParamInterface<BadNameCase> {};

// Destination names come from the row's Name plus the stored file's extension, so the name
// "../../../escaped" would become "escaped.DOC" outside the root. Folders fail with kCreateFailed,
// files with kFileNotWritten, and in both cases no description is saved.
TEST_P(BadNameTest, materialThatCannotLandInThePackageRootFailsTheEntity) {
    const auto& p = GetParam();
    if (p.folder) {
        addFolder(p.kind, roots[p.kind], p.name);
    } else {
        writeStored(roots[p.kind], "safe.doc", "x");
        store::MaterialRow r = row(p.kind, roots[p.kind], p.name, 1);
        r.fileName = "safe.doc";
        insert(p.kind, r);
    }
    EXPECT_EQ(write(), p.result);
    EXPECT_FALSE(fs::exists(packageRoot() + "数据包描述.xml"));
    EXPECT_FALSE(fs::exists(staging + "escaped.DOC"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, BadNameTest,
    ::testing::Values(BadNameCase{"folderNamedParent", 4, true, "..", kCreateFailed},
                      BadNameCase{"folderWithSeparator", 5, true, "a/b", kCreateFailed},
                      BadNameCase{"fileClimbingOut", 6, false, "../../../escaped", kFileNotWritten},
                      BadNameCase{"fileWithSeparator", 4, false, "sub/name", kFileNotWritten}),
    [](const auto& info) { return std::string(info.param.label); });

// Two sibling folders named "凭证" land in one destination folder, and both months' files survive
// there.
TEST_F(WritingTest, siblingFoldersOfOneNameKeepEachOthersFiles) {
    const std::string a = addFolder(4, roots[4], "凭证");
    const std::string b = addFolder(4, roots[4], "凭证");
    addFile(4, a, "一月", "一月.pdf", "jan");
    addFile(4, b, "二月", "二月.pdf", "feb");
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_EQ(readAll(allFiles() + "财务资料/凭证/一月.PDF"), "jan");
    EXPECT_EQ(readAll(allFiles() + "财务资料/凭证/二月.PDF"), "feb");
}

TEST_F(WritingTest, categoryWithoutRootRowIsWrittenUnderItsProperName) {
    // Removing the root row of kind 5 still leaves an empty element for that category, found by
    // its name.
    exec("Delete From TransResourceInfo");
    ASSERT_EQ(write(), kPackageWritten);
    const xml::Node category = savedCategory(5);
    ASSERT_TRUE(category);
    EXPECT_TRUE(category.childElements().empty());
}

// --- the rows read once

TEST_F(WritingTest, ancestorClimbStopsAtALoop) {
    // LOOPA and LOOPB are each other's parent. Climbing from LEAF gives 甲 (LOOPA), then 乙 (LOOPB),
    // and LOOPA again stops the climb, so the path read from the top is "乙/甲/".
    importedRow(4, "LOOPA", "LOOPB", "甲", 0);
    importedRow(4, "LOOPB", "LOOPA", "乙", 0);
    importedRow(4, "LEAF", "LOOPA", "丙", 1, "f.doc");
    store::RowIndex rows;
    rows.load(Context(*dm, fake), schema::Kind::FinanceResource, kCode);
    const auto path = rows.ancestorPath("LEAF");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "乙/甲/");
}

TEST_F(WritingTest, destinationPathFollowsTheAncestorsFromTheCategoryRoot) {
    const std::string folder = addFolder(5, roots[5], "合同");
    const std::string inner = addFolder(5, folder, "2024");
    const std::string file = addFile(5, inner, "甲", "甲.doc", "x");
    store::RowIndex rows;
    rows.load(Context(*dm, fake), schema::Kind::TransResource, kCode);
    // The destination is the package root + "/所有文件/" + category + the ancestors' names + the given
    // name. The source path uses the stored file name in its original case below the innermost
    // folder.
    EXPECT_EQ(destinationPath(rows, "/root/E001", file, "甲.DOC"), "/root/E001/所有文件/业务资料/合同/2024/甲.DOC");
    EXPECT_EQ(sourcePath(Context(*dm, fake), rows, kCode, "甲.doc", file, true).path, storedPath(inner, "甲.doc"));
}

TEST_F(WritingTest, companionIsTheSiblingOfTheSameName) {
    const std::string data = addFile(3, roots[3], "表", "表.xml", "<x/>");
    // The report is given CreateTime 45000.5 so that `companionRow` can be seen passing it
    // through; "另表" is a sibling with a different name and must not match.
    const std::string report = addFile(3, roots[3], "表", "表.xls", "x", 45000.5);
    addFile(3, roots[3], "另表", "另表.xls", "x");
    store::RowIndex rows;
    rows.load(Context(*dm, fake), schema::Kind::FinanceData, kCode);
    const Companion c = companionRow(rows, roots[3], data, "表");
    EXPECT_EQ(c.dirId, report);
    EXPECT_EQ(c.fileName, "表.xls");
    EXPECT_DOUBLE_EQ(c.createTime, 45000.5);
    // With no sibling of the asked name, the companion's dirId is empty.
    EXPECT_TRUE(companionRow(rows, roots[3], report, "无此表").dirId.empty());
}

// --- marks

TEST_F(WritingTest, markMovesTheMarksOfThisEntityOnly) {
    // The main entity gets KQTag 4 and NodeID '1'. The second entity E002 and its row OTHER
    // (CreateTime 5) must keep their values after marking E001.
    exec("Update AuditedDeptInfo Set KQTag = 4, NodeID = '1'");
    addEntity("E002", "另一单位", 7, "1");
    exec("Insert Into FinanceResourceInfo (AuditedDeptCode, DirID, PDirID, KQTag, FileTag, Name, FileName, CreateTime) "
         "Values ('E002', 'OTHER', '', 1, 1, '别的', '别的.pdf', 5)");
    const std::string stored = addFile(4, roots[4], "凭证", "凭证.pdf", "pdf");
    const long long paper = fake.addResource(
        {.caption = "底稿", .typeName = "DGGL_SJDG", .fileName = "wp.doc", .content = "paper"});
    const std::string ref = addResourceRow(6, roots[6], "底稿", paper);
    const std::string imported = store::newNodeId();
    importedRow(4, imported, roots[4], "导入", 1, "导入.pdf");
    setFileTime(fake.projectFolder() + "File/DGGL/wp.doc", -3600);

    markPackaged(Context(*dm, fake), kCode);

    // NodeID takes the KQTag value 4, and the stored file's row takes the file's time.
    EXPECT_EQ(entityField(Context(*dm, fake), kCode, "NodeID"), "4");
    // Day numbers written as SQL text keep 15 digits: well below a millisecond.
    EXPECT_NEAR(number(4, stored, "CreateTime"), fs::fileTime(storedPath(roots[4], "凭证.pdf")), 1e-8);
    // A working paper is marked by its own file, not by an export.
    EXPECT_NEAR(number(6, ref, "CreateTime"), fs::fileTime(fake.projectFolder() + "File/DGGL/wp.doc"), 1e-8);
    EXPECT_TRUE(fake.callsOf("exportDataToWord").empty());
    EXPECT_EQ(field(4, imported, "CreateTime"), "");
    EXPECT_EQ(entityField(Context(*dm, fake), "E002", "NodeID"), "1");
    EXPECT_DOUBLE_EQ(number(4, "OTHER", "CreateTime"), 5);
}

// --- what went into the archive

TEST_F(WritingTest, materialInThePackageRootIsTheStoredFileNotACopy) {
    addFile(4, roots[4], "凭证", "凭证.pdf", "pdf");
    ASSERT_EQ(write(), kPackageWritten);
    const std::string stored = storedPath(roots[4], "凭证.pdf");
    struct stat packagedStat {}, storedStat {};
    ASSERT_EQ(::stat((allFiles() + "财务资料/凭证.PDF").c_str(), &packagedStat), 0);
    ASSERT_EQ(::stat(stored.c_str(), &storedStat), 0);
    // One file system here: a link, not a copy (elsewhere the writer falls back to copying).
    if (packagedStat.st_dev == storedStat.st_dev) {
        EXPECT_EQ(packagedStat.st_ino, storedStat.st_ino);
    }

    const auto permissions = stdfs::status(stored).permissions();
    const auto time = fs::fileTime(stored);
    // Emptying the staging folder removes the packaged link only: the stored file keeps its bytes,
    // permissions and time.
    ASSERT_EQ(recreateFolder(staging), 1);
    EXPECT_EQ(readAll(stored), "pdf");
    EXPECT_EQ(stdfs::status(stored).permissions(), permissions);
    EXPECT_EQ(fs::fileTime(stored), time);
}

TEST_F(WritingTest, packageRootFileOfAnotherRowIsReplacedNotWrittenThrough) {
    // Two rows whose files land under one name: the second takes the name, the first's stored
    // file keeps its bytes.
    addFile(5, roots[5], "合同", "合同.doc", "first");
    // The second row has the same name, so both destinations are "合同.DOC".
    addFile(5, roots[5], "合同", "合同二.doc", "second");
    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_EQ(readAll(storedPath(roots[5], "合同.doc")), "first");
    EXPECT_EQ(readAll(storedPath(roots[5], "合同二.doc")), "second");
    EXPECT_EQ(readAll(allFiles() + "业务资料/合同.DOC"), "second");
}

TEST_F(WritingTest, writerReportsEachPackagedFileRowWithTheTimeItCompared) {
    const std::string pdf = addFile(4, roots[4], "凭证", "凭证.pdf", "pdf");
    const std::string data = addFile(3, roots[3], "资产表", "资产表.xml", "<items/>");
    const std::string report = addFile(3, roots[3], "资产表", "资产表.xls", "sheet");
    writeStored(roots[5], "旧.doc", "old");
    store::MaterialRow unchanged = row(5, roots[5], "旧", 1);
    unchanged.fileName = "旧.doc";
    unchanged.createTime = fs::fileTime(storedPath(roots[5], "旧.doc"));
    insert(5, unchanged);

    PackagedFiles packaged;
    ASSERT_EQ(writePackage(Context(*dm, fake), kCode, staging, description, &warnings, &packaged), kPackageWritten);
    std::map<std::string, PackagedFile> byDirId;
    // Keyed by DirID: the unchanged row is absent, and the PDF, the data file and the report each
    // appear once with their kind and the file time compared when writing.
    for (const PackagedFile& f : packaged) byDirId[f.dirId] = f;
    ASSERT_EQ(byDirId.size(), 3u);
    EXPECT_EQ(byDirId[pdf].kind, schema::Kind::FinanceResource);
    EXPECT_DOUBLE_EQ(byDirId[pdf].fileTime, fs::fileTime(storedPath(roots[4], "凭证.pdf")));
    EXPECT_DOUBLE_EQ(byDirId[data].fileTime, fs::fileTime(storedPath(roots[3], "资产表.xml")));
    EXPECT_DOUBLE_EQ(byDirId[report].fileTime, fs::fileTime(storedPath(roots[3], "资产表.xls")));
    EXPECT_EQ(byDirId[report].kind, schema::Kind::FinanceData);
}

// --- nothing from outside the entity's folder

enum class LinkKind { File, Folder, FinancialData, InsideFile };

struct LinkCase {
    const char* name;
    LinkKind kind;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkTest : public WritingTest, public ::testing::WithParamInterface<LinkCase> {
protected:
    test::TempDir outside;  // what the links lead to

    // Every entry of the package root, and whether any is a link or shares the outside file.
    void expectNothingFromOutside(const std::string& secret) {
        // Compares device and inode so that a hard link to the secret is caught. `lstat` inspects
        // each entry itself rather than what a link points to.
        struct stat secretStat {};
        ASSERT_EQ(::stat(secret.c_str(), &secretStat), 0);
        int files = 0;
        for (const auto& e : stdfs::recursive_directory_iterator(packageRoot())) {
            EXPECT_FALSE(e.is_symlink()) << e.path();
            struct stat st {};
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            EXPECT_FALSE(st.st_dev == secretStat.st_dev && st.st_ino == secretStat.st_ino) << e.path();
            if (e.is_regular_file()) {
                EXPECT_EQ(readAll(e.path().string()).find("secret"), std::string::npos) << e.path();
                ++files;
            }
        }
        // At least the entity's own PDF and the description must be regular files in the root.
        EXPECT_GT(files, 1) << "the entity's own file and the description went in";
    }
};

TEST_P(LinkTest, aLinkBelowTheEntityFolderIsNeverFollowed) {
    const std::string secret = outside / "passwd";
    fs::writeFile(secret, "secret bytes");
    stdfs::create_directories(outside / "folder");
    fs::writeFile(outside / "folder/x.pdf", "secret folder bytes");
    const std::string own = addFile(4, roots[4], "自有", "自有.pdf", "own");

    std::string linked;  // the row whose file a link stands for
    switch (GetParam().kind) {
    case LinkKind::File:
        // CreateTime 12345 never equals a real file time, so any mark taken from the link's target
        // would show as a changed value.
        linked = addFile(5, roots[5], "合同", "合同.doc", "", 12345);
        stdfs::remove(storedPath(roots[5], "合同.doc"));
        stdfs::create_symlink(secret, storedPath(roots[5], "合同.doc"));
        break;
    case LinkKind::Folder: {
        const std::string folder = addFolder(4, roots[4], "外部");
        // The folder's path in `folders` ends in '/', which is dropped so the link is made at the
        // folder's own path.
        stdfs::create_symlink(outside / "folder", dm->folder() + folders[folder].substr(0, folders[folder].size() - 1));
        store::MaterialRow r = row(4, folder, "x", 1);
        r.fileName = "x.pdf";
        r.createTime = 12345;
        linked = insert(4, r);
        break;
    }
    case LinkKind::FinancialData:
        linked = addFile(3, roots[3], "资产表", "资产表.xml", "", 12345);
        addFile(3, roots[3], "资产表", "资产表.xls", "sheet", 12345);
        stdfs::remove(storedPath(roots[3], "资产表.xml"));
        stdfs::create_symlink(secret, storedPath(roots[3], "资产表.xml"));
        break;
    case LinkKind::InsideFile:
        // Even a link to another stored file: what it points to can change at any time.
        linked = addFile(5, roots[5], "副本", "副本.pdf", "", 12345);
        stdfs::remove(storedPath(roots[5], "副本.pdf"));
        stdfs::create_symlink(storedPath(roots[4], "自有.pdf"), storedPath(roots[5], "副本.pdf"));
        break;
    }

    PackagedFiles packaged;
    test::CapturedCauses causes;
    const int written = writePackage(Context(*dm, fake), kCode, staging, description, &warnings, &packaged);
    // Marking happens from the packaged list before the checks; the list must hold only the
    // entity's own file.
    markPackaged(Context(*dm, fake), kCode, packaged);

    ASSERT_EQ(written, kPackageWritten);
    expectNothingFromOutside(secret);
    EXPECT_EQ(readAll(allFiles() + "财务资料/自有.PDF"), "own");
    ASSERT_EQ(packaged.size(), 1u);
    EXPECT_EQ(packaged.front().dirId, own);
    // The linked row's table depends on the case: kind 4 for the folder link, 3 for the financial
    // data and 5 for the other cases.
    EXPECT_DOUBLE_EQ(number(GetParam().kind == LinkKind::Folder ? 4 : GetParam().kind == LinkKind::FinancialData ? 3 : 5,
                            linked, "CreateTime"),
                     12345)
        << "its mark stays, as for a missing file";
    EXPECT_TRUE(causes.has("symbolic link")) << ::testing::PrintToString(causes.lines());

    // The mark step that kept no list does not take the link's time either.
    markPackaged(Context(*dm, fake), kCode);
    EXPECT_DOUBLE_EQ(number(GetParam().kind == LinkKind::Folder ? 4 : GetParam().kind == LinkKind::FinancialData ? 3 : 5,
                            linked, "CreateTime"),
                     12345);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest,
                         ::testing::Values(LinkCase{"AFileLinkedToAnOutsideFile", LinkKind::File},
                                           LinkCase{"AFolderLinkedToAnOutsideFolder", LinkKind::Folder},
                                           LinkCase{"AFinancialDataFileLinkedOutside", LinkKind::FinancialData},
                                           LinkCase{"AFileLinkedToAnotherStoredFile", LinkKind::InsideFile}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RewriteCase {
    const char* label;
    // The file's times are put back after it is rewritten.
    bool keepsItsTime;  // written again with its last-write time put back, as some tools do
};
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.label; }

class RewriteTest : public WritingTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(RewriteTest, fileChangedBetweenWritingAndMarkingKeepsItsMarkAndTravelsAgain) {
    const std::string id = addFile(4, roots[4], "凭证", "凭证.pdf", "v1", 12345);
    const std::string stored = storedPath(roots[4], "凭证.pdf");
    PackagedFiles packaged;
    ASSERT_EQ(writePackage(Context(*dm, fake), kCode, staging, description, &warnings, &packaged), kPackageWritten);
    // Saved again while the archive was being made.
    struct stat before {};
    ASSERT_EQ(::stat(stored.c_str(), &before), 0);
    fs::writeFile(stored, "version two");
    if (GetParam().keepsItsTime) {
        // Restores the access and modification times taken before the rewrite, so the last-write
        // time alone shows no change.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, stored.c_str(), times, 0), 0);
    } else {
        setFileTime(stored, 10);
    }
    markPackaged(Context(*dm, fake), kCode, packaged);
    // In both cases the mark keeps 12345 while the entity's NodeID still takes its KQTag, and the
    // next write carries the file again.
    EXPECT_DOUBLE_EQ(number(4, id, "CreateTime"), 12345);
    EXPECT_EQ(entityField(Context(*dm, fake), kCode, "NodeID"), entityField(Context(*dm, fake), kCode, "KQTag"));

    ASSERT_EQ(write(), kPackageWritten);
    EXPECT_EQ(savedCategory(4).childElements().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Material, RewriteTest,
                         ::testing::Values(RewriteCase{"savedLater", false}, RewriteCase{"keepsItsTime", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(WritingTest, markFromTheListLeavesRowsThatWereNotPackaged) {
    const std::string packagedRow = addFile(4, roots[4], "凭证", "凭证.pdf", "pdf");
    PackagedFiles packaged;
    ASSERT_EQ(writePackage(Context(*dm, fake), kCode, staging, description, &warnings, &packaged), kPackageWritten);
    // Arranged after the package was written: not in it, so not marked.
    const std::string later = addFile(4, roots[4], "账簿", "账簿.pdf", "book", 12345);
    markPackaged(Context(*dm, fake), kCode, packaged);
    EXPECT_NEAR(number(4, packagedRow, "CreateTime"), fs::fileTime(storedPath(roots[4], "凭证.pdf")), 1e-8);
    EXPECT_DOUBLE_EQ(number(4, later, "CreateTime"), 12345);

    ASSERT_EQ(write(), kPackageWritten);
    const auto files = savedCategory(4).childElements();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].text(), "账簿.PDF");
}

TEST_F(WritingTest, workingPaperIsMarkedByItsOwnFileAfterItsExport) {
    const long long paper = fake.addResource(
        {.caption = "底稿", .typeName = "DGGL_SJDG", .fileName = "wp.doc", .param = "p", .content = "paper"});
    const std::string ref = addResourceRow(6, roots[6], "底稿", paper);
    // The paper's own file is an hour old, so a mark taken from the export's new file would give a
    // different value.
    setFileTime(fake.projectFolder() + "File/DGGL/wp.doc", -3600);
    PackagedFiles packaged;
    ASSERT_EQ(writePackage(Context(*dm, fake), kCode, staging, description, &warnings, &packaged), kPackageWritten);
    ASSERT_EQ(savedCategory(6).childElements().size(), 1u);
    markPackaged(Context(*dm, fake), kCode, packaged);
    EXPECT_NEAR(number(6, ref, "CreateTime"), fs::fileTime(fake.projectFolder() + "File/DGGL/wp.doc"), 1e-8);
}

// --- folders

TEST_F(WritingTest, recreateFolderEmptiesOrCreates) {
    const std::string path = staging + "a/b/";
    // Nested folders are created when missing, an existing folder is emptied, and a path that is a
    // regular file gives -2.
    EXPECT_EQ(recreateFolder(path), 1);
    fs::writeFile(path + "x", "x");
    EXPECT_EQ(recreateFolder(path), 1);
    EXPECT_TRUE(stdfs::is_empty(path));
    fs::writeFile(staging + "file", "x");
    EXPECT_EQ(recreateFolder(staging + "file"), -2);
}

}  // namespace
}  // namespace unitarc::package

/*
 * Exercises the material operations against a fake host and a real template database, checking
 * rows and the files below the entity's folder together. The fixture seeds a root and a folder per
 * category with RowWriter, plus two deeper audit folders, then places, overwrites, removes,
 * reorders, imports and edits materials. Each operation returns an Outcome whose flags, dirId,
 * fileName, message and notes are compared with rows read back by column() and count() and with
 * file bytes read by read(). Most tests finish by checking that no work file is left anywhere
 * below the entity folder.
 */
#include "store/materials.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/text.h"
#include "platform/xml.h"
#include "store/rowwriter.h"
#include "tests/support/fakehost.h"
#include "tests/support/tempdir.h"

namespace unitarc::store {
namespace {

namespace stdfs = std::filesystem;
using schema::Kind;

constexpr const char* kCode = "E001";

class MaterialsTest : public test::FakeHostTest {
public:
    // ctx is built after dm because the Context takes the open data module. std::optional defers
    // its construction until SetUp has that module.
    void SetUp() override {
        dm = fake.openDataModule();
        ctx.emplace(*dm, fake);
        // Each category: its root and one folder; the audit materials two levels deeper, as
        // the project binding makes them.
        addRow(Kind::FinanceData, "F0", "", "财务数据", 0);
        addRow(Kind::FinanceData, "F1", "F0", "2025年度", 0);
        addRow(Kind::TransResource, "T0", "", "业务资料", 0);
        addRow(Kind::TransResource, "T1", "T0", "合同", 0);
        addRow(Kind::AuditResource, "A0", "", "审计资料", 0);
        addRow(Kind::AuditResource, "A1", "A0", "P2026001", 0);
        addRow(Kind::AuditResource, "A2", "A1", "日记底稿", 0);
    }

    // Writes a row directly, bypassing the material operations, so a test can set up folders
    // (fileTag 0) or file rows (fileTag 1) that no placement made. dirId doubles as nodeId, and
    // DirIndex comes from nextDirIndex for the kind's table.
    void addRow(Kind kind, const std::string& dirId, const std::string& parent, const std::string& name, int fileTag,
                const std::string& fileName = {}, int canVisible = 1) {
        MaterialRow row;
        row.code = kCode;
        row.dirId = row.nodeId = dirId;
        row.pDirId = parent;
        row.name = name;
        row.fileTag = fileTag;
        row.fileName = fileName;
        row.canVisible = canVisible;
        RowWriter(dm->conUNITARC, kind).insert(row, nextDirIndex(dm->conUNITARC, kind));
    }

    // Builds the expected disk folder of a category folder with its trailing slash. For example,
    // folderOf("业务资料", "合同") gives ctx->folder + "E001/所有文件/业务资料/合同/". Callers strip the slash
    // with substr where a directory name is needed.
    std::string folderOf(const std::string& category, const std::string& folder) const {
        return ctx->folder + kCode + "/所有文件/" + category + "/" + folder + "/";
    }
    std::string contracts() const { return folderOf("业务资料", "合同"); }

    // Writes content to a new file in the test's own temporary folder and returns its path, for
    // use as a placement's source file.
    std::string source(const std::string& name, const std::string& content) {
        const std::string path = sources / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // "<missing>" stands for a file that cannot be read, so an absent file never equals expected
    // content, not even empty content.
    static std::string read(const std::string& path) {
        std::string bytes;
        return fs::readFile(path, bytes) ? bytes : "<missing>";
    }

    // overwrite defaults to false, so placing a name that already exists is refused unless the
    // test asks for an overwrite.
    Placement fromDisk(Kind kind, const std::string& folderId, const std::string& name, const std::string& file,
                       bool overwrite = false) {
        Placement p;
        p.folder = {kind, kCode, folderId};
        p.fields.name = name;
        p.sourceFile = file;
        p.image = 7;
        p.overwrite = overwrite;
        return p;
    }

    // The key is bound as a parameter, but the column name is pasted into the SQL, so callers pass
    // only column names of the table. "<no row>" marks a missing row.
    std::string column(Kind kind, const std::string& dirId, const std::string& name) {
        db::Statement s(dm->conUNITARC, "select " + name + " from " + std::string(schema::category(kind)->table) +
                                            " where DirID = ?");
        s.bindText(1, dirId);
        return s.step() ? s.text(0) : "<no row>";
    }
    // where is pasted in as raw SQL. -1 means the count query produced no row.
    long long count(Kind kind, const std::string& where = "1") {
        db::Statement s(dm->conUNITARC,
                        "select count(*) from " + std::string(schema::category(kind)->table) + " where " + where);
        return s.step() ? s.int64(0) : -1;
    }

    // Work files left anywhere below the entity's folder.
    std::vector<std::string> workFiles() const {
        std::vector<std::string> found;
        std::error_code ec;
        // Advancing with an error_code ends the walk on an unreadable entry instead of throwing.
        // Names that fs::isWorkFileName accepts are collected from any depth.
        for (stdfs::recursive_directory_iterator it(ctx->folder, ec), end; !ec && it != end; it.increment(ec))
            if (fs::isWorkFileName(it->path().filename().string())) found.push_back(it->path().string());
        return found;
    }

    // Every material's stored file is there.
    void expectEveryFileThere() {
        // Entries without a stored file, such as folders, are skipped. Each other stored file is
        // resolved relative to ctx->folder.
        for (const MaterialEntry& e : listMaterials(*ctx, kCode)) {
            if (e.storedFile.empty()) continue;
            EXPECT_TRUE(fs::isFile(ctx->folder + e.storedFile)) << e.treePath;
        }
    }

    std::unique_ptr<TKQDM_BSJDW> dm;
    std::optional<Context> ctx;
    test::TempDir sources;
};

// A material folder that is a link to a folder elsewhere receives nothing.
TEST_F(MaterialsTest, nothingIsWrittenThroughAFolderThatIsALink) {
    test::TempDir outside;
    // Creates the category folder, then makes the 合同 folder itself a symlink to outside. substr
    // drops the trailing slash because create_directory_symlink names the link, not a folder
    // inside it.
    stdfs::create_directories(folderOf("业务资料", "").substr(0, folderOf("业务资料", "").size() - 1));
    stdfs::create_directory_symlink(outside.path(), contracts().substr(0, contracts().size() - 1));
    // The placement must fail, the link's target must stay empty and no file row may be added.
    const Outcome out = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "合同一", source("a.pdf", "一")));
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(stdfs::is_empty(outside.path()));
    EXPECT_EQ(count(Kind::TransResource, "FileTag = 1"), 0);
}

TEST_F(MaterialsTest, aFileFromDiskIsCopiedUnderItsNameAndItsRowNamesIt) {
    // The stored file takes the material's name with the source's extension, so c.docx placed as
    // 采购合同 becomes 采购合同.docx. The row's name column holds the material name, and KQTag reads back
    // as "1".
    const Outcome out = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "采购合同", source("c.docx", "合同正文")));
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_TRUE(out.added);
    EXPECT_EQ(out.fileName, "采购合同.docx");
    EXPECT_EQ(read(contracts() + "采购合同.docx"), "合同正文");
    EXPECT_EQ(column(Kind::TransResource, out.dirId, "业务资料名称"), "采购合同");
    EXPECT_EQ(column(Kind::TransResource, out.dirId, "KQTag"), "1");
    EXPECT_TRUE(workFiles().empty());
}

// A name that a folder of the same place has is never turned into a file.
TEST_F(MaterialsTest, aFileNeverOverwritesAFolderOfItsName) {
    addRow(Kind::TransResource, "T2", "T1", "附件", 0);
    addRow(Kind::TransResource, "T3", "T2", "附件一", 1, "附件一.pdf");
    // T2 is a folder row (FileTag 0) named 附件 inside T1, with a file of its own. checkName reports
    // the clash and gives a message containing 文件夹同名.
    const NameCheck check = checkName(*ctx, {Kind::TransResource, kCode, "T1"}, "附件", ".pdf");
    EXPECT_EQ(check.verdict, NameCheck::Verdict::FolderClash);
    EXPECT_NE(check.message.find("文件夹同名"), std::string::npos);

    // Even with overwrite set, the placement is refused. The folder row, its single child and the
    // absence of 附件.pdf show that neither the database nor the disk changed.
    const Outcome out = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "附件", source("x.pdf", "x"), true));
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.refused);
    EXPECT_EQ(column(Kind::TransResource, "T2", "FileTag"), "0");
    EXPECT_EQ(count(Kind::TransResource, "PDirID = 'T2'"), 1);
    EXPECT_FALSE(fs::exists(contracts() + "附件.pdf"));
    EXPECT_TRUE(workFiles().empty());
}

// One arrangement of a file already standing where the new material's name leads, with the names
// expected afterwards.
struct ForeignFileCase {
    const char* label;
    // What is already at the place the new file's name leads to.
    std::function<void(MaterialsTest&)> arrange;
    const char* existing;  // the file at that place, which must keep its content
    const char* stored;    // what the new material's file is called
};

class ForeignFiles : public MaterialsTest, public ::testing::WithParamInterface<ForeignFileCase> {};

// A stored file that another row owns, or that no row owns (a leftover, another operation's
// file), is never replaced: the new material's file gets a free name, the material keeps its own.
TEST_P(ForeignFiles, areNeverReplacedByAnAddedFile) {
    const ForeignFileCase& c = GetParam();
    // In every case 报告.PDF, or a spelling of it, is already taken. The new file from new.PDF
    // therefore takes the next free name while the row keeps Name 报告, the old bytes stay, and
    // notes explain the renaming.
    c.arrange(*this);
    const Outcome out = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "报告", source("new.PDF", "新的")));
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_TRUE(out.added);
    EXPECT_EQ(out.fileName, c.stored);
    EXPECT_EQ(column(Kind::TransResource, out.dirId, "Name"), "报告");
    EXPECT_EQ(read(contracts() + c.existing), "旧的");
    EXPECT_EQ(read(contracts() + c.stored), "新的");
    EXPECT_FALSE(out.notes.empty());
    expectEveryFileThere();
    EXPECT_TRUE(workFiles().empty());
}

// In all three cases the free name is 报告(2).PDF. The new file keeps its source's upper-case
// extension, whether the old file belongs to another row, belongs to a row under another letter
// case, or belongs to no row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignFiles,
    ::testing::Values(
        ForeignFileCase{"OwnedByAMaterialOfAnotherName",
                        [](MaterialsTest& t) {
                            t.addRow(Kind::TransResource, "T5", "T1", "甲方报告", 1, "报告.PDF");
                            stdfs::create_directories(t.contracts());
                            std::ofstream(t.contracts() + "报告.PDF") << "旧的";
                        },
                        "报告.PDF", "报告(2).PDF"},
        ForeignFileCase{"OwnedInAnotherLetterCase",
                        [](MaterialsTest& t) {
                            t.addRow(Kind::TransResource, "T5", "T1", "甲方", 1, "报告.pdf");
                            stdfs::create_directories(t.contracts());
                            std::ofstream(t.contracts() + "报告.pdf") << "旧的";
                        },
                        "报告.pdf", "报告(2).PDF"},
        ForeignFileCase{"NotOwnedByAnyRow",
                        [](MaterialsTest& t) {
                            stdfs::create_directories(t.contracts());
                            std::ofstream(t.contracts() + "报告.PDF") << "旧的";
                        },
                        "报告.PDF", "报告(2).PDF"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MaterialsTest, aNameTooLongForAFileIsToldAsSuch) {
    // A 252-character name is refused as too long for a file. The message contains 太长, and no file
    // row or work file is left.
    const std::string longName = std::string(252, 'n');
    const Outcome out = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", longName, source("a.docx", "a")));
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.refused);
    EXPECT_NE(out.message.find("太长"), std::string::npos) << out.message;
    EXPECT_EQ(count(Kind::TransResource, "FileTag = 1"), 0);
    EXPECT_TRUE(workFiles().empty());
    // A work file's name is no stored name.
    EXPECT_EQ(checkName(*ctx, {Kind::TransResource, kCode, "T1"}, "B.pdf.~saving", "").verdict,
              NameCheck::Verdict::NotAFileName);
}

TEST_F(MaterialsTest, anOverwriteKeepsTheRowAndRemovesAStoredFileOfAnotherExtension) {
    // The first placement stores 合同一.pdf. Placing the same name again from b.docx without
    // overwrite is refused.
    const Outcome first = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "合同一", source("a.pdf", "一")));
    ASSERT_TRUE(first.ok);
    const std::string index = column(Kind::TransResource, first.dirId, "DirIndex");
    EXPECT_EQ(placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "合同一", source("b.docx", "二"))).refused, true);

    // With overwrite, the same row is kept: added is false, and dirId and DirIndex are unchanged.
    // FileName becomes 合同一.docx, and the old 合同一.pdf is deleted, so one file row and one file
    // remain.
    const Outcome second =
        placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "合同一", source("b.docx", "二"), true));
    ASSERT_TRUE(second.ok) << second.message;
    EXPECT_FALSE(second.added);
    EXPECT_EQ(second.dirId, first.dirId);
    EXPECT_EQ(column(Kind::TransResource, first.dirId, "DirIndex"), index);
    EXPECT_EQ(column(Kind::TransResource, first.dirId, "FileName"), "合同一.docx");
    EXPECT_EQ(read(contracts() + "合同一.docx"), "二");
    EXPECT_FALSE(fs::exists(contracts() + "合同一.pdf"));
    EXPECT_EQ(count(Kind::TransResource, "FileTag = 1"), 1);
    EXPECT_TRUE(workFiles().empty());
}

TEST_F(MaterialsTest, aFailedWriteLeavesTheOverwrittenFileAndRowAsTheyWere) {
    ASSERT_TRUE(placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "合同一", source("a.pdf", "一"))).ok);
    // The trigger aborts every update of TransResourceInfo, so the overwrite's row update fails.
    // The earlier file must still hold 一, and no work file may remain.
    dm->conUNITARC.execute("create trigger refuse before update on TransResourceInfo "
                           "begin select raise(abort, 'refused'); end");
    const Outcome out =
        placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "合同一", source("b.pdf", "二"), true));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, "写入资料[合同一]失败！");
    EXPECT_EQ(read(contracts() + "合同一.pdf"), "一");
    EXPECT_TRUE(workFiles().empty());
}

// Another program holding the entity database past the write's patience (half a minute):
// the write's message, then why.
TEST_F(MaterialsTest, aWriteWhileAnotherProgramHoldsTheDatabaseSaysItIsBusy) {
    // A second SQLite connection to the same file takes the write lock with BEGIN IMMEDIATE; the
    // DELETE with WHERE 0 removes no row. The unique_ptr closes that connection when the test
    // ends, after placeMaterial has given up.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(sqlite3_db_filename(dm->conUNITARC.handle(), "main"), &other), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(other, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM TransResourceInfo WHERE 0", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(other);
    const Outcome out = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "合同一", source("a.pdf", "一")));
    EXPECT_FALSE(out.ok);
    // The message is the failed-write line, a newline, then the busy reason. No file is stored
    // when the row cannot be written.
    EXPECT_EQ(out.message, "写入资料[合同一]失败！\n文件正被其他程序使用，请稍后再试");
    EXPECT_FALSE(fs::isFile(contracts() + "合同一.pdf"));
}

// One BBRQ element serves as a report's data file. A load failure is recorded by EXPECT_TRUE, but
// the document is still returned.
xml::Document dataFile() {
    xml::Document doc;
    EXPECT_TRUE(doc.loadText(R"(<?xml version="1.0" encoding="UTF-8"?><root><BBRQ name="报表日期">2025-12-31</BBRQ></root>)"));
    return doc;
}

// A spreadsheet with a data file yields two file rows, the report with CanVisible 1 and its
// companion. Both files take the material's name, one with the source's .XLS and one with .xml.
TEST_F(MaterialsTest, financialDataIsAReportAndAHiddenDataFileThatKeepTheirRolesOnOverwrite) {
    const xml::Document values = dataFile();
    Placement p = fromDisk(Kind::FinanceData, "F1", "资产负债表", source("bs.XLS", "表一"));
    p.dataFile = &values;
    const Outcome first = placeMaterial(*ctx, p);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(count(Kind::FinanceData, "FileTag = 1"), 2);
    EXPECT_EQ(column(Kind::FinanceData, first.dirId, "CanVisible"), "1");
    const std::string folder = folderOf("财务数据", "2025年度");
    EXPECT_TRUE(fs::isFile(folder + "资产负债表.XLS"));
    EXPECT_TRUE(fs::isFile(folder + "资产负债表.xml"));

    // Overwriting from bs2.xls keeps the report's dirId and the two file rows, and the report
    // stays visible. The file named by the row's FileName now holds the new bytes.
    p.sourceFile = source("bs2.xls", "表二");
    p.overwrite = true;
    const Outcome second = placeMaterial(*ctx, p);
    ASSERT_TRUE(second.ok) << second.message;
    EXPECT_EQ(second.dirId, first.dirId);
    EXPECT_EQ(count(Kind::FinanceData, "FileTag = 1"), 2);
    EXPECT_EQ(column(Kind::FinanceData, first.dirId, "CanVisible"), "1");
    EXPECT_EQ(read(folder + column(Kind::FinanceData, first.dirId, "FileName")), "表二");
    EXPECT_TRUE(workFiles().empty());

    // A PDF given a data file is not accepted as a report, and the placement's message is
    // kNotAReport.
    Placement notAWorkbook = fromDisk(Kind::FinanceData, "F1", "利润表", source("x.pdf", "x"));
    notAWorkbook.dataFile = &values;
    EXPECT_EQ(placeMaterial(*ctx, notAWorkbook).message, kNotAReport);
}

// The companion of a report is a file: a folder of its name beside it stays.
TEST_F(MaterialsTest, deletingAReportTakesItsDataFileButNoFolderOfItsName) {
    const xml::Document values = dataFile();
    Placement p = fromDisk(Kind::FinanceData, "F1", "报表", source("r.xls", "r"));
    p.dataFile = &values;
    const Outcome placed = placeMaterial(*ctx, p);
    ASSERT_TRUE(placed.ok);
    // A folder row named 报表 is added under F1 after placement. The removal must take both file
    // rows and both files, but leave that folder row with FileTag 0.
    addRow(Kind::FinanceData, "FOLDER", "F1", "报表", 0);

    const Outcome removed = removeMaterial(*ctx, Kind::FinanceData, kCode, placed.dirId);
    ASSERT_TRUE(removed.ok) << removed.message;
    EXPECT_EQ(count(Kind::FinanceData, "FileTag = 1"), 0);
    EXPECT_EQ(column(Kind::FinanceData, "FOLDER", "FileTag"), "0");
    const std::string folder = folderOf("财务数据", "2025年度");
    EXPECT_FALSE(fs::exists(folder + "报表.xls"));
    EXPECT_FALSE(fs::exists(folder + "报表.xml"));
    EXPECT_TRUE(workFiles().empty());
}

// The trigger aborts every delete on the table. Removal then fails with its own message, the file
// row stays, and the file keeps its bytes.
TEST_F(MaterialsTest, aFailedDeleteLeavesRowAndFileInPlace) {
    const Outcome placed = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "合同一", source("a.pdf", "一")));
    ASSERT_TRUE(placed.ok);
    dm->conUNITARC.execute("create trigger refuse before delete on TransResourceInfo "
                           "begin select raise(abort, 'refused'); end");
    const Outcome out = removeMaterial(*ctx, Kind::TransResource, kCode, placed.dirId);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.message, "删除资料[合同一]失败！");
    EXPECT_EQ(count(Kind::TransResource, "FileTag = 1"), 1);
    EXPECT_EQ(read(contracts() + "合同一.pdf"), "一");
    EXPECT_TRUE(workFiles().empty());
}

TEST_F(MaterialsTest, aFileSharedWithAnotherRowStaysWhenOneOfThemIsDeleted) {
    stdfs::create_directories(contracts());
    std::ofstream(contracts() + "共用.pdf") << "共用";
    // Two rows name one file under spellings that differ only in letter case, so removing S1 must
    // leave the file for S2.
    addRow(Kind::TransResource, "S1", "T1", "一", 1, "共用.pdf");
    addRow(Kind::TransResource, "S2", "T1", "二", 1, "共用.PDF");
    ASSERT_TRUE(removeMaterial(*ctx, Kind::TransResource, kCode, "S1").ok);
    EXPECT_EQ(read(contracts() + "共用.pdf"), "共用");
    EXPECT_FALSE(removeMaterial(*ctx, Kind::TransResource, kCode, "T1").ok);  // a folder
}

TEST_F(MaterialsTest, reorderSwapsTheTwoIndexes) {
    // Two placements in one folder receive distinct indexes, which the swap exchanges.
    const Outcome a = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "一", source("1.pdf", "1")));
    const Outcome b = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "二", source("2.pdf", "2")));
    const std::string ia = column(Kind::TransResource, a.dirId, "DirIndex");
    const std::string ib = column(Kind::TransResource, b.dirId, "DirIndex");
    ASSERT_TRUE(swapOrder(*ctx, Kind::TransResource, kCode, a.dirId, b.dirId).ok);
    EXPECT_EQ(column(Kind::TransResource, a.dirId, "DirIndex"), ib);
    EXPECT_EQ(column(Kind::TransResource, b.dirId, "DirIndex"), ia);
    // A swap with an unknown key fails and leaves a at its swapped value, so the swap moves both
    // indexes or neither.
    EXPECT_FALSE(swapOrder(*ctx, Kind::TransResource, kCode, a.dirId, "GONE").ok);
    EXPECT_EQ(column(Kind::TransResource, a.dirId, "DirIndex"), ib);
}

// Two diaries of one caption are two materials; importing one again refreshes its own row.
TEST_F(MaterialsTest, theAutomaticImportMatchesByResourceNotByCaption) {
    // Two host resources share the caption 日记 but differ in type. Each import writes its own row,
    // and the second gets the suffix (2) after the r- prefix the import adds.
    const long long first = fake.addResource({.caption = "日记", .imgIndex = 3, .typeName = "DGGL_SJRJ"});
    const long long second = fake.addResource({.caption = "日记", .imgIndex = 3, .typeName = "DGGL_DRJ"});
    const MaterialFolder diaries{Kind::AuditResource, kCode, "A2"};
    const AutoImported a = importHostMaterial(*ctx, diaries, {std::to_string(first), true});
    const AutoImported b = importHostMaterial(*ctx, diaries, {std::to_string(second), true});
    ASSERT_EQ(a.status, AutoImported::Status::Written) << a.outcome.message;
    ASSERT_EQ(b.status, AutoImported::Status::Written) << b.outcome.message;
    EXPECT_NE(a.outcome.dirId, b.outcome.dirId);
    EXPECT_EQ(a.outcome.name, "r-日记");
    EXPECT_EQ(b.outcome.name, "r-日记(2)");
    // FileName refers to the host resource as "|" followed by its id rather than naming a disk
    // file.
    EXPECT_EQ(column(Kind::AuditResource, b.outcome.dirId, "FileName"), "|" + std::to_string(second));
    // The host's image 3, after the trees' own eight, as a dropped resource has it.
    EXPECT_EQ(column(Kind::AuditResource, a.outcome.dirId, "ImageIndex"), "11");

    // Importing the first resource again updates its own row: the dirId is the same, added is
    // false and NodeID is renewed. Two file rows remain.
    const std::string node = column(Kind::AuditResource, a.outcome.dirId, "NodeID");
    const AutoImported again = importHostMaterial(*ctx, diaries, {std::to_string(first), true});
    EXPECT_FALSE(again.outcome.added);
    EXPECT_EQ(again.outcome.dirId, a.outcome.dirId);
    EXPECT_NE(column(Kind::AuditResource, a.outcome.dirId, "NodeID"), node);
    EXPECT_EQ(count(Kind::AuditResource, "FileTag = 1"), 2);

    // A folder of the caption is no material to refresh either.
    addRow(Kind::AuditResource, "A9", "A2", "d-底稿", 0);
    // A folder row named d-底稿 already sits in A2, so the imported paper becomes d-底稿(2) and the
    // folder keeps FileTag 0. The new row's 类型 column is filled as 审计底稿.
    const long long paper = fake.addResource({.caption = "底稿", .imgIndex = 1, .typeName = "DGGL_SJDG"});
    const AutoImported c = importHostMaterial(*ctx, diaries, {std::to_string(paper), false});
    EXPECT_EQ(c.outcome.name, "d-底稿(2)");
    EXPECT_EQ(column(Kind::AuditResource, "A9", "FileTag"), "0");
    EXPECT_EQ(column(Kind::AuditResource, c.outcome.dirId, "类型"), "审计底稿");
}

TEST_F(MaterialsTest, attributesOfOurMaterialsAreSavedButNotTheKeysNorThoseOfAPackage) {
    // Field values may be text or numbers. The name column accepts new text; a key column such as
    // DirID, or text for the date column, makes the save fail.
    const Outcome placed = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "合同一", source("a.pdf", "一")));
    const Outcome saved = saveMaterialFields(*ctx, Kind::TransResource, kCode, placed.dirId,
                                             {{"业务资料名称", std::string("合同甲")}, {"业务资料日期", 45000.0}});
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(column(Kind::TransResource, placed.dirId, "业务资料名称"), "合同甲");
    EXPECT_FALSE(saveMaterialFields(*ctx, Kind::TransResource, kCode, placed.dirId, {{"DirID", std::string("X")}}).ok);
    EXPECT_FALSE(saveMaterialFields(*ctx, Kind::TransResource, kCode, placed.dirId,
                                    {{"业务资料日期", std::string("明天")}}).ok);
    // A row added directly rather than placed is refused, and its name column stays empty.
    addRow(Kind::TransResource, "IMPORTED", "T1", "导入的", 1, "导入的.pdf");
    EXPECT_TRUE(saveMaterialFields(*ctx, Kind::TransResource, kCode, "IMPORTED",
                                   {{"业务资料名称", std::string("改")}}).refused);
    EXPECT_EQ(column(Kind::TransResource, "IMPORTED", "业务资料名称"), "");
}

TEST_F(MaterialsTest, pathsOfTheTreeFindFoldersAndMaterials) {
    // Tree paths run from category to material without the entity prefix. folderAtPath finds only
    // folders and materialAtPath only materials, so each returns nothing for the other's path.
    const Outcome placed = placeMaterial(*ctx, fromDisk(Kind::TransResource, "T1", "合同一", source("a.pdf", "一")));
    const auto folder = folderAtPath(*ctx, kCode, "业务资料/合同");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->dirId, "T1");
    const auto material = materialAtPath(*ctx, kCode, "业务资料/合同/合同一");
    ASSERT_TRUE(material);
    EXPECT_EQ(material->dirId, placed.dirId);
    EXPECT_FALSE(folderAtPath(*ctx, kCode, "业务资料/合同/合同一"));
    EXPECT_FALSE(materialAtPath(*ctx, kCode, "业务资料/无此"));
    // listMaterials skips the category and folder rows, since only the placed material is listed.
    // Its storedFile is relative to ctx->folder and carries the extension.
    const std::vector<MaterialEntry> all = listMaterials(*ctx, kCode);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].treePath, "业务资料/合同/合同一");
    EXPECT_EQ(all[0].storedFile, std::string(kCode) + "/所有文件/业务资料/合同/合同一.pdf");
}

}  // namespace
}  // namespace unitarc::store

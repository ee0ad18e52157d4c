// The arrangement window's own actions: files added from disk in every category, overwrites,
// deletes with their companions and files, reordering with the keyboard, the automatic
// import of diaries and working papers, and the packages that carry what they wrote.
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <filesystem>
#include <map>

#include "package/binding.h"
#include "package/generation.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/records.h"
#include "tests/gui/arrangement_fixture.h"
#include "ui/untKQFrm_BSJDWAutoImportRJDG.h"
#include "ui/untKQFrm_BSJDWResDrag.h"

namespace unitarc::test {
namespace {

using ui::TKQFrm_BSJDWResDrag;

// The demo project's resources, ids fixed so that cases can name them.
enum Res : long long {
    // The ids run from 1 to 8 in the order written, so AuditDiary is 3, DailyDiary is 4 and Notice
    // is 8. SetUp gives each resource its id and its parent's id, which builds Implementation over
    // DiaryFolder (AuditDiary, DailyDiary) and PaperFolder (WorkingPaper), with ProjectFiles
    // (Notice) at the top beside it.
    Implementation = 1, DiaryFolder, AuditDiary, DailyDiary, PaperFolder, WorkingPaper, ProjectFiles, Notice
};

// A dialog act for the automatic import. It presses the button whose object name is btnAll, which
// the dialog test below shows captioned as importing all materials.
void clickAll(QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("btnAll"))->click(); }

// Seeds the fake host's project with resource types and resources, imports the entity's packages,
// and wraps the window's actions so that each case is one call plus its answers.
class ArrangementActionsTest : public ArrangementWindowTest {
protected:
    // Types are registered before the resources that name them, and the packages are imported
    // before the current project is refreshed. The template's values file is written last, into
    // the folder the import created.
    void SetUp() override {
        // Five types, each with its caption. Only the DGGL_SJRJ, DGGL_DRJ and DGGL_SJDG resources
        // are picked up by the automatic import's queries, pinned near the end of the reordering
        // section.
        for (const auto& [type, caption] : std::vector<std::pair<std::string, std::string>>{
                 {"XMGL_FOLDER", "项目目录"}, {"DGGL_SJRJ", "审计日记"}, {"DGGL_DRJ", "当日记"},
                 {"DGGL_SJDG", "审计底稿"}, {"TXT", "文本文件"}})
            fake.addType(type, caption, "01");
        // The three DGGL resources and the TXT one carry a file name and its content. The deletion
        // test finds SJRJ0001.rtf again as File/DGGL/SJRJ0001.rtf in the project folder.
        for (const Resource& r : std::vector<Resource>{
                 {Implementation, 0, 1, "审计实施", 0, "XMGL_FOLDER", 1},
                 {DiaryFolder, Implementation, 2, "审计日记", 0, "XMGL_FOLDER", 10},
                 {AuditDiary, DiaryFolder, 3, "审计日记（2026-03-02）", 1, "DGGL_SJRJ", 20, "进点会议", "1", "DGGL", "SJRJ0001.rtf", "", "{\\rtf1 a}"},
                 {DailyDiary, DiaryFolder, 4, "当日记（2026-03-04）", 0, "DGGL_DRJ", 20, "现场访谈", "1", "DGGL", "DRJ0001.rtf", "", "{\\rtf1 b}"},
                 {PaperFolder, Implementation, 5, "审计底稿", 0, "XMGL_FOLDER", 10},
                 {WorkingPaper, PaperFolder, 6, "货币资金审计底稿", 1, "DGGL_SJDG", 20, "货币资金", "1", "DGGL", "SJDG0001.rtf", "", "{\\rtf1 c}"},
                 {ProjectFiles, 0, 7, "项目资料", 0, "XMGL_FOLDER", 10},
                 {Notice, ProjectFiles, 8, "审计通知书", 1, "TXT", 20, "通知书", "1", "TXT", "审计通知书.txt", "", "通知"},
             })
            fake.addResource(r);

        // The audited entity's package; "本单位" is the first key of every tree path below. The 报表
        // folder brings the 利润表 pair, whose .XLS and .XML files appear in every listing of
        // 财务数据/报表. 凭证 is the finance folder that FolderClash names, and the audit template gives
        // 日记底稿/审计日记 and 审计准备阶段.
        PackageBuilder p(FakeHost::kAuditedCorpId, "本单位");
        // The template that pickFirstTemplate chooses when a report is added. Its values come from
        // the .XML written at the end of SetUp, which is where 报表日期 in a new data file comes from.
        p.add(Category::FinanceData, financeTemplates({{"资产负债表.xls", "report"}}));
        p.add(Category::FinanceData, folder("报表", financialPair("利润表", {{"BBRQ", "报表日期", "2025-12-31"}})));
        p.add(Category::FinanceRes, folder("凭证"));
        p.add(Category::AuditRes, projectTemplate({folder("日记底稿", {folder("审计日记")}), folder("审计准备阶段")}));
        // The second entity only puts a second top node in the tree; no case touches it.
        importAll({p, PackageBuilder("E002", "延伸单位")});
        package::refreshCurrentProject(Context(*dm, fake));
        // The template's values, as the pick returns them beside the template.
        ASSERT_TRUE(fs::writeFile(fake.entityFolder() + FakeHost::kAuditedCorpId + "/所有文件/财务数据/财务数据模板/资产负债表.XML",
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<财务数据>"
                                  "<BBRQ name=\"报表日期\">2020-01-01</BBRQ></财务数据>"));
    }

    // The captions of a node's direct children in tree order. Grandchildren are not included.
    static std::vector<std::string> childTexts(const store::TreeNode* n) {
        std::vector<std::string> texts;
        for (const auto& child : n->children()) texts.push_back(child->text);
        return texts;
    }

    // A folder of the entity's stored files, and the names in it.
    std::string stored(const std::string& below) const {
        // The entity's stored copy of a path below "所有文件". It is built from the data folder,
        // unlike the host's entity folder that SetUp writes into.
        return dm->folder() + FakeHost::kAuditedCorpId + "/所有文件/" + below;
    }
    // The error_code overload makes a folder that does not exist give an empty list rather than
    // throw. Sorting by UTF-8 bytes makes the result independent of the directory's order, e.g.
    // 余额表.xls, 余额表.xml, 利润表.XLS, 利润表.XML.
    static std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // "(none)" keeps a missing file from matching an expected empty content.
    static std::string contentOf(const std::string& path) {
        std::string bytes;
        return fs::readFile(path, bytes) ? bytes : "(none)";
    }
    // A file on disk to add, outside the workspace.
    std::string source(const std::string& name, const std::string& content) {
        // The file lies in the fixture's own temporary folder. EXPECT rather than ASSERT lets the
        // case go on and report what the window did.
        const std::string path = sources / name;
        EXPECT_TRUE(fs::writeFile(path, content));
        return path;
    }

    // 从系统引入 on the node: the file dialog answers with the path, the acts answer what follows.
    void addFromDisk(const std::vector<std::string>& path, const std::string& file,
                     const std::vector<DialogAnswers::Act>& acts) {
        // The file dialog's answer is queued before the action is triggered, because the dialog
        // opens inside the trigger. The acts stay registered until the function returns, and
        // processEvents lets queued work finish before the case checks rows and files.
        arrangement().selectNode(node(path));
        prompt.fileAnswers.push_back({QString::fromStdString(file)});
        DialogAnswers answers(acts);
        action("actAdd")->trigger();
        QCoreApplication::processEvents();
    }
    // The answer goes to the confirmation question. Passing false exercises a cancelled delete.
    void deleteSelected(const std::vector<std::string>& path, bool answer = true) {
        arrangement().selectNode(node(path));
        prompt.answers.push_back(answer);
        action("actDelete")->trigger();
        QCoreApplication::processEvents();
    }
    // 从项目中自动引入日记底稿 on the node, the dialog answered by act.
    void autoImport(const std::vector<std::string>& path, const DialogAnswers::Act& act) {
        // One act answers the import dialog. It may press OK, press btnAll, tick items or press
        // Escape.
        arrangement().selectNode(node(path));
        DialogAnswers answers({act});
        action("actAuto")->trigger();
        QCoreApplication::processEvents();
    }

    // Generates the entity's next package and unpacks it; the folder of its "所有文件".
    std::string nextPackage() {
        // Generates only the audited entity's package and expects exactly one archive. On failure
        // it returns an empty path, so later content checks read "(none)".
        const package::GenerationOutcome outcome =
            package::generatePackages(Context(*dm, fake), {{FakeHost::kAuditedCorpId, "本单位", true}});
        EXPECT_FALSE(outcome.failed) << package::generationSummary(outcome);
        if (outcome.archives.size() != 1) {
            ADD_FAILURE() << "no package";
            return {};
        }
        // Each unpacked folder is kept in m_unpacked until the fixture ends, so a path returned
        // earlier stays readable after the next call.
        m_unpacked.push_back(std::make_unique<TempDir>());
        EXPECT_FALSE(fake.extractFile(outcome.archives.front(), m_unpacked.back()->path()).empty());
        return *m_unpacked.back() / "所有文件/";
    }

    // Holds the files written by source(), outside the workspace. The several-files case expects
    // this folder to be offered again as the one used last.
    TempDir sources;
    std::vector<std::unique_ptr<TempDir>> m_unpacked;
};

// ---- Adding a file from disk

struct AddCase {
    // The case's name in the test id.
    const char* name;
    // The tree path of the folder node selected before adding.
    std::vector<std::string> path;  // the node selected
    const char* source;             // the file's name on disk
    // The object name of the attribute dialog's name edit. It differs per category:
    // edtTransResourceName, edtFinanceResourceName, edtTitle.
    const char* field;              // the dialog's name field
    // The name the dialog offers, checked before anything is typed. An empty suggestion means OK
    // must be refused until a name is typed.
    const char* suggested;
    const char* typed;              // nullptr: the suggestion is kept
    // The table where the new row is looked up by its stored file name.
    const char* table;
    std::string folder;             // where the copy lies below "所有文件"
    // The copy's file name: the name kept plus the source's extension, in the source's case.
    const char* storedName;
};

// One case per AddCase in the Sources instantiation below.
class AddFromDisk : public ArrangementActionsTest, public ::testing::WithParamInterface<AddCase> {};

// Adds one file through the attribute dialog, then checks the row, the copy, the untouched source
// and the new tree node against one another.
TEST_P(AddFromDisk, storesTheCopyUnderTheNameTypedWithTheSourcesExtension) {
    const AddCase& c = GetParam();
    const std::string file = source(c.source, std::string("bytes of ") + c.source);
    // The Name expected in the row and on the node.
    const std::string name = c.typed ? c.typed : c.suggested;
    addFromDisk(c.path, file, {[&](QDialog& d) {
                    auto* edit = d.findChild<QLineEdit*>(QString::fromLatin1(c.field));
                    EXPECT_EQ(edit->text(), QString::fromUtf8(c.suggested));
                    // Only the audit material's dialog has edtTitle, and its type field shows
                    // 系统资料.
                    if (std::string(c.field) == "edtTitle") {
                        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("edtType"))->text(), "系统资料");
                    }
                    // With an empty suggestion, OK is pressed first to show that the dialog stays
                    // open without a name.
                    if (!*c.suggested) {
                        clickOk(d);  // refused without a name
                        EXPECT_TRUE(d.isVisible());
                    }
                    if (c.typed) edit->setText(QString::fromUtf8(c.typed));
                    clickOk(d);
                }});
    // The first prompt shown is the open-files dialog with the filter for all files.
    ASSERT_EQ(prompt.shown.front().kind, Kind::OpenFiles);
    EXPECT_EQ(prompt.shown.front().text, "所有文件(*.*) (*)");

    // The row is found by its stored file name, so exactly one row must carry it.
    const auto written = rows(c.table, "FileName = '" + std::string(c.storedName) + "'");
    ASSERT_EQ(written.size(), 1u);
    const auto& r = written.front();
    EXPECT_EQ(r.at("Name"), name);
    // A material added from disk gets image 7, as do the report pair and each file of a
    // several-files add.
    EXPECT_EQ(r.at("ImageIndex"), "7");
    EXPECT_EQ(r.at("KQTag"), "1");
    EXPECT_EQ(r.at("FileTag"), "1");
    EXPECT_EQ(r.at("CanVisible"), "1");
    // In a new row DirID equals NodeID. After an overwrite the NodeID changes while the DirID
    // stays.
    EXPECT_EQ(r.at("DirID"), r.at("NodeID"));
    EXPECT_EQ(contentOf(stored(c.folder) + c.storedName), std::string("bytes of ") + c.source);
    EXPECT_TRUE(fs::isFile(file)) << "the source stays where it was";

    // After the add the new node is the selected one.
    const store::TreeNode* added = arrangement().selectedNode();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text, name);
    EXPECT_EQ(added->image, 7);
    // key() of a node is its row's DirID, and its parent's key is the row's PDirID.
    EXPECT_EQ(key(added), r.at("DirID"));
    EXPECT_EQ(key(added->parent()), r.at("PDirID"));
    // Any add marks the arrangement changed; the failed and refused cases check that it stays
    // unchanged.
    EXPECT_TRUE(arrangement().changed());
}

// Worked cases: 合同草稿.doc typed as 正式合同 is stored as 正式合同.doc. README has no extension, so the
// suggestion is empty and 说明 is stored bare. 凭证.txt备份.txt is offered as 凭证 and kept as 凭证.txt.
// 访谈记录.DOCX keeps its upper-case extension under the project's audit folder.
INSTANTIATE_TEST_SUITE_P(
    Sources, AddFromDisk,
    ::testing::Values(
        AddCase{"aWordFileUnderANewName", {"本单位", "业务资料"}, "合同草稿.doc", "edtTransResourceName", "合同草稿",
                "正式合同", "TransResourceInfo", "业务资料/", "正式合同.doc"},
        AddCase{"aSourceWithoutAnExtension", {"本单位", "业务资料"}, "README", "edtTransResourceName", "", "说明",
                "TransResourceInfo", "业务资料/", "说明"},
        AddCase{"aSourceWhoseExtensionOccursInsideItsName", {"本单位", "财务资料", "凭证"}, "凭证.txt备份.txt",
                "edtFinanceResourceName", "凭证", nullptr, "FinanceResourceInfo", "财务资料/凭证/", "凭证.txt"},
        AddCase{"intoAnAuditFolder", audit({"审计准备阶段"}), "访谈记录.DOCX", "edtTitle", "访谈记录", nullptr,
                "AuditResourceInfo", "审计资料/" + kProjectFolder + "/审计准备阶段/", "访谈记录.DOCX"}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return std::string(info.param.name); });

// The second add takes the existing name 合同. Answering yes to the question keeps the row's place
// but replaces its file and content.
TEST_F(ArrangementActionsTest, anOverwriteReplacesTheFileInAnyCaseAndUpdatesTheRowInPlace) {
    const std::vector<std::string> folder = {"本单位", "业务资料"};
    // Stored as 合同.DOC, in the source's case.
    addFromDisk(folder, source("合同.DOC", "v1"), {clickOk});
    const auto before = rows("TransResourceInfo", "Name = '合同'");
    ASSERT_EQ(before.size(), 1u);

    // The answer to the overwrite question.
    prompt.answers = {true};
    addFromDisk(folder, source("新合同.doc", "v2"), {renameAndOk("合同", "edtTransResourceName")});
    EXPECT_EQ(prompt.texts(Kind::Question), QStringList{"业务资料 合同 已经存在，是否覆盖？"});
    const auto after = rows("TransResourceInfo", "Name = '合同'");
    ASSERT_EQ(after.size(), 1u);
    // DirID, PDirID and DirIndex are unchanged, so the node keeps its place and its key.
    for (const char* column : {"DirID", "PDirID", "DirIndex"}) EXPECT_EQ(after[0].at(column), before[0].at(column));
    // NodeID is renewed, as a fresh add would get.
    EXPECT_NE(after[0].at("NodeID"), before[0].at("NodeID"));
    // The source was 新合同.doc, yet the row and the single file keep 合同.DOC, so no second file of
    // the same name in another case is left behind.
    EXPECT_EQ(after[0].at("FileName"), "合同.DOC") << "the file of that name in another case";
    EXPECT_EQ(filesIn(stored("业务资料")), std::vector<std::string>{"合同.DOC"});
    EXPECT_EQ(contentOf(stored("业务资料/合同.DOC")), "v2");
    EXPECT_EQ(childTexts(node(folder)), std::vector<std::string>{"合同"});
}

// A non-.xls file under 财务数据 is refused with an information before any dialog, so no acts are
// given. Nothing is written and changed stays false.
TEST_F(ArrangementActionsTest, financialDataMustBeAnXlsFile) {
    addFromDisk({"本单位", "财务数据", "报表"}, source("余额表.xlsx", "x"), {});
    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"当前不是有效的财务数据文件，财务数据必须是Excel文件！"});
    EXPECT_TRUE(rows("FinanceDataInfo", "Name = '余额表'").empty());
    EXPECT_FALSE(arrangement().changed());
}

// A report takes a template, then OK. It yields two rows: the visible .xls and a hidden .xml data
// file, both with image 7.
TEST_F(ArrangementActionsTest, aFinancialDataReportBringsItsDataFile) {
    addFromDisk({"本单位", "财务数据", "报表"}, source("余额表.xls", "report"), {pickFirstTemplate, clickOk});
    const auto pair = rows("FinanceDataInfo", "Name = '余额表'");
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].at("FileName"), "余额表.xls");
    EXPECT_EQ(pair[0].at("CanVisible"), "1");
    EXPECT_EQ(pair[1].at("FileName"), "余额表.xml");
    EXPECT_EQ(pair[1].at("CanVisible"), "0");
    for (const auto& r : pair) EXPECT_EQ(r.at("ImageIndex"), "7");
    EXPECT_EQ(filesIn(stored("财务数据/报表")),
              (std::vector<std::string>{"余额表.xls", "余额表.xml", "利润表.XLS", "利润表.XML"}));
    // The folder's only child is the report; the hidden data file gets no node of its own.
    EXPECT_EQ(childTexts(node({"本单位", "财务数据", "报表"})), std::vector<std::string>{"余额表"});
}

// One way an add fails after the user answered the dialog.
struct FailedAddCase {
    const char* name;
    // "insert" or "update": the SQLite trigger below aborts that statement on TransResourceInfo.
    const char* refused;  // the statement a trigger refuses, or nullptr
    // False removes the source before the add, so the copy fails.
    bool sourceThere;
    // True first adds 正式合同.doc with content v0, so the failing add is an overwrite.
    bool overwrite;       // over a material added before
    // The one error message expected.
    const char* error;
};

// One case per FailedAddCase in the Cases instantiation below.
class FailedAdd : public ArrangementActionsTest, public ::testing::WithParamInterface<FailedAddCase> {};

// The rows, the tree's children and the folder's files are snapshotted before the failure is set
// up, and must all come back unchanged.
TEST_P(FailedAdd, showsAnErrorAndLeavesTheRowsTheFilesAndTheTreeAsTheyWere) {
    const FailedAddCase& c = GetParam();
    const std::vector<std::string> folder = {"本单位", "业务资料"};
    if (c.overwrite) addFromDisk(folder, source("正式合同.doc", "v0"), {clickOk});
    const auto before = rows("TransResourceInfo", "1");
    const auto nodes = childTexts(node(folder));
    // raise(abort) makes the named statement fail, standing in for a row the database will not
    // write.
    if (c.refused)
        dm->conUNITARC.execute(std::string("create trigger refuse before ") + c.refused +
                               " on TransResourceInfo begin select raise(abort, 'refused'); end");
    std::string file = source("合同草稿.doc", "v1");
    if (!c.sourceThere) std::filesystem::remove(file);
    // Only the overwrite case is asked a question; yes lets it reach the refused update.
    prompt.answers = {true};
    addFromDisk(folder, file, {renameAndOk("正式合同", "edtTransResourceName")});

    EXPECT_EQ(prompt.texts(Kind::Error), QStringList{QString::fromUtf8(c.error)});
    EXPECT_EQ(rows("TransResourceInfo", "1"), before);
    EXPECT_EQ(childTexts(node(folder)), nodes);
    // A failed new add leaves no copy, and a failed overwrite leaves the earlier v0 file in place.
    EXPECT_EQ(filesIn(stored("业务资料")), c.overwrite ? std::vector<std::string>{"正式合同.doc"} : std::vector<std::string>{});
    if (c.overwrite) {
        EXPECT_EQ(contentOf(stored("业务资料/正式合同.doc")), "v0");
    }
    // Only the overwrite case is changed, and only by its first, successful add.
    EXPECT_EQ(arrangement().changed(), c.overwrite);
}

// The messages name the material; the copy failure also names the file. E.g. 正式合同.doc is the typed
// name plus the source's .doc.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedAdd,
    ::testing::Values(FailedAddCase{"aRowNotWritten", "insert", true, false, "写入资料[正式合同]失败！"},
                      FailedAddCase{"aSourceThatCannotBeCopied", nullptr, false, false, "复制文件[正式合同.doc]失败！"},
                      FailedAddCase{"anOverwriteNotWritten", "update", true, true, "写入资料[正式合同]失败！"}),
    [](const ::testing::TestParamInfo<FailedAddCase>& info) { return std::string(info.param.name); });

// ---- Names taken by folders and by other materials' files

struct FolderClashCase {
    // The case's name in the test id.
    const char* name;
    // Both paths go through the same attribute dialog and the same name check.
    bool fromDisk;  // else a resource of the project dropped
};

// One case per FolderClashCase in the Placements instantiation below.
class FolderClash : public ArrangementActionsTest, public ::testing::WithParamInterface<FolderClashCase> {};

// A material may not take the name of a folder beside it: the dialog says so and stays open.
TEST_P(FolderClash, isToldInTheDialogAndWritesNothing) {
    // 财务资料 holds the folder 凭证 from the imported package, so that name is taken.
    const std::vector<std::string> materials = {"本单位", "财务资料"};
    const auto before = rows("FinanceResourceInfo", "1");
    const auto nodes = childTexts(node(materials));
    // Typing 凭证 and pressing OK must leave the dialog open for another name.
    auto nameTheFolder = [](QDialog& d) {
        renameAndOk("凭证", "edtFinanceResourceName")(d);
        EXPECT_TRUE(d.isVisible()) << "the dialog stays for another name";
    };
    if (GetParam().fromDisk) {
        addFromDisk(materials, source("凭证.doc", "v"), {nameTheFolder});
    } else {
        DialogAnswers answers({nameTheFolder});
        // Dropping the project's Notice (id 8, passed as text) onto 财务资料 reports failure when its
        // name clashes.
        EXPECT_FALSE(arrangement().dropResource(node(materials), std::to_string(Notice)));
    }
    // The clash is an information, not an error, and nothing is written, copied or marked changed.
    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"财务资料 凭证 与同一位置的文件夹同名，请换一个名称！"});
    EXPECT_TRUE(prompt.texts(Kind::Error).isEmpty());
    EXPECT_EQ(rows("FinanceResourceInfo", "1"), before);
    EXPECT_EQ(childTexts(node(materials)), nodes);
    EXPECT_FALSE(fs::exists(stored("财务资料/凭证.doc")));
    EXPECT_FALSE(arrangement().changed());
}

INSTANTIATE_TEST_SUITE_P(Placements, FolderClash,
                         ::testing::Values(FolderClashCase{"addedFromDisk", true}, FolderClashCase{"dropped", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file another material stores under the name keeps its content: the new one gets a free
// name, and the user is told.
TEST_F(ArrangementActionsTest, aStoredNameThatAnotherMaterialOwnsGivesTheNewFileAFreeName) {
    // The first add stores 报告.pdf. Renaming its row by SQL leaves that file owned by a material
    // named 甲方报告.
    const std::vector<std::string> business = {"本单位", "业务资料"};
    addFromDisk(business, source("报告.pdf", "甲方的"), {renameAndOk("报告", "edtTransResourceName")});
    dm->conUNITARC.execute("update TransResourceInfo set Name = '甲方报告' where FileName = '报告.pdf'");
    // Closing the window makes the next action reload the rows as the SQL left them.
    closeArrangement();
    // Clears the prompts so that only the second add's messages are checked.
    prompt.clear();

    // The name 报告 is free again, but the file name 报告.pdf is not. The new copy gets 报告(2).pdf, and
    // the user is warned.
    addFromDisk(business, source("新报告.pdf", "我们的"), {renameAndOk("报告", "edtTransResourceName")});

    EXPECT_EQ(prompt.texts(Kind::Warning),
              QStringList{"资料[报告]的文件保存为[报告(2).pdf]：同一位置已有这个名称的其他文件。"});
    EXPECT_TRUE(prompt.texts(Kind::Error).isEmpty());
    ASSERT_EQ(rows("TransResourceInfo", "Name = '报告'").size(), 1u);
    EXPECT_EQ(rows("TransResourceInfo", "Name = '报告'")[0].at("FileName"), "报告(2).pdf");
    EXPECT_EQ(rows("TransResourceInfo", "Name = '甲方报告'")[0].at("FileName"), "报告.pdf");
    EXPECT_EQ(contentOf(stored("业务资料/报告.pdf")), "甲方的");
    EXPECT_EQ(contentOf(stored("业务资料/报告(2).pdf")), "我们的");
    // The renamed material keeps its place before the new one.
    EXPECT_EQ(childTexts(node(business)), (std::vector<std::string>{"甲方报告", "报告"}));
    EXPECT_TRUE(arrangement().changed());
}

// ---- Deleting

TEST_F(ArrangementActionsTest, deletingAReportDeletesItsDataFileRowAndBothFiles) {
    // Deleting the report also removes its hidden data row and both files. The package's 利润表 pair
    // stays, and the selection moves to the parent folder.
    const std::vector<std::string> reports = {"本单位", "财务数据", "报表"};
    addFromDisk(reports, source("余额表.xls", "report"), {pickFirstTemplate, clickOk});
    deleteSelected({"本单位", "财务数据", "报表", "余额表"});
    EXPECT_EQ(prompt.texts(Kind::Question), QStringList{"删除当前资料吗？"});
    EXPECT_TRUE(rows("FinanceDataInfo", "Name = '余额表'").empty());
    EXPECT_EQ(filesIn(stored("财务数据/报表")), (std::vector<std::string>{"利润表.XLS", "利润表.XML"}));
    EXPECT_TRUE(node(reports)->children().empty());
    EXPECT_EQ(arrangement().selectedNode(), node(reports));
    EXPECT_TRUE(prompt.texts(Kind::Error).isEmpty());
}

// With the data row gone by SQL, the delete finds no companion. It removes only the report, and
// the other rows keep their count.
TEST_F(ArrangementActionsTest, deletingAReportWithoutItsDataFileRowDeletesOnlyTheReport) {
    addFromDisk({"本单位", "财务数据", "报表"}, source("余额表.xls", "report"), {pickFirstTemplate, clickOk});
    dm->conUNITARC.execute("delete from FinanceDataInfo where FileName = '余额表.xml'");
    const auto others = rows("FinanceDataInfo", "Name <> '余额表'").size();
    deleteSelected({"本单位", "财务数据", "报表", "余额表"});
    EXPECT_TRUE(rows("FinanceDataInfo", "Name = '余额表'").empty());
    EXPECT_EQ(rows("FinanceDataInfo", "Name <> '余额表'").size(), others);
    EXPECT_FALSE(fs::exists(stored("财务数据/报表/余额表.xls")));
    EXPECT_TRUE(prompt.texts(Kind::Error).isEmpty());
}

// A folder row 上年报表 is inserted under 财务数据 with DirID OTHER and FileTag 0. A 利润表 added there
// shares its name with the imported pair in 报表, and deleting it must leave that pair alone.
TEST_F(ArrangementActionsTest, anItemOfTheSameNameInAnotherFolderIsNotTakenForTheCompanion) {
    const std::string root = key(node({"本单位", "财务数据"}));
    dm->conUNITARC.execute("insert into FinanceDataInfo (AuditedDeptCode, DirID, PDirID, DirIndex, FileTag, KQTag, "
                           "Name, CanVisible) values ('" + std::string(FakeHost::kAuditedCorpId) + "', 'OTHER', '" +
                           root + "', 900, 0, 1, '上年报表', 1)");
    // Reloads the window so that the inserted folder has a node.
    closeArrangement();
    addFromDisk({"本单位", "财务数据", "上年报表"}, source("利润表.xls", "older"), {pickFirstTemplate, clickOk});
    deleteSelected({"本单位", "财务数据", "上年报表", "利润表"});
    EXPECT_TRUE(rows("FinanceDataInfo", "PDirID = 'OTHER'").empty());
    // Two rows named 利润表 remain: the imported .XLS and .XML pair.
    EXPECT_EQ(rows("FinanceDataInfo", "Name = '利润表'").size(), 2u) << "the imported item stays whole";
    EXPECT_EQ(filesIn(stored("财务数据/报表")), (std::vector<std::string>{"利润表.XLS", "利润表.XML"}));
}

// An imported reference stores "|" and the resource's id as its FileName, e.g. |3 for AuditDiary.
// Deleting it removes the row but not the project's own file.
TEST_F(ArrangementActionsTest, deletingAResourceReferenceLeavesTheProjectsFile) {
    autoImport(audit({"日记底稿"}), clickAll);
    const std::string resourceFile = fake.projectFolder() + "File/DGGL/SJRJ0001.rtf";
    ASSERT_TRUE(fs::isFile(resourceFile));
    prompt.clear();
    deleteSelected({"本单位", "审计资料", kProjectFolder, "日记底稿", "r-审计日记（2026-03-02）"});
    EXPECT_TRUE(rows("AuditResourceInfo", "FileName = '|3'").empty());
    EXPECT_TRUE(fs::isFile(resourceFile));
    // The other two references and the template's 审计日记 folder remain.
    EXPECT_EQ(childTexts(node(audit({"日记底稿"}))),
              (std::vector<std::string>{"审计日记", "r-当日记（2026-03-04）", "d-货币资金审计底稿"}));
}

// When the row's delete is refused, the error is shown and the file and node stay. The file is
// therefore not removed before the row is gone.
TEST_F(ArrangementActionsTest, aDeleteTheDatabaseRefusesIsReportedAndLeavesRowFileAndNode) {
    const std::vector<std::string> business = {"本单位", "业务资料"};
    addFromDisk(business, source("合同.doc", "v1"), {clickOk});
    const auto before = rows("TransResourceInfo", "1");
    dm->conUNITARC.execute("create trigger refuse before delete on TransResourceInfo "
                           "begin select raise(abort, 'refused'); end");

    deleteSelected({"本单位", "业务资料", "合同"});

    EXPECT_EQ(prompt.texts(Kind::Error), QStringList{"删除资料[合同]失败！"});
    EXPECT_EQ(rows("TransResourceInfo", "1"), before);
    EXPECT_EQ(filesIn(stored("业务资料")), std::vector<std::string>{"合同.doc"});
    EXPECT_EQ(contentOf(stored("业务资料/合同.doc")), "v1");
    EXPECT_EQ(childTexts(node(business)), std::vector<std::string>{"合同"});
}

// Answering no to the question leaves both the row and the file.
TEST_F(ArrangementActionsTest, cancellingTheQuestionDeletesNothing) {
    addFromDisk({"本单位", "业务资料"}, source("合同.doc", "v1"), {clickOk});
    deleteSelected({"本单位", "业务资料", "合同"}, false);
    EXPECT_EQ(rows("TransResourceInfo", "Name = '合同'").size(), 1u);
    EXPECT_TRUE(fs::isFile(stored("业务资料/合同.doc")));
}

// ---- Reordering

struct ReorderCase {
    // The case's name in the test id.
    const char* name;
    // The caption of the node selected in the folder 排序.
    const char* selected;
    Qt::Key key;
    // The expected captions of 排序's children after the key press.
    std::vector<std::string> order;  // the folder's nodes afterwards
};

// One case per ReorderCase in the Keys instantiation below.
class Reorder : public ArrangementActionsTest, public ::testing::WithParamInterface<ReorderCase> {};

// Builds 排序 with files 甲 and 乙, the folder 子目录 (FileTag 0) and the file 丙, at DirIndex 101 to 105
// in that order. It then presses Ctrl and an arrow key on the selected file.
TEST_P(Reorder, swapsWithTheNeighbouringFileAndStopsAtFoldersAndEnds) {
    const std::string root = key(node({"本单位", "业务资料"}));
    int index = 100;
    for (const auto& [dirId, parent, name, fileTag] : std::vector<std::tuple<std::string, std::string, std::string, int>>{
             {"SORT", root, "排序", 0}, {"JIA", "SORT", "甲", 1}, {"YI", "SORT", "乙", 1},
             {"SUB", "SORT", "子目录", 0}, {"BING", "SORT", "丙", 1}})
        dm->conUNITARC.execute("insert into TransResourceInfo (AuditedDeptCode, DirID, PDirID, DirIndex, KQTag, FileTag, "
                               "Name, FileName, CanVisible) values ('" + std::string(FakeHost::kAuditedCorpId) + "', '" +
                               dirId + "', '" + parent + "', " + std::to_string(++index) + ", 1, " +
                               std::to_string(fileTag) + ", '" + name + "', '" + name + ".txt', 1)");
    closeArrangement();  // the window loads the rows as they are now
    const std::vector<std::string> folder = {"本单位", "业务资料", "排序"};
    arrangement().selectNode(node({"本单位", "业务资料", "排序", GetParam().selected}));
    // The key goes to the entity tree, with Ctrl held.
    QTest::keyClick(entityTree(), GetParam().key, Qt::ControlModifier);

    EXPECT_EQ(childTexts(node(folder)), GetParam().order);
    std::vector<std::string> stored;
    // Per the message, reading the rows must give the same order as the nodes, so a swap also
    // swaps the DirIndex values.
    for (const auto& r : rows("TransResourceInfo", "PDirID = 'SORT'")) stored.push_back(r.at("Name"));
    EXPECT_EQ(stored, GetParam().order) << "the rows' DirIndex gives the same order";
    EXPECT_EQ(arrangement().selectedNode()->text, GetParam().selected);
    // A reorder neither marks the arrangement changed nor shows any prompt.
    EXPECT_FALSE(arrangement().changed());
    EXPECT_TRUE(prompt.shown.empty());
}

// The order as inserted, expected where a move stops.
const std::vector<std::string> kUnmoved = {"甲", "乙", "子目录", "丙"};

// Worked cases: Ctrl+Up on 乙 and Ctrl+Down on 甲 both give 乙, 甲. Ctrl+Down on 乙 stops at the folder
// 子目录, Ctrl+Up on 丙 stops after it, and 甲 and 丙 stop at the ends.
INSTANTIATE_TEST_SUITE_P(
    Keys, Reorder,
    ::testing::Values(ReorderCase{"ctrlUpSwapsWithThePreviousFile", "乙", Qt::Key_Up, {"乙", "甲", "子目录", "丙"}},
                      ReorderCase{"ctrlDownSwapsWithTheNextFile", "甲", Qt::Key_Down, {"乙", "甲", "子目录", "丙"}},
                      ReorderCase{"ctrlUpOnTheFirstFileStops", "甲", Qt::Key_Up, kUnmoved},
                      ReorderCase{"ctrlDownBeforeAFolderStops", "乙", Qt::Key_Down, kUnmoved},
                      ReorderCase{"ctrlUpAfterAFolderStops", "丙", Qt::Key_Up, kUnmoved},
                      ReorderCase{"ctrlDownOnTheLastFileStops", "丙", Qt::Key_Down, kUnmoved}),
    [](const ::testing::TestParamInfo<ReorderCase>& info) { return std::string(info.param.name); });

// The category number picks the table: 3 FinanceDataInfo, 4 FinanceResourceInfo, 5
// TransResourceInfo, 6 AuditResourceInfo. The padding after each table name is part of the
// compared text.
TEST_F(ArrangementActionsTest, theStatementsAreWrittenAsTheOriginalWritesThem) {
    EXPECT_EQ(store::dirIndexSql(3, 5, "D1"), "Update FinanceDataInfo     Set DirIndex = 5 Where DirID = 'D1'");
    EXPECT_EQ(store::dirIndexSql(4, 5, "D1"), "Update FinanceResourceInfo Set DirIndex = 5 Where DirID = 'D1'");
    EXPECT_EQ(store::dirIndexSql(5, 5, "D1"), "Update TransResourceInfo   Set DirIndex = 5 Where DirID = 'D1'");
    EXPECT_EQ(store::dirIndexSql(6, 5, "D1"), "Update AuditResourceInfo   Set DirIndex = 5 Where DirID = 'D1'");
    EXPECT_EQ(store::deleteMaterialSql(4, "D1"), "delete from FinanceResourceInfo where DirID='D1'");
    EXPECT_EQ(store::diaryResourcesSql(),
              "Select * From KQ_ResTrv Where ResTypeName = 'DGGL_DRJ' or ResTypeName = 'DGGL_SJRJ'");
    EXPECT_EQ(store::workingPaperResourcesSql(), "Select * From KQ_ResTrv Where ResTypeName = 'DGGL_SJDG'");
}

// ---- The automatic import

TEST_F(ArrangementActionsTest, theDialogShowsTheProjectsDiariesAndWorkingPapers) {
    // The dialog is built directly from the context. Its tree is flattened with two spaces per
    // level: the project, then 审计日记 and 审计底稿 with their resources.
    ui::TKQFrm_BSJDWAutoImportRJDG dialog(Context(*dm, fake));
    EXPECT_EQ(dialog.windowTitle(), "自动引入项目中日记底稿资料");
    std::vector<std::string> lines;
    for (QTreeWidgetItemIterator it(dialog.trvRJDG()); *it; ++it) {
        int level = 0;
        // The depth is the number of parents above the item.
        for (const QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) ++level;
        lines.push_back(std::string(2 * level, ' ') + (*it)->text(0).toStdString());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{FakeHost::kProjectName, "  审计日记", "    审计日记（2026-03-02）",
                                               "    当日记（2026-03-04）", "  审计底稿", "    货币资金审计底稿"}));
    // The project's item starts out current.
    EXPECT_EQ(dialog.trvRJDG()->currentItem(), dialog.trvRJDG()->topLevelItem(0));
    // Each button's caption carries its & mnemonic.
    for (const auto& [button, text] : std::vector<std::pair<const char*, const char*>>{
             {"btnAll", "引入全部资料(&A)"}, {"btnOK", "引入选中资料(&S)"}, {"btnCancel", "取消(&C)"}})
        EXPECT_EQ(dialog.findChild<QPushButton*>(QString::fromLatin1(button))->text(), QString::fromUtf8(text));
}

// Escape closes the dialog without importing. A second run with OK and nothing ticked imports
// nothing as well.
TEST_F(ArrangementActionsTest, escapeOrNothingTickedImportsNothing) {
    autoImport(audit({"日记底稿"}), [](QDialog& d) {
        QTest::keyClick(static_cast<ui::TKQFrm_BSJDWAutoImportRJDG&>(d).trvRJDG(), Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    autoImport(audit({"日记底稿"}), clickOk);
    EXPECT_TRUE(rows("AuditResourceInfo", "FileName like '|%'").empty());
    EXPECT_FALSE(arrangement().changed());
}

// Ticks only the working paper, which is item 0 of 审计底稿, child 1 of the project. The reference
// lands under 日记底稿 although 日记底稿/审计日记 was selected.
TEST_F(ArrangementActionsTest, onlyTheTickedResourcesAreImported) {
    autoImport(audit({"日记底稿", "审计日记"}), [](QDialog& d) {
        auto* tree = static_cast<ui::TKQFrm_BSJDWAutoImportRJDG&>(d).trvRJDG();
        tree->topLevelItem(0)->child(1)->child(0)->setCheckState(0, Qt::Checked);  // the working paper
        clickOk(d);
    });
    const auto written = rows("AuditResourceInfo", "FileName like '|%'");
    ASSERT_EQ(written.size(), 1u);
    // A working paper is named with a "d-" prefix and a diary with an "r-" prefix.
    EXPECT_EQ(written[0].at("Name"), "d-货币资金审计底稿");
    EXPECT_EQ(written[0].at("PDirID"), key(node(audit({"日记底稿"}))));
}

// A second import finds each earlier reference and rewrites it in place.
TEST_F(ArrangementActionsTest, importingTwiceRefreshesTheMaterialsInsteadOfAddingThemAgain) {
    autoImport(audit({"日记底稿"}), clickAll);
    const auto first = rows("AuditResourceInfo", "FileName like '|%'");
    std::vector<std::string> names;
    for (const auto& r : first) names.push_back(r.at("Name"));
    // Diaries before working papers, in the order of their rows.
    EXPECT_EQ(names, (std::vector<std::string>{"r-审计日记（2026-03-02）", "r-当日记（2026-03-04）", "d-货币资金审计底稿"}));
    ASSERT_EQ(first.size(), 3u);
    const auto& diary = first[0];
    // The diary's FileName is |3, from AuditDiary's id.
    EXPECT_EQ(diary.at("FileName"), "|3");
    EXPECT_EQ(diary.at("标题"), "r-审计日记（2026-03-02）");
    EXPECT_EQ(diary.at("类型"), "审计日记");
    EXPECT_EQ(diary.at("主题词"), "进点会议");
    // Imported references take image 9, where materials from disk take 7.
    EXPECT_EQ(diary.at("ImageIndex"), "9");
    EXPECT_EQ(diary.at("项目编号"), FakeHost::kSerial);
    EXPECT_EQ(first[2].at("类型"), "审计底稿");
    EXPECT_TRUE(arrangement().changed());

    // A value set by hand must survive the refresh.
    dm->conUNITARC.execute("update AuditResourceInfo set FileID = 'KEPT' where FileName = '|3'");
    autoImport(audit({"日记底稿"}), clickAll);
    const auto second = rows("AuditResourceInfo", "FileName like '|%'");
    ASSERT_EQ(second.size(), 3u);
    // DirID and DirIndex are kept, so nodes keep their places, while NodeID is renewed as in an
    // overwrite.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(second[i].at("DirID"), first[i].at("DirID"));
        EXPECT_EQ(second[i].at("DirIndex"), first[i].at("DirIndex"));
        EXPECT_NE(second[i].at("NodeID"), first[i].at("NodeID"));
    }
    EXPECT_EQ(second[0].at("FileID"), "KEPT");
    // The children show no duplicates after the second run.
    EXPECT_EQ(childTexts(node(audit({"日记底稿"}))), (std::vector<std::string>{"审计日记", "r-审计日记（2026-03-02）",
                                                                           "r-当日记（2026-03-04）", "d-货币资金审计底稿"}));
}

// A non-numeric image on DailyDiary (id 4) stops the run at that resource with one error.
// AuditDiary, imported before it, stays, and the working paper after it is never reached.
TEST_F(ArrangementActionsTest, aResourceWithoutANumericImageStopsTheImportKeepingWhatCameBefore) {
    fake.execProject("update KQ_ResTrv set ResImgIndex = 'x' where ResID = " + std::to_string(DailyDiary));
    autoImport(audit({"日记底稿"}), clickAll);
    EXPECT_EQ(prompt.texts(Kind::Error).size(), 1u);
    std::vector<std::string> names;
    for (const auto& r : rows("AuditResourceInfo", "FileName like '|%'")) names.push_back(r.at("Name"));
    EXPECT_EQ(names, std::vector<std::string>{"r-审计日记（2026-03-02）"});
    EXPECT_EQ(childTexts(node(audit({"日记底稿"}))), (std::vector<std::string>{"审计日记", "r-审计日记（2026-03-02）"}));
    // The run still counts as a change because one reference was written.
    EXPECT_TRUE(arrangement().changed());
}

// A diary caption with "/" cannot name a file. It is left out and listed, which turns the summary
// into a warning: 4 items, 3 new, 0 updated, 1 not imported.
TEST_F(ArrangementActionsTest, aCaptionThatCannotNameAFileIsLeftOutAndSaidSo) {
    fake.addResource({0, DiaryFolder, 50, "审计日记（2026/03/05）", 0, "DGGL_SJRJ", 20, "", "0", "DGGL"});
    autoImport(audit({"日记底稿"}), clickAll);
    EXPECT_EQ(prompt.texts(Kind::Warning),
              QStringList{"自动引入日记底稿4项：新引入3项，更新0项，未引入1项。\n新引入：\n  r-审计日记（2026-03-02）\n"
                          "  r-当日记（2026-03-04）\n  d-货币资金审计底稿\n以下资料的名称不能用作文件名，没有引入：\n"
                          "  r-审计日记（2026/03/05）"});
    EXPECT_EQ(rows("AuditResourceInfo", "FileName like '|%'").size(), 3u);
}

// Twelve more diaries plus the three seeded make 15. The host's busy text counts up to the last
// item, and busyOpen returns to 0 after the run.
TEST_F(ArrangementActionsTest, aLongListShowsItsProgressInTheHostsWindow) {
    for (int i = 1; i <= 12; ++i)
        fake.addResource({0, DiaryFolder, 100 + i, "日记" + std::to_string(i), 0, "DGGL_SJRJ", 20, "", "0", "DGGL"});
    autoImport(audit({"日记底稿"}), clickAll);
    EXPECT_EQ(rows("AuditResourceInfo", "FileName like '|%'").size(), 15u);
    ASSERT_FALSE(fake.busyTexts.empty());
    EXPECT_EQ(fake.busyTexts.back(), "正在引入第15项资料，共15项……");
    EXPECT_EQ(fake.busyOpen, 0);
}

// ---- The next package

TEST_F(ArrangementActionsTest, theNextPackageCarriesWhatWasAddedOverwrittenAndImported) {
    const std::vector<std::string> business = {"本单位", "业务资料"};
    addFromDisk(business, source("合同草稿.doc", "v1"), {renameAndOk("正式合同", "edtTransResourceName")});
    std::string all = nextPackage();
    // The package names the file 正式合同.DOC, although it was stored as 正式合同.doc.
    EXPECT_EQ(contentOf(all + "业务资料/正式合同.DOC"), "v1");

    prompt.answers = {true};
    addFromDisk(business, source("合同终稿.doc", "v2"), {renameAndOk("正式合同", "edtTransResourceName")});
    all = nextPackage();
    EXPECT_EQ(contentOf(all + "业务资料/正式合同.DOC"), "v2");

    // Ticks the project's 审计日记 folder (child 0). Both diaries under it come in, as the two files
    // checked below show.
    autoImport(audit({"日记底稿"}), [](QDialog& d) {
        static_cast<ui::TKQFrm_BSJDWAutoImportRJDG&>(d).trvRJDG()->topLevelItem(0)->child(0)->setCheckState(
            0, Qt::Checked);
        clickOk(d);
    });
    all = nextPackage();
    const std::string diaries = all + "审计资料/" + kProjectFolder + "/日记底稿/";
    // The host's diaries go out as the Word documents it exports.
    EXPECT_TRUE(fs::isFile(diaries + "R-审计日记（2026-03-02）.DOC"));
    EXPECT_TRUE(fs::isFile(diaries + "R-当日记（2026-03-04）.DOC"));
}


// ---- Habits: the tree's menu, the Delete key, several files at once, the import's summary

TEST_F(ArrangementActionsTest, theTreesMenuOffersWhatAppliesToAFolderAndToAFile) {
    // Right-clicks each node and lists the popup menu's actions by object name, skipping
    // separators.
    const std::vector<std::string> business = {"本单位", "业务资料"};
    addFromDisk(business, source("合同.doc", "v1"), {clickOk});
    // The index is scrolled into view so that its visual rect is a real point on the viewport.
    const auto menuAt = [&](const std::vector<std::string>& path) {
        const QModelIndex at = arrangement().entityModel().indexOf(node(path));
        entityTree()->scrollTo(at);
        QTest::mousePress(entityTree()->viewport(), Qt::RightButton, {}, entityTree()->visualRect(at).center());
        auto* menu = arrangement().findChild<QMenu*>(QStringLiteral("pmAction"));
        QStringList names;
        // No visible pmAction menu yields an empty list.
        if (!menu || !menu->isVisible()) return names;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) names << a->objectName();
        // Closing the menu lets the next press open it afresh.
        menu->close();
        return names;
    };
    // A material folder offers only add. The right click also selects the node, as the next check
    // shows.
    EXPECT_EQ(menuAt(business), QStringList{"actAdd"});
    EXPECT_EQ(arrangement().selectedNode(), node(business));
    // A material adds delete, the diary folder offers only the automatic import, and the 财务数据 root
    // gets no menu at all.
    EXPECT_EQ(menuAt({"本单位", "业务资料", "合同"}), (QStringList{"actAdd", "actDelete"}));
    EXPECT_EQ(menuAt(audit({"日记底稿"})), QStringList{"actAuto"});
    EXPECT_TRUE(menuAt({"本单位", "财务数据"}).isEmpty()) << "nothing applies: no menu";

    QStringList letters;
    // Each of the four actions' captions must hold a mnemonic letter after its "&".
    for (const char* name : {"actAdd", "actDelete", "actAuto", "actPlace"}) {
        const QString text = action(name)->text();
        ASSERT_TRUE(text.contains(QLatin1Char('&'))) << name;
        letters << text.mid(text.indexOf(QLatin1Char('&')) + 1, 1);
    }
    // The set is as large as the list only when no letter repeats.
    EXPECT_EQ(QSet<QString>(letters.begin(), letters.end()).size(), letters.size());
}

// The window is activated and the tree focused so that the key press reaches the tree. The queued
// answers are no for the first press and yes for the second.
TEST_F(ArrangementActionsTest, theDeleteKeyDeletesTheSelectedMaterialThroughTheQuestion) {
    const std::vector<std::string> business = {"本单位", "业务资料"};
    addFromDisk(business, source("合同.doc", "v1"), {clickOk});
    arrangement().activateWindow();
    arrangement().selectNode(node({"本单位", "业务资料", "合同"}));
    entityTree()->setFocus();
    prompt.clear();
    prompt.answers = {false, true};

    // No: the question is asked and the row stays.
    QTest::keyClick(entityTree(), Qt::Key_Delete);
    EXPECT_EQ(prompt.texts(Kind::Question), QStringList{"删除当前资料吗？"});
    EXPECT_EQ(rows("TransResourceInfo", "Name = '合同'").size(), 1u);

    // Yes: the row and the stored file are both gone.
    QTest::keyClick(entityTree(), Qt::Key_Delete);
    EXPECT_EQ(prompt.texts(Kind::Question).size(), 2);
    EXPECT_TRUE(rows("TransResourceInfo", "Name = '合同'").empty());
    EXPECT_TRUE(filesIn(stored("业务资料")).empty());

    // On a folder the key does nothing: no question.
    arrangement().selectNode(node(business));
    // On a folder the key asks nothing, so the question count stays at 2.
    QTest::keyClick(entityTree(), Qt::Key_Delete);
    EXPECT_EQ(prompt.texts(Kind::Question).size(), 2);
}

// Three files in one pick. 合同.doc clashes with the earlier add and is refused without an overwrite
// question. The others are added under their base names.
TEST_F(ArrangementActionsTest, severalFilesAreAddedOneByOneWithOneSummaryOfWhatWasRefused) {
    const std::vector<std::string> business = {"本单位", "业务资料"};
    addFromDisk(business, source("合同.doc", "v1"), {clickOk});
    arrangement().selectNode(node(business));
    prompt.clear();
    prompt.fileAnswers.push_back({QString::fromStdString(source("报价.pdf", "p")),
                                  QString::fromStdString(source("合同.doc", "v2")),
                                  QString::fromStdString(source("说明.txt", "t"))});
    {
        // An empty act list: several files open no attribute dialog.
        DialogAnswers none({});  // no attribute dialog for several files
        action("actAdd")->trigger();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(prompt.shown.front().kind, Kind::OpenFiles);
    // The open dialog starts in the sources folder that the first add chose from. QFileInfo gives
    // that folder in Qt's form.
    EXPECT_EQ(prompt.shown.front().folder, QFileInfo(QString::fromStdString(sources / "x")).absolutePath())
        << "the folder used last";
    EXPECT_EQ(prompt.texts(Kind::Warning),
              QStringList{"从系统引入3个文件：引入2个，未引入1个。\n已引入：\n  报价\n  说明\n未引入：\n"
                          "  合同.doc：业务资料 合同 已经存在！"});
    // Only the open dialog and one summary are shown: no question and no per-file message.
    EXPECT_EQ(prompt.shown.size(), 2u) << "the dialog and one message";
    // The refused file keeps its earlier content, v1.
    EXPECT_EQ(contentOf(stored("业务资料/合同.doc")), "v1");
    EXPECT_EQ(filesIn(stored("业务资料")), (std::vector<std::string>{"合同.doc", "报价.pdf", "说明.txt"}));
    EXPECT_EQ(childTexts(node(business)), (std::vector<std::string>{"合同", "报价", "说明"}));
    EXPECT_EQ(rows("TransResourceInfo", "Name = '说明'").at(0).at("ImageIndex"), "7");
}

// Three files under 报表 with one template pick shared by both .xls files. The .txt is refused with
// the Excel message in the summary.
TEST_F(ArrangementActionsTest, severalReportsTakeOneTemplateEachGettingItsOwnDataFile) {
    const std::vector<std::string> reports = {"本单位", "财务数据", "报表"};
    arrangement().selectNode(node(reports));
    prompt.fileAnswers.push_back({QString::fromStdString(source("一月.xls", "r1")),
                                  QString::fromStdString(source("附注.txt", "n")),
                                  QString::fromStdString(source("二月.xls", "r2"))});
    {
        DialogAnswers answers({pickFirstTemplate});
        action("actAdd")->trigger();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(prompt.texts(Kind::Warning),
              QStringList{"从系统引入3个文件：引入2个，未引入1个。\n已引入：\n  一月\n  二月\n未引入：\n"
                          "  附注.txt：当前不是有效的财务数据文件，财务数据必须是Excel文件！"});
    for (const char* name : {"一月", "二月"}) {
        EXPECT_EQ(rows("FinanceDataInfo", "Name = '" + std::string(name) + "'").size(), 2u) << name;
        // Each data file holds 报表日期 from the template values written in SetUp.
        EXPECT_NE(contentOf(stored("财务数据/报表/") + name + ".xml").find("报表日期"), std::string::npos) << name;
    }
    EXPECT_EQ(contentOf(stored("财务数据/报表/二月.xls")), "r2");
}

// The first run reports 3 new and the second 3 updated, each as one information with no warning,
// since nothing was refused.
TEST_F(ArrangementActionsTest, theAutomaticImportEndsWithOneSummaryOfWhatCameInAndWhatWasRefreshed) {
    autoImport(audit({"日记底稿"}), clickAll);
    EXPECT_EQ(prompt.texts(Kind::Information),
              QStringList{"自动引入日记底稿3项：新引入3项，更新0项，未引入0项。\n新引入：\n  r-审计日记（2026-03-02）\n"
                          "  r-当日记（2026-03-04）\n  d-货币资金审计底稿"});
    prompt.clear();
    autoImport(audit({"日记底稿"}), clickAll);
    EXPECT_EQ(prompt.texts(Kind::Information),
              QStringList{"自动引入日记底稿3项：新引入0项，更新3项，未引入0项。\n已更新：\n  r-审计日记（2026-03-02）\n"
                          "  r-当日记（2026-03-04）\n  d-货币资金审计底稿"});
    // After the clear, the second run shows just its summary; the import dialog answered by the
    // act is not counted among the prompts.
    EXPECT_EQ(prompt.shown.size(), 1u);
}

}  // namespace
}  // namespace unitarc::test

// The resource arrangement window: its two trees, the rules that decide where a project
// resource may be dropped, the drops of each category with the attribute dialog, overwrites,
// failed writes, the keyboard's way to drop, and the package that carries what was placed.
#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "package/binding.h"
#include "package/generation.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/records.h"
#include "tests/gui/arrangement_fixture.h"
#include "ui/untKQFrm_BSJDWResDrag.h"
#include "ui/untKQFrm_BSJDWResInfoEdit.h"

namespace unitarc::test {
namespace {

using ui::TKQFrm_BSJDWResDrag;
using ui::TKQFrm_BSJDWResInfoEdit;

// The resources of the demo project: ids fixed so that cases can name them.
enum Res : long long {
    // The ids run on from Implementation = 1, so Plan is 9, Notice 10, Sheet 11 and WorkingPaper
    // 6; a drop stores "|" followed by the id as the row's FileName, which is why the cases look
    // rows up with FileName = '|10', '|11', '|6' or '|3' (AuditDiary).
    Implementation = 1, DiaryFolder, AuditDiary, DailyDiary, PaperFolder, WorkingPaper, OtherHostType,
    // ElectronicData's type is never displayed and Temporary's display flag ends in "0", so
    // neither of these appears in the project tree.
    ProjectFiles, Plan, Notice, Sheet, ElectronicData, Temporary
};

// Each test starts from the same demo project and from the same two imported entity packages, so
// the cases can find folders by their texts and resources by their fixed ids.
class ArrangementTest : public ArrangementWindowTest {
protected:
    // Types are registered before the resources that use them, and the package is imported before
    // the current project is refreshed; the template's values file is written last, into the
    // template folder that the import laid out.
    void SetUp() override {
        // IsDisplay: shown when its last character is "1"; electronic data never is.
        for (const auto& [type, caption, display] :
             std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"XMGL_FOLDER", "项目目录", "01"}, {"DGGL_SJRJ", "审计日记", "01"}, {"DGGL_DRJ", "当日记", "01"},
                 {"DGGL_SJDG", "审计底稿", "11"}, {"DGGL_QT", "其他底稿", "01"}, {"XMGL_FILE", "项目文件", "01"},
                 {"TXT", "文本文件", "01"}, {"EXCEL", "电子表格", "01"}, {"SJFX_DZSJ", "电子数据", "01"},
                 {"XMGL_TEMP", "临时文件", "10"}})
            fake.addType(type, caption, display);
        // Each entry starts with id, parent id (0 at the top), order, caption, image index and
        // type name; files go on to give a subject, which the audit drop cases expect back as 主题词,
        // and their file name and contents.
        const std::vector<Resource> resources = {
            {Implementation, 0, 1, "审计实施", 0, "XMGL_FOLDER", 1},
            {DiaryFolder, Implementation, 2, "审计日记", 0, "XMGL_FOLDER", 10},
            {AuditDiary, DiaryFolder, 3, "审计日记（2026-03-02）", 1, "DGGL_SJRJ", 20, "进点会议", "1", "DGGL", "SJRJ0001.rtf", "", "{\\rtf1 a}"},
            {DailyDiary, DiaryFolder, 4, "当日记（2026-03-04）", 1, "DGGL_DRJ", 20, "现场访谈", "1", "DGGL", "DRJ0001.rtf", "", "{\\rtf1 b}"},
            {PaperFolder, Implementation, 5, "审计底稿", 0, "XMGL_FOLDER", 10},
            {WorkingPaper, PaperFolder, 6, "货币资金审计底稿", 0, "DGGL_SJDG", 20, "货币资金", "1", "DGGL", "SJDG0001.rtf", "", "{\\rtf1 c}"},
            {OtherHostType, PaperFolder, 7, "其他底稿", 0, "DGGL_QT", 20, "", "1", "DGGL", "QT0001.rtf", "", "{\\rtf1 d}"},
            {ProjectFiles, 0, 8, "项目资料", 0, "XMGL_FOLDER", 10},
            {Plan, ProjectFiles, 9, "审计实施方案", 1, "XMGL_FILE", 20, "实施方案", "1", "XMGL", "审计实施方案.rtf", "", "{\\rtf1 e}"},
            {Notice, ProjectFiles, 10, "审计通知书", 1, "TXT", 20, "通知书", "1", "TXT", "审计通知书.txt", "", "通知"},
            {Sheet, ProjectFiles, 11, "科目余额表", 0, "EXCEL", 20, "科目余额", "1", "EXCEL", "科目余额表.xls", "", "xls"},
            {ElectronicData, ProjectFiles, 12, "电子数据", 0, "SJFX_DZSJ", 20, "", "1", "SJFX", "data.db", "", "db"},
            {Temporary, ProjectFiles, 13, "临时记录", 0, "XMGL_TEMP", 20, "", "1", "TXT", "临时记录.txt", "", "tmp"},
        };
        // The fake host holds these resources; the window reads them through its
        // displayed-resources query.
        for (const Resource& r : resources) fake.addResource(r);

        // Only this first entity gets content; the second package, 延伸单位, is imported empty, which
        // is why its branch in the expected entity tree shows only the four category roots.
        PackageBuilder p(FakeHost::kAuditedCorpId, "本单位");
        // The template set lands in 财务数据模板; the values file written at the end of SetUp goes
        // beside it and gives the pick its values.
        p.add(Category::FinanceData, financeTemplates({{"资产负债表.xls", "report"}}));
        // A report folder holding an imported financial pair; that pair is why the reports folder
        // later lists 利润表.XLS and 利润表.XML beside the dropped item's data file.
        p.add(Category::FinanceData, folder("报表", financialPair("利润表", {{"BBRQ", "报表日期", "2025-12-31"}})));
        // The arrangement query for category 3 excludes Name '历史财务数据', so this folder is imported
        // but never appears in the entity tree.
        p.add(Category::FinanceData, folder("历史财务数据"));
        // The imported file inside 凭证 is not placed by arrangement, so the filter (kqtag = 1 or
        // FileTag = 0) hides it and 凭证 shows no children in the expected tree.
        p.add(Category::FinanceRes, folder("凭证", {file("一月凭证", "一月凭证.TXT", "v")}));
        // The same filter hides this imported contract, leaving 业务资料 without children until a test
        // drops something into it.
        p.add(Category::TransRes, file("合同", "合同.TXT", "c"));
        // The diary branch and the preparation folder become the targets that the drag rules treat
        // differently: only certain host materials go into 日记底稿, while any file from the project
        // tree may go into 审计准备阶段.
        p.add(Category::AuditRes, projectTemplate({folder("日记底稿", {folder("审计日记")}), folder("审计准备阶段")}));
        // Both packages go in through one import call.
        importAll({p, PackageBuilder("E002", "延伸单位")});
        package::refreshCurrentProject(Context(*dm, fake));
        // The template's values, as the pick returns them beside the template.
        writeText(templateFolder() + "资产负债表.XML",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<财务数据>"
                  "<SJDWDM name=\"审计机关代码\"/><CWKJQJYJ name=\"会计期间月份\">上半年</CWKJQJYJ>"
                  "<BBRQ name=\"报表日期\">2020-01-01</BBRQ><BSJDWSBM name=\"被审计单位识别码\">X</BSJDWSBM></财务数据>");
    }

    // ASSERT_TRUE inside a helper ends only the helper, so a caller carries on after a failed
    // write, but the failure is still recorded against the test.
    static void writeText(const std::string& path, const std::string& text) {
        ASSERT_TRUE(fs::writeFile(path, text)) << path;
    }
    // The path ends in a slash so a file name can be appended directly.
    std::string templateFolder() const {
        return fake.entityFolder() + FakeHost::kAuditedCorpId + "/所有文件/财务数据/财务数据模板/";
    }

    // The index is scrolled into view first, so that its visual rect, and with it the centre
    // point, lies inside the viewport where the view's hit test maps the point back to this node.
    QPoint centreOf(const store::TreeNode* n) {
        const QModelIndex index = arrangement().entityModel().indexOf(n);
        entityTree()->scrollTo(index);
        return entityTree()->visualRect(index).center();
    }
    // The payload comes from the window's own encoder, so it carries the same markers as a real
    // drag out of its project tree; the foreign-drag test shows that the payload's origin decides
    // acceptance.
    std::unique_ptr<QMimeData> carrying(long long resId) {
        return arrangement().resourceMimeData(std::to_string(resId));
    }

    // Hands a drag event to the entity tree as its viewport does. The application delivers
    // drag events only while the platform runs a drag, which the offscreen platform never
    // does; so the event goes where the viewport's own filter would send it.
    void deliver(QEvent* event) {
        // The using declaration makes the protected viewportEvent nameable, and
        // &Viewport::viewportEvent then yields a pointer to QAbstractScrollArea's member, which
        // can be applied to any scroll area; the call is virtual, so QTreeView's override handles
        // the event.
        struct Viewport : QAbstractScrollArea {
            using QAbstractScrollArea::viewportEvent;
        };
        // The tree is taken as its scroll-area base so that the member pointer applies to it.
        QAbstractScrollArea* view = entityTree();
        (view->*&Viewport::viewportEvent)(event);
    }
    // A drag hovering over the node, as the view receives it: whether the drop is taken.
    bool dragOver(const store::TreeNode* n, const QMimeData& mime) {
        // The event carries a borrowed pointer to the mime data, so the data must outlive the
        // delivery; whether the drop would be taken is read back from the event's accepted flag
        // afterwards.
        QDragMoveEvent move(centreOf(n), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        deliver(&move);
        return move.isAccepted();
    }
    // The temporary mime data lives until the end of this full expression, which covers the whole
    // delivery.
    bool dragOver(const store::TreeNode* n, long long resId) { return dragOver(n, *carrying(resId)); }
    // Drops the resource onto the node: whether the drop was taken.
    bool drop(const store::TreeNode* n, long long resId) {
        // The mime data is kept in a local so it outlives both the delivery and the event
        // processing that follows, since the drop event only points at it.
        const auto mime = carrying(resId);
        QDropEvent event(centreOf(n), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        deliver(&event);
        // Posted events left by the drop are handled here, before the caller inspects the tree,
        // the selection or the rows.
        QCoreApplication::processEvents();
        return event.isAccepted();
    }

    // Text, kind and image of every node, indented by level; keys are drawn at random on import.
    static std::vector<std::string> shape(const QAbstractItemModel& model) {
        // The keys are stripped so the lines can be compared with fixed expectations.
        std::vector<std::string> lines;
        for (const std::string& line : modelLines(model)) {
            // The kind ends at the second tab; the key runs from there to the third tab and is cut
            // out, so "报表\t3\t<key>\t0" becomes "报表\t3\t0".
            const auto kindEnd = line.find('\t', line.find('\t') + 1);
            lines.push_back(line.substr(0, kindEnd) + line.substr(line.find('\t', kindEnd + 1)));
        }
        return lines;
    }
    // The texts of every node, indented by level.
    static std::vector<std::string> texts(const QAbstractItemModel& model) {
        std::vector<std::string> lines;
        // Everything from the first tab on is dropped, leaving the indented text.
        for (const std::string& line : modelLines(model)) lines.push_back(line.substr(0, line.find('\t')));
        return lines;
    }
    // Stored dates are numbers of days, so they are compared through the same formatter rather
    // than as raw values.
    static std::string today() { return text::formatDate(text::now()); }
};

// ---- The trees

TEST_F(ArrangementTest, theEntityTreeShowsFoldersAndTheMaterialsOfThisProjectOnly) {
    // Each line is indented text, kind and image. Entities have kind 1, and the category roots
    // have 3 to 6, the same numbers arrangementRowsSql uses for its tables. The history folder and
    // the imported files are absent because of that query's filters.
    const std::vector<std::string> expected = {
        "2026年度测试项目\t0\t2",
        "  本单位\t1\t5",
        "    财务数据\t3\t0",
        "      财务数据模板\t3\t0",
        "      报表\t3\t0",
        "    财务资料\t4\t0",
        "      凭证\t4\t0",
        "    业务资料\t5\t0",
        "    审计资料\t6\t0",
        "      " + kProjectFolder + "\t6\t0",
        "        日记底稿\t6\t0",
        "          审计日记\t6\t0",
        "        审计准备阶段\t6\t0",
        "        项目基本信息\t6\t0",
        "          项目基本信息\t6\t1",
        "  延伸单位\t1\t6",
        "    财务数据\t3\t0",
        "    财务资料\t4\t0",
        "    业务资料\t5\t0",
        "    审计资料\t6\t0",
    };
    // The model is built from the rows only once the window is first shown, through arrangement().
    EXPECT_EQ(shape(arrangement().entityModel()), expected);
    // On opening, the selection rests on the project root.
    EXPECT_EQ(arrangement().selectedNode(), arrangement().entityModel().tree().firstNode());
    EXPECT_EQ(arrangement().windowTitle(), "编辑被审计单位资料");
    EXPECT_EQ(arrangement().size(), QSize(591, 503));
}

// Only resources of displayed types appear, nested under their parent ids and ordered by
// ResParentID and ResIndex as the displayed-resources query sorts them.
TEST_F(ArrangementTest, theProjectTreeShowsTheDisplayedTypesUnderTheirParents) {
    const std::vector<std::string> expected = {
        "审计实施",         "  审计日记",   "    审计日记（2026-03-02）", "    当日记（2026-03-04）",
        "  审计底稿",       "    货币资金审计底稿", "    其他底稿", "项目资料",
        "  审计实施方案",   "  审计通知书", "  科目余额表"};
    EXPECT_EQ(texts(arrangement().projectModel()), expected);
    // The first top row starts out both current and expanded.
    const QModelIndex first = arrangement().projectModel().index(0, 0);
    EXPECT_EQ(projectTree()->currentIndex(), first);
    EXPECT_TRUE(projectTree()->isExpanded(first));
    // The host's own images, by ResImgIndex: the plan has image 1, the fake host's green one.
    const QModelIndex plan = arrangement().projectModel().index(0, 0, arrangement().projectModel().index(1, 0));
    // The pixel at the centre of a 16-pixel rendering identifies which host image was used.
    EXPECT_EQ(plan.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage().pixel(8, 8), QColor(Qt::green).rgb());
}

// The SQL is compared character for character, so any change to spacing or clause order fails
// here. Category 3 adds the history-folder exclusion, and category 6 uses PDirID = '' where the
// others use FileTag = 0.
TEST_F(ArrangementTest, theStatementsAreJoinedAsWritten) {
    EXPECT_EQ(store::arrangementRowsSql(3, "E1"),
              "select * from FinanceDataInfo where (AuditedDeptCode='E1') and (CanVisible = 1) and "
              "((kqtag = 1) or (FileTag = 0)) and (Name <> '历史财务数据')order by DirIndex");
    EXPECT_EQ(store::arrangementRowsSql(5, "E1"),
              "select * from TransResourceInfo where (AuditedDeptCode='E1') and (CanVisible = 1) and "
              "((kqtag = 1) or (FileTag = 0)) order by DirIndex");
    EXPECT_EQ(store::arrangementRowsSql(6, "E1"),
              "select * from AuditResourceInfo where (AuditedDeptCode='E1') and (CanVisible = 1) and "
              "((kqtag = 1) or (PDirID = ''))order by DirIndex");
    EXPECT_EQ(store::displayedResourcesSql({"A", "B"}),
              "Select * From KQ_ResTrv Where ResTypeName In ('A','B') Order By ResParentID, ResIndex");
}

// With every type deleted, the project tree loads nothing and the error is shown once, but the
// entity tree still loads both entities.
TEST_F(ArrangementTest, noDisplayedTypeEndsTheLoadingWithAnErrorAndAnEmptyProjectTree) {
    fake.execBase("delete from KQ_TypeInfo");
    EXPECT_EQ(arrangement().projectModel().rowCount(), 0);
    EXPECT_EQ(prompt.texts(Kind::Error), QStringList{"没有可显示的项目资料类型，无法载入项目资料树！"});
    EXPECT_EQ(arrangement().entityModel().tree().firstNode()->children().size(), 2u);
}

// ---- Where a resource may go

struct DragCase {
    const char* name;
    // Empty means the project root itself, since node() starts there and follows no children.
    std::vector<std::string> path;  // below the project root
    // May be an id with no resource behind it, such as 999.
    long long resource;
    // Whether the drag-move over the node should be accepted.
    bool taken;
};

// Each case gets a fresh fixture and a fresh window.
class DragOver : public ArrangementTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragOver, followsTheTargetAndTypeRules) {
    // The path is resolved to a node first; if no node is found, node() fails the test and returns
    // the deepest node it reached.
    EXPECT_EQ(dragOver(node(GetParam().path), GetParam().resource), GetParam().taken);
}

// The rules these cases pin down: financial data is taken only below its root, financial and
// business materials at or below theirs, and audit materials only in folders inside the project
// folder, though neither in the project-information folder nor on its file. The diary branch takes
// only the diary, daily diary and working paper, and those three go nowhere else.
INSTANTIATE_TEST_SUITE_P(
    Cases, DragOver,
    ::testing::Values(
        DragCase{"ontoTheProject", {}, Notice, false},
        DragCase{"ontoAnEntity", {"本单位"}, Notice, false},
        DragCase{"ontoTheFinancialDataRoot", {"本单位", "财务数据"}, Sheet, false},
        DragCase{"intoAFinancialDataFolder", {"本单位", "财务数据", "报表"}, Sheet, true},
        DragCase{"ontoTheFinancialMaterialsRoot", {"本单位", "财务资料"}, Notice, true},
        DragCase{"intoAFinancialMaterialsFolder", {"本单位", "财务资料", "凭证"}, Notice, true},
        DragCase{"ontoTheBusinessMaterialsRoot", {"本单位", "业务资料"}, Plan, true},
        DragCase{"ontoTheAuditMaterialsRoot", {"本单位", "审计资料"}, Notice, false},
        DragCase{"ontoTheProjectFolder", kAudit, Notice, false},
        DragCase{"intoAFolderOfTheProject", audit({"审计准备阶段"}), Notice, true},
        DragCase{"intoTheProjectInformationFolder", audit({"项目基本信息"}), Notice, false},
        DragCase{"ontoTheProjectInformationFile", audit({"项目基本信息", "项目基本信息"}), Notice, false},
        DragCase{"aFileIntoTheDiaryFolder", audit({"日记底稿"}), Notice, false},
        DragCase{"aFileBelowTheDiaryFolder", audit({"日记底稿", "审计日记"}), Notice, false},
        DragCase{"aDiaryIntoTheDiaryFolder", audit({"日记底稿"}), AuditDiary, true},
        DragCase{"aDailyDiaryBelowTheDiaryFolder", audit({"日记底稿", "审计日记"}), DailyDiary, true},
        DragCase{"aWorkingPaperIntoTheDiaryFolder", audit({"日记底稿"}), WorkingPaper, true},
        DragCase{"aDiaryIntoAnotherFolder", audit({"审计准备阶段"}), AuditDiary, false},
        DragCase{"aDiaryIntoFinancialMaterials", {"本单位", "财务资料", "凭证"}, AuditDiary, false},
        DragCase{"anotherHostTypeIntoTheDiaryFolder", audit({"日记底稿"}), OtherHostType, false},
        DragCase{"aFolderOfTheProjectTree", {"本单位", "财务资料"}, DiaryFolder, false},
        DragCase{"anUnknownResource", {"本单位", "财务资料"}, 999, false}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

// The genuine drag is accepted first, so the two refusals that follow come from the payload and
// not from the target.
TEST_F(ArrangementTest, aDragFromAnywhereElseIsRefused) {
    const store::TreeNode* target = node({"本单位", "财务资料"});
    ASSERT_TRUE(dragOver(target, Notice));
    QMimeData foreign;
    // This payload uses the window's own mime types, but its source marker names a different
    // window, so it is refused.
    foreign.setData(QString::fromLatin1(TKQFrm_BSJDWResDrag::kResourceMimeType), "10");
    foreign.setData(QString::fromLatin1(TKQFrm_BSJDWResDrag::kSourceMimeType), "1:2");
    EXPECT_FALSE(dragOver(target, foreign));
    QMimeData plain;
    // Plain text without the window's types is refused as well.
    plain.setText(QStringLiteral("10"));
    EXPECT_FALSE(dragOver(target, plain));
}

// Notice is a plain file, so the diary folder refuses it.
TEST_F(ArrangementTest, aRefusedDropAsksNothingAndWritesNothing) {
    const store::TreeNode* target = node(audit({"日记底稿"}));
    const auto before = target->children().size();
    {
        // With no acts, any dialog that comes up fails the test; the scope makes the destructor
        // run its checks before the assertions below.
        DialogAnswers none({});
        EXPECT_FALSE(drop(target, Notice));
    }
    // Every row a drop writes has a FileName beginning with "|", so this pattern would find any
    // such row.
    EXPECT_TRUE(rows("AuditResourceInfo", "FileName like '|%'").empty());
    EXPECT_EQ(target->children().size(), before);
    EXPECT_FALSE(arrangement().changed());
}

// ---- Dropping

TEST_F(ArrangementTest, aDropIntoFinancialMaterialsWritesTheRowAndAddsItsNode) {
    // 凭证 is a financial-materials folder, so the row goes to FinanceResourceInfo with kind 4.
    store::TreeNode* folder = node({"本单位", "财务资料", "凭证"});
    {
        // The surrounding spaces are trimmed before storing, which is why both the name and 财务资料名称
        // read without them.
        DialogAnswers answers({renameAndOk(QStringLiteral("  通知书  "), "edtFinanceResourceName")});
        EXPECT_TRUE(drop(folder, Notice));
        // The titles are read while the answers object is still alive.
        EXPECT_EQ(answers.titles(), QStringList{"资料属性编辑"});
    }
    const auto written = rows("FinanceResourceInfo", "FileName = '|10'");
    ASSERT_EQ(written.size(), 1u);
    const auto& r = written.front();
    EXPECT_EQ(r.at("AuditedDeptCode"), FakeHost::kAuditedCorpId);
    EXPECT_EQ(r.at("PDirID"), key(folder));
    EXPECT_EQ(r.at("Name"), "通知书");
    EXPECT_EQ(r.at("财务资料名称"), "通知书");
    // The material date is set to the day of the drop.
    EXPECT_EQ(text::formatDate(std::stod(r.at("财务资料日期"))), today());
    EXPECT_EQ(r.at("FileTag"), "1");
    EXPECT_EQ(r.at("KQTag"), "1");
    EXPECT_EQ(r.at("CanVisible"), "1");
    EXPECT_EQ(r.at("ImageIndex"), "9");  // the resource's image 1, after the window's eight
    EXPECT_EQ(r.at("Type"), "CWZL");
    // A new row uses one key for both DirID and NodeID; the overwrite cases show NodeID changing
    // on its own.
    EXPECT_EQ(r.at("DirID"), r.at("NodeID"));
    // CreateTime is measured in days, so 60.0 / 86400 allows one minute.
    EXPECT_NEAR(std::stod(r.at("CreateTime")), text::now(), 60.0 / 86400);

    ASSERT_EQ(folder->children().size(), 1u);
    const store::TreeNode* added = folder->children().front().get();
    EXPECT_EQ(added->text, "通知书");
    EXPECT_EQ(added->image, 9);
    // The new node points to the row just written through its record key.
    EXPECT_EQ(key(added), r.at("DirID"));
    EXPECT_EQ(added->record->kind, 4);
    EXPECT_EQ(added->record->fileTag, 1);
    // After a drop, the selection moves to the added node, and the window counts as changed.
    EXPECT_EQ(arrangement().selectedNode(), added);
    EXPECT_TRUE(arrangement().changed());
}

// Both drops raise the attribute dialog, hence two acts.
TEST_F(ArrangementTest, aDropOntoAFilePlacesTheMaterialBesideIt) {
    store::TreeNode* folder = node({"本单位", "业务资料"});
    {
        DialogAnswers answers({clickOk, clickOk});
        ASSERT_TRUE(drop(folder, Plan));
        ASSERT_EQ(folder->children().size(), 1u);
        // The target is the plan's file node, not a folder.
        ASSERT_TRUE(drop(folder->children().front().get(), Notice));
    }
    ASSERT_EQ(folder->children().size(), 2u);
    EXPECT_EQ(folder->children()[1]->text, "审计通知书");
    // The second material's parent is the folder holding the file, not the file itself, and it is
    // listed after the plan.
    EXPECT_EQ(rows("TransResourceInfo", "FileName = '|10'").front().at("PDirID"), key(folder));
}

// A financial data drop first asks for a template and then for the attributes.
TEST_F(ArrangementTest, aFinancialDataDropWritesTwoRowsAndOneDataFileAndShowsOneNode) {
    store::TreeNode* folder = node({"本单位", "财务数据", "报表"});
    {
        DialogAnswers answers({pickFirstTemplate, renameAndOk(QStringLiteral("余额表"), "edtFinanceDataText")});
        ASSERT_TRUE(drop(folder, Sheet));
        EXPECT_EQ(answers.titles(), (QStringList{"财务数据报表模板列表", "资料属性编辑"}));
    }
    const auto pair = rows("FinanceDataInfo", "Name = '余额表'");
    ASSERT_EQ(pair.size(), 2u);
    const auto& report = pair[0];
    const auto& data = pair[1];
    // The visible report row refers to the resource ("|11"); its hidden companion is named after
    // the chosen name with an .xml extension.
    EXPECT_EQ(report.at("FileName"), "|11");
    EXPECT_EQ(report.at("CanVisible"), "1");
    EXPECT_EQ(data.at("FileName"), "余额表.xml");
    EXPECT_EQ(data.at("CanVisible"), "0");
    for (const auto& r : pair) {
        EXPECT_EQ(r.at("PDirID"), key(folder));
        EXPECT_EQ(r.at("Type"), "CWSJ");
        // Both rows of the pair take the same image.
        EXPECT_EQ(r.at("ImageIndex"), "8");
        EXPECT_EQ(r.at("DirID"), r.at("NodeID"));
    }
    // The two rows are separate records with distinct keys.
    EXPECT_NE(report.at("DirID"), data.at("DirID"));

    // One data file, with the new item's values filled in.
    const std::string reports = dm->folder() + FakeHost::kAuditedCorpId + "/所有文件/财务数据/报表/";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(reports)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    // The sorted listing shows the new data file beside the imported pair, and nothing else.
    EXPECT_EQ(files, (std::vector<std::string>{"余额表.xml", "利润表.XLS", "利润表.XML"}));
    xml::Document written;
    ASSERT_TRUE(written.loadFile(reports + "余额表.xml"));
    std::vector<std::string> values;
    for (const xml::Node& item : written.documentElement().childElements()) values.push_back(item.text());
    // Compared with the template's values (上半年, 2020-01-01, X), the organ code and report date are
    // replaced, the period becomes 全年, and the identifier X is kept.
    EXPECT_EQ(values, (std::vector<std::string>{FakeHost::kOrganId, "全年", today(), "X"}));

    ASSERT_EQ(folder->children().size(), 1u);
    EXPECT_EQ(folder->children().front()->text, "余额表");
    // The single node shown stands for the report row, not for the data row.
    EXPECT_EQ(key(folder->children().front().get()), report.at("DirID"));
}

// Rejecting the template list stops the drop before the attribute dialog, so only one act is
// needed.
TEST_F(ArrangementTest, aTemplateNotPickedEndsTheDropSilently) {
    {
        DialogAnswers answers({[](QDialog& d) { d.reject(); }});
        // The result is not checked; only the absence of rows, prompts and changes counts here.
        drop(node({"本单位", "财务数据", "报表"}), Sheet);
    }
    EXPECT_TRUE(rows("FinanceDataInfo", "FileName = '|11'").empty());
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_FALSE(arrangement().changed());
}

// Both drops keep the default name 科目余额表, so the second one meets the existing pair.
TEST_F(ArrangementTest, anOverwriteOfFinancialDataKeepsTheKeysOfBothRows) {
    store::TreeNode* folder = node({"本单位", "财务数据", "报表"});
    {
        DialogAnswers answers({pickFirstTemplate, clickOk});
        ASSERT_TRUE(drop(folder, Sheet));
    }
    const auto before = rows("FinanceDataInfo", "Name = '科目余额表'");
    ASSERT_EQ(before.size(), 2u);
    // The queued true answers the overwrite question with yes.
    prompt.answers = {true};
    {
        DialogAnswers answers({pickFirstTemplate, clickOk});
        ASSERT_TRUE(drop(folder, Sheet));
    }
    EXPECT_EQ(prompt.texts(Kind::Question), QStringList{"财务数据 科目余额表 已经存在，是否覆盖？"});
    const auto after = rows("FinanceDataInfo", "Name = '科目余额表'");
    ASSERT_EQ(after.size(), 2u);
    // Rows come back in DirIndex order, so index i pairs the same row before and after.
    for (std::size_t i = 0; i < 2; ++i) {
        for (const char* column : {"DirID", "PDirID", "DirIndex", "CanVisible", "FileName"})
            EXPECT_EQ(after[i].at(column), before[i].at(column)) << column;
        EXPECT_NE(after[i].at("NodeID"), before[i].at("NodeID"));
    }
    // The pair shares one new NodeID, which now differs from its kept DirID.
    EXPECT_EQ(after[0].at("NodeID"), after[1].at("NodeID"));
    // The overwrite replaces the node instead of adding a second one, and selects it.
    ASSERT_EQ(folder->children().size(), 1u);
    EXPECT_EQ(arrangement().selectedNode(), folder->children().front().get());
}

struct AuditCase {
    // Becomes the test's name.
    const char* name;
    long long resource;
    // The title the attribute dialog proposes, which is also stored as Name and 标题.
    const char* title;
    // Expected in the 类型 column.
    const char* type;
    // Expected in the 主题词 column.
    const char* subject;
};

// Each case gets a fresh fixture and a fresh window.
class AuditDrop : public ArrangementTest, public ::testing::WithParamInterface<AuditCase> {};

TEST_P(AuditDrop, takesTheTitleTypeAndSubjectOfTheResource) {
    // Every case except Notice is a host material, which the drag rules send only into the diary
    // branch; Notice goes into the preparation folder instead.
    const bool hostMaterial = GetParam().resource != Notice;
    // The folder is resolved before the drop so its key can be compared with the row's PDirID.
    store::TreeNode* folder = node(audit({hostMaterial ? "日记底稿" : "审计准备阶段"}));
    {
        DialogAnswers answers({[&](QDialog& d) {
            const auto* title = d.findChild<QLineEdit*>(QStringLiteral("edtTitle"));
            EXPECT_EQ(title->text(), QString::fromUtf8(GetParam().title));
            // The title can be edited only for the plain file.
            EXPECT_EQ(title->isReadOnly(), hostMaterial);
            // The spaces are trimmed on storing, as the 文号 check shows.
            d.findChild<QLineEdit*>(QStringLiteral("edtDocNo"))->setText(QStringLiteral(" 审〔2026〕1号 "));
            clickOk(d);
        }});
        ASSERT_TRUE(drop(folder, GetParam().resource));
    }
    const auto written = rows("AuditResourceInfo", "FileName = '|" + std::to_string(GetParam().resource) + "'");
    ASSERT_EQ(written.size(), 1u);
    const auto& r = written.front();
    EXPECT_EQ(r.at("Name"), GetParam().title);
    EXPECT_EQ(r.at("标题"), GetParam().title);
    EXPECT_EQ(r.at("类型"), GetParam().type);
    EXPECT_EQ(r.at("主题词"), GetParam().subject);
    EXPECT_EQ(r.at("文号"), "审〔2026〕1号");
    // No document date is entered, so the stored value is 0.
    EXPECT_EQ(r.at("成文时间"), "0");
    EXPECT_EQ(text::formatDate(std::stod(r.at("归档时间"))), today());
    EXPECT_EQ(r.at("摘要"), "");
    EXPECT_EQ(r.at("项目编号"), FakeHost::kSerial);
    EXPECT_EQ(r.at("审计机关代码"), FakeHost::kOrganId);
    EXPECT_EQ(r.at("被审计单位识别码"), FakeHost::kAuditedCorpId);
    EXPECT_EQ(r.at("Type"), "SJZL");
    EXPECT_EQ(r.at("PDirID"), key(folder));
    // The new node is appended after the folder's existing children.
    EXPECT_EQ(folder->children().back()->text, GetParam().title);
}

// The cases are named by their name field.
INSTANTIATE_TEST_SUITE_P(
    Resources, AuditDrop,
    ::testing::Values(AuditCase{"anAuditDiary", AuditDiary, "r-审计日记（2026-03-02）", "审计日记", "进点会议"},
                      AuditCase{"aDailyDiary", DailyDiary, "r-当日记（2026-03-04）", "当日记", "现场访谈"},
                      AuditCase{"aWorkingPaper", WorkingPaper, "d-货币资金审计底稿", "审计底稿", "货币资金"},
                      AuditCase{"aTextFile", Notice, "审计通知书", "文本文件", "通知书"}),
    [](const ::testing::TestParamInfo<AuditCase>& info) { return std::string(info.param.name); });

// The second drop of the same working paper asks whether to overwrite, and the queued yes accepts.
TEST_F(ArrangementTest, anOverwriteOfAHostMaterialKeepsItsFileIdAndOrganCode) {
    store::TreeNode* folder = node(audit({"日记底稿"}));
    {
        DialogAnswers answers({clickOk});
        ASSERT_TRUE(drop(folder, WorkingPaper));
    }
    // Planting distinct values first shows that the overwrite keeps them and does not rewrite
    // them.
    dm->conUNITARC.execute("update AuditResourceInfo set 审计机关代码 = 'OLD', FileID = 'F1' where FileName = '|6'");
    const auto before = rows("AuditResourceInfo", "FileName = '|6'");
    prompt.answers = {true};
    {
        DialogAnswers answers({clickOk});
        ASSERT_TRUE(drop(folder, WorkingPaper));
    }
    const auto after = rows("AuditResourceInfo", "FileName = '|6'");
    ASSERT_EQ(after.size(), 1u);
    for (const char* column : {"DirID", "PDirID", "DirIndex", "FileID", "审计机关代码"})
        EXPECT_EQ(after[0].at(column), before[0].at(column)) << column;
    EXPECT_NE(after[0].at("NodeID"), before[0].at("NodeID"));
    // The overwrite adds no second node.
    EXPECT_EQ(folder->children().size(), 2u);  // 审计日记 and the working paper
}

// The first drop creates a material with the default name; the second meets it.
TEST_F(ArrangementTest, answeringCancelToTheOverwriteKeepsTheDialogForAnotherName) {
    store::TreeNode* folder = node({"本单位", "财务资料"});
    {
        DialogAnswers answers({clickOk});
        ASSERT_TRUE(drop(folder, Notice));
    }
    // A queued false declines the overwrite.
    prompt.answers = {false};
    {
        DialogAnswers answers({[](QDialog& d) {
            // Declining leaves the attribute dialog open, so the same act can enter another name
            // and confirm again.
            clickOk(d);
            EXPECT_TRUE(d.isVisible());
            renameAndOk(QStringLiteral("另一份通知书"), "edtFinanceResourceName")(d);
        }});
        ASSERT_TRUE(drop(folder, Notice));
    }
    // Both rows refer to the same resource, so they share FileName '|10'.
    EXPECT_EQ(rows("FinanceResourceInfo", "FileName = '|10'").size(), 2u);
    EXPECT_EQ(folder->children().size(), 3u);  // 凭证 and the two materials
    EXPECT_EQ(folder->children().back()->text, "另一份通知书");
}

// ---- Failed writes

struct FailureCase {
    const char* name;
    // Target below the project root.
    std::vector<std::string> path;
    long long resource;
    // The dialog answers the drop needs before it reaches the failing write.
    std::vector<DialogAnswers::Act> acts;
    // The table the refusing trigger is put on.
    const char* table;
    const char* when;  // the rows the trigger refuses
    // The error prompts expected, in order.
    QStringList errors;
    // When true, the template's values file is replaced with an unterminated one before the drop.
    bool brokenTemplate = false;
};

class FailedWrite : public ArrangementTest, public ::testing::WithParamInterface<FailureCase> {};

// Each case creates a trigger that aborts matching inserts, lets the drop run, and then checks
// that no row, node, change mark or file of that name remains.
TEST_P(FailedWrite, showsAnErrorAddsNoNodeAndLeavesNothing) {
    const FailureCase& c = GetParam();
    // The when clause is spliced in as SQL, so "0" gives a trigger that never fires.
    dm->conUNITARC.execute(std::string("create trigger refuse before insert on ") + c.table + " when " + c.when +
                           " begin select raise(abort, 'refused'); end");
    // Writing over the values file after SetUp makes the data file fail to load at drop time.
    if (c.brokenTemplate) writeText(templateFolder() + "资产负债表.XML", "<财务数据><A name=\"未完");
    store::TreeNode* folder = node(c.path);
    const auto before = folder->children().size();
    {
        DialogAnswers answers(c.acts);
        // The result is not checked, since the errors and the leftovers are what count here.
        drop(folder, c.resource);
    }
    EXPECT_EQ(prompt.texts(Kind::Error), c.errors);
    EXPECT_EQ(folder->children().size(), before);
    // Drops write rows with KQTag 1 and FileTag 1, while imported rows do not match this, so an
    // empty result means no partial write was left.
    EXPECT_TRUE(rows(c.table, "KQTag = 1 and FileTag = 1").empty());
    EXPECT_FALSE(arrangement().changed());
    const std::string reports = dm->folder() + FakeHost::kAuditedCorpId + "/所有文件/财务数据/报表/";
    for (const auto& entry : std::filesystem::directory_iterator(reports))
        EXPECT_EQ(entry.path().filename().string().find("科目余额表"), std::string::npos) << entry.path();
}

// In the second case only the hidden data row is refused, so the visible report row written with
// it must not remain either; in the third case the trigger never fires, and the two errors come
// from loading the template and saving the data file.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWrite,
    ::testing::Values(FailureCase{"aMaterialRow", {"本单位", "财务资料"}, Notice, {clickOk}, "FinanceResourceInfo",
                                  "new.FileTag = 1", {"写入资料[审计通知书]失败！"}},
                      FailureCase{"theDataFileRowOfAFinancialDataItem",
                                  {"本单位", "财务数据", "报表"},
                                  Sheet,
                                  {pickFirstTemplate, clickOk},
                                  "FinanceDataInfo",
                                  "new.CanVisible = 0",
                                  {"写入资料[科目余额表]失败！"}},
                      FailureCase{"aDataFileThatDidNotLoad",
                                  {"本单位", "财务数据", "报表"},
                                  Sheet,
                                  {pickFirstTemplate, clickOk},
                                  "FinanceDataInfo",
                                  "0",
                                  {"载入财务数据信息出错！", "保存财务数据文件[科目余额表.xml]失败！"},
                                  true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- The keyboard, the actions, closing

TEST_F(ArrangementTest, theKeyboardPutsTheSelectedResourceIntoTheSelectedFolder) {
    // The action enables only when the selected resource may go into the selected folder.
    QAction* place = action("actPlace");
    store::TreeNode* folder = node(audit({"日记底稿"}));
    arrangement().selectNode(folder);
    // A plain file may not go into the diary folder, so the action stays disabled.
    ASSERT_TRUE(arrangement().selectResource(std::to_string(Notice)));
    EXPECT_FALSE(place->isEnabled());
    ASSERT_TRUE(arrangement().selectResource(std::to_string(AuditDiary)));
    EXPECT_TRUE(place->isEnabled());
    {
        DialogAnswers answers({clickOk});
        // Ctrl+Return on the project tree places the selected resource into the selected folder,
        // raising the same attribute dialog as a drop.
        QTest::keyClick(projectTree(), Qt::Key_Return, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(rows("AuditResourceInfo", "FileName = '|3'").size(), 1u);
    // The stored title carries the proposed prefix from the attribute dialog.
    EXPECT_EQ(folder->children().back()->text, "r-审计日记（2026-03-02）");
}

struct StateCase {
    const char* name;
    std::vector<std::string> path;
    // Expected enabled states of actAdd, actAuto and actDelete.
    bool add, automatic, remove;
};

// Each case gets a fresh fixture and a fresh window.
class ActionStates : public ArrangementTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ActionStates, followTheSelectedNode) {
    // Each case selects a node and reads the three action states.
    arrangement().selectNode(node(GetParam().path));
    EXPECT_EQ(action("actAdd")->isEnabled(), GetParam().add);
    EXPECT_EQ(action("actAuto")->isEnabled(), GetParam().automatic);
    EXPECT_EQ(action("actDelete")->isEnabled(), GetParam().remove);
}

// Add follows the folders that take ordinary drops; Auto is enabled only at the diary folder and
// below, and Delete for none of these nodes.
INSTANTIATE_TEST_SUITE_P(
    Nodes, ActionStates,
    ::testing::Values(StateCase{"theProject", {}, false, false, false},
                      StateCase{"theFinancialDataRoot", {"本单位", "财务数据"}, false, false, false},
                      StateCase{"aFinancialDataFolder", {"本单位", "财务数据", "报表"}, true, false, false},
                      StateCase{"theBusinessMaterials", {"本单位", "业务资料"}, true, false, false},
                      StateCase{"theProjectFolder", kAudit, false, false, false},
                      StateCase{"aFolderOfTheProject", audit({"审计准备阶段"}), true, false, false},
                      StateCase{"theDiaryFolder", audit({"日记底稿"}), false, true, false},
                      StateCase{"belowTheDiaryFolder", audit({"日记底稿", "审计日记"}), false, true, false},
                      StateCase{"theProjectInformationFile", audit({"项目基本信息", "项目基本信息"}), false, false,
                                false}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// The drop leaves the new file selected, and the checks below read the actions for that selection.
TEST_F(ArrangementTest, aPlacedFileMayBeDeleted) {
    store::TreeNode* folder = node({"本单位", "业务资料"});
    {
        DialogAnswers answers({clickOk});
        ASSERT_TRUE(drop(folder, Plan));
    }
    EXPECT_TRUE(action("actDelete")->isEnabled());
    EXPECT_TRUE(action("actAdd")->isEnabled());
}

TEST_F(ArrangementTest, escapeClosesTheWindow) {
    // Escape closes the window as a rejection.
    QTest::keyClick(entityTree(), Qt::Key_Escape);
    EXPECT_FALSE(arrangement().isVisible());
    EXPECT_EQ(arrangement().result(), QDialog::Rejected);
}

// The entry returns false when the window is closed with nothing written.
TEST_F(ArrangementTest, theEntryAnswersWhetherAnArrangementWroteAnything) {
    {
        // Here the modal answered is the arrangement window itself.
        ModalAnswer close([](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("SbtnCancel"))->click(); });
        EXPECT_FALSE(ui::runResourceArrangement(Context(*dm, fake), nullptr));
        EXPECT_EQ(close.title(), "编辑被审计单位资料");
    }
    // The attribute answers are made inside the act, so their timer starts only once the
    // arrangement window is up, and they answer the dialog raised by dropResource.
    std::optional<DialogAnswers> attributes;
    ModalAnswer arrange([&](QDialog& d) {
        auto& window = static_cast<TKQFrm_BSJDWResDrag&>(d);
        attributes.emplace(std::vector<DialogAnswers::Act>{clickOk});
        store::TreeNode* entity = window.entityModel().tree().firstNode()->children().front().get();
        window.dropResource(entity->children()[2].get(), std::to_string(Notice));  // 业务资料
        // Rejecting after a successful drop still makes the entry return true, since its result
        // depends on whether anything was written.
        d.reject();
    });
    EXPECT_TRUE(ui::runResourceArrangement(Context(*dm, fake), nullptr));
    EXPECT_EQ(rows("TransResourceInfo", "FileName = '|10'").size(), 1u);
}

// The edit action opens the arrangement window: closing it untouched reloads nothing and says
// nothing, while a drop triggers exactly one reload and one information message.
TEST_F(ArrangementTest, theManagementWindowReloadsOnlyAfterAnArrangementAndSaysSo) {
    QAction* edit = window().findChild<QAction*>(QStringLiteral("actEdit"));
    ASSERT_NE(edit, nullptr);
    // The first load and the prompts it leaves are cleared away, so only the effects of the edit
    // are counted.
    window().reloadTree(QStringLiteral("导入"));
    select(nodeAt({"本单位"}));
    const int reloads = window().reloadCount();
    prompt.clear();
    {
        ModalAnswer close([](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("SbtnCancel"))->click(); });
        edit->trigger();
        // The check shows the arrangement window really came up.
        EXPECT_TRUE(close.answered());
    }
    EXPECT_EQ(window().reloadCount(), reloads);
    EXPECT_TRUE(prompt.shown.empty());

    std::optional<DialogAnswers> attributes;
    // As in the entry test, the attribute answers start only after the window is shown.
    ModalAnswer arrange([&](QDialog& d) {
        auto& arrangement = static_cast<TKQFrm_BSJDWResDrag&>(d);
        attributes.emplace(std::vector<DialogAnswers::Act>{clickOk});
        store::TreeNode* entity = arrangement.entityModel().tree().firstNode()->children().front().get();
        arrangement.dropResource(entity->children()[2].get(), std::to_string(Notice));  // 业务资料
    });
    // No reject follows the drop in this act.
    edit->trigger();
    EXPECT_EQ(window().reloadCount(), reloads + 1);
    EXPECT_EQ(prompt.texts(Kind::Information), QStringList{"保存被审计单位资料树成功！"});
    // The material appears under 业务资料 in the management window's reloaded tree.
    EXPECT_NE(nodeAt({"本单位", "业务资料", "审计通知书"}), nullptr) << "the reloaded tree shows the material";
}

// ---- The next package

TEST_F(ArrangementTest, theNextPackageCarriesWhatWasPlaced) {
    {
        // Three drops need four acts: the plain file asks for attributes, the financial data item
        // asks for a template and then attributes, and the plan asks for attributes.
        DialogAnswers answers({clickOk, pickFirstTemplate, clickOk, clickOk});
        ASSERT_TRUE(drop(node({"本单位", "财务资料", "凭证"}), Notice));
        ASSERT_TRUE(drop(node({"本单位", "财务数据", "报表"}), Sheet));
        ASSERT_TRUE(drop(node(audit({"审计准备阶段"})), Plan));
    }
    // The package is generated for the audited entity only.
    const package::GenerationOutcome outcome =
        package::generatePackages(Context(*dm, fake), {{FakeHost::kAuditedCorpId, "本单位", true}});
    // The summary explains any failure.
    ASSERT_FALSE(outcome.failed) << package::generationSummary(outcome);
    ASSERT_EQ(outcome.archives.size(), 1u);
    TempDir unpacked;
    // An empty result from extraction counts as failure.
    ASSERT_FALSE(fake.extractFile(outcome.archives.front(), unpacked.path()).empty());
    // All placed files are looked for below 所有文件/ in the unpacked archive.
    const std::string all = unpacked / "所有文件/";
    // In the package the placed files carry upper-case extensions, such as .TXT for the notice's
    // .txt file.
    EXPECT_TRUE(fs::isFile(all + "财务资料/凭证/审计通知书.TXT"));
    // The financial data item contributes both the XML data file and the XLS report.
    EXPECT_TRUE(fs::isFile(all + "财务数据/报表/科目余额表.XML"));
    EXPECT_TRUE(fs::isFile(all + "财务数据/报表/科目余额表.XLS"));
    EXPECT_TRUE(fs::isFile(all + "审计资料/" + kProjectFolder + "/审计准备阶段/审计实施方案.RTF"));
}

}  // namespace
}  // namespace unitarc::test

// Edits in the management window are never lost without a word: leaving a changed page or
// closing the window asks whether to save, every save says so in the status line, nothing
// unfit is saved, empty dates stay empty, the layout is kept between sessions and the tree
// comes back from the arrangement window as it was left.
#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>

#include <filesystem>
#include <functional>

#include "tests/gui/gui_fixture.h"
#include "ui/stringgrid.h"
#include "ui/untKQFrm_BSJDWResDrag.h"
#include "ui/windowstate.h"

namespace unitarc::test {
namespace {

using ui::Prompt;
using ui::StringGrid;

constexpr const char* kQuestion = "本单位的基本信息已修改。\n是否保存修改？";

// Fixture for the edit tests. It imports one entity whose base information has an address and a
// founding date, a financial-data XML with year, month and date fields plus its CSV partner, two
// vouchers, and a contract folder nested two levels deep.
class ManageEditTest : public WindowTest {
protected:
    void SetUp() override {
        PackageBuilder p("CORP001", "本单位");
        // The address "北京" is the value that editAddress types over in column 1, row 3 of the base
        // grid. The founding date sits in row 4, which the invalid-day case writes to.
        p.baseItem("DWDZ", "单位地址", "北京").baseItem("CLRQ", "成立日期", "2001-05-01");
        // The three named elements of this XML are what the extra grid edits. The fault cases put
        // the year in row 1 and the month in row 2, and the status-line test types a date into row
        // 3.
        p.add(Category::FinanceData,
              folder("报表", {file("资产负债表", "资产负债表.XML",
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<财务数据>"
                                   "<CWKJQJNF name=\"会计期间年份\">2025</CWKJQJNF>"
                                   "<CWKJQJYJ name=\"会计期间月份\">全年</CWKJQJYJ>"
                                   "<BBRQ name=\"报表日期\">2025-12-31</BBRQ></财务数据>"),
                              file("资产负债表", "资产负债表.CSV", "项目,金额\n")}));
        // Two vouchers in one folder. The first is used for the empty-date test. The second is
        // where the empty-date test moves to, and it is the node deleted in the arrangement
        // window.
        p.add(Category::FinanceRes, folder("凭证", {file("一月凭证", "一月凭证.DOC"), file("二月凭证", "二月凭证.DOC")}));
        // The nested 合同/采购 folders give a four-level path, so the tree-restore test has a deep
        // node to expand.
        p.add(Category::TransRes, folder("合同", {folder("采购", {file("采购合同", "采购合同.DOC")})}));
        importAll({p});
    }

    // Reads the BaseInfo column for CORP001 straight from the database. Assertions therefore check
    // what was persisted, not what the grid happens to show.
    std::string storedBaseInfo() {
        db::Query q(&dm->conUNITARC);
        q.open("select BaseInfo from AuditedDeptInfo where AuditedDeptCode = 'CORP001'");
        return q.text("BaseInfo");
    }
    StringGrid* baseGrid() { return window().findChild<StringGrid*>(QStringLiteral("sgBaseInfo")); }
    StringGrid* extraGrid() { return window().findChild<StringGrid*>(QStringLiteral("sgExtraInfo")); }
    // Looks the button up by object name and clicks it. It then processes events so that the
    // status text and any prompts caused by the click exist before the test asserts.
    void click(const char* button) {
        window().findChild<QPushButton*>(QString::fromLatin1(button))->click();
        QCoreApplication::processEvents();
    }
    // The base grid's address typed over, not saved.
    void editAddress() {
        select(nodeAt({"本单位", "基本信息"}));
        baseGrid()->setCell(1, 3, QStringLiteral("上海市"));
        // Clears the prompts raised while selecting and typing. Later checks then count only the
        // prompts that leaving or closing produces.
        prompt.clear();
    }
};

// One scripted answer to the save question, with its two expected outcomes. The name becomes the
// suffix of the test name.
struct AnswerCase {
    const char* name;
    Prompt::SaveAnswer answer;
    bool saved;  // the typed address is in the row
    bool moved;  // the other node is selected
};

class SavePrompt : public ManageEditTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SavePrompt, leavingAChangedPageAsksAndFollowsTheAnswer) {
    const AnswerCase& c = GetParam();
    editAddress();
    // Taken after typing but before leaving. For Discard and Cancel, the stored text must then
    // match exactly, byte for byte.
    const std::string before = storedBaseInfo();
    // One queued answer, because exactly one question is expected.
    prompt.saveAnswers = {c.answer};

    select(nodeAt({"本单位", "财务资料"}));

    // Comparing the whole list requires the question to be asked once, with exactly this text.
    EXPECT_EQ(prompt.texts(Kind::SaveQuestion), QStringList{kQuestion});
    EXPECT_EQ(storedBaseInfo().find("上海市") != std::string::npos, c.saved);
    if (!c.saved) {
        EXPECT_EQ(storedBaseInfo(), before);
    }
    // Cancel keeps the base-information node selected. Save and Discard let the selection move to
    // the requested category.
    EXPECT_EQ(window().selectedNode(), nodeAt(c.moved ? std::vector<std::string>{"本单位", "财务资料"}
                                                      : std::vector<std::string>{"本单位", "基本信息"}));
    // The saved message names the entity and the page. The streamed text shows the actual status
    // line when the check fails.
    EXPECT_EQ(window().statusText().startsWith("已保存：本单位的基本信息（"), c.saved) << window().statusText().toStdString();
    if (!c.moved) {
        EXPECT_EQ(window().findChild<QTabWidget*>(QStringLiteral("pcAttribute"))->currentWidget(), page("tsXMLEdit"));
        EXPECT_EQ(baseGrid()->cell(1, 3), "上海市") << "the edit is kept";
        // The tree's highlighted row must follow the kept current index. It must not stay on the
        // node the user tried to leave for.
        EXPECT_EQ(tree()->selectionModel()->selectedIndexes().value(0), tree()->currentIndex());
    }
}

TEST_P(SavePrompt, closingWithChangesAsksAndFollowsTheAnswer) {
    const AnswerCase& c = GetParam();
    editAddress();
    // Keeps the window object alive after close, so its visibility can still be checked and the
    // fixture can still release it.
    window().setAttribute(Qt::WA_DeleteOnClose, false);  // the test owns it
    prompt.saveAnswers = {c.answer};

    // close() returns false when the close event is ignored, which is what Cancel is expected to
    // cause.
    const bool closed = window().close();

    EXPECT_EQ(prompt.texts(Kind::SaveQuestion), QStringList{kQuestion});
    EXPECT_EQ(closed, c.moved);
    EXPECT_EQ(window().isVisible(), !c.moved);
    EXPECT_EQ(storedBaseInfo().find("上海市") != std::string::npos, c.saved);
}

// Save both stores the edit and lets the window go. Discard lets it go without storing. Cancel
// does neither.
INSTANTIATE_TEST_SUITE_P(Answers, SavePrompt,
                         ::testing::Values(AnswerCase{"save", Prompt::SaveAnswer::Save, true, true},
                                           AnswerCase{"discard", Prompt::SaveAnswer::Discard, false, true},
                                           AnswerCase{"cancel", Prompt::SaveAnswer::Cancel, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Typing the original value back counts as no change. The window must therefore compare contents
// rather than count edits.
TEST_F(ManageEditTest, anUnchangedPageIsLeftWithoutAQuestion) {
    select(nodeAt({"本单位", "基本信息"}));
    baseGrid()->setCell(1, 3, QStringLiteral("上海市"));
    baseGrid()->setCell(1, 3, QStringLiteral("北京"));  // typed back as it was
    prompt.clear();
    select(nodeAt({"本单位", "财务资料"}));
    EXPECT_TRUE(prompt.shown.empty());
}

// After a save from the button nothing is left pending, so leaving the page asks no question.
TEST_F(ManageEditTest, aSaveFromTheButtonIsNamedInTheStatusLineAndLeavesNothingToAsk) {
    select(nodeAt({"本单位", "财务数据", "报表", "资产负债表"}));
    extraGrid()->setCell(1, 3, QStringLiteral("2025-06-30"));
    click("btnSaveFinance");
    EXPECT_TRUE(window().statusText().startsWith("已保存：资产负债表（")) << window().statusText().toStdString();

    prompt.clear();
    select(nodeAt({"本单位", "财务资料"}));
    EXPECT_TRUE(prompt.shown.empty());
}

// One invalid entry: the node to open, the grid row to type into, the text typed and the exact
// warning expected.
struct FaultCase {
    const char* name;
    std::vector<std::string> path;
    int row;
    const char* typed;
    const char* message;
};

class UnfitValue : public ManageEditTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UnfitValue, isNamedAndNothingIsSaved) {
    const FaultCase& c = GetParam();
    // The last path element decides everything that follows: which grid, which save button, and
    // whether the database can be compared.
    const bool base = c.path.back() == "基本信息";
    select(nodeAt(c.path));
    StringGrid* grid = base ? baseGrid() : extraGrid();
    // Only base information is read back from the database. For financial data this stays empty
    // and is not compared.
    const std::string stored = base ? storedBaseInfo() : std::string();
    grid->setCell(1, c.row, QString::fromUtf8(c.typed));
    prompt.clear();

    click(base ? "btnModify" : "btnSaveFinance");

    EXPECT_EQ(prompt.texts(Kind::Warning), QStringList{QString::fromUtf8(c.message)});
    // An empty status line means no save was announced.
    EXPECT_TRUE(window().statusText().isEmpty());
    if (base) {
        EXPECT_EQ(storedBaseInfo(), stored);
    }

    // Saving on the way out is refused the same way, and the user stays with the edit.
    prompt.clear();
    // Answering Save to the leave question runs the same checks as the button.
    prompt.saveAnswers = {Prompt::SaveAnswer::Save};
    select(nodeAt({"本单位", "财务资料"}));
    EXPECT_EQ(prompt.texts(Kind::Warning), QStringList{QString::fromUtf8(c.message)});
    // The refused save keeps the selection on the edited node, and the typed text is still in the
    // grid.
    EXPECT_EQ(window().selectedNode(), nodeAt(c.path));
    EXPECT_EQ(grid->cell(1, c.row), QString::fromUtf8(c.typed));
}

// A single space counts as an empty name. 2001-02-30 is a day that does not exist. "二五" is no
// number. 99 is neither a month from 1 to 12 nor "全年".
INSTANTIATE_TEST_SUITE_P(
    Cases, UnfitValue,
    ::testing::Values(FaultCase{"anEmptyName", {"本单位", "基本信息"}, 2, " ", "被审计单位名称不能为空！"},
                      FaultCase{"aDayThatDoesNotExist", {"本单位", "基本信息"}, 4, "2001-02-30",
                                "[成立日期]不是有效的日期：2001-02-30（应如 2025-01-31）"},
                      FaultCase{"aYearThatIsNoNumber", {"本单位", "财务数据", "报表", "资产负债表"}, 1, "二五",
                                "[会计期间年份]不是有效的年份：二五"},
                      FaultCase{"monthNinetyNine", {"本单位", "财务数据", "报表", "资产负债表"}, 2, "99",
                                "[会计期间月份]应为1至12的月份或“全年”：99"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManageEditTest, anEmptyDateShowsEmptyAndStaysAsStoredWhenLeftAlone) {
    // Stores 0 as the first voucher's date. The grid must show this as an empty cell.
    dm->conUNITARC.execute("update FinanceResourceInfo set KQTag = 1, 财务资料日期 = 0 where Name = '一月凭证'");
    select(nodeAt({"本单位", "财务资料", "凭证", "一月凭证"}));
    QAbstractItemModel* row = grid("grdResourceInfo")->model();
    // The column is found by its header text. It stays -1 if that header is missing, and the
    // assertion then stops the test.
    int date = -1;
    for (int c = 0; c < row->columnCount(); ++c)
        if (row->headerData(c, Qt::Horizontal).toString() == "财务资料日期") date = c;
    ASSERT_GE(date, 0);
    EXPECT_EQ(row->index(0, date).data().toString(), "");

    // The editor hands back what it opened with.
    EXPECT_TRUE(row->setData(row->index(0, date), row->index(0, date).data(Qt::EditRole)));
    prompt.clear();
    select(nodeAt({"本单位", "财务资料", "凭证", "二月凭证"}));
    EXPECT_TRUE(prompt.shown.empty()) << "nothing changed";
    db::Query q(&dm->conUNITARC);
    q.open("select typeof(财务资料日期) as t, 财务资料日期 from FinanceResourceInfo where Name = '一月凭证'");
    // After the round trip the column still holds a real value, not text or null.
    EXPECT_EQ(q.text("t"), "real");
}

TEST_F(ManageEditTest, sizeSplitterAndColumnWidthsComeBackInTheNextWindow) {
    const QSize size(930, 610);
    int treeWidth = 0;
    int nameWidth = 0;
    {
        ui::TKQFrm_BSJDWManage first(Context(*dm, fake));
        first.setAttribute(Qt::WA_DeleteOnClose, false);
        first.resize(size);
        first.show();
        QCoreApplication::processEvents();
        auto* splitter = first.findChild<QSplitter*>(QStringLiteral("spnlTree"));
        splitter->setSizes({260, size.width() - 260});
        // Read back from the splitter rather than assumed to be 260, because the splitter may
        // adjust the requested sizes.
        treeWidth = splitter->sizes().front();
        // Selecting the entity brings up its category list, whose first column is the one resized
        // below.
        first.selectNode(store::findNode(first.treeModel().tree().firstNode(), "CORP001", -1, store::SearchMode::Same));
        QCoreApplication::processEvents();
        auto* list = first.findChild<QTableView*>(QStringLiteral("grdDeptResList"));
        // Resizing through the header goes the same way as a user's drag.
        list->horizontalHeader()->resizeSection(0, 222);  // as the user drags it
        nameWidth = list->columnWidth(0);
        first.close();
    }
    // The second window is never resized. Its size, splitter and column width must all come from
    // the saved state.
    ui::TKQFrm_BSJDWManage second(Context(*dm, fake));
    second.setAttribute(Qt::WA_DeleteOnClose, false);
    second.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(second.size(), size);
    EXPECT_EQ(second.findChild<QSplitter*>(QStringLiteral("spnlTree"))->sizes().front(), treeWidth);
    EXPECT_EQ(nameWidth, 222);
    EXPECT_EQ(second.findChild<QTableView*>(QStringLiteral("grdDeptResList"))->columnWidth(0), 222);
}

TEST_F(ManageEditTest, eachFileDialogPurposeKeepsTheFolderLastChosenUnderIt) {
    const QString imports = QStringLiteral("导入被审计单位数据包");
    const QString exports = QStringLiteral("导出财务数据模板");
    // Nothing is kept yet for a purpose that has never been used.
    EXPECT_EQ(ui::lastFolder(imports), "");
    std::filesystem::create_directories(archives / "下载");
    // Given a file path, the folder that holds the file is kept.
    ui::keepLastFolder(imports, QString::fromStdString(archives / "下载/E001.zip"));
    ui::keepLastFolder(exports, QString::fromStdString(archives.path()));
    // An empty path, as from a cancelled dialog, leaves the folder already kept for that purpose
    // unchanged.
    ui::keepLastFolder(exports, QString());  // a cancelled dialog keeps what was there

    EXPECT_EQ(ui::lastFolder(imports), QString::fromStdString(archives / "下载"));
    // archives.path() ends with a separator, and the kept folder does not, so one is added before
    // comparing.
    EXPECT_EQ(ui::lastFolder(exports) + "/", QString::fromStdString(archives.path()));
}

TEST_F(ManageEditTest, theArrangementWindowKeepsItsSizeAndSplitterToo) {
    const QSize size(720, 540);
    QList<int> sizes;
    {
        ui::TKQFrm_BSJDWResDrag first(Context(*dm, fake));
        first.resize(size);
        first.show();
        QCoreApplication::processEvents();
        auto* splitter = first.findChild<QSplitter*>(QStringLiteral("spnlTree"));
        // The second pane takes the rest of the width after the handle, so the splitter has
        // nothing to redistribute. The actual sizes are then read back.
        splitter->setSizes({300, splitter->width() - 300 - splitter->handleWidth()});
        sizes = splitter->sizes();
        first.close();
    }
    ui::TKQFrm_BSJDWResDrag second(Context(*dm, fake));
    second.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(second.size(), size);
    EXPECT_EQ(second.findChild<QSplitter*>(QStringLiteral("spnlTree"))->sizes(), sizes);
}

TEST_F(ManageEditTest, theTreeComesBackFromTheArrangementWindowAsItWasLeft) {
    ASSERT_NE(nodeAt({"本单位", "财务资料", "凭证", "二月凭证"}), nullptr);
    // Each prefix of a path is expanded from the entity down. Expanding a deep index alone would
    // leave its collapsed ancestors closed.
    for (const std::vector<std::string>& path : {std::vector<std::string>{"本单位", "业务资料", "合同", "采购"},
                                                 std::vector<std::string>{"本单位", "财务资料", "凭证"}})
        for (std::size_t depth = 1; depth <= path.size(); ++depth)
            tree()->expand(window().treeModel().indexOf(nodeAt({path.begin(), path.begin() + static_cast<long>(depth)})));
    // A collapsed sibling is included, so that the restore must also keep nodes closed.
    tree()->collapse(window().treeModel().indexOf(nodeAt({"本单位", "财务数据"})));
    select(nodeAt({"本单位", "财务资料", "凭证"}));
    // The texts of the open nodes, in tree order.
    const auto expanded = [&] {
        std::vector<std::string> open;
        const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < window().treeModel().rowCount(parent); ++r) {
                const QModelIndex child = window().treeModel().index(r, 0, parent);
                if (tree()->isExpanded(child)) open.push_back(child.data().toString().toStdString());
                walk(child);
            }
        };
        // An invalid index stands for the invisible root, so the walk starts at the top-level
        // nodes.
        walk({});
        return open;
    };
    const std::vector<std::string> before = expanded();
    const int reloads = window().reloadCount();
    // One yes, for the confirmation that the delete asks.
    prompt.answers = {true};  // the delete's question

    // In the arrangement window: a voucher of this project deleted, so that the tree is built again.
    dm->conUNITARC.execute("update FinanceResourceInfo set KQTag = 1 where Name = '二月凭证'");
    // Runs on the arrangement dialog once it opens modally. It finds 二月凭证 in the dialog's own
    // model, deletes it and accepts the dialog, so that the main window rebuilds its tree.
    ModalAnswer answer([](QDialog& dialog) {
        auto& arrangement = static_cast<ui::TKQFrm_BSJDWResDrag&>(dialog);
        const store::TreeNode* doomed = nullptr;
        const std::function<void(const store::TreeNode*)> find = [&](const store::TreeNode* n) {
            if (n->text == "二月凭证") doomed = n;
            for (const auto& c : n->children()) find(c.get());
        };
        for (const auto& root : arrangement.entityModel().tree().roots) find(root.get());
        // A failed assertion here returns only from this lambda. answered() is checked afterwards
        // to make sure it ran.
        ASSERT_NE(doomed, nullptr);
        arrangement.selectNode(doomed);
        dialog.findChild<QAction*>(QStringLiteral("actDelete"))->trigger();
        dialog.accept();
    });
    window().findChild<QAction*>(QStringLiteral("actEdit"))->trigger();
    QCoreApplication::processEvents();

    ASSERT_TRUE(answer.answered());
    // Exactly one rebuild follows the accepted arrangement.
    EXPECT_EQ(window().reloadCount(), reloads + 1);
    // The deleted voucher can no longer be found, which shows the tree was built again rather than
    // kept.
    EXPECT_EQ(nodeAt({"本单位", "财务资料", "凭证", "二月凭证"}), nullptr) << "the tree is the new one";
    EXPECT_EQ(expanded(), before);
    // The selection is matched by path in the new tree, because the old node objects are gone.
    EXPECT_EQ(window().selectedNode(), nodeAt({"本单位", "财务资料", "凭证"}));
}

}  // namespace
}  // namespace unitarc::test

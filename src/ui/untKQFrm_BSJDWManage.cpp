/*
 * Shows the audited entities' material as a tree and fills the attribute and list pages from
 * whichever node is current. The constructor builds the widgets, models and handlers through
 * FormCreate, and the tree is first loaded on the first show. Later reloads come from import,
 * delete and edit, always through reloadTree. Each change of node, each of those actions and each
 * close first goes through confirmLeave, which offers to save edits pending on the page in view
 * and can refuse the move. The fields m_shownWhat, m_revertingSelection, m_closing and m_loaded
 * carry state between these handlers.
 */
#include "ui/untKQFrm_BSJDWManage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "package/import.h"
#include "package/reload.h"
#include "package/writing.h"
#include "platform/diag.h"
#include "platform/fs.h"
#include "store/droprules.h"
#include "store/lists.h"
#include "store/records.h"
#include "store/schema.h"
#include "store/snapshot.h"
#include "ui/attributeeditors.h"
#include "ui/guard.h"
#include "ui/images.h"
#include "ui/materialviewer.h"
#include "ui/mnemonic.h"
#include "previews/previews.h"
#include "previews/previewsheet.h"
#include "ui/prompt.h"
#include "ui/qttexts.h"
#include "ui/querymodel.h"
#include "ui/resourcetreemodel.h"
#include "ui/stringgrid.h"
#include "ui/treecolumn.h"
#include "ui/untKQFrm_BSJDWExport.h"
#include "ui/untKQFrm_BSJDWGetFinanceDataMod.h"
#include "ui/untKQFrm_BSJDWResDrag.h"
#include "ui/windowstate.h"
#include "ui_untKQFrm_BSJDWManage.h"

namespace unitarc::ui {

namespace {

// Levels of the management tree.
constexpr int kRoot = 0;
// Entity nodes sit at level 1 below the root: delete takes only these, and entityCodeOf climbs to
// this level to find a node's entity.
constexpr int kEntity = 1;

// Widths in pixels: the width of the single category column, and the tree pane's starting width in
// the splitter.
constexpr int kDeptResColumnWidth = 347;
constexpr int kTreeWidth = 197;

// The level at which the project-information folder sits; tvwResourceChange shows a resource under
// a folder of that name as project information only at this level.
constexpr int kProjectInfoFolderLevel = 4;

// Shown when an action needs a node below the root, and by the delete when the node is not an
// entity.
constexpr const char* kChooseEntity = "请选择被审计单位！";
constexpr const char* kImportTitle = "导入被审计单位数据包";
constexpr const char* kImportFilter = "下载的被审计单位数据包(*.zip);;所有文件 (*.*)";
// Shown instead of the import summary when the reload after an import throws.
constexpr const char* kImportFailed = "导入被审计单位资料树失败！";

// The data file of a financial-data item: its name with this, beside the report.
constexpr const char* kDataFileSuffix = ".xml";

// Starting splitter heights: the financial panel gets 153 against 306 below it (1:2), the common
// page 96 against 384 (1:4).
constexpr int kExtraInfoHeight = 153;
constexpr int kResourceInfoHeight = 96;

// The fields the common list shows, by the kind of the selected node.
QStringList visibleColumnsOf(int kind) {
    QStringList titles;
    for (const std::string& title : store::visibleListColumns(kind)) titles << qs(title);
    return titles;
}

// The host's MDI area: the central widget of a main window, else any MDI area of a
// top-level window.
QMdiArea* hostMdiArea() {
    // Main windows are searched first, so their central MDI area wins. Any other top-level widget
    // holding an MDI area comes second, and nullptr leaves showInHost to show the window on its
    // own.
    const auto topLevels = QApplication::topLevelWidgets();
    for (QWidget* w : topLevels)
        if (auto* main = qobject_cast<QMainWindow*>(w))
            if (auto* mdi = qobject_cast<QMdiArea*>(main->centralWidget())) return mdi;
    for (QWidget* w : topLevels)
        if (auto* mdi = w->findChild<QMdiArea*>()) return mdi;
    return nullptr;
}

}  // namespace

TKQFrm_BSJDWManage::TKQFrm_BSJDWManage(const Context& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(std::make_unique<Ui::TKQFrm_BSJDWManage>()) {
    // setupUi must come before FormCreate, which reaches every widget through m_ui.
    m_ui->setupUi(this);
    setObjectName(kName);
    // The widget deletes itself once closed, so no owner may keep a pointer to it after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    FormCreate();
}

// Both accessors forward to the editors that FormCreate makes, and so they are valid only after
// construction.
const QStringList& TKQFrm_BSJDWManage::valueSpaces() const { return m_editors->valueSpaces(); }

const xml::Document& TKQFrm_BSJDWManage::xmlObj() const { return m_editors->xmlObj(); }

TKQFrm_BSJDWManage::~TKQFrm_BSJDWManage() {
    // The views go before the models they show.
    m_ui->tvwResource->setModel(nullptr);
    m_ui->grdView->setModel(nullptr);
    m_ui->grdDeptResList->setModel(nullptr);
    m_ui->grdResourceInfo->setModel(nullptr);
}

void TKQFrm_BSJDWManage::FormCreate() {
    // A light grey window background, painted by the widget itself because auto-fill is on.
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(background);
    setAutoFillBackground(true);

    // The tabs are the program's to switch.
    m_ui->pcAttribute->tabBar()->hide();
    m_ui->pcList->tabBar()->hide();
    m_ui->pcAttribute->setDocumentMode(true);
    m_ui->pcList->setDocumentMode(true);

    // Toolbar: images, and the items named as the actions they carry.
    const QList<QIcon> tools = toolImages();
    const struct {
        QAction* action;
        int image;
        const char* item;
    } items[] = {{m_ui->actImport, 0, "TBItemImport"},
                 {m_ui->actDelete, 1, "TBItemDelete"},
                 {m_ui->actExportMod, 4, "TBItemExportMod"},
                 {m_ui->actEdit, 2, "TBItemEdit"},
                 {m_ui->ActPackage, 3, "TBItemPackage"}};
    // QList::value gives a null icon for an index past the end, so a short image list leaves an
    // action without an icon instead of failing; the object name is set only when the toolbar has
    // a button for the action.
    for (const auto& item : items) {
        item.action->setIcon(tools.value(item.image));
        if (QWidget* button = m_ui->TBToolbar->widgetForAction(item.action))
            button->setObjectName(QString::fromLatin1(item.item));
    }
    // The tree's menu: the toolbar's actions and the view button's.
    m_actView = new QAction(m_ui->btnViewFile->text(), this);
    m_actView->setObjectName(QStringLiteral("actView"));
    const struct {
        QAction* action;
        char letter;
    } letters[] = {{m_ui->actImport, 'I'}, {m_ui->actDelete, 'D'}, {m_ui->actExportMod, 'T'},
                   {m_ui->actEdit, 'E'},   {m_ui->ActPackage, 'G'}, {m_actView, 'V'}};
    for (const auto& item : letters) setMnemonic(item.action, item.letter);
    // One menu, emptied and refilled by popupActions on each right-click.
    m_pmTree = new QMenu(this);
    m_pmTree->setObjectName(QStringLiteral("pmTree"));

    // imgListTree: our own images, then the host's shared ones from index 8 on.
    m_imgListTree = treeImages();
    try {
        // When the host's images cannot be read, the list keeps only the tree's own images and the
        // report goes to diag.
        m_imgListTree << hostImages();
    } catch (...) {
        // A host without images shows none for those indexes.
        diag::reportCurrent("the host's image list");
    }
    // The model gets its images before the view shows it. Mouse presses come through the
    // viewport's filter and keys through the tree's, both handled in eventFilter.
    m_treeModel = new ResourceTreeModel(this);
    m_treeModel->setImages(m_imgListTree);
    m_ui->tvwResource->setModel(m_treeModel);
    m_ui->tvwResource->viewport()->installEventFilter(this);
    m_ui->tvwResource->installEventFilter(this);
    TreeColumnFit::attach(m_ui->tvwResource);

    // Rows as high as a line of text, as a data grid's are.
    for (QTableView* grid : {m_ui->grdView, m_ui->grdDeptResList}) {
        // For a 16-pixel font, rows are 22 pixels high and can shrink to no less than 20.
        grid->verticalHeader()->setMinimumSectionSize(fontMetrics().height() + 4);
        grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    }

    m_viewModel = new QueryModel(this);
    m_ui->grdView->setModel(m_viewModel);
    // When fitting columns to their contents the header measures only the first 50 rows, so long
    // lists size quickly.
    m_ui->grdView->horizontalHeader()->setResizeContentsPrecision(50);

    // The double-click handler takes row n to the entity's n-th child node, so these rows match
    // the children only while the tree lists them in this order: the basic information first, then
    // the categories.
    cdsDeptResList = new QStandardItemModel(0, 1, this);
    cdsDeptResList->setHorizontalHeaderLabels({QStringLiteral("资料分类")});
    cdsDeptResList->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignCenter);
    // The entity's basic information, then its categories in their order.
    QStringList rows{QString::fromUtf8(schema::BaseInfoName.data(), int(schema::BaseInfoName.size()))};
    for (const schema::Category& c : schema::categories) rows << QString::fromUtf8(c.name.data(), int(c.name.size()));
    for (const QString& row : rows) {
        auto* item = new QStandardItem(row);
        item->setTextAlignment(Qt::AlignCenter);
        item->setEditable(false);
        cdsDeptResList->appendRow(item);
    }
    m_ui->grdDeptResList->setModel(cdsDeptResList);
    m_ui->grdDeptResList->setColumnWidth(0, kDeptResColumnWidth);

    // The tree pane keeps its width and the right pane takes any extra space.
    m_ui->spnlTree->setStretchFactor(0, 0);
    m_ui->spnlTree->setStretchFactor(1, 1);
    // For a window 800 wide the panes start at 197 and 603; a window narrower than 394 still gives
    // the right pane 197.
    m_ui->spnlTree->setSizes({kTreeWidth, std::max(width() - kTreeWidth, kTreeWidth)});

    // The attribute editors: the financial-data grid on a top panel of its own height, its
    // in-cell editors over it; the common page: the material's attributes above its preview.
    m_ui->splExtraInfo->setStretchFactor(0, 0);
    m_ui->splExtraInfo->setStretchFactor(1, 1);
    m_ui->splExtraInfo->setSizes({kExtraInfoHeight, kExtraInfoHeight * 2});
    // The editors drive the basic-information grid, the OK panel, the financial grid with its date
    // and list cell editors, and the material's attribute grid. Every save that follows goes
    // through them.
    m_editors = std::make_unique<AttributeEditors>(
        m_ctx, this,
        AttributeEditors::Parts{m_ui->sgBaseInfo, m_ui->pnlOk, m_ui->sgExtraInfo, m_ui->edtExtraDate,
                                m_ui->edtExtraList, m_ui->grdResourceInfo});
    connect(m_ui->btnModify, &QPushButton::clicked, this, [this] { guarded([this] { btnModifyClick(); }); });
    connect(m_ui->btnSaveFinance, &QPushButton::clicked, this, [this] { guarded([this] { btnSaveFinanceClick(); }); });
    connect(m_ui->btnSaveCommon, &QPushButton::clicked, this, [this] { guarded([this] { btnSaveCommonClick(); }); });
    m_ui->splCommonInfo->setStretchFactor(0, 0);
    m_ui->splCommonInfo->setStretchFactor(1, 1);
    m_ui->splCommonInfo->setSizes({kResourceInfoHeight, kResourceInfoHeight * 4});
    FilePreview* preview = m_ui->pgCtrlViewFile;
    // The viewer shares the preview control and the sheet book with this window, for both the
    // common preview and the financial one.
    m_viewer = std::make_unique<MaterialViewer>(m_ctx, *preview, *m_ui->SheetBookFData);
    connect(preview, &FilePreview::failed, this, [](const QString& text) { guarded([&] { errorBox(text); }); });
    connect(preview, &FilePreview::hookFailed, this, [] { guarded([] { infoBox(QStringLiteral("Sorry!")); }); });
    for (QPushButton* button : {m_ui->btnViewFile, m_ui->btnViewFile2})
        connect(button, &QPushButton::clicked, this, [this] { guarded([this] { btnViewFileClick(); }); });

    // The slot gets the previous index so that currentNodeChanged can move back to it when the
    // user cancels leaving unsaved edits.
    connect(m_ui->tvwResource->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&, const QModelIndex& previous) { guarded([&] { currentNodeChanged(previous); }); });
    connect(m_ui->grdView, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { grdViewDblClick(); }); });
    connect(m_ui->grdDeptResList, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { grdDeptResListDblClick(); }); });
    connect(m_ui->actImport, &QAction::triggered, this, [this] { guarded([this] { actImportExecute(); }); });
    connect(m_ui->actDelete, &QAction::triggered, this, [this] { guarded([this] { actDeleteExecute(); }); });
    connect(m_ui->actExportMod, &QAction::triggered, this, [this] { guarded([this] { actExportModExecute(); }); });
    connect(m_ui->actEdit, &QAction::triggered, this, [this] { guarded([this] { actEditExecute(); }); });
    connect(m_ui->ActPackage, &QAction::triggered, this, [this] { guarded([this] { ActPackageExecute(); }); });
    connect(m_actView, &QAction::triggered, this, [this] { guarded([this] { btnViewFileClick(); }); });

    // The layout is kept under the window's object name, kName.
    rememberLayout(this, QString::fromLatin1(kName));
}

// Without a parent, the window tries to become a sub-window of the host's MDI area, with a frame
// that deletes itself on close and tree image 2 as its icon. In a frame it is shown maximized and
// made active; otherwise it is shown and activated as a window of its own.
void TKQFrm_BSJDWManage::showInHost() {
    if (!parentWidget()) {
        if (QMdiArea* mdi = hostMdiArea()) {
            QMdiSubWindow* frame = mdi->addSubWindow(this);
            frame->setAttribute(Qt::WA_DeleteOnClose);
            frame->setWindowIcon(m_imgListTree.value(2));
        }
    }
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        frame->showMaximized();
        frame->raise();
        if (QMdiArea* mdi = frame->mdiArea()) mdi->setActiveSubWindow(frame);
    } else {
        show();
        raise();
        activateWindow();
    }
}

// Inside an MDI frame the frame is closed; the result is false when the close is refused.
bool TKQFrm_BSJDWManage::closeInHost() {
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    return frame ? frame->close() : close();
}

// m_loaded is set before FormShow runs, so the tree loads on the first show only, even when that
// load fails.
void TKQFrm_BSJDWManage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_loaded) return;
    m_loaded = true;
    guarded([this] { FormShow(); });
}

void TKQFrm_BSJDWManage::FormShow() { reloadTree(QStringLiteral("导入")); }

void TKQFrm_BSJDWManage::closeEvent(QCloseEvent* event) {
    // Once answered the question stays answered: the host may close the window again.
    if (!m_closing) guarded([&] { m_closing = confirmLeave(); });
    if (!m_closing) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Only the page in view counts. The basic-information page counts only with its OK panel shown, so
// the read-only project information that showProjectInfo loads is never offered for saving.
TKQFrm_BSJDWManage::Pending TKQFrm_BSJDWManage::pendingEdits() const {
    const QWidget* page = m_ui->pcAttribute->currentWidget();
    if (page == m_ui->tsXMLEdit && !m_ui->pnlOk->isHidden() && m_editors->baseInfoChanged()) return Pending::BaseInfo;
    if (page == m_ui->tsExtraInfo && !m_ui->spnlExtraInfo->isHidden() && m_editors->extraInfoChanged())
        return Pending::FinanceData;
    if (page == m_ui->tsCommonInfo && m_editors->materialChanged()) return Pending::Material;
    return Pending::None;
}

// True lets the caller go on. Cancel, or a save that fails, gives false and the caller stops.
bool TKQFrm_BSJDWManage::confirmLeave() {
    const Pending pending = pendingEdits();
    if (pending == Pending::None) return true;
    switch (prompt().askSave(m_shownWhat + QStringLiteral("已修改。\n是否保存修改？"), applicationTitle())) {
    case Prompt::SaveAnswer::Save: return savePending(pending);
    case Prompt::SaveAnswer::Discard: return true;
    case Prompt::SaveAnswer::Cancel: break;
    }
    return false;
}

bool TKQFrm_BSJDWManage::savePending(Pending pending) {
    bool saved = false;
    switch (pending) {
    case Pending::None: return true;
    case Pending::BaseInfo: saved = m_editors->saveBaseInfo(m_editors->baseInfoEntity()); break;
    case Pending::FinanceData: saved = m_editors->saveExtraInfo(); break;
    case Pending::Material: saved = m_editors->saveMaterial(); break;
    }
    if (saved) showSaved(m_shownWhat);
    return saved;
}

// For example "已保存：X（14:05:09）", with the time the save ended.
void TKQFrm_BSJDWManage::showSaved(const QString& what) {
    m_ui->stbStatus->showMessage(
        QStringLiteral("已保存：%1（%2）").arg(what, QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
}

QString TKQFrm_BSJDWManage::statusText() const { return m_ui->stbStatus->currentMessage(); }

bool TKQFrm_BSJDWManage::eventFilter(QObject* watched, QEvent* event) {
    // tvwResourceMouseDown: the right button selects the node under the mouse and opens its menu.
    if (watched == m_ui->tvwResource->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex index = m_ui->tvwResource->indexAt(mouse->position().toPoint());
            if (index.isValid()) {
                m_ui->tvwResource->setCurrentIndex(index);
                popupActions(mouse->globalPosition().toPoint());
            }
            return true;
        }
    }
    if (watched == m_ui->tvwResource && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only bare keys and keypad keys are taken; with Shift or Ctrl the keys go to the view as
        // usual.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            const store::TreeNode* node = selectedRecordNode();
            // Delete where the button deletes: an entity's package, asked first as the button asks.
            if (key->key() == Qt::Key_Delete && node && node->level() == kEntity) {
                m_ui->actDelete->trigger();
                return true;
            }
            // F2 is consumed even when editSelection finds nothing to edit.
            if (key->key() == Qt::Key_F2) {
                guarded([this] { editSelection(); });
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// No record gives an empty list, and then no menu. The root offers only import (and view, when it
// carries a file); an entity adds delete, and every level below the root adds export, edit and
// package.
QList<QAction*> TKQFrm_BSJDWManage::contextActions(const store::TreeNode* node) const {
    if (!node || !node->record) return {};
    // The handlers' own rules: below the root everything but the delete, which takes an entity.
    QList<QAction*> actions{m_ui->actImport};
    if (node->level() == kEntity) actions << m_ui->actDelete;
    if (node->level() != kRoot) actions << m_ui->actExportMod << m_ui->actEdit << m_ui->ActPackage;
    if (node->record->fileTag == 1 && schema::category(node->record->kind)) actions << m_actView;
    return actions;
}

void TKQFrm_BSJDWManage::popupActions(const QPoint& at) {
    m_pmTree->clear();
    const QList<QAction*> actions = contextActions(selectedNode());
    if (actions.isEmpty()) return;
    for (QAction* action : actions) {
        // A separator goes before the export entry and before the view entry, splitting the menu
        // into its groups.
        if (action == m_ui->actExportMod || action == m_actView) m_pmTree->addSeparator();
        m_pmTree->addAction(action);
    }
    m_pmTree->popup(at);
}

// Picks the current cell if it is editable, else the first editable cell row by row. For example,
// with the current cell in a read-only column 0 and column 1 editable, row 0 column 1 is chosen.
// The financial grid is used only while its panel is shown.
void TKQFrm_BSJDWManage::editSelection() {
    const store::TreeNode* node = selectedRecordNode();
    if (!node || node->record->fileTag != 1) return;
    // The attributes of the material in view, on the page that shows them.
    QWidget* page = m_ui->pcAttribute->currentWidget();
    QAbstractItemView* editor = nullptr;
    if (page == m_ui->tsCommonInfo)
        editor = m_ui->grdResourceInfo;
    else if (page == m_ui->tsXMLEdit)
        editor = m_ui->sgBaseInfo;
    else if (page == m_ui->tsExtraInfo && !m_ui->spnlExtraInfo->isHidden())
        editor = m_ui->sgExtraInfo;
    if (!editor || !editor->model()) return;
    editor->setFocus(Qt::ShortcutFocusReason);
    QModelIndex cell = editor->currentIndex();
    if (!cell.isValid() || !(cell.flags() & Qt::ItemIsEditable)) {
        cell = {};
        const QAbstractItemModel* model = editor->model();
        for (int row = 0; row < model->rowCount() && !cell.isValid(); ++row)
            for (int column = 0; column < model->columnCount() && !cell.isValid(); ++column)
                if (model->index(row, column).flags() & Qt::ItemIsEditable) cell = model->index(row, column);
    }
    if (!cell.isValid()) return;
    editor->setCurrentIndex(cell);
    editor->edit(cell);
}

int TKQFrm_BSJDWManage::reloadTree(const QString& verb) {
    // Counts every reload, including those that fail; the method always returns 0.
    ++m_reloadCount;
    // Built aside and then put in view, so that the view never sees a tree half made; an
    // error puts in what was built so far and then reaches the caller.
    store::Tree tree;
    package::ReloadResult result;
    m_ui->tvwResource->setUpdatesEnabled(false);
    // The destructor runs when the block below ends, whether the reload threw or not. So the model
    // holds the tree and updates are back on before any failure is shown or the error rethrown.
    struct Resume {
        TKQFrm_BSJDWManage* window;
        store::Tree& tree;
        ~Resume() {
            window->m_treeModel->setTree(std::move(tree));
            window->m_ui->tvwResource->setUpdatesEnabled(true);
        }
    };
    std::exception_ptr error;
    {
        Resume resume{this, tree};
        try {
            package::reloadTree(m_ctx, tree, verb.toStdString(), result, this);
        } catch (...) {
            error = std::current_exception();
        }
    }
    // Nodes that could not be made are reported also when a later error ends the reload.
    for (const std::string& failure : result.failures) errorBox(qs(failure));
    if (error) std::rethrow_exception(error);
    // The first node is selected only after a reload without error.
    if (const store::TreeNode* root = m_treeModel->tree().firstNode()) selectNode(root);
    return 0;
}

store::TreeNode* TKQFrm_BSJDWManage::selectedNode() const {
    return m_treeModel->node(m_ui->tvwResource->currentIndex());
}

store::TreeNode* TKQFrm_BSJDWManage::selectedRecordNode() const {
    store::TreeNode* node = selectedNode();
    return node && node->record ? node : nullptr;
}

// -1 when no node with a record is current.
int TKQFrm_BSJDWManage::selectionKind() const {
    const store::TreeNode* node = selectedRecordNode();
    return node ? node->record->kind : -1;
}

namespace {

// The key of the node's ancestor at level 1, the entity; "" when there is none.
std::string entityCodeOf(const store::TreeNode* node) {
    while (node && node->level() > kEntity) node = node->parent();
    return node && node->level() == kEntity && node->record ? node->record->key : std::string();
}

}  // namespace

QString TKQFrm_BSJDWManage::entityCodeOfSelection() const { return qs(entityCodeOf(selectedNode())); }

// The store gives the path relative to the context's folder. An empty path stays empty; any other
// is joined to the folder and its case resolved on disk.
std::string TKQFrm_BSJDWManage::materialFile(const store::TreeNode* node) const {
    const std::string relative =
        store::materialFilePath(m_ctx, node->record->kind, entityCodeOf(node), node->record->key);
    return relative.empty() ? std::string() : fs::resolveCase(m_ctx.folder + relative);
}

// An invalid index clears the current node without expanding or scrolling.
void TKQFrm_BSJDWManage::selectNode(const store::TreeNode* node) {
    const QModelIndex index = m_treeModel->indexOf(node);
    m_ui->tvwResource->setCurrentIndex(index);
    if (!index.isValid()) return;
    m_ui->tvwResource->expand(index);
    m_ui->tvwResource->scrollTo(index);
}

// Returns 1 when the rows were read and -1 when the read threw. After a failure the grid's columns
// keep the setting of the last list that opened.
int TKQFrm_BSJDWManage::openList(const QString& sql) {
    store::Snapshot rows;
    int opened = 1;
    try {
        rows = store::readSnapshot(m_ctx.connection, sql.toStdString());
    } catch (...) {
        // The list stays empty: that says enough.
        diag::reportCurrent("openList");
        rows = {};
        opened = -1;
    }
    m_viewModel->setSnapshot(std::move(rows));
    if (opened == 1) {
        m_visibleColumns = visibleColumnsOf(selectionKind());
        showListColumns(*m_ui->grdView, *m_viewModel, m_visibleColumns);
    }
    return opened;
}

void TKQFrm_BSJDWManage::currentNodeChanged(const QModelIndex& previous) {
    // Set while the code moves back to the previous node, so that this handler does not ask again
    // for its own move.
    if (m_revertingSelection) return;
    QTreeView* tree = m_ui->tvwResource;
    if (previous.isValid() && previous != tree->currentIndex() && !confirmLeave()) {
        m_revertingSelection = true;
        tree->selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
        m_revertingSelection = false;
        // A click selects its row once this returns: the selection follows the node kept.
        QTimer::singleShot(0, tree, [tree] {
            tree->selectionModel()->select(tree->currentIndex(), QItemSelectionModel::ClearAndSelect);
        });
        return;
    }
    tvwResourceChange();
}

// The node's kind picks the pages. An entity shows the category list, every other kind the common
// list. The project root lists the entities, an entity picks its first category, and the base
// information shows only when it has a file. A category folder without a file lists its contents,
// and a file goes to the financial, project-information or material view by its category.
void TKQFrm_BSJDWManage::tvwResourceChange() {
    using schema::Kind;
    const store::TreeNode* node = selectedRecordNode();
    if (!node) return;
    const store::NodeRecord& record = *node->record;
    const int kind = record.kind;
    m_ui->pcList->setCurrentWidget(kind == schema::number(Kind::Entity) ? m_ui->tsDeptResList : m_ui->tsCommonList);

    if (kind == schema::number(Kind::ProjectRoot)) {
        m_ui->pcAttribute->setCurrentWidget(m_ui->tsList);
        openList(qs(store::entityListSql()));
        return;
    }
    if (kind == schema::number(Kind::Entity)) {
        m_ui->pcAttribute->setCurrentWidget(m_ui->tsList);
        m_ui->grdDeptResList->setCurrentIndex(cdsDeptResList->index(0, 0));
        return;
    }
    if (kind == schema::number(Kind::BaseInfo)) {
        if (record.fileTag == 1) showBaseInfo(node);
        return;
    }
    const schema::Category* category = schema::category(kind);
    if (!category) return;
    if (record.fileTag != 1) {
        openList(qs(store::folderListSql(kind, record.key)));
        m_ui->pcAttribute->setCurrentWidget(m_ui->tsList);
        return;
    }
    if (category->kind == Kind::FinanceData) {
        showFinanceData(node);
    } else if (category->kind == Kind::AuditResource && node->parent() && node->parent()->text == store::kProjectInfoFolder &&
               node->parent()->level() == kProjectInfoFolderLevel) {
        showProjectInfo(node);
    } else {
        showMaterial(node);
    }
}

// The entity is the base-information node's parent; with no parent record the editors load with an
// empty key.
void TKQFrm_BSJDWManage::showBaseInfo(const store::TreeNode* node) {
    m_editors->hideCellEditors();
    m_ui->pcAttribute->setCurrentWidget(m_ui->tsXMLEdit);
    const store::TreeNode* entity = node->parent();
    m_shownWhat = (entity ? qs(entity->text) : QString()) + QStringLiteral("的基本信息");
    m_editors->loadBaseInfo(entity && entity->record ? entity->record->key : std::string());
    m_ui->pnlOk->show();
    m_ui->pnlInfo->show();
    m_ui->sgBaseInfo->setEditing(true);
}

// For an item named "Report" whose file is in folder F, the data file is F/Report.xml. A name that
// is not a plain component (one holding a separator, say) gives no data file, so the financial
// panel is hidden and only the preview shows.
void TKQFrm_BSJDWManage::showFinanceData(const store::TreeNode* node) {
    // The data file: the item's name with ".xml", beside the item's file.
    std::string dataFile;
    const std::string file = materialFile(node);
    const std::string name = node->text + kDataFileSuffix;
    if (!file.empty() && fs::isPlainComponent(name)) dataFile = fs::resolveCase(fs::folderOf(file) + name);
    // The page in view first: the in-cell editor that the load places over the first value
    // finds the grid where the page's layout puts it, not where a page never shown left it.
    m_ui->pcAttribute->setCurrentWidget(m_ui->tsExtraInfo);
    m_shownWhat = qs(node->text);
    if (!dataFile.empty() && fs::isFile(dataFile)) {
        m_editors->hideCellEditors();
        m_ui->spnlExtraInfo->show();
        m_ui->pnlExtraContent->show();
        m_editors->loadExtraInfo(dataFile);
    } else {
        m_ui->spnlExtraInfo->hide();
    }
    m_viewer->previewFinanceFile(qs(file));
}

// The project information loads read-only: the OK panel hidden and the grid not editable.
void TKQFrm_BSJDWManage::showProjectInfo(const store::TreeNode* node) {
    m_editors->hideCellEditors();
    m_ui->pnlOk->hide();
    m_ui->pnlInfo->show();
    m_editors->loadProjectInfo(materialFile(node));
    m_ui->sgBaseInfo->setEditing(false);
    m_ui->pcAttribute->setCurrentWidget(m_ui->tsXMLEdit);
}

// The attributes and the preview both come from the node's kind, entity key and record key.
void TKQFrm_BSJDWManage::showMaterial(const store::TreeNode* node) {
    m_shownWhat = qs(node->text);
    m_editors->showMaterial(node->record->kind, entityCodeOf(node), node->record->key);
    m_ui->pcAttribute->setCurrentWidget(m_ui->tsCommonInfo);
    m_viewer->previewFile(qs(materialFile(node)));
}

// On the root's list the row's entity code is looked up, on any other list its DirID. With no
// current cell the first row is used, and a missing column or row does nothing.
void TKQFrm_BSJDWManage::grdViewDblClick() {
    const store::Snapshot& rows = m_viewModel->snapshot();
    if (rows.empty()) return;
    store::TreeNode* selected = selectedNode();
    if (!selected) return;
    const QModelIndex current = m_ui->grdView->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    const int column = m_viewModel->fieldColumn(
        qs(selected->level() == kRoot ? schema::alias::AuditedDeptCode : schema::col::DirID));
    if (column < 0 || row >= static_cast<int>(rows.rows.size())) return;
    const std::string key = db::valueText(rows.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]);
    // The match is searched for from the selected node, and only a node that is found becomes
    // current.
    if (store::TreeNode* found = store::findNode(selected, key, -1, store::SearchMode::Same)) selectNode(found);
}

// Row n moves to the selected node's n-th child; a row past the last child does nothing.
void TKQFrm_BSJDWManage::grdDeptResListDblClick() {
    const store::TreeNode* selected = selectedNode();
    if (!selected) return;
    const QModelIndex current = m_ui->grdDeptResList->currentIndex();
    const store::TreeNode* node = selected->firstChild();
    for (int before = current.isValid() ? current.row() : 0; node && before > 0; --before) node = node->nextSibling();
    if (node) selectNode(node);
}

// Pending edits are settled first. The packages are imported even when the reload after them
// throws; in that case the failure text is shown instead of the summary.
void TKQFrm_BSJDWManage::actImportExecute() {
    if (!confirmLeave()) return;
    const QStringList files = prompt().openFiles(QString::fromUtf8(kImportTitle), QString::fromUtf8(kImportFilter));
    if (files.isEmpty()) return;
    WaitCursor hourglass;
    std::vector<std::string> archives;
    for (const QString& file : files) archives.push_back(file.toStdString());
    const package::ImportOutcome outcome = package::importPackages(m_ctx, archives);
    QString shown;
    try {
        reloadTree(QStringLiteral("导入"));
        shown = qs(package::importSummary(outcome));
    } catch (...) {
        diag::reportCurrent("actImportExecute");
        shown = QString::fromUtf8(kImportFailed);
    }
    infoBox(shown);
}

// Only an entity with a non-empty key is deleted, after pending edits are settled and the user
// agrees. The tree reloads before the result is shown, and a warning follows when the delete left
// something behind.
void TKQFrm_BSJDWManage::actDeleteExecute() {
    const store::TreeNode* node = selectedRecordNode();
    if (!node) return;
    if (node->level() != kEntity) {
        infoBox(QString::fromUtf8(kChooseEntity));
        return;
    }
    const std::string code = node->record->key;
    if (code.empty()) return;
    const std::string name = node->text;
    if (!confirmLeave()) return;
    if (!prompt().question(QStringLiteral("确定删除被审计单位[") + qs(name) + QStringLiteral("]的数据包吗？"),
                           applicationTitle()))
        return;
    const package::DeleteOutcome done = package::deleteEntityAction(m_ctx, code, name);
    reloadTree(QStringLiteral("删除"));
    infoBox(qs(done.message));
    if (const std::string note = package::leftoverNote(done); !note.empty())
        prompt().warning(qs(note), applicationTitle());
}

// The entity code comes from the ancestor entity, so any node below the root works. When
// fillTemplateList throws, the error goes to guarded and no dialog opens.
void TKQFrm_BSJDWManage::actExportModExecute() {
    const store::TreeNode* node = selectedRecordNode();
    if (!node) return;
    if (node->level() == kRoot) {
        infoBox(QString::fromUtf8(kChooseEntity));
        return;
    }
    // A dialog on the stack, in export mode, opened only when the entity has templates.
    TKQFrm_BSJDWGetFinanceDataMod dialog(m_ctx, this);
    const std::string code = entityCodeOfSelection().toStdString();
    const QString name = qs(store::entityField(m_ctx, code, "AuditedDeptName"));
    dialog.setExportMode(name);
    dialog.fillTemplateList(code);
    if (dialog.templateCount() > 0)
        dialog.exec();
    else
        infoBox(QStringLiteral("被审计单位[") + name + QStringLiteral("]没有财务数据模板！"));
}

void TKQFrm_BSJDWManage::actEditExecute() {
    const store::TreeNode* node = selectedRecordNode();
    if (!node) return;
    if (node->level() == kRoot) {
        infoBox(QString::fromUtf8(kChooseEntity));
        return;
    }
    if (!confirmLeave()) return;
    if (!runResourceArrangement(m_ctx, this)) return;
    // The arrangement window is gone before the tree is built again.
    QCoreApplication::processEvents();
    QString shown;
    try {
        // The tree comes back as the user left it: the same folders open, the same node chosen.
        const TreeState before = treeState(*m_ui->tvwResource, ResourceTreeModel::KeyRole);
        reloadTree(QStringLiteral("保存"));
        restoreTreeState(*m_ui->tvwResource, before, ResourceTreeModel::KeyRole);
        shown = QStringLiteral("保存被审计单位资料树成功！");
    } catch (...) {
        diag::reportCurrent("actEditExecute");
        shown = QStringLiteral("保存被审计单位资料树失败！");
    }
    infoBox(shown);
}

void TKQFrm_BSJDWManage::ActPackageExecute() {
    const store::TreeNode* node = selectedRecordNode();
    if (!node) return;
    if (node->level() == kRoot) {
        infoBox(QString::fromUtf8(kChooseEntity));
        return;
    }
    // The package dialog opens for any node below the root; the selected node is not passed to it.
    TKQFrm_BSJDWExport dialog(m_ctx, this);
    dialog.exec();
}

// ---- The attribute editors and the view button

void TKQFrm_BSJDWManage::btnModifyClick() {
    // Saved for the entity of the selected node.
    if (m_editors->saveBaseInfo(entityCodeOfSelection().toStdString())) showSaved(m_shownWhat);
}

void TKQFrm_BSJDWManage::btnSaveFinanceClick() {
    // Without a data file for the selected item the grid shows another item's values.
    if (m_ui->spnlExtraInfo->isHidden()) return;
    if (m_editors->saveExtraInfo()) showSaved(m_shownWhat);
}

void TKQFrm_BSJDWManage::btnSaveCommonClick() {
    // Read before the save, so the status line changes only when there were typed changes to save.
    const bool typed = m_editors->materialChanged();
    if (m_editors->saveMaterial() && typed) showSaved(m_shownWhat);
}

// Only nodes that carry a file can be viewed.
void TKQFrm_BSJDWManage::btnViewFileClick() {
    const store::TreeNode* node = selectedRecordNode();
    if (!node || node->record->fileTag != 1) return;
    m_viewer->viewMaterial(node->record->kind, entityCodeOf(node), node->record->key, node->text);
}

FilePreview& TKQFrm_BSJDWManage::filePreview() const { return *m_ui->pgCtrlViewFile; }

// Forwards to the preview control and returns its result.
int TKQFrm_BSJDWManage::openDatabase(const QString& path) { return m_ui->pgCtrlViewFile->openDatabase(path); }

}  // namespace unitarc::ui

#include "ui/untKQFrm_BSJDWManage.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/import.h"
#include "package/reload.h"
#include "package/writing.h"
#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/attributes.h"
#include "store/lists.h"
#include "store/records.h"
#include "store/schema.h"
#include "ui/extracelleditors.h"
#include "ui/guard.h"
#include "ui/images.h"
#include "previews/previews.h"
#include "previews/previewsheet.h"
#include "ui/prompt.h"
#include "ui/querymodel.h"
#include "ui/resourcetreemodel.h"
#include "ui/stringgrid.h"
#include "ui/treecolumn.h"
#include "ui/untKQFrm_BSJDWExport.h"
#include "ui/untKQFrm_BSJDWGetFinanceDataMod.h"
#include "ui/untKQFrm_BSJDWResDrag.h"
#include "ui_untKQFrm_BSJDWManage.h"

namespace unitarc::ui {

namespace {

// Levels of the management tree.
constexpr int kRoot = 0;
constexpr int kEntity = 1;

constexpr int kMinColumnWidth = 100;
constexpr int kMaxColumnWidth = 150;
constexpr int kDeptResColumnWidth = 347;
constexpr int kTreeWidth = 197;

constexpr const char* kProjectInfoFolder = "项目基本信息";
constexpr int kProjectInfoFolderLevel = 4;

constexpr const char* kChooseEntity = "请选择被审计单位！";
constexpr const char* kImportTitle = "导入被审计单位数据包";
constexpr const char* kImportFilter = "下载的被审计单位数据包(*.zip);;所有文件 (*.*)";
constexpr const char* kImportFailed = "导入被审计单位资料树失败！";

// The attribute editors.
constexpr const char* kLoadBaseInfoFailed = "载入被审计单位基本信息出错！";
constexpr const char* kSaveBaseInfoFailed = "保存被审计单位基本信息出错！";
constexpr const char* kLoadProjectInfoFailed = "载入项目基本信息出错！";
constexpr const char* kLoadExtraInfoFailed = "载入财务数据信息出错！";
constexpr const char* kSaveExtraInfoFailed = "保存财务数据信息出错！";
constexpr const char* kItemHeader = "数据项";
constexpr const char* kValueHeader = "值";
constexpr const char* kBaseInfoGrid = "SGBASEINFO";
constexpr const char* kExtraInfoGrid = "SGEXTRAINFO";
// Items named so hold dates.
constexpr const char* kTimeWord = "时间";
constexpr const char* kDateWord = "日期";
constexpr const char* kDataFileSuffix = ".xml";
constexpr int kExtraInfoHeight = 153;

// The previews and the view button.
constexpr const char* kFormatError = "资料的文件格式有误！";
constexpr const char* kFileMissing = "资料的文件不存在！";
constexpr const char* kViewerCaption = "被审计单位资料：";
constexpr const char* kWorkingPaperType = "DGGL_";
constexpr int kViewMode = 1;
constexpr int kNoRightToChange = -91;
constexpr int kResourceInfoHeight = 96;
// Fields of a material's attributes that are never typed into.
constexpr const char* kFixedFields[] = {"标题", "类型"};

// The fields the common list shows, by the kind of the selected node.
QStringList visibleColumnsOf(int kind) {
    QStringList titles;
    for (const std::string& title : store::visibleListColumns(kind)) titles << QString::fromStdString(title);
    return titles;
}

// The host's MDI area: the central widget of a main window, else any MDI area of a
// top-level window.
QMdiArea* hostMdiArea() {
    const auto topLevels = QApplication::topLevelWidgets();
    for (QWidget* w : topLevels)
        if (auto* main = qobject_cast<QMainWindow*>(w))
            if (auto* mdi = qobject_cast<QMdiArea*>(main->centralWidget())) return mdi;
    for (QWidget* w : topLevels)
        if (auto* mdi = w->findChild<QMdiArea*>()) return mdi;
    return nullptr;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// XML to grid: the headers, a row per item, and the value of the first item selected.
void showRows(StringGrid& grid, const std::vector<store::AttributeRow>& rows) {
    grid.setRowCount(static_cast<int>(rows.size()) + 1);
    grid.setCell(0, 0, QString::fromUtf8(kItemHeader));
    grid.setCell(1, 0, QString::fromUtf8(kValueHeader));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        grid.setCell(0, static_cast<int>(i) + 1, qs(rows[i].name));
        grid.setCell(1, static_cast<int>(i) + 1, qs(rows[i].value));
    }
    if (!rows.empty()) grid.selectCell(1, 1);
}

std::vector<store::AttributeRow> gridRows(StringGrid& grid) {
    grid.finishEditing();
    std::vector<store::AttributeRow> rows;
    for (int row = 1; row < grid.rowCount(); ++row)
        rows.push_back({grid.cell(0, row).toStdString(), grid.cell(1, row).toStdString()});
    return rows;
}

// The document written beside the file and then moved over it, so that a failed write
// leaves the file as it was (and a file that shares its data with another name through a
// link is not changed under that name).
void saveOver(const xml::Document& doc, const std::string& path) {
    const std::string temporary = path + ".~saving";
    std::error_code ignored;
    if (!doc.save(temporary)) {
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot write " + temporary);
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot replace " + path + ": " + error.message());
    }
}

bool isSpreadsheet(const std::string& extension) {
    return extension == ".XLS" || extension == ".XLT" || extension == ".CSV";
}

// A date typed into the attribute grid, with the time of day when one follows it.
std::optional<double> parseDateTime(const QString& typed) {
    const QStringList parts = typed.simplified().split(QLatin1Char(' '));
    if (parts.isEmpty() || parts.size() > 2) return std::nullopt;
    std::optional<double> day = text::parseShortDate(parts[0].toStdString());
    if (!day || parts.size() == 1) return day;
    const QStringList clock = parts[1].split(QLatin1Char(':'));
    if (clock.size() < 2 || clock.size() > 3) return std::nullopt;
    int values[3] = {0, 0, 0};
    constexpr int limits[3] = {24, 60, 60};
    for (int i = 0; i < static_cast<int>(clock.size()); ++i) {
        bool number = false;
        values[i] = clock[i].toInt(&number);
        if (!number || values[i] < 0 || values[i] >= limits[i]) return std::nullopt;
    }
    return *day + (values[0] * 3600 + values[1] * 60 + values[2]) / 86400.0;
}

// The common page's attribute grid: the material's row, its editable fields typed into and
// kept as an edit of the query until the OK button posts it. Rows are neither added nor
// removed.
class AttributeModel final : public QueryModel {
public:
    AttributeModel(db::Query& query, QObject* parent) : QueryModel(query, parent), m_query(query) {}

    void setEditable(int column, bool editable) {
        if (editable)
            m_editable.insert(column);
        else
            m_editable.remove(column);
    }
    void clearEditable() { m_editable.clear(); }
    bool isEditable(int column) const { return m_editable.contains(column); }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QueryModel::flags(index);
        if (index.isValid() && m_editable.contains(index.column())) flags |= Qt::ItemIsEditable;
        return flags;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::EditRole) return QueryModel::data(index, role);
        if (!index.isValid() || !m_query.isOpen() || index.row() >= rowCount() || index.column() >= columnCount())
            return {};
        try {
            // The current row reads back what was typed into it before the post.
            if (static_cast<std::size_t>(index.row()) == m_query.recNo())
                return displayText(m_query.value(field(index.column())));
        } catch (...) {
            diag::reportCurrent("AttributeModel::data");
            return {};
        }
        return QueryModel::data(index, Qt::DisplayRole);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !index.isValid() || !m_editable.contains(index.column())) return false;
        try {
            const std::string name = field(index.column());
            if (m_query.recNo() != static_cast<std::size_t>(index.row()))
                m_query.moveTo(static_cast<std::size_t>(index.row()));
            const db::Value current = m_query.value(name);
            const QString typed = value.toString();
            db::Value next;
            const QString title = QString::fromStdString(name);
            if (std::holds_alternative<double>(current) || title.contains(QString::fromUtf8(kTimeWord)) ||
                title.contains(QString::fromUtf8(kDateWord))) {
                // A date field takes a date (with or without its time) or nothing.
                if (!typed.trimmed().isEmpty()) {
                    const std::optional<double> day = parseDateTime(typed);
                    if (!day) return false;
                    next = *day;
                }
            } else if (std::holds_alternative<long long>(current)) {
                bool number = false;
                const long long n = typed.trimmed().toLongLong(&number);
                if (!number) return false;
                next = n;
            } else {
                next = typed.toStdString();
            }
            m_query.setValue(name, std::move(next));
        } catch (...) {
            diag::reportCurrent("AttributeModel::setData");
            return false;
        }
        emit dataChanged(index, index);
        return true;
    }

private:
    std::string field(int column) const { return headerData(column, Qt::Horizontal).toString().toStdString(); }

    db::Query& m_query;
    QSet<int> m_editable;
};

}  // namespace

TKQFrm_BSJDWManage::TKQFrm_BSJDWManage(const Context& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(std::make_unique<Ui::TKQFrm_BSJDWManage>()) {
    m_ui->setupUi(this);
    setObjectName(kName);
    setAttribute(Qt::WA_DeleteOnClose);
    FormCreate();
}

const QStringList& TKQFrm_BSJDWManage::valueSpaces() const { return m_cellEditors->valueSpaces; }

TKQFrm_BSJDWManage::~TKQFrm_BSJDWManage() {
    // The views go before the models they show.
    m_ui->tvwResource->setModel(nullptr);
    m_ui->grdView->setModel(nullptr);
    m_ui->grdDeptResList->setModel(nullptr);
    m_ui->grdResourceInfo->setModel(nullptr);
}

void TKQFrm_BSJDWManage::FormCreate() {
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(background);
    setAutoFillBackground(true);

    // The tabs are the program's to switch.
    m_ui->pcAttribute->tabBar()->hide();
    m_ui->pcList->tabBar()->hide();
    m_ui->pcAttribute->setDocumentMode(true);
    m_ui->pcList->setDocumentMode(true);

    qryTemp.setConnection(&m_ctx.connection);
    qryAuditedDept.setConnection(&m_ctx.connection);
    qryView.setConnection(&m_ctx.connection);
    qryResourceInfo.setConnection(&m_ctx.connection);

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
    for (const auto& item : items) {
        item.action->setIcon(tools.value(item.image));
        if (QWidget* button = m_ui->TBToolbar->widgetForAction(item.action))
            button->setObjectName(QString::fromLatin1(item.item));
    }

    // imgListTree: our own images, then the host's shared ones from index 8 on.
    m_imgListTree = treeImages();
    try {
        m_imgListTree << hostImages();
    } catch (...) {
        // A host without images shows none for those indexes.
    }
    m_treeModel = new ResourceTreeModel(this);
    m_treeModel->setImages(m_imgListTree);
    m_ui->tvwResource->setModel(m_treeModel);
    m_ui->tvwResource->viewport()->installEventFilter(this);
    TreeColumnFit::attach(m_ui->tvwResource);

    // Rows as high as a line of text, as a data grid's are.
    for (QTableView* grid : {m_ui->grdView, m_ui->grdDeptResList}) {
        grid->verticalHeader()->setMinimumSectionSize(fontMetrics().height() + 4);
        grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    }

    m_viewModel = new QueryModel(qryView, this);
    m_ui->grdView->setModel(m_viewModel);
    m_ui->grdView->horizontalHeader()->setResizeContentsPrecision(50);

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

    m_ui->spnlTree->setStretchFactor(0, 0);
    m_ui->spnlTree->setStretchFactor(1, 1);
    m_ui->spnlTree->setSizes({kTreeWidth, std::max(width() - kTreeWidth, kTreeWidth)});

    // The attribute editors: the financial-data grid on a top panel of its own height, its
    // in-cell editors over it. The list completes nothing: each change is judged as typed.
    m_ui->splExtraInfo->setStretchFactor(0, 0);
    m_ui->splExtraInfo->setStretchFactor(1, 1);
    m_ui->splExtraInfo->setSizes({kExtraInfoHeight, kExtraInfoHeight * 2});
    m_cellEditors = std::make_unique<ExtraCellEditors>(this, m_ui->sgExtraInfo, m_ui->edtExtraDate, m_ui->edtExtraList);
    for (StringGrid* grid : {m_ui->sgBaseInfo, m_ui->sgExtraInfo}) {
        connect(grid, &StringGrid::cellSelected, this,
                [this, grid](int col, int row) { guarded([&] { sgBaseInfoSelectCell(grid, col, row); }); });
        connect(grid, &StringGrid::topLeftChanged, this, [this] { guarded([this] { sgBaseInfoTopLeftChanged(); }); });
    }
    connect(m_ui->btnModify, &QPushButton::clicked, this, [this] { guarded([this] { btnModifyClick(); }); });
    connect(m_ui->btnSaveFinance, &QPushButton::clicked, this, [this] { guarded([this] { btnSaveFinanceClick(); }); });
    connect(m_ui->btnSaveCommon, &QPushButton::clicked, this, [this] { guarded([this] { btnSaveCommonClick(); }); });

    // The common page: the material's attributes above its preview.
    m_resourceInfoModel = new AttributeModel(qryResourceInfo, this);
    m_ui->grdResourceInfo->setModel(m_resourceInfoModel);
    m_ui->grdResourceInfo->horizontalHeader()->setResizeContentsPrecision(50);
    m_ui->grdResourceInfo->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_ui->splCommonInfo->setStretchFactor(0, 0);
    m_ui->splCommonInfo->setStretchFactor(1, 1);
    m_ui->splCommonInfo->setSizes({kResourceInfoHeight, kResourceInfoHeight * 4});
    FilePreview* preview = m_ui->pgCtrlViewFile;
    connect(preview, &FilePreview::failed, this, [](const QString& text) { guarded([&] { errorBox(text); }); });
    connect(preview, &FilePreview::hookFailed, this, [] { guarded([] { infoBox(QStringLiteral("Sorry!")); }); });
    for (QPushButton* button : {m_ui->btnViewFile, m_ui->btnViewFile2})
        connect(button, &QPushButton::clicked, this, [this] { guarded([this] { btnViewFileClick(); }); });

    connect(m_ui->tvwResource->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { guarded([this] { tvwResourceChange(); }); });
    connect(m_ui->grdView, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { grdViewDblClick(); }); });
    connect(m_ui->grdDeptResList, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { grdDeptResListDblClick(); }); });
    connect(m_ui->actImport, &QAction::triggered, this, [this] { guarded([this] { actImportExecute(); }); });
    connect(m_ui->actDelete, &QAction::triggered, this, [this] { guarded([this] { actDeleteExecute(); }); });
    connect(m_ui->actExportMod, &QAction::triggered, this, [this] { guarded([this] { actExportModExecute(); }); });
    connect(m_ui->actEdit, &QAction::triggered, this, [this] { guarded([this] { actEditExecute(); }); });
    connect(m_ui->ActPackage, &QAction::triggered, this, [this] { guarded([this] { ActPackageExecute(); }); });
}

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

bool TKQFrm_BSJDWManage::closeInHost() {
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    return frame ? frame->close() : close();
}

void TKQFrm_BSJDWManage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_loaded) return;
    m_loaded = true;
    guarded([this] { FormShow(); });
}

void TKQFrm_BSJDWManage::FormShow() { reloadTree(QStringLiteral("导入")); }

bool TKQFrm_BSJDWManage::eventFilter(QObject* watched, QEvent* event) {
    // tvwResourceMouseDown: the right button selects the node under the mouse.
    if (watched == m_ui->tvwResource->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex index = m_ui->tvwResource->indexAt(mouse->position().toPoint());
            if (index.isValid()) m_ui->tvwResource->setCurrentIndex(index);
        }
    }
    return QWidget::eventFilter(watched, event);
}

int TKQFrm_BSJDWManage::reloadTree(const QString& verb) {
    ++m_reloadCount;
    // Built aside and then put in view, so that the view never sees a tree half made; an
    // error puts in what was built so far and then reaches the caller.
    store::Tree tree;
    package::ReloadResult result;
    m_ui->tvwResource->setUpdatesEnabled(false);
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

std::string TKQFrm_BSJDWManage::materialFile(const store::TreeNode* node) const {
    const std::string relative =
        store::materialFilePath(m_ctx, node->record->kind, entityCodeOf(node), node->record->key);
    return relative.empty() ? std::string() : fs::resolveCase(m_ctx.folder + relative);
}

void TKQFrm_BSJDWManage::selectNode(const store::TreeNode* node) {
    const QModelIndex index = m_treeModel->indexOf(node);
    m_ui->tvwResource->setCurrentIndex(index);
    if (!index.isValid()) return;
    m_ui->tvwResource->expand(index);
    m_ui->tvwResource->scrollTo(index);
}

int TKQFrm_BSJDWManage::openList(const QString& sql) {
    const int opened = store::runQuery(qryView, sql.toStdString());
    if (opened != 1) qryView.close();
    m_viewModel->refresh();
    if (opened == 1) qryViewAfterOpen();
    return opened;
}

void TKQFrm_BSJDWManage::qryViewAfterOpen() {
    m_visibleColumns = visibleColumnsOf(selectionKind());
    QTableView* grid = m_ui->grdView;
    for (int column = 0; column < m_viewModel->columnCount(); ++column) {
        const QString field = m_viewModel->headerData(column, Qt::Horizontal).toString();
        const bool visible = m_visibleColumns.contains(field);
        grid->setColumnHidden(column, !visible);
        if (!visible) continue;
        const int natural = std::max(grid->horizontalHeader()->sectionSizeHint(column),
                                     static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column));
        grid->setColumnWidth(column, std::clamp(natural, kMinColumnWidth, kMaxColumnWidth));
        m_viewModel->setTitleCentred(column, true);
    }
}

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
    } else if (category->kind == Kind::AuditResource && node->parent() && node->parent()->text == kProjectInfoFolder &&
               node->parent()->level() == kProjectInfoFolderLevel) {
        showProjectInfo(node);
    } else {
        showMaterial(node);
    }
}

void TKQFrm_BSJDWManage::showBaseInfo(const store::TreeNode* node) {
    hideCellEditors();
    m_ui->pcAttribute->setCurrentWidget(m_ui->tsXMLEdit);
    const store::TreeNode* entity = node->parent();
    loadBaseInfo(entity && entity->record ? qs(entity->record->key) : QString());
    m_ui->pnlOk->show();
    m_ui->pnlInfo->show();
    m_ui->sgBaseInfo->setEditing(true);
}

void TKQFrm_BSJDWManage::showFinanceData(const store::TreeNode* node) {
    // The data file: the item's name with ".xml", beside the item's file.
    std::string dataFile;
    const std::string file = materialFile(node);
    const std::string name = node->text + kDataFileSuffix;
    if (!file.empty() && fs::isPlainComponent(name)) dataFile = fs::resolveCase(fs::folderOf(file) + name);
    // The page in view first: the in-cell editor that the load places over the first value
    // finds the grid where the page's layout puts it, not where a page never shown left it.
    m_ui->pcAttribute->setCurrentWidget(m_ui->tsExtraInfo);
    if (!dataFile.empty() && fs::isFile(dataFile)) {
        hideCellEditors();
        m_ui->spnlExtraInfo->show();
        m_ui->pnlExtraContent->show();
        loadExtraInfo(qs(dataFile));
    } else {
        m_ui->spnlExtraInfo->hide();
    }
    previewFinanceFile(qs(file));
}

void TKQFrm_BSJDWManage::showProjectInfo(const store::TreeNode* node) {
    hideCellEditors();
    m_ui->pnlOk->hide();
    m_ui->pnlInfo->show();
    loadProjectInfo(qs(materialFile(node)));
    m_ui->sgBaseInfo->setEditing(false);
    m_ui->pcAttribute->setCurrentWidget(m_ui->tsXMLEdit);
}

void TKQFrm_BSJDWManage::showMaterial(const store::TreeNode* node) {
    const int kind = node->record->kind;
    if (store::runQuery(qryResourceInfo, store::materialSql(kind, node->record->key)) != 1) qryResourceInfo.close();
    qryResourceInfoAfterOpen();
    m_ui->pcAttribute->setCurrentWidget(m_ui->tsCommonInfo);
    previewFile(qs(materialFile(node)));
}

void TKQFrm_BSJDWManage::grdViewDblClick() {
    if (!qryView.isOpen() || qryView.isEmpty()) return;
    store::TreeNode* selected = selectedNode();
    if (!selected) return;
    const QModelIndex current = m_ui->grdView->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    const std::string_view keyName = selected->level() == 0 ? schema::alias::AuditedDeptCode : schema::col::DirID;
    const QString keyField = QString::fromUtf8(keyName.data(), static_cast<qsizetype>(keyName.size()));
    const int column = m_viewModel->fieldColumn(keyField);
    if (column < 0) return;
    const std::string key =
        db::valueText(qryView.valueAt(static_cast<std::size_t>(row), static_cast<std::size_t>(column)));
    if (store::TreeNode* found = store::findNode(selected, key, -1, store::SearchMode::Same)) selectNode(found);
}

void TKQFrm_BSJDWManage::grdDeptResListDblClick() {
    const store::TreeNode* selected = selectedNode();
    if (!selected) return;
    const QModelIndex current = m_ui->grdDeptResList->currentIndex();
    const store::TreeNode* node = selected->firstChild();
    for (int before = current.isValid() ? current.row() : 0; node && before > 0; --before) node = node->nextSibling();
    if (node) selectNode(node);
}

void TKQFrm_BSJDWManage::actImportExecute() {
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
        shown = QString::fromUtf8(kImportFailed);
    }
    infoBox(shown);
}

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
    if (!prompt().question(QStringLiteral("确定删除被审计单位[") + qs(name) + QStringLiteral("]的数据包吗？"),
                           applicationTitle()))
        return;
    const package::DeleteOutcome done = package::deleteEntityAction(m_ctx, code, name);
    reloadTree(QStringLiteral("删除"));
    infoBox(qs(done.message));
}

void TKQFrm_BSJDWManage::actExportModExecute() {
    const store::TreeNode* node = selectedRecordNode();
    if (!node) return;
    if (node->level() == kRoot) {
        infoBox(QString::fromUtf8(kChooseEntity));
        return;
    }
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
    if (!runResourceArrangement(m_ctx, this)) return;
    // The arrangement window is gone before the tree is built again.
    QCoreApplication::processEvents();
    QString shown;
    try {
        reloadTree(QStringLiteral("保存"));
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
    TKQFrm_BSJDWExport dialog(m_ctx, this);
    dialog.exec();
}

// ---- The attribute editors

bool TKQFrm_BSJDWManage::loadBaseInfo(const QString& code) {
    try {
        m_xmlObj = xml::Document();
        m_xmlSource = XmlSource::None;
        const std::string key = code.toStdString();
        if (!m_xmlObj.loadText(store::readBaseInfo(qryTemp, key)))
            throw std::runtime_error("the basic information of " + key + " is no document: " + m_xmlObj.error());
        std::vector<store::AttributeRow> rows;
        if (store::xmlToRows(m_xmlObj, rows) != 1) throw std::runtime_error("no items in the basic information");
        m_xmlSource = XmlSource::BaseInfo;
        m_xmlKey = key;
        showRows(*m_ui->sgBaseInfo, rows);
        return true;
    } catch (...) {
        diag::reportCurrent("loadBaseInfo");
        infoBox(QString::fromUtf8(kLoadBaseInfoFailed));
        return false;
    }
}

bool TKQFrm_BSJDWManage::saveBaseInfo(const QString& code) {
    try {
        const std::string key = code.toStdString();
        // Only the document of this entity's basic information goes into its row: after a
        // failed load there is none, and nothing is written.
        if (m_xmlSource != XmlSource::BaseInfo || m_xmlKey != key)
            throw std::runtime_error("the basic information of " + key + " is not loaded");
        if (store::rowsToXml(gridRows(*m_ui->sgBaseInfo), m_xmlObj) != 1)
            throw std::runtime_error("the grid has more rows than the basic information has items");
        const std::string text = m_xmlObj.xmlText();
        if (text.empty()) throw std::runtime_error("the basic information could not be written as text");
        store::writeBaseInfo(qryTemp, key, text);
        return true;
    } catch (...) {
        diag::reportCurrent("saveBaseInfo");
        infoBox(QString::fromUtf8(kSaveBaseInfoFailed));
        return false;
    }
}

bool TKQFrm_BSJDWManage::loadProjectInfo(const QString& path) {
    try {
        m_xmlObj = xml::Document();
        m_xmlSource = XmlSource::None;
        const std::string file = path.toStdString();
        if (!m_xmlObj.loadFile(file)) throw std::runtime_error(m_xmlObj.error());
        std::vector<store::AttributeRow> rows;
        if (store::xmlToRows(m_xmlObj, rows) != 1) throw std::runtime_error("no items in " + file);
        m_xmlSource = XmlSource::ProjectInfo;
        m_xmlKey = file;
        showRows(*m_ui->sgBaseInfo, rows);
        return true;
    } catch (...) {
        diag::reportCurrent("loadProjectInfo");
        infoBox(QString::fromUtf8(kLoadProjectInfoFailed));
        return false;
    }
}

bool TKQFrm_BSJDWManage::loadExtraInfo(const QString& path) {
    try {
        m_xmlObj = xml::Document();
        m_xmlSource = XmlSource::None;
        const std::string file = path.toStdString();
        if (!m_xmlObj.loadFile(file)) throw std::runtime_error(m_xmlObj.error());
        m_cellEditors->valueSpaces.clear();
        for (const std::string& space : store::valueSpaces(m_xmlObj)) m_cellEditors->valueSpaces << qs(space);
        std::vector<store::AttributeRow> rows;
        if (store::xmlToRows(m_xmlObj, rows) != 1) throw std::runtime_error("no items in " + file);
        m_xmlSource = XmlSource::DataFile;
        m_xmlKey = file;
        showRows(*m_ui->sgExtraInfo, rows);
        return true;
    } catch (...) {
        diag::reportCurrent("loadExtraInfo");
        infoBox(QString::fromUtf8(kLoadExtraInfoFailed));
        return false;
    }
}

bool TKQFrm_BSJDWManage::saveExtraInfo() {
    try {
        if (m_xmlSource != XmlSource::DataFile) throw std::runtime_error("no data file is loaded");
        if (store::rowsToXml(gridRows(*m_ui->sgExtraInfo), m_xmlObj) != 1)
            throw std::runtime_error("the grid has more rows than " + m_xmlKey + " has items");
        saveOver(m_xmlObj, m_xmlKey);
        return true;
    } catch (...) {
        diag::reportCurrent("saveExtraInfo");
        infoBox(QString::fromUtf8(kSaveExtraInfoFailed));
        return false;
    }
}

void TKQFrm_BSJDWManage::hideCellEditors() { m_cellEditors->hide(); }

void TKQFrm_BSJDWManage::sgBaseInfoSelectCell(StringGrid* grid, int col, int row) {
    hideCellEditors();
    if (row == 0) return;
    grid->setEditing(false);
    const QString name = grid->objectName().toUpper();
    if (name == QLatin1String(kBaseInfoGrid)) {
        if (m_ui->pnlOk->isHidden()) return;  // the project's basic information is read only
        grid->setEditing(col == 1);
        return;
    }
    if (name == QLatin1String(kExtraInfoGrid)) m_cellEditors->selectCell(col, row);
}

void TKQFrm_BSJDWManage::sgBaseInfoTopLeftChanged() { hideCellEditors(); }

void TKQFrm_BSJDWManage::btnModifyClick() { saveBaseInfo(entityCodeOfSelection()); }

void TKQFrm_BSJDWManage::btnSaveFinanceClick() {
    // Without a data file for the selected item the grid shows another item's values.
    if (m_ui->spnlExtraInfo->isHidden()) return;
    saveExtraInfo();
}

void TKQFrm_BSJDWManage::btnSaveCommonClick() {
    // The common page's grid only edits rows, never appends: a post in any other state than
    // editing is nothing.
    if (qryResourceInfo.isOpen()) qryResourceInfo.post();
}

// ---- The previews

FilePreview& TKQFrm_BSJDWManage::filePreview() const { return *m_ui->pgCtrlViewFile; }

void TKQFrm_BSJDWManage::qryResourceInfoAfterOpen() {
    auto* model = static_cast<AttributeModel*>(m_resourceInfoModel);
    model->refresh();
    model->clearEditable();
    if (!qryResourceInfo.isOpen()) return;
    const long long kqTag = qryResourceInfo.isEmpty() ? 0 : qryResourceInfo.integer(schema::col::KQTag);
    const QStringList visible = visibleColumnsOf(selectionKind());
    QTableView* grid = m_ui->grdResourceInfo;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString field = model->headerData(column, Qt::Horizontal).toString();
        const bool shown = visible.contains(field);
        grid->setColumnHidden(column, !shown);
        if (!shown) continue;
        const int natural = std::max(grid->horizontalHeader()->sectionSizeHint(column),
                                     static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column));
        grid->setColumnWidth(column, std::clamp(natural, kMinColumnWidth, kMaxColumnWidth));
        model->setTitleCentred(column, true);
        const bool fixed = std::any_of(std::begin(kFixedFields), std::end(kFixedFields),
                                       [&](const char* name) { return field == QString::fromUtf8(name); });
        model->setEditable(column, kqTag != 0 && !fixed);
    }
}

bool TKQFrm_BSJDWManage::resolveReference(std::string& path) const {
    if (path.find('|') == std::string::npos) return true;
    const std::string name = fs::fileName(path);
    const std::string resId = name.empty() ? std::string() : name.substr(1);
    const std::string folder = m_ctx.host.prjFolder(m_ctx.serial);
    if (folder.empty() || !fs::isDirectory(folder)) return false;
    path = store::resourceFilePath(m_ctx, resId);
    return true;
}

void TKQFrm_BSJDWManage::showFormatWarning() { prompt().warning(QString::fromUtf8(kFormatError), applicationTitle()); }

void TKQFrm_BSJDWManage::previewFile(const QString& path) {
    std::string file = path.toStdString();
    if (!resolveReference(file)) return;
    bool shown = false;
    try {
        shown = m_ui->pgCtrlViewFile->previewFile(qs(file));
    } catch (...) {
        diag::reportCurrent("previewFile");
    }
    if (!shown) showFormatWarning();
}

int TKQFrm_BSJDWManage::previewFinanceFile(const QString& path) {
    std::string file = path.toStdString();
    if (!resolveReference(file)) return 0;
    SheetBook* book = m_ui->SheetBookFData;
    book->clear();
    if (!fs::isFile(file)) {
        prompt().warning(QString::fromUtf8(kFileMissing), applicationTitle());
        return 0;
    }
    if (!isSpreadsheet(text::upperLatin(fs::extension(file)))) {
        showFormatWarning();
        return 0;
    }
    bool loaded = false;
    try {
        QString cause;
        loaded = book->loadFile(qs(file), &cause);
        if (!loaded) diag::report("previewFinanceFile", file + ": " + cause.toStdString());
    } catch (...) {
        diag::reportCurrent("previewFinanceFile");
    }
    if (!loaded) showFormatWarning();
    return 0;
}

int TKQFrm_BSJDWManage::openDatabase(const QString& path) { return m_ui->pgCtrlViewFile->openDatabase(path); }

void TKQFrm_BSJDWManage::btnViewFileClick() {
    const store::TreeNode* node = selectedRecordNode();
    if (!node || node->record->fileTag != 1) return;
    const int kind = node->record->kind;
    const std::string& key = node->record->key;
    const std::string code = entityCodeOf(node);
    const QString caption = QString::fromUtf8(kViewerCaption) + qs(node->text);
    const std::string relative = store::materialFilePath(m_ctx, kind, code, key);
    std::string path = relative.empty() ? std::string() : m_ctx.folder + relative;
    bool readOnly = store::materialField(m_ctx, kind, code, key, schema::col::KQTag) != "1";
    host::Host& host = m_ctx.host;

    if (path.find('|') != std::string::npos) {
        const std::string name = fs::fileName(path);
        const std::string resId = name.empty() ? std::string() : name.substr(1);
        const std::string typeName = store::resField(host, resId, schema::col::ResTypeName);
        // The id is a number of the host's table; anything else names no resource.
        const bool numeric = !resId.empty() && resId.size() < 10 &&
                             std::all_of(resId.begin(), resId.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (numeric && host.userDoResRight(std::stoi(resId), host.curUUID()) == kNoRightToChange) readOnly = true;
        if (text::upperLatin(typeName).find(kWorkingPaperType) != std::string::npos) {
            // A working paper is seen as the Word document the host makes of it, never changed.
            readOnly = true;
            path = package::newWordExportPath(host);
            std::string warning;
            if (package::exportWorkingPaperToWord(host, typeName, resId, path, &warning) == -1)
                prompt().warning(qs(warning), applicationTitle());
        } else if (!resolveReference(path)) {
            return;
        }
    } else if (!path.empty()) {
        path = fs::resolveCase(path);
    }
    if (!path.empty() && fs::isFile(path)) host.viewFileEx(path, kViewMode, caption.toStdString(), readOnly);
}

}  // namespace unitarc::ui

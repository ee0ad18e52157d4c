#include "ui/untKQFrm_BSJDWResDrag.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolBar>

#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/ids.h"
#include "store/records.h"
#include "store/schema.h"
#include "ui/guard.h"
#include "ui/images.h"
#include "ui/prompt.h"
#include "ui/resourcetreemodel.h"
#include "ui/untKQFrm_BSJDWGetFinanceDataMod.h"
#include "ui/untKQFrm_BSJDWResInfoEdit.h"
#include "ui_untKQFrm_BSJDWResDrag.h"

namespace unitarc::ui {

namespace {

namespace col = schema::col;
using schema::Kind;

// Levels of the entity tree.
constexpr int kEntityLevel = 1;

constexpr int kLeftWidth = 246;
constexpr int kRootImage = 2;
constexpr int kPrincipalImage = 5;
constexpr int kEntityImage = 6;
// The host's images follow the window's own eight.
constexpr int kHostImageOffset = 8;
// Folders of the project tree sit below this node type; materials at it and above.
constexpr int kMaterialNodeType = 20;
constexpr int kAutoExpandDelay = 700;

constexpr const char* kProjectTreeHeader = "项目资料树";
constexpr const char* kEntityTreeHeader = "被审计单位资料树";
constexpr const char* kProjectInfoFolder = "项目基本信息";
constexpr const char* kDiaryFolder = "日记底稿";
// A folder named with either word takes the host's diaries and working papers.
constexpr const char* kPaperWord = "底稿";
constexpr const char* kDiaryWord = "日记";
constexpr const char* kNoDisplayedTypes = "没有可显示的项目资料类型，无法载入项目资料树！";
constexpr const char* kDataFileSuffix = ".xml";

// The host's diaries and working papers.
constexpr const char* kHostType = "DGGL_";
constexpr const char* kAuditDiary = "DGGL_SJRJ";
constexpr const char* kDailyDiary = "DGGL_DRJ";
constexpr const char* kWorkingPaper = "DGGL_SJDG";

QString qs(const std::string& s) { return QString::fromStdString(s); }

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

int toInt(const std::string& s) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(s, &used);
        return used == s.size() ? value : 0;
    } catch (...) {
        return 0;
    }
}

// The CreateTime of a material written now. The package writer takes a row whose CreateTime
// equals its file's time for one that went out already: within the first millisecond of a
// 2-second step a file written just now would be, so that step is left.
double createTimeFor(const std::string& file) {
    const double sameWithin = 0.001 / 86400.0;
    double time = text::now();
    if (!file.empty() && fs::isFile(file) && std::fabs(fs::fileTime(file) - time) < sameWithin)
        time += 2 * sameWithin;
    return time;
}

// The host's shared image list, as the host lends it.
QList<QIcon> hostImageList(host::Host& host) {
    const auto* shared = static_cast<const QList<QIcon>*>(host.imageList(1));
    return shared ? *shared : QList<QIcon>();
}

}  // namespace

// ---- The models of the two trees

// The entity tree's model, grown node by node after it was loaded.
class ArrangementTreeModel : public ResourceTreeModel {
public:
    using ResourceTreeModel::ResourceTreeModel;

    store::TreeNode* addNode(store::TreeNode* parent, const store::NodeRecord& record, int image) {
        const int row = static_cast<int>(parent->children().size());
        beginInsertRows(indexOf(parent), row, row);
        store::TreeNode* node = parent->addChild(record.name);
        node->record = std::make_unique<store::NodeRecord>(record);
        node->image = image;
        endInsertRows();
        return node;
    }

    void nodeChanged(const store::TreeNode* node) {
        const QModelIndex index = indexOf(node);
        emit dataChanged(index, index);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QString::fromUtf8(kEntityTreeHeader);
        return ResourceTreeModel::headerData(section, orientation, role);
    }
};

// The project resource tree: a node per row of the displayed resources, under the node of
// its ResParentID (or at the top when that is not shown). A drag carries the ResID.
class ProjectResourceModel : public QStandardItemModel {
public:
    static constexpr int ResIdRole = Qt::UserRole + 1;
    static constexpr int ImageIndexRole = Qt::UserRole + 2;

    ProjectResourceModel(QString source, QObject* parent) : QStandardItemModel(parent), m_source(std::move(source)) {
        setHorizontalHeaderLabels({QString::fromUtf8(kProjectTreeHeader)});
    }

    const QString& source() const { return m_source; }

    QMimeData* carrying(const std::string& resId) const {
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(TKQFrm_BSJDWResDrag::kResourceMimeType), QByteArray::fromStdString(resId));
        mime->setData(QString::fromLatin1(TKQFrm_BSJDWResDrag::kSourceMimeType), m_source.toUtf8());
        return mime;
    }

    QStringList mimeTypes() const override {
        return {QString::fromLatin1(TKQFrm_BSJDWResDrag::kResourceMimeType),
                QString::fromLatin1(TKQFrm_BSJDWResDrag::kSourceMimeType)};
    }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        for (const QModelIndex& index : indexes)
            if (index.isValid()) return carrying(index.data(ResIdRole).toString().toStdString());
        return nullptr;
    }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::IgnoreAction; }

private:
    QString m_source;
};

// ---- The entity tree's drops

void ResourceDropTree::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_rules.resource || m_rules.resource(event->mimeData()).empty()) {
        QTreeView::dragEnterEvent(event);
        return;
    }
    setState(DraggingState);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ResourceDropTree::dragMoveEvent(QDragMoveEvent* event) {
    // The view scrolls and opens folders; whether the drop is taken is the rules' to say.
    QTreeView::dragMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const std::string resId = m_rules.resource ? m_rules.resource(event->mimeData()) : std::string();
    const QRect area = visualRect(index);
    guarded([&] {
        if (!resId.empty() && m_rules.accepts && m_rules.accepts(index, resId)) {
            event->setDropAction(Qt::CopyAction);
            event->accept(area);
        } else {
            event->ignore(area);
        }
    });
}

void ResourceDropTree::dropEvent(QDropEvent* event) {
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    const QModelIndex index = indexAt(event->position().toPoint());
    const std::string resId = m_rules.resource ? m_rules.resource(event->mimeData()) : std::string();
    guarded([&] {
        if (resId.empty() || !m_rules.accepts || !m_rules.accepts(index, resId)) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (m_rules.drop) m_rules.drop(index, resId);
    });
}

// ---- The window

TKQFrm_BSJDWResDrag::TKQFrm_BSJDWResDrag(const Context& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_ui(std::make_unique<Ui::TKQFrm_BSJDWResDrag>()) {
    m_ui->setupUi(this);
    setObjectName(kName);
    // The system menu only: no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    FormCreate();
}

TKQFrm_BSJDWResDrag::~TKQFrm_BSJDWResDrag() {
    // The views go before the models they show.
    m_ui->tvwResource->setModel(nullptr);
    m_ui->dxDBTrvAll_UNITARC->setModel(nullptr);
}

void TKQFrm_BSJDWResDrag::FormCreate() {
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(background);

    const QList<QIcon> tools = toolImages();
    const struct {
        QAction* action;
        int image;
    } images[] = {{m_ui->actAdd, 0}, {m_ui->actDelete, 1}, {m_ui->actAuto, 2}};
    for (const auto& item : images) item.action->setIcon(tools.value(item.image));

    // pmAction on the entity tree; the project tree's own menu puts its resource into the
    // entity tree's selected folder, as a drag would.
    m_pmAction = new QMenu(this);
    m_pmAction->setObjectName(QStringLiteral("pmAction"));
    m_pmAction->addAction(m_ui->actAdd);
    m_pmAction->addAction(m_ui->actAuto);
    m_pmAction->addSeparator();
    m_pmAction->addAction(m_ui->actDelete);
    auto* pmResource = new QMenu(this);
    pmResource->setObjectName(QStringLiteral("pmResource"));
    pmResource->addAction(m_ui->actPlace);

    // imgListTree: our own images, then the host's shared ones from index 8 on.
    m_imgListTree = treeImages();
    try {
        m_imgListTree << hostImageList(m_ctx.host);
    } catch (...) {
        diag::reportCurrent("the host's image list");
    }

    ResourceDropTree* entities = m_ui->tvwResource;
    m_entityModel = new ArrangementTreeModel(this);
    m_entityModel->setImages(m_imgListTree);
    entities->setModel(m_entityModel);
    entities->setAutoExpandDelay(kAutoExpandDelay);
    entities->viewport()->installEventFilter(this);
    entities->setRules({[this](const QMimeData* mime) { return draggedResource(mime); },
                        [this](const QModelIndex& index, const std::string& resId) {
                            return acceptsDrop(m_entityModel->node(index), resId);
                        },
                        [this](const QModelIndex& index, const std::string& resId) {
                            dropResource(m_entityModel->node(index), resId);
                        }});

    QTreeView* resources = m_ui->dxDBTrvAll_UNITARC;
    // Names this tree as the source of its drags, so that a drag from anywhere else is refused.
    const QString source = QString::number(QCoreApplication::applicationPid()) + QLatin1Char(':') +
                           QString::number(reinterpret_cast<quintptr>(resources));
    m_projectModel = new ProjectResourceModel(source, this);
    resources->setModel(m_projectModel);
    resources->addAction(m_ui->actPlace);
    resources->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(resources, &QWidget::customContextMenuRequested, this,
            [pmResource, resources](const QPoint& at) { pmResource->popup(resources->viewport()->mapToGlobal(at)); });

    m_ui->spnlTree->setStretchFactor(0, 0);
    m_ui->spnlTree->setStretchFactor(1, 1);
    m_ui->spnlTree->setSizes({kLeftWidth, std::max(width() - kLeftWidth, kLeftWidth)});

    connect(m_ui->SbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->actAdd, &QAction::triggered, this, [this] { guarded([this] { actAddExecute(); }); });
    connect(m_ui->actDelete, &QAction::triggered, this, [this] { guarded([this] { actDeleteExecute(); }); });
    connect(m_ui->actAuto, &QAction::triggered, this, [this] { guarded([this] { actAutoExecute(); }); });
    connect(m_ui->actPlace, &QAction::triggered, this, [this] { guarded([this] { actPlaceExecute(); }); });
    connect(entities->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        guarded([this] {
            tvwResourceChange();
            updatePlaceAction();
        });
    });
    connect(resources->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { guarded([this] { updatePlaceAction(); }); });

    // Loaded under the hourglass, which is gone before an error is shown.
    std::exception_ptr failure;
    {
        WaitCursor hourglass;
        try {
            loadEntityTree();
            loadResourceTree();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    tvwResourceChange();
    updatePlaceAction();
    if (failure) guarded([&] { std::rethrow_exception(failure); });
}

void TKQFrm_BSJDWResDrag::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    m_changed = false;
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TKQFrm_BSJDWResDrag::done(int result) {
    PrjResTrvQu.close();
    PrjResTrvQu.setConnection(nullptr);
    TempResQu.close();
    TempResQu.setConnection(nullptr);
    m_prjConnection.reset();
    QDialog::done(result);
}

bool TKQFrm_BSJDWResDrag::eventFilter(QObject* watched, QEvent* event) {
    // tvwResourceMouseDown: the right button selects the node under the mouse and opens pmAction.
    if (watched == m_ui->tvwResource->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex index = m_ui->tvwResource->indexAt(mouse->position().toPoint());
            if (index.isValid()) m_ui->tvwResource->setCurrentIndex(index);
            m_pmAction->popup(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Loading

void TKQFrm_BSJDWResDrag::loadEntityTree() {
    // Built aside and then put in view, so that the view never sees a tree half made.
    store::Tree tree;
    std::vector<std::string> failures;
    struct Show {
        TKQFrm_BSJDWResDrag* window;
        store::Tree& tree;
        ~Show() { window->m_entityModel->setTree(std::move(tree)); }
    };
    {
        Show show{this, tree};
        const std::string prjName = store::prjInfoField(m_ctx.host, m_ctx.serial, col::PrjName);
        store::TreeNode* root = tree.addRoot(prjName);
        root->record = std::make_unique<store::NodeRecord>(store::NodeRecord{m_ctx.serial, 0, prjName, 0});
        root->image = kRootImage;

        const std::string corp = store::prjInfoField(m_ctx.host, m_ctx.serial, col::AuditedCorpID);
        db::Query entities(&m_ctx.connection);
        entities.open(store::entityRowsInOrderSql());
        for (; !entities.eof(); entities.next()) {
            const std::string code = entities.text(col::AuditedDeptCode);
            const std::string name = entities.text(col::AuditedDeptName);
            store::TreeNode* entity = root->addChild(name);
            entity->record = std::make_unique<store::NodeRecord>(store::NodeRecord{code, 1, name, 0});
            entity->image = code == corp ? kPrincipalImage : kEntityImage;
            for (const schema::Category& category : schema::categories) {
                const int kind = schema::number(category.kind);
                db::Query rows(&m_ctx.connection);
                rows.open(store::arrangementRowsSql(kind, code));
                std::string failure;
                if (!store::buildCategoryTree(entity, rows, kind, store::BuilderFields{}, &failure) && !failure.empty())
                    failures.push_back(failure);
            }
        }
    }
    for (const std::string& failure : failures) errorBox(qs(failure));
    if (const store::TreeNode* root = m_entityModel->tree().firstNode()) selectNode(root);
}

void TKQFrm_BSJDWResDrag::loadResourceTree() {
    m_projectModel->removeRows(0, m_projectModel->rowCount());
    const std::vector<std::string> types = store::displayedResourceTypes(m_ctx.host);
    // An empty list would make the statement list nothing (SQLite) or fail (Jet): say why.
    if (types.empty()) throw std::runtime_error(kNoDisplayedTypes);
    m_prjConnection = hostProjectConnection(m_ctx.host);
    if (!m_prjConnection) throw db::Error("the host's project database is not available");
    PrjResTrvQu.setConnection(m_prjConnection.get());
    TempResQu.setConnection(m_prjConnection.get());
    PrjResTrvQu.open(store::displayedResourcesSql(types));
    TempResQu.open(store::allResourcesSql());

    const QList<QIcon> images = m_imgListTree.mid(kHostImageOffset);
    struct Row {
        std::string id, parent;
        QStandardItem* item;
    };
    std::vector<Row> rows;
    std::map<std::string, QStandardItem*> byId;
    for (PrjResTrvQu.first(); !PrjResTrvQu.eof(); PrjResTrvQu.next()) {
        const std::string id = PrjResTrvQu.text(col::ResID);
        const QString caption = qs(PrjResTrvQu.text(col::ResCaption));
        const int image = static_cast<int>(PrjResTrvQu.integer(col::ResImgIndex));
        auto* item = new QStandardItem(caption);
        item->setToolTip(caption);
        item->setData(qs(id), ProjectResourceModel::ResIdRole);
        item->setData(image, ProjectResourceModel::ImageIndexRole);
        if (image >= 0 && image < images.size()) item->setIcon(images[image]);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        rows.push_back({id, PrjResTrvQu.text(col::ResParentID), item});
        byId.emplace(id, item);
    }
    for (const Row& row : rows) {
        QStandardItem* parent = nullptr;
        if (const auto found = byId.find(row.parent); found != byId.end()) parent = found->second;
        // A parent among the item's own descendants would hang the pair out of the tree.
        for (const QStandardItem* up = parent; up; up = up->parent())
            if (up == row.item) parent = nullptr;
        (parent ? parent : m_projectModel->invisibleRootItem())->appendRow(row.item);
    }
    const QModelIndex first = m_projectModel->index(0, 0);
    if (first.isValid()) {
        m_ui->dxDBTrvAll_UNITARC->setCurrentIndex(first);
        m_ui->dxDBTrvAll_UNITARC->expand(first);
    }
}

// ---- The trees

ResourceTreeModel& TKQFrm_BSJDWResDrag::entityModel() const { return *m_entityModel; }

QStandardItemModel& TKQFrm_BSJDWResDrag::projectModel() const { return *m_projectModel; }

store::TreeNode* TKQFrm_BSJDWResDrag::selectedNode() const {
    return m_entityModel->node(m_ui->tvwResource->currentIndex());
}

void TKQFrm_BSJDWResDrag::selectNode(const store::TreeNode* node) {
    const QModelIndex index = m_entityModel->indexOf(node);
    m_ui->tvwResource->setCurrentIndex(index);
    if (!index.isValid()) return;
    m_ui->tvwResource->expand(index);
    m_ui->tvwResource->scrollTo(index);
}

std::string TKQFrm_BSJDWResDrag::selectedResource() const {
    return m_ui->dxDBTrvAll_UNITARC->currentIndex().data(ProjectResourceModel::ResIdRole).toString().toStdString();
}

bool TKQFrm_BSJDWResDrag::selectResource(const std::string& resId) {
    const QModelIndexList found = m_projectModel->match(m_projectModel->index(0, 0), ProjectResourceModel::ResIdRole,
                                                        qs(resId), 1, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) return false;
    m_ui->dxDBTrvAll_UNITARC->setCurrentIndex(found.front());
    m_ui->dxDBTrvAll_UNITARC->scrollTo(found.front());
    return true;
}

std::unique_ptr<QMimeData> TKQFrm_BSJDWResDrag::resourceMimeData(const std::string& resId) const {
    return std::unique_ptr<QMimeData>(m_projectModel->carrying(resId));
}

std::string TKQFrm_BSJDWResDrag::draggedResource(const QMimeData* mime) const {
    if (!mime || !mime->hasFormat(QString::fromLatin1(kResourceMimeType))) return {};
    if (QString::fromUtf8(mime->data(QString::fromLatin1(kSourceMimeType))) != m_projectModel->source()) return {};
    return mime->data(QString::fromLatin1(kResourceMimeType)).toStdString();
}

// ---- The shared rules

bool TKQFrm_BSJDWResDrag::targetAllowed(int kind, int level, const std::string& name) {
    switch (kind) {
    case 3:
        return level > 2;
    case 4:
    case 5:
        return true;
    case 6:
        if (level == 4 || level == 5) return name != kProjectInfoFolder;
        return level >= 6;
    default:
        return false;
    }
}

std::string TKQFrm_BSJDWResDrag::entityCodeOf(const store::TreeNode* node) {
    while (node && node->level() > kEntityLevel) node = node->parent();
    return node && node->level() == kEntityLevel && node->record ? node->record->key : std::string();
}

std::string TKQFrm_BSJDWResDrag::resourceField(const std::string& resId, std::string_view field) const {
    try {
        if (!TempResQu.isOpen() || !TempResQu.locate(col::ResID, resId)) return {};
        return TempResQu.text(field);
    } catch (...) {
        diag::reportCurrent("resourceField");
        return {};
    }
}

bool TKQFrm_BSJDWResDrag::acceptsDrop(const store::TreeNode* node, const std::string& resId) const {
    if (!node || !node->record || resId.empty()) return false;
    const store::NodeRecord& record = *node->record;
    const int level = node->level();
    if (!targetAllowed(record.kind, level, node->text)) return false;
    if (toInt(resourceField(resId, col::ResNodeType)) < kMaterialNodeType) return false;

    const std::string type = resourceField(resId, col::ResTypeName);
    if (contains(type, kHostType)) {
        if (type != kAuditDiary && type != kWorkingPaper && type != kDailyDiary) return false;
        const store::TreeNode* folder = record.fileTag == 1 ? node->parent() : node;
        return folder && (contains(folder->text, kPaperWord) || contains(folder->text, kDiaryWord));
    }
    if (record.kind == schema::number(Kind::AuditResource)) {
        if (level == 4) return node->text != kDiaryFolder;
        if (level >= 5) return node->parent() && node->parent()->text != kDiaryFolder;
    }
    return true;
}

// ---- Action states

void TKQFrm_BSJDWResDrag::tvwResourceChange() {
    const store::TreeNode* node = selectedNode();
    if (!node || !node->record) {
        for (QAction* action : {m_ui->actAdd, m_ui->actAuto, m_ui->actDelete}) action->setEnabled(false);
        return;
    }
    const store::NodeRecord& record = *node->record;
    const int kind = record.kind;
    const int level = node->level();
    bool add = targetAllowed(kind, level, node->text);
    bool automatic = false;
    if (add && kind == schema::number(Kind::AuditResource) && level > 3) {
        const std::string r = level == 4 ? node->text : (node->parent() ? node->parent()->text : std::string());
        add = r != kDiaryFolder;
        automatic = r == kDiaryFolder;
    }
    bool remove = record.fileTag == 1 && kind != schema::number(Kind::BaseInfo);
    if (remove && kind == schema::number(Kind::AuditResource) && level == 5 &&
        (node->text == kProjectInfoFolder || (node->parent() && node->parent()->text == kProjectInfoFolder)))
        remove = false;
    m_ui->actAdd->setEnabled(add);
    m_ui->actAuto->setEnabled(automatic);
    m_ui->actDelete->setEnabled(remove);
}

void TKQFrm_BSJDWResDrag::updatePlaceAction() {
    m_ui->actPlace->setEnabled(acceptsDrop(selectedNode(), selectedResource()));
}

// ---- Actions

void TKQFrm_BSJDWResDrag::actAddExecute() {
    // Adding a file from disk comes with its own issue; the action and its state are here.
}

void TKQFrm_BSJDWResDrag::actDeleteExecute() {
    // Deleting a material comes with its own issue; the action and its state are here.
}

void TKQFrm_BSJDWResDrag::actAutoExecute() {
    // The automatic import of diaries and working papers comes with its own issue.
}

void TKQFrm_BSJDWResDrag::actPlaceExecute() {
    store::TreeNode* node = selectedNode();
    const std::string resId = selectedResource();
    if (acceptsDrop(node, resId)) dropResource(node, resId);
}

// ---- Dropping

bool TKQFrm_BSJDWResDrag::dropResource(store::TreeNode* node, const std::string& resId) {
    if (!node) return false;
    store::TreeNode* folder = node->record && node->record->fileTag == 1 ? node->parent() : node;
    if (!folder || !folder->record) return false;

    Placement p;
    p.folder = folder;
    p.code = entityCodeOf(folder);
    p.fileName = schema::ResourceRefMark + resId;
    p.file = store::resourceFilePath(m_ctx, resId);
    p.image = toInt(resourceField(resId, col::ResImgIndex)) + kHostImageOffset;
    const QString caption = qs(resourceField(resId, col::ResCaption));

    TKQFrm_BSJDWResInfoEdit dialog(m_ctx, this);
    const int kind = folder->record->kind;
    dialog.setTarget(kind, folder->record->key, p.code);
    switch (kind) {
    case schema::number(Kind::FinanceData):
        return placeFinanceData(dialog, p, caption);
    case schema::number(Kind::FinanceResource):
    case schema::number(Kind::TransResource):
        return placeMaterial(dialog, p, caption);
    case schema::number(Kind::AuditResource):
        return placeAuditMaterial(dialog, p, caption, resourceField(resId, col::ResTypeName),
                                  resourceField(resId, col::ResKeyWord));
    default:
        return false;
    }
}

namespace {

// The values every placed row shares.
store::MaterialRow placedRow(int kind, const std::string& code, const std::string& folderKey, const std::string& name,
                             const std::string& fileName, int image) {
    store::MaterialRow row;
    row.code = code;
    row.pDirId = folderKey;
    row.name = name;
    row.fileName = fileName;
    row.fileTag = 1;
    row.canVisible = 1;
    row.imageIndex = image;
    if (const schema::Category* category = schema::category(kind)) row.type = std::string(category->code);
    return row;
}

// Inserts the row under a new node id, or updates the row of `existing` with a new NodeID
// (the given one, when two rows share it). True when the statement ran.
bool writeRow(const Context& ctx, int kind, store::MaterialRow& row, const std::string& existing,
              const std::string& nodeId = {}, bool keepAuditIds = false) {
    try {
        if (existing.empty()) {
            row.dirId = row.nodeId = store::newNodeId();
            return store::insertMaterialRow(ctx, kind, row) == 1;
        }
        row.dirId = existing;
        row.nodeId = nodeId.empty() ? store::newNodeId() : nodeId;
        return store::updateMaterialRow(ctx, kind, row, keepAuditIds) == 1;
    } catch (...) {
        diag::reportCurrent("writeRow");
        return false;
    }
}

}  // namespace

bool TKQFrm_BSJDWResDrag::placeFinanceData(TKQFrm_BSJDWResInfoEdit& dialog, const Placement& p,
                                           const QString& caption) {
    const PickedTemplate picked = pickTemplate(m_ctx, p.code, this);
    if (picked.dataFilePath.isEmpty() || !fs::isFile(picked.dataFilePath.toStdString())) return false;
    dialog.prepareFinanceData(caption, picked.dataFilePath);
    if (dialog.exec() != QDialog::Accepted) return false;

    const int kind = schema::number(Kind::FinanceData);
    const QString n = dialog.name();
    const std::string name = n.toStdString();
    const std::string folderKey = p.folder->record->key;
    const std::string folderPath = store::materialPath(m_ctx, kind, p.code, folderKey, true);
    if (folderPath.empty()) {
        writeFailed(n);
        return false;
    }
    const std::string dataFile = fs::resolveCase(m_ctx.folder + folderPath + name + kDataFileSuffix);

    // The rows of an existing item keep their roles: the visible one holds the report.
    std::string reportId, dataId;
    if (dialog.overwrite()) {
        const std::string found = dialog.existingDirId();
        const std::string other = store::companionKey(m_ctx, folderKey, found, name);
        const bool foundIsData = store::materialField(m_ctx, kind, p.code, found, col::CanVisible) == "0";
        (foundIsData ? dataId : reportId) = found;
        (foundIsData ? reportId : dataId) = other;
    }

    // The data file is written beside its place and moved there once both rows are written, so
    // that a failure leaves neither a file without rows nor rows without their file.
    std::error_code ignored;
    std::filesystem::create_directories(fs::folderOf(dataFile), ignored);
    const std::string written = dataFile + ".~saving";
    // A data file that did not load leaves nothing to save.
    if (!dialog.xmlObj().isLoaded() || !dialog.xmlObj().save(written)) {
        std::filesystem::remove(written, ignored);
        prompt().error(QStringLiteral("保存财务数据文件[") + n + QString::fromUtf8(kDataFileSuffix) +
                           QStringLiteral("]失败！"),
                       applicationTitle());
        return false;
    }
    try {
        db::Transaction transaction(m_ctx.connection);
        const std::string nodeId = store::newNodeId();
        store::MaterialRow report = placedRow(kind, p.code, folderKey, name, p.fileName, p.image);
        report.createTime = createTimeFor(p.file);
        store::MaterialRow data = placedRow(kind, p.code, folderKey, name, name + kDataFileSuffix, p.image);
        data.canVisible = 0;
        data.createTime = createTimeFor(written);
        if (!writeRow(m_ctx, kind, report, reportId, nodeId) || !writeRow(m_ctx, kind, data, dataId, nodeId))
            throw std::runtime_error("the rows of " + name + " were not written");
        std::filesystem::rename(written, dataFile);
        transaction.commit();
        m_changed = true;
        showPlaced(p, report.dirId, name, reportId.empty());
        return true;
    } catch (...) {
        diag::reportCurrent("placeFinanceData");
        std::filesystem::remove(written, ignored);
        writeFailed(n);
        return false;
    }
}

bool TKQFrm_BSJDWResDrag::placeMaterial(TKQFrm_BSJDWResInfoEdit& dialog, const Placement& p, const QString& caption) {
    const int kind = p.folder->record->kind;
    if (kind == schema::number(Kind::FinanceResource))
        dialog.prepareFinanceResource(caption);
    else
        dialog.prepareTransResource(caption);
    if (dialog.exec() != QDialog::Accepted) return false;

    const QString n = dialog.name();
    const std::string name = n.toStdString();
    store::MaterialRow row = placedRow(kind, p.code, p.folder->record->key, name, p.fileName, p.image);
    row.materialName = name;
    row.materialDate = dialog.materialDate();
    row.createTime = createTimeFor(p.file);
    const std::string existing = dialog.overwrite() ? dialog.existingDirId() : std::string();
    if (!writeRow(m_ctx, kind, row, existing)) {
        writeFailed(n);
        return false;
    }
    m_changed = true;
    showPlaced(p, row.dirId, name, existing.empty());
    return true;
}

bool TKQFrm_BSJDWResDrag::placeAuditMaterial(TKQFrm_BSJDWResInfoEdit& dialog, const Placement& p,
                                             const QString& caption, const std::string& typeName,
                                             const std::string& keyWord) {
    const bool hostMaterial = contains(typeName, kHostType);
    QString title = caption;
    if (typeName == kAuditDiary || typeName == kDailyDiary)
        title = QStringLiteral("r-") + title;
    else if (typeName == kWorkingPaper)
        title = QStringLiteral("d-") + title;
    dialog.prepareAuditResource(title, qs(store::typeCaption(m_ctx.host, typeName)), qs(keyWord));
    if (hostMaterial) dialog.setTitleReadOnly();
    if (dialog.exec() != QDialog::Accepted) return false;

    const int kind = schema::number(Kind::AuditResource);
    const TKQFrm_BSJDWResInfoEdit::AuditFields f = dialog.auditFields();
    const std::string name = f.title.toStdString();
    store::MaterialRow row = placedRow(kind, p.code, p.folder->record->key, name, p.fileName, p.image);
    row.title = name;
    row.docType = f.type.toStdString();
    row.docNo = f.docNo.toStdString();
    row.issuer = f.sendDept.toStdString();
    row.copyTo = f.copyDept.toStdString();
    row.subject = f.topic.toStdString();
    row.written = f.created;
    row.filed = f.filed;
    row.prjSerial = m_ctx.serial;
    row.createTime = createTimeFor(p.file);
    const std::string existing = dialog.overwrite() ? dialog.existingDirId() : std::string();
    if (!writeRow(m_ctx, kind, row, existing, {}, hostMaterial)) {
        writeFailed(f.title);
        return false;
    }
    m_changed = true;
    showPlaced(p, row.dirId, name, existing.empty());
    return true;
}

void TKQFrm_BSJDWResDrag::showPlaced(const Placement& p, const std::string& key, const std::string& name, bool added) {
    store::TreeNode* folder = p.folder;
    if (added) {
        selectNode(m_entityModel->addNode(folder, {key, folder->record->kind, name, 1}, p.image));
        return;
    }
    store::TreeNode* from = folder->parent() ? folder->parent() : folder;
    store::TreeNode* found = store::findNode(from, key, -1, store::SearchMode::Same);
    if (!found || !found->record) return;
    found->text = name;
    found->record->name = name;
    found->image = p.image;
    m_entityModel->nodeChanged(found);
    selectNode(found);
}

void TKQFrm_BSJDWResDrag::writeFailed(const QString& name) {
    prompt().error(QStringLiteral("写入资料[") + name + QStringLiteral("]失败！"), applicationTitle());
}

// ---- The entry

bool runResourceArrangement(const Context& ctx, QWidget* owner) {
    TKQFrm_BSJDWResDrag window(ctx, owner);
    window.exec();
    return window.changed();
}

}  // namespace unitarc::ui

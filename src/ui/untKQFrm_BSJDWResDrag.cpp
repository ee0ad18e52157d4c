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
#include <QKeyEvent>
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
#include <optional>
#include <set>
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
#include "ui/treecolumn.h"
#include "ui/untKQFrm_BSJDWAutoImportRJDG.h"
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
// A file added from disk.
constexpr int kDiskFileImage = 7;
// Every file: on this platform "*.*" would leave out the names without a dot.
constexpr const char* kAddFilter = "所有文件(*.*) (*)";
constexpr const char* kReportExtension = ".XLS";
constexpr const char* kNotAReport = "当前不是有效的财务数据文件，财务数据必须是Excel文件！";
constexpr const char* kSystemMaterial = "系统资料";
constexpr const char* kDeleteQuestion = "删除当前资料吗？";
constexpr const char* kDiaryType = "审计日记";
constexpr const char* kPaperType = "审计底稿";
constexpr const char* kDiaryPrefix = "r-";
constexpr const char* kPaperPrefix = "d-";
// The automatic import shows its progress from this many resources on.
constexpr std::size_t kProgressFrom = 10;
constexpr const char* kAutoTitle = "自动引入日记底稿";

// The host's diaries and working papers.
constexpr const char* kHostType = "DGGL_";
constexpr const char* kAuditDiary = "DGGL_SJRJ";
constexpr const char* kDailyDiary = "DGGL_DRJ";
constexpr const char* kWorkingPaper = "DGGL_SJDG";

QString qs(const std::string& s) { return QString::fromStdString(s); }

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

std::optional<long long> integerOf(const std::string& s) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(s, &used);
        return used == s.size() ? std::optional<long long>(value) : std::nullopt;
    } catch (const std::logic_error&) {
        return std::nullopt;  // no digits, or too many
    }
}

int toInt(const std::string& s) { return static_cast<int>(integerOf(s).value_or(0)); }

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

    // The node's children become copies of those of `from`, a node of a tree built aside:
    // nodes are never taken out one by one.
    void replaceChildren(store::TreeNode* node, const store::TreeNode& from) {
        const QModelIndex index = indexOf(node);
        if (const int count = static_cast<int>(node->children().size())) {
            beginRemoveRows(index, 0, count - 1);
            node->clearChildren();
            endRemoveRows();
        }
        if (const int count = static_cast<int>(from.children().size())) {
            beginInsertRows(index, 0, count - 1);
            copyChildren(node, from);
            endInsertRows();
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QString::fromUtf8(kEntityTreeHeader);
        return ResourceTreeModel::headerData(section, orientation, role);
    }

private:
    static void copyChildren(store::TreeNode* to, const store::TreeNode& from) {
        for (const auto& child : from.children()) {
            store::TreeNode* copy = to->addChild(child->text);
            copy->image = child->image;
            if (child->record) copy->record = std::make_unique<store::NodeRecord>(*child->record);
            copyChildren(copy, *child);
        }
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
    entities->installEventFilter(this);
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

    TreeColumnFit::attach(resources);
    TreeColumnFit::attach(entities);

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
    if (watched == m_ui->tvwResource && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers().testFlag(Qt::ControlModifier) &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            bool handled = false;
            guarded([&] { handled = tvwResourceKeyDown(key->key()); });
            if (handled) return true;
        }
    }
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
            buildEntity(entity, code, failures);
        }
    }
    for (const std::string& failure : failures) errorBox(qs(failure));
    if (const store::TreeNode* root = m_entityModel->tree().firstNode()) selectNode(root);
}

void TKQFrm_BSJDWResDrag::buildEntity(store::TreeNode* entity, const std::string& code,
                                      std::vector<std::string>& failures) const {
    for (const schema::Category& category : schema::categories) {
        const int kind = schema::number(category.kind);
        db::Query rows(&m_ctx.connection);
        rows.open(store::arrangementRowsSql(kind, code));
        std::string failure;
        if (!store::buildCategoryTree(entity, rows, kind, store::BuilderFields{}, &failure) && !failure.empty())
            failures.push_back(failure);
    }
}

namespace {

const store::TreeNode* findByKey(const store::TreeNode* node, int kind, const std::string& key) {
    if (node->record && node->record->kind == kind && node->record->key == key) return node;
    for (const auto& child : node->children())
        if (const store::TreeNode* found = findByKey(child.get(), kind, key)) return found;
    return nullptr;
}

}  // namespace

void TKQFrm_BSJDWResDrag::refreshFolder(store::TreeNode* folder) {
    if (!folder || !folder->record) return;
    const int kind = folder->record->kind;
    std::set<std::string> expanded;
    const std::function<void(const store::TreeNode*)> remember = [&](const store::TreeNode* node) {
        for (const auto& child : node->children()) {
            if (child->record && m_ui->tvwResource->isExpanded(m_entityModel->indexOf(child.get())))
                expanded.insert(child->record->key);
            remember(child.get());
        }
    };
    remember(folder);

    store::TreeNode aside;
    std::vector<std::string> failures;
    buildEntity(&aside, entityCodeOf(folder), failures);
    if (const store::TreeNode* built = findByKey(&aside, kind, folder->record->key))
        m_entityModel->replaceChildren(folder, *built);
    for (const std::string& failure : failures) errorBox(qs(failure));

    const std::function<void(const store::TreeNode*)> reopen = [&](const store::TreeNode* node) {
        for (const auto& child : node->children()) {
            if (child->record && expanded.count(child->record->key))
                m_ui->tvwResource->expand(m_entityModel->indexOf(child.get()));
            reopen(child.get());
        }
    };
    reopen(folder);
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

void TKQFrm_BSJDWResDrag::actPlaceExecute() {
    store::TreeNode* node = selectedNode();
    const std::string resId = selectedResource();
    if (acceptsDrop(node, resId)) dropResource(node, resId);
}

// ---- Placing: the rows, the files they name, the tree

// A file written beside its place and moved there once the rows that name it are written.
// Until then the staged file is removed by the destructor; a file that was moved into a
// place where none was before is removed again unless its rows were committed.
class StagedFile {
public:
    explicit StagedFile(std::string target) : m_target(std::move(target)), m_staged(m_target + ".~saving") {}
    ~StagedFile() {
        std::error_code ignored;
        if (!m_placed)
            std::filesystem::remove(m_staged, ignored);
        else if (!m_kept && m_new)
            std::filesystem::remove(m_target, ignored);
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& target() const { return m_target; }
    const std::string& staged() const { return m_staged; }
    // The folders on the way, which exist as rows before they exist on disk.
    bool makeFolder() const {
        std::error_code ignored;
        std::filesystem::create_directories(fs::folderOf(m_target), ignored);
        return fs::isDirectory(fs::folderOf(m_target));
    }
    // Throws std::filesystem::filesystem_error when the move fails.
    void place() {
        std::error_code ignored;
        m_new = !std::filesystem::exists(std::filesystem::symlink_status(m_target, ignored));
        std::filesystem::rename(m_staged, m_target);
        m_placed = true;
    }
    void keep() { m_kept = true; }

private:
    std::string m_target, m_staged;
    bool m_placed = false, m_kept = false, m_new = false;
};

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

// writeRow for the inside of a transaction: a row not written ends it.
void mustWrite(const Context& ctx, int kind, store::MaterialRow& row, const std::string& existing,
               const std::string& nodeId = {}, bool keepAuditIds = false) {
    if (!writeRow(ctx, kind, row, existing, nodeId, keepAuditIds))
        throw std::runtime_error("the row of " + row.name + " was not written");
}

}  // namespace

bool TKQFrm_BSJDWResDrag::rowFile(const Placement& p, const QString& name, RowFile& out) {
    if (!p.fromDisk()) {
        out.fileName = p.fileName;
        out.createTime = createTimeFor(p.file);
        return true;
    }
    // The copy takes the typed name with the source's extension; a name that exists in
    // another letter case is that file, which the copy replaces.
    const std::string fileName = name.toStdString() + p.extension;
    const QString shown = name + qs(p.extension);
    const std::string folder =
        store::materialFolderPath(m_ctx, p.folder->record->kind, p.code, p.folder->record->key);
    if (folder.empty() || !fs::isPlainComponent(fileName)) {
        writeFailed(shown);
        return false;
    }
    out.copy = std::make_unique<StagedFile>(fs::resolveCase(folder + fileName));
    if (!out.copy->makeFolder() || !fs::copyOver(out.copy->staged(), p.file)) {
        prompt().error(QStringLiteral("复制文件[") + shown + QStringLiteral("]失败！"), applicationTitle());
        return false;
    }
    out.fileName = fs::fileName(out.copy->target());
    out.createTime = createTimeFor(out.copy->staged());
    return true;
}

bool TKQFrm_BSJDWResDrag::commitPlacement(const Placement& p, const QString& name, bool added,
                                          const std::function<std::string()>& writeRows,
                                          const std::vector<StagedFile*>& files) {
    std::string key;
    try {
        db::Transaction transaction(m_ctx.connection);
        key = writeRows();
        for (StagedFile* file : files)
            if (file) file->place();
        transaction.commit();
    } catch (...) {
        diag::reportCurrent("commitPlacement");
        writeFailed(name);
        return false;
    }
    for (StagedFile* file : files)
        if (file) file->keep();
    m_changed = true;
    showPlaced(p, key, name.toStdString(), added);
    return true;
}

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
    const std::string folder = store::materialFolderPath(m_ctx, kind, p.code, folderKey);
    if (folder.empty()) {
        writeFailed(n);
        return false;
    }

    // The rows of an existing item keep their roles: the visible one holds the report.
    std::string reportId, dataId;
    if (dialog.overwrite()) {
        const std::string found = dialog.existingDirId();
        const std::string other = store::companionKey(m_ctx, folderKey, found, name);
        const bool foundIsData = store::materialField(m_ctx, kind, p.code, found, col::CanVisible) == "0";
        (foundIsData ? dataId : reportId) = found;
        (foundIsData ? reportId : dataId) = other;
    }

    StagedFile data(fs::resolveCase(folder + name + kDataFileSuffix));
    // A data file that did not load leaves nothing to save.
    if (!dialog.xmlObj().isLoaded() || !data.makeFolder() || !dialog.xmlObj().save(data.staged())) {
        prompt().error(QStringLiteral("保存财务数据文件[") + n + QString::fromUtf8(kDataFileSuffix) +
                           QStringLiteral("]失败！"),
                       applicationTitle());
        return false;
    }
    RowFile file;
    if (!rowFile(p, n, file)) return false;
    return commitPlacement(
        p, n, reportId.empty(),
        [&] {
            const std::string nodeId = store::newNodeId();
            store::MaterialRow report = placedRow(kind, p.code, folderKey, name, file.fileName, p.image);
            report.createTime = file.createTime;
            store::MaterialRow dataRow = placedRow(kind, p.code, folderKey, name, name + kDataFileSuffix, p.image);
            dataRow.canVisible = 0;
            dataRow.createTime = createTimeFor(data.staged());
            mustWrite(m_ctx, kind, report, reportId, nodeId);
            mustWrite(m_ctx, kind, dataRow, dataId, nodeId);
            return report.dirId;
        },
        {&data, file.copy.get()});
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
    RowFile file;
    if (!rowFile(p, n, file)) return false;
    const std::string existing = dialog.overwrite() ? dialog.existingDirId() : std::string();
    return commitPlacement(
        p, n, existing.empty(),
        [&] {
            store::MaterialRow row = placedRow(kind, p.code, p.folder->record->key, name, file.fileName, p.image);
            row.materialName = name;
            row.materialDate = dialog.materialDate();
            row.createTime = file.createTime;
            mustWrite(m_ctx, kind, row, existing);
            return row.dirId;
        },
        {file.copy.get()});
}

bool TKQFrm_BSJDWResDrag::placeAuditMaterial(TKQFrm_BSJDWResInfoEdit& dialog, const Placement& p,
                                             const AuditPrefill& prefill) {
    dialog.prepareAuditResource(prefill.title, prefill.type, prefill.subject);
    if (prefill.hostMaterial) dialog.setTitleReadOnly();
    if (dialog.exec() != QDialog::Accepted) return false;

    const int kind = schema::number(Kind::AuditResource);
    const TKQFrm_BSJDWResInfoEdit::AuditFields f = dialog.auditFields();
    const std::string name = f.title.toStdString();
    RowFile file;
    if (!rowFile(p, f.title, file)) return false;
    const std::string existing = dialog.overwrite() ? dialog.existingDirId() : std::string();
    return commitPlacement(
        p, f.title, existing.empty(),
        [&] {
            store::MaterialRow row = placedRow(kind, p.code, p.folder->record->key, name, file.fileName, p.image);
            row.title = name;
            row.docType = f.type.toStdString();
            row.docNo = f.docNo.toStdString();
            row.issuer = f.sendDept.toStdString();
            row.copyTo = f.copyDept.toStdString();
            row.subject = f.topic.toStdString();
            row.written = f.created;
            row.filed = f.filed;
            row.prjSerial = m_ctx.serial;
            row.createTime = file.createTime;
            mustWrite(m_ctx, kind, row, existing, {}, prefill.hostMaterial);
            return row.dirId;
        },
        {file.copy.get()});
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
    case schema::number(Kind::AuditResource): {
        const std::string typeName = resourceField(resId, col::ResTypeName);
        AuditPrefill prefill{caption, qs(store::typeCaption(m_ctx.host, typeName)),
                             qs(resourceField(resId, col::ResKeyWord)), contains(typeName, kHostType)};
        if (typeName == kAuditDiary || typeName == kDailyDiary)
            prefill.title = QString::fromUtf8(kDiaryPrefix) + prefill.title;
        else if (typeName == kWorkingPaper)
            prefill.title = QString::fromUtf8(kPaperPrefix) + prefill.title;
        return placeAuditMaterial(dialog, p, prefill);
    }
    default:
        return false;
    }
}

// ---- Adding a file from disk

void TKQFrm_BSJDWResDrag::actAddExecute() {
    store::TreeNode* node = selectedNode();
    if (!node || !node->record || !targetAllowed(node->record->kind, node->level(), node->text)) return;
    const QString chosen = prompt().openFile(m_ui->actAdd->text(), QString::fromUtf8(kAddFilter));
    if (chosen.isEmpty()) return;
    addFile(node, chosen.toStdString());
}

bool TKQFrm_BSJDWResDrag::addFile(store::TreeNode* node, const std::string& source) {
    store::TreeNode* folder = node->record->fileTag == 1 ? node->parent() : node;
    if (!folder || !folder->record) return false;

    Placement p;
    p.folder = folder;
    p.code = entityCodeOf(folder);
    p.file = source;
    p.extension = fs::extension(source);
    p.image = kDiskFileImage;
    // The name suggested is what comes before the first occurrence of the extension: shorter
    // than the base name when the extension also occurs inside it, empty without one.
    const std::string x = fs::fileName(source);
    const QString b = qs(x.substr(0, x.find(p.extension)));

    TKQFrm_BSJDWResInfoEdit dialog(m_ctx, this);
    const int kind = folder->record->kind;
    dialog.setTarget(kind, folder->record->key, p.code);
    switch (kind) {
    case schema::number(Kind::FinanceData):
        if (text::upperLatin(p.extension) != kReportExtension) {
            infoBox(QString::fromUtf8(kNotAReport));
            return false;
        }
        return placeFinanceData(dialog, p, b);
    case schema::number(Kind::FinanceResource):
    case schema::number(Kind::TransResource):
        return placeMaterial(dialog, p, b);
    case schema::number(Kind::AuditResource):
        return placeAuditMaterial(dialog, p, {b, QString::fromUtf8(kSystemMaterial), QString(), false});
    default:
        return false;
    }
}

// ---- Deleting

void TKQFrm_BSJDWResDrag::actDeleteExecute() {
    store::TreeNode* node = selectedNode();
    if (!node || !node->record || node->record->kind == schema::number(Kind::BaseInfo) || node->record->fileTag != 1)
        return;
    if (!prompt().question(QString::fromUtf8(kDeleteQuestion), applicationTitle())) return;

    const int kind = node->record->kind;
    const std::string key = node->record->key;
    const QString shown = qs(node->text);
    const std::string code = entityCodeOf(node);
    std::vector<std::string> keys;
    if (kind == schema::number(Kind::FinanceData))
        if (std::string companion = store::financeCompanionByName(m_ctx, code, node->text, key); !companion.empty())
            keys.push_back(std::move(companion));
    keys.push_back(key);
    // The files are found through the rows, and removed once the rows are gone: a failed
    // delete leaves both. A resource reference names no file of ours.
    std::vector<std::string> files;
    for (const std::string& k : keys) files.push_back(store::ownMaterialFile(m_ctx, kind, code, k));
    try {
        db::Transaction transaction(m_ctx.connection);
        for (const std::string& k : keys)
            if (store::deleteMaterialRow(m_ctx, kind, k) != 1) throw std::runtime_error("row " + k + " was not deleted");
        transaction.commit();
    } catch (...) {
        diag::reportCurrent("actDeleteExecute");
        prompt().error(QStringLiteral("删除资料[") + shown + QStringLiteral("]失败！"), applicationTitle());
        return;
    }
    // A file that cannot be removed stays on disk; its row is gone all the same.
    for (const std::string& file : files) {
        std::error_code ignored;
        if (!file.empty()) std::filesystem::remove(file, ignored);
    }
    m_changed = true;
    store::TreeNode* folder = node->parent();
    refreshFolder(folder);
    selectNode(folder);
}

// ---- Reordering

bool TKQFrm_BSJDWResDrag::tvwResourceKeyDown(int key) {
    store::TreeNode* s = selectedNode();
    if (!s || !s->record || s->record->fileTag != 1 || !s->parent()) return false;
    const auto& siblings = s->parent()->children();
    const int other = s->index() + (key == Qt::Key_Up ? -1 : 1);
    if (other < 0 || other >= static_cast<int>(siblings.size())) return true;
    store::TreeNode* q = siblings[static_cast<std::size_t>(other)].get();
    // Folders stop the move. The move swaps what the two nodes show, which a node holding
    // others (no file should) cannot do.
    if (!q->record || q->record->fileTag != 1 || !s->children().empty() || !q->children().empty()) return true;

    const int kind = s->record->kind;
    const std::string code = entityCodeOf(s);
    const std::optional<long long> sIndex =
        integerOf(store::materialField(m_ctx, kind, code, s->record->key, col::DirIndex));
    const std::optional<long long> qIndex =
        integerOf(store::materialField(m_ctx, kind, code, q->record->key, col::DirIndex));
    try {
        if (!sIndex || !qIndex) throw std::runtime_error("no DirIndex to swap");
        db::Transaction transaction(m_ctx.connection);
        if (store::setDirIndex(m_ctx, kind, s->record->key, *qIndex) != 1 ||
            store::setDirIndex(m_ctx, kind, q->record->key, *sIndex) != 1)
            throw std::runtime_error("DirIndex was not written");
        transaction.commit();
    } catch (...) {
        diag::reportCurrent("tvwResourceKeyDown");
        prompt().error(QStringLiteral("调整资料[") + qs(s->text) + QStringLiteral("]的顺序失败！"), applicationTitle());
        return true;
    }
    std::swap(s->text, q->text);
    std::swap(s->image, q->image);
    std::swap(s->record, q->record);
    m_entityModel->nodeChanged(s);
    m_entityModel->nodeChanged(q);
    selectNode(q);
    return true;
}

// ---- The automatic import of diaries and working papers

void TKQFrm_BSJDWResDrag::actAutoExecute() {
    store::TreeNode* node = selectedNode();
    if (!node || !node->record || node->record->kind != schema::number(Kind::AuditResource) || node->level() < 4)
        return;
    store::TreeNode* folder = node->level() == 4 ? node : node->parent();
    if (!folder || !folder->record) return;
    const std::string code = entityCodeOf(node);

    std::vector<std::pair<std::string, bool>> chosen;  // ResID, diary
    {
        TKQFrm_BSJDWAutoImportRJDG dialog(m_ctx, this);
        if (dialog.exec() != QDialog::Accepted) return;
        for (const QString& id : dialog.diaryList()) chosen.emplace_back(id.toStdString(), true);
        for (const QString& id : dialog.workingPaperList()) chosen.emplace_back(id.toStdString(), false);
    }

    QStringList unusable;
    {
        // The host's progress window on a long list; the tree keeps painting meanwhile.
        std::optional<host::BusyWindow> busy;
        if (chosen.size() >= kProgressFrom)
            busy.emplace(m_ctx.host, this, kAutoTitle, "开始引入日记底稿资料，请稍候……");
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            if (busy) {
                busy->say("正在引入第" + std::to_string(i + 1) + "项资料，共" + std::to_string(chosen.size()) + "项……");
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
            std::string name;
            const Imported imported = importResource(folder, chosen[i].first, code, chosen[i].second, name);
            if (imported == Imported::Failed) break;
            if (imported == Imported::UnusableName) unusable << qs(name);
        }
    }
    if (!unusable.isEmpty())
        prompt().warning(QStringLiteral("以下资料的名称不能用作文件名，没有引入：\n") + unusable.join(QLatin1Char('\n')),
                         applicationTitle());
}

TKQFrm_BSJDWResDrag::Imported TKQFrm_BSJDWResDrag::importResource(store::TreeNode* folder, const std::string& resId,
                                                                  const std::string& code, bool diary,
                                                                  std::string& name) {
    const int kind = schema::number(Kind::AuditResource);
    const std::string caption = store::resField(m_ctx.host, resId, col::ResCaption);
    const std::string keyWord = store::resField(m_ctx.host, resId, col::ResKeyWord);
    const std::string imageText = store::resField(m_ctx.host, resId, col::ResImgIndex);
    // Also what a resource that is gone gives: the import ends here, keeping what came before.
    const std::optional<long long> image = integerOf(imageText);
    if (!image)
        throw std::runtime_error("引入资料[" + resId + "]失败：图标序号[" + imageText + "]不是有效的整数！");

    name = (diary ? kDiaryPrefix : kPaperPrefix) + caption;
    // The name becomes a file name in every package, as the attribute dialog requires of a title.
    if (!fs::isPlainComponent(name + kDataFileSuffix)) return Imported::UnusableName;
    std::string found;
    const bool exists = store::nameCheck(m_ctx, kind, folder->record->key, code, name, &found);

    Placement p;
    p.folder = folder;
    p.code = code;
    p.fileName = schema::ResourceRefMark + resId;
    p.file = store::resourceFilePath(m_ctx, resId);
    p.image = static_cast<int>(*image) + kHostImageOffset;
    const bool written = commitPlacement(
        p, qs(name), !exists,
        [&] {
            store::MaterialRow row = placedRow(kind, code, folder->record->key, name, p.fileName, p.image);
            row.title = name;
            row.docType = diary ? kDiaryType : kPaperType;
            row.subject = keyWord;
            row.prjSerial = m_ctx.serial;
            row.written = row.filed = text::now();
            row.createTime = createTimeFor(p.file);
            mustWrite(m_ctx, kind, row, exists ? found : std::string(), {}, true);
            return row.dirId;
        },
        {});
    return written ? Imported::Written : Imported::Failed;
}

// ---- The entry

bool runResourceArrangement(const Context& ctx, QWidget* owner) {
    TKQFrm_BSJDWResDrag window(ctx, owner);
    window.exec();
    return window.changed();
}

}  // namespace unitarc::ui

/*
 * Lets the user arrange an audit project's materials: put the project's resources, files from
 * disk, and automatically imported diaries and working papers into the folders of the entity tree,
 * delete them, and reorder them. FormCreate builds both trees and wires the entity tree's three
 * drop rules to acceptsDrop and dropResource, so a drag, the 放置 action and a menu all end in the
 * same placement. Each placement goes through the store. showOutcome reports the result and sets
 * m_changed, and the tree is then patched in place by showPlaced or rebuilt one folder at a time
 * by refreshFolder. The action states follow both selections through tvwResourceChange and
 * updatePlaceAction. runResourceArrangement shows the dialog modally and returns whether anything
 * was written.
 */
#include "ui/untKQFrm_BSJDWResDrag.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSplitter>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/attributes.h"
#include "store/records.h"
#include "store/schema.h"
#include "ui/guard.h"
#include "ui/images.h"
#include "ui/mnemonic.h"
#include "ui/prompt.h"
#include "ui/qttexts.h"
#include "ui/treecolumn.h"
#include "ui/untKQFrm_BSJDWAutoImportRJDG.h"
#include "ui/untKQFrm_BSJDWGetFinanceDataMod.h"
#include "ui/untKQFrm_BSJDWResInfoEdit.h"
#include "ui/windowstate.h"
#include "ui_untKQFrm_BSJDWResDrag.h"

namespace unitarc::ui {

namespace {

using schema::Kind;

// Levels of the entity tree.
constexpr int kEntityLevel = 1;
// A node at this level is the folder the automatic import fills; a deeper node stands for its
// parent.
constexpr int kCategoryFolderLevel = 4;

// The entity tree's starting width; it is also the least width the resource tree gets in the
// splitter's first sizes.
constexpr int kLeftWidth = 246;
// In milliseconds: how long a drag must hover over a closed folder before it opens.
constexpr int kAutoExpandDelay = 700;

// Thrown by loadResourceTree when the host lists no resource types to show.
constexpr const char* kNoDisplayedTypes = "没有可显示的项目资料类型，无法载入项目资料树！";
// A file added from disk.
constexpr int kDiskFileImage = 7;
// Every file: on this platform "*.*" would leave out the names without a dot.
constexpr const char* kAddFilter = "所有文件(*.*) (*)";
// The document type that a file added from disk gets as an audit material, and the type that
// addFile's dialog starts with.
constexpr const char* kSystemMaterial = "系统资料";
constexpr const char* kDeleteQuestion = "删除当前资料吗？";
// What a stored file gets when the material is no file from disk: the data file's, the longest.
constexpr const char* kReferenceExtension = ".xml";
// The automatic import shows its progress from this many resources on.
constexpr std::size_t kProgressFrom = 10;
constexpr const char* kAutoTitle = "自动引入日记底稿";
// Also the key under which lastFolder and keepLastFolder remember the folder of the file dialog.
constexpr const char* kAddTitle = "从系统引入";
// Where the file dialog of 从系统引入 starts: the folder of the last file chosen there.
// A summary names this many materials of a kind, then counts the rest.
constexpr int kSummaryNames = 20;

// Names one a line below a heading, beyond kSummaryNames only counted.
void appendNames(QStringList& lines, const QString& heading, const QStringList& names) {
    // An empty list adds nothing, not even its heading.
    if (names.isEmpty()) return;
    lines << heading;
    // With 23 names, the heading is followed by 20 indented names and then "……其余3项".
    for (int i = 0; i < names.size() && i < kSummaryNames; ++i) lines << QStringLiteral("  ") + names[i];
    if (names.size() > kSummaryNames)
        lines << QStringLiteral("  ……其余%1项").arg(names.size() - kSummaryNames);
}

// The host's shared image list, as the host lends it.
QList<QIcon> hostImageList(host::Host& host) {
    // A null list from the host yields an empty list, so the tree then has only its own images.
    const auto* shared = static_cast<const QList<QIcon>*>(host.imageList(1));
    return shared ? *shared : QList<QIcon>();
}

// The caller must have checked that the node and its record exist.
Kind kindOf(const store::TreeNode* node) { return static_cast<Kind>(node->record->kind); }

}  // namespace

// ---- The window

TKQFrm_BSJDWResDrag::TKQFrm_BSJDWResDrag(const Context& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_ui(std::make_unique<Ui::TKQFrm_BSJDWResDrag>()) {
    // Runs before FormCreate, which reaches every widget through m_ui.
    m_ui->setupUi(this);
    setObjectName(kName);
    // The system menu only: no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Both trees load here, in the constructor, before the dialog is ever shown.
    FormCreate();
    rememberLayout(this, QString::fromLatin1(kName));
}

TKQFrm_BSJDWResDrag::~TKQFrm_BSJDWResDrag() {
    // The views go before the models they show.
    m_ui->tvwResource->setModel(nullptr);
    m_ui->dxDBTrvAll_UNITARC->setModel(nullptr);
}

void TKQFrm_BSJDWResDrag::FormCreate() {
    // A fixed light grey behind the whole dialog.
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(background);

    const QList<QIcon> tools = toolImages();
    // Pairs each action with its index in the tool images; an index outside the list gives a null
    // icon.
    const struct {
        QAction* action;
        int image;
    } images[] = {{m_ui->actAdd, 0}, {m_ui->actDelete, 1}, {m_ui->actAuto, 2}};
    for (const auto& item : images) item.action->setIcon(tools.value(item.image));
    setMnemonic(m_ui->actAdd, 'A');
    setMnemonic(m_ui->actDelete, 'D');
    setMnemonic(m_ui->actAuto, 'U');
    setMnemonic(m_ui->actPlace, 'P');

    // pmAction on the entity tree; the project tree's own menu puts its resource into the
    // entity tree's selected folder, as a drag would.
    m_pmAction = new QMenu(this);
    m_pmAction->setObjectName(QStringLiteral("pmAction"));
    m_pmAction->addAction(m_ui->actAdd);
    m_pmAction->addAction(m_ui->actAuto);
    m_pmAction->addSeparator();
    m_pmAction->addAction(m_ui->actDelete);
    // Owned by the dialog and kept alive for the resource tree's menu lambda below.
    auto* pmResource = new QMenu(this);
    pmResource->setObjectName(QStringLiteral("pmResource"));
    pmResource->addAction(m_ui->actPlace);

    // imgListTree: our own images, then the host's shared ones from index 8 on.
    m_imgListTree = treeImages();
    // If the host's list cannot be read, the failure is reported and the window goes on with its
    // own images.
    try {
        m_imgListTree << hostImageList(m_ctx.host);
    } catch (...) {
        diag::reportCurrent("the host's image list");
    }

    ResourceDropTree* entities = m_ui->tvwResource;
    // The dialog owns the model; the destructor detaches the view from it first.
    m_entityModel = new ArrangementTreeModel(this);
    m_entityModel->setImages(m_imgListTree);
    entities->setModel(m_entityModel);
    entities->setAutoExpandDelay(kAutoExpandDelay);
    // The viewport receives the mouse presses and the view receives the keys; eventFilter tells
    // them apart by the watched object.
    entities->viewport()->installEventFilter(this);
    entities->installEventFilter(this);
    // The rules: whether the drag carries a resource from this project model, whether the node
    // under the cursor takes it, and what a drop does. The first rule reads m_projectModel, which
    // is made further down. The rules run only during a drag, which cannot happen until after the
    // constructor.
    entities->setRules({[this](const QMimeData* mime) { return m_projectModel->carried(mime); },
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

    // When the dialog is resized, only the resource tree grows.
    m_ui->spnlTree->setStretchFactor(0, 0);
    m_ui->spnlTree->setStretchFactor(1, 1);
    // A width of 800 gives {246, 554}; a width of 300 still gives the resource tree 246.
    m_ui->spnlTree->setSizes({kLeftWidth, std::max(width() - kLeftWidth, kLeftWidth)});

    connect(m_ui->SbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->actAdd, &QAction::triggered, this, [this] { guarded([this] { actAddExecute(); }); });
    connect(m_ui->actDelete, &QAction::triggered, this, [this] { guarded([this] { actDeleteExecute(); }); });
    connect(m_ui->actAuto, &QAction::triggered, this, [this] { guarded([this] { actAutoExecute(); }); });
    connect(m_ui->actPlace, &QAction::triggered, this, [this] { guarded([this] { actPlaceExecute(); }); });
    // A new entity node changes both the add/auto/delete states and 放置, because acceptsDrop
    // depends on the selected node.
    connect(entities->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        guarded([this] {
            tvwResourceChange();
            updatePlaceAction();
        });
    });
    // The resource selection affects only 放置.
    connect(resources->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { guarded([this] { updatePlaceAction(); }); });

    // Loaded under the hourglass, which is gone before an error is shown.
    std::exception_ptr failure;
    {
        WaitCursor hourglass;
        try {
            // If the entity tree throws, the resource tree is not loaded at all.
            loadEntityTree();
            loadResourceTree();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Runs even after a failure, so the actions match whatever did load; with no selection, the
    // actions take the default states.
    tvwResourceChange();
    updatePlaceAction();
    // Reported through guarded, so the dialog still opens after a failed load.
    if (failure) guarded([&] { std::rethrow_exception(failure); });
}

void TKQFrm_BSJDWResDrag::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show centres the dialog and clears m_changed, so a later show keeps the flag.
    if (m_shown) return;
    m_shown = true;
    m_changed = false;
    // Uses the window's own screen, else the primary screen, and moves the dialog so the two
    // centres meet.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool TKQFrm_BSJDWResDrag::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+Up and Ctrl+Down are consumed only when tvwResourceKeyDown handled them, that is, on a
    // file node; on other nodes the tree scrolls as usual.
    if (watched == m_ui->tvwResource && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers().testFlag(Qt::ControlModifier) &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            bool handled = false;
            guarded([&] { handled = tvwResourceKeyDown(key->key()); });
            if (handled) return true;
        }
        // Delete on the tree deletes as the button does, where the button may.
        if (key->key() == Qt::Key_Delete && (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)) {
            if (m_ui->actDelete->isEnabled()) m_ui->actDelete->trigger();
            return true;
        }
    }
    // tvwResourceMouseDown: the right button selects the node under the mouse and opens pmAction.
    if (watched == m_ui->tvwResource->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            // A right click on empty space keeps the current node, and the menu still opens for
            // that node.
            const QModelIndex index = m_ui->tvwResource->indexAt(mouse->position().toPoint());
            if (index.isValid()) m_ui->tvwResource->setCurrentIndex(index);
            popupActions(mouse->globalPosition().toPoint());
            return true;
        }
    }
    // Every other event goes on to the default handling.
    return QDialog::eventFilter(watched, event);
}

void TKQFrm_BSJDWResDrag::popupActions(const QPoint& at) {
    // Only what applies to the node: the states the selection gave the buttons.
    m_pmAction->clear();
    for (QAction* action : {m_ui->actAdd, m_ui->actAuto, m_ui->actPlace})
        if (action->isEnabled()) m_pmAction->addAction(action);
    if (m_ui->actDelete->isEnabled()) {
        if (!m_pmAction->isEmpty()) m_pmAction->addSeparator();
        m_pmAction->addAction(m_ui->actDelete);
    }
    // With no action enabled, no menu opens.
    if (!m_pmAction->isEmpty()) m_pmAction->popup(at);
}

// ---- Loading

void TKQFrm_BSJDWResDrag::loadEntityTree() {
    // Built aside and then put in view, so that the view never sees a tree half made; an
    // error puts in what was built so far and then reaches the caller.
    store::Tree tree;
    std::vector<std::string> failures;
    // Its destructor hands the tree to the model even while an exception from the build unwinds
    // the stack.
    struct Show {
        TKQFrm_BSJDWResDrag* window;
        store::Tree& tree;
        ~Show() { window->m_entityModel->setTree(std::move(tree)); }
    };
    {
        Show show{this, tree};
        // Nodes that fail are collected in failures instead of ending the build.
        store::buildArrangementTree(m_ctx, tree, failures);
    }
    // Each failure gets its own box, shown after the tree is in view.
    for (const std::string& failure : failures) errorBox(qs(failure));
    // Selecting the root fires currentChanged, which sets the action states.
    if (const store::TreeNode* root = m_entityModel->tree().firstNode()) selectNode(root);
}

namespace {

// Depth first, returning the first node whose record matches both kind and key; nodes without a
// record are not matched, but their children are searched.
const store::TreeNode* findByKey(const store::TreeNode* node, int kind, const std::string& key) {
    if (node->record && node->record->kind == kind && node->record->key == key) return node;
    for (const auto& child : node->children())
        if (const store::TreeNode* found = findByKey(child.get(), kind, key)) return found;
    return nullptr;
}

}  // namespace

// Rebuilds one folder's children from the store and reopens the subfolders that were expanded. A
// null folder, or one without a record, is left as it is.
void TKQFrm_BSJDWResDrag::refreshFolder(store::TreeNode* folder) {
    if (!folder || !folder->record) return;
    const int kind = folder->record->kind;
    // Keys are collected before the rebuild, because the old nodes and their indexes go with it.
    std::set<std::string> expanded;
    // A std::function is used so that the lambda can call itself.
    const std::function<void(const store::TreeNode*)> remember = [&](const store::TreeNode* node) {
        for (const auto& child : node->children()) {
            if (child->record && m_ui->tvwResource->isExpanded(m_entityModel->indexOf(child.get())))
                expanded.insert(child->record->key);
            remember(child.get());
        }
    };
    remember(folder);

    // The folder's whole entity is built into a throwaway node, and the folder is then picked out
    // of it by kind and key. If it is not found, the folder stays as it was, but the failures are
    // still shown.
    store::TreeNode aside;
    std::vector<std::string> failures;
    store::buildArrangementEntity(m_ctx, &aside, entityCodeOf(folder), failures);
    if (const store::TreeNode* built = findByKey(&aside, kind, folder->record->key))
        m_entityModel->replaceChildren(folder, *built);
    for (const std::string& failure : failures) errorBox(qs(failure));

    const std::function<void(const store::TreeNode*)> reopen = [&](const store::TreeNode* node) {
        for (const auto& child : node->children()) {
            // Matched by key alone, against the rebuilt nodes.
            if (child->record && expanded.count(child->record->key))
                m_ui->tvwResource->expand(m_entityModel->indexOf(child.get()));
            reopen(child.get());
        }
    };
    reopen(folder);
}

void TKQFrm_BSJDWResDrag::loadResourceTree() {
    // Clearing the cached catalog makes resourceOf load it again on its next use.
    m_projectModel->clear();
    m_resources.reset();
    const std::vector<std::string> types = store::displayedResourceTypes(m_ctx.host);
    // An empty list would make the statement list nothing (SQLite) or fail (Jet): say why.
    if (types.empty()) throw std::runtime_error(kNoDisplayedTypes);
    // Resource images are taken from kHostImageOffset on, because a resource's imgIndex counts
    // within the host's list; dropResource adds the same offset.
    m_projectModel->setResources(store::displayedResources(m_ctx.host, types), m_imgListTree.mid(store::kHostImageOffset));
    // The first top-level row, when there is one, is selected and expanded.
    const QModelIndex first = m_projectModel->index(0, 0);
    if (first.isValid()) {
        m_ui->dxDBTrvAll_UNITARC->setCurrentIndex(first);
        m_ui->dxDBTrvAll_UNITARC->expand(first);
    }
}

// ---- The trees

ResourceTreeModel& TKQFrm_BSJDWResDrag::entityModel() const { return *m_entityModel; }

QAbstractItemModel& TKQFrm_BSJDWResDrag::projectModel() const { return *m_projectModel; }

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
    // With no current row the data is empty, which gives "", and acceptsDrop refuses it.
    return m_ui->dxDBTrvAll_UNITARC->currentIndex().data(ProjectResourceModel::ResIdRole).toString().toStdString();
}

// Searches all levels from row 0 and takes only the first exact match; when nothing matches, the
// selection is left unchanged.
bool TKQFrm_BSJDWResDrag::selectResource(const std::string& resId) {
    const QModelIndexList found = m_projectModel->match(m_projectModel->index(0, 0), ProjectResourceModel::ResIdRole,
                                                        qs(resId), 1, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) return false;
    m_ui->dxDBTrvAll_UNITARC->setCurrentIndex(found.front());
    m_ui->dxDBTrvAll_UNITARC->scrollTo(found.front());
    return true;
}

std::unique_ptr<QMimeData> TKQFrm_BSJDWResDrag::resourceMimeData(const std::string& resId) const {
    // The caller owns the returned data.
    return std::unique_ptr<QMimeData>(m_projectModel->carrying(resId));
}

// ---- The rules, as the core has them

std::string TKQFrm_BSJDWResDrag::entityCodeOf(const store::TreeNode* node) {
    while (node && node->level() > kEntityLevel) node = node->parent();
    // A material at level 5 gives the key of its ancestor at level 1; a node above level 1 gives
    // "".
    return node && node->level() == kEntityLevel && node->record ? node->record->key : std::string();
}

// Collects the facts that the store's rules look at; a null node or a node without a record gives
// an empty spot.
store::TreeSpot TKQFrm_BSJDWResDrag::spotOf(const store::TreeNode* node) {
    store::TreeSpot spot;
    if (!node || !node->record) return spot;
    spot.kind = node->record->kind;
    spot.level = node->level();
    spot.name = node->text;
    spot.fileTag = node->record->fileTag;
    if (node->parent()) spot.parentName = node->parent()->text;
    return spot;
}

const store::ProjectResource* TKQFrm_BSJDWResDrag::resourceOf(const std::string& resId) const {
    // The shown model is tried first. The full catalog is loaded only when needed, then cached in
    // m_resources.
    if (const store::ProjectResource* shown = m_projectModel->find(resId)) return shown;
    try {
        if (!m_resources) m_resources = store::ResourceCatalog::load(m_ctx.host);
    } catch (...) {
        // A failed load is reported and gives null; m_resources stays empty, so the next call
        // tries again.
        diag::reportCurrent("resourceOf");
        return nullptr;
    }
    return m_resources->find(resId);
}

bool TKQFrm_BSJDWResDrag::acceptsDrop(const store::TreeNode* node, const std::string& resId) const {
    if (!node || !node->record || resId.empty()) return false;
    const store::ProjectResource* resource = resourceOf(resId);
    return resource && store::acceptsResource(spotOf(node), resource->nodeType, resource->typeName);
}

void TKQFrm_BSJDWResDrag::tvwResourceChange() {
    const store::TreeNode* node = selectedNode();
    const store::ActionStates states =
        node && node->record ? store::actionStates(spotOf(node)) : store::ActionStates{};
    m_ui->actAdd->setEnabled(states.add);
    m_ui->actAuto->setEnabled(states.automatic);
    m_ui->actDelete->setEnabled(states.remove);
}

void TKQFrm_BSJDWResDrag::updatePlaceAction() {
    m_ui->actPlace->setEnabled(acceptsDrop(selectedNode(), selectedResource()));
}

void TKQFrm_BSJDWResDrag::actPlaceExecute() {
    store::TreeNode* node = selectedNode();
    const std::string resId = selectedResource();
    // Applies the same rule as a drop, then carries out the same drop.
    if (acceptsDrop(node, resId)) dropResource(node, resId);
}

// ---- Placing: the dialog asks, the core writes, the tree follows

bool TKQFrm_BSJDWResDrag::place(store::TreeNode* folder, store::Placement& p, const AuditPrefill& prefill) {
    const Kind kind = kindOf(folder);
    TKQFrm_BSJDWResInfoEdit dialog(m_ctx, this);
    // The stored file keeps the extension of the file from disk; without one, it gets
    // kReferenceExtension.
    dialog.setTarget(schema::number(kind), p.folder.dirId, p.folder.code,
                     p.sourceFile.empty() ? kReferenceExtension : fs::extension(p.sourceFile));
    switch (kind) {
    case Kind::FinanceData: {
        const PickedTemplate picked = pickTemplate(m_ctx, p.folder.code, this);
        // For financial data the template is picked first: a cancel, or a template file that does
        // not exist, ends the placement before the dialog opens.
        if (picked.dataFilePath.isEmpty() || !fs::isFile(picked.dataFilePath.toStdString())) return false;
        dialog.prepareFinanceData(prefill.title, picked.dataFilePath);
        break;
    }
    case Kind::FinanceResource:
        dialog.prepareFinanceResource(prefill.title);
        break;
    case Kind::TransResource:
        dialog.prepareTransResource(prefill.title);
        break;
    case Kind::AuditResource:
        dialog.prepareAuditResource(prefill.title, prefill.type, prefill.subject);
        if (prefill.hostMaterial) dialog.setTitleReadOnly();
        break;
    // Any other kind of folder takes no material.
    default:
        return false;
    }
    if (dialog.exec() != QDialog::Accepted) return false;

    p.overwrite = dialog.overwrite();
    if (kind == Kind::AuditResource) {
        const TKQFrm_BSJDWResInfoEdit::AuditFields f = dialog.auditFields();
        p.fields.name = f.title.toStdString();
        p.fields.docType = f.type.toStdString();
        p.fields.docNo = f.docNo.toStdString();
        p.fields.issuer = f.sendDept.toStdString();
        p.fields.copyTo = f.copyDept.toStdString();
        p.fields.subject = f.topic.toStdString();
        p.fields.written = f.created;
        p.fields.filed = f.filed;
    } else {
        p.fields.name = dialog.name().toStdString();
        // Financial data takes no material date.
        if (kind != Kind::FinanceData) p.fields.date = dialog.materialDate();
    }
    // The item's values, as the dialog's grid left them.
    if (kind == Kind::FinanceData) p.dataFile = &dialog.xmlObj();

    const store::Outcome outcome = store::placeMaterial(m_ctx, p);
    // On failure the tree is left untouched.
    if (!showOutcome(outcome)) return false;
    showPlaced(folder, outcome, p.image);
    return true;
}

bool TKQFrm_BSJDWResDrag::showOutcome(const store::Outcome& outcome) {
    if (!outcome.ok) {
        // A refusal is shown as information; any other failure is shown as an error.
        if (outcome.refused)
            infoBox(qs(outcome.message));
        else
            prompt().error(qs(outcome.message), applicationTitle());
        return false;
    }
    // Set only on success; runResourceArrangement returns it.
    m_changed = true;
    if (!outcome.notes.empty()) {
        QStringList notes;
        for (const std::string& note : outcome.notes) notes << qs(note);
        // All notes appear in one warning, one per line.
        prompt().warning(notes.join(QLatin1Char('\n')), applicationTitle());
    }
    return true;
}

void TKQFrm_BSJDWResDrag::showPlaced(store::TreeNode* folder, const store::Outcome& outcome, int image) {
    store::TreeNode* found = nullptr;
    // An overwrite looks for the existing node, searching from the folder's parent so that the
    // node can be found outside the folder itself.
    if (!outcome.added)
        found = store::findNode(folder->parent() ? folder->parent() : folder, outcome.dirId, -1, store::SearchMode::Same);
    // An overwritten material of a package was not in view: it is one of ours now.
    if (!found || !found->record) {
        selectNode(m_entityModel->addNode(folder, {outcome.dirId, folder->record->kind, outcome.name, 1}, image));
        return;
    }
    // The node found is updated in place: its text, its record's name and its image.
    found->text = outcome.name;
    found->record->name = outcome.name;
    found->image = image;
    m_entityModel->nodeChanged(found);
    selectNode(found);
}

// ---- Dropping

bool TKQFrm_BSJDWResDrag::dropResource(store::TreeNode* node, const std::string& resId) {
    if (!node) return false;
    // A file node (fileTag 1) passes the drop on to its parent folder.
    store::TreeNode* folder = node->record && node->record->fileTag == 1 ? node->parent() : node;
    const store::ProjectResource* resource = resourceOf(resId);
    if (!folder || !folder->record || !resource) return false;

    store::Placement p;
    p.folder = {kindOf(folder), entityCodeOf(folder), folder->record->key};
    p.resId = resId;
    // The resource's image index counts within the host's list, which starts at kHostImageOffset
    // in imgListTree.
    p.image = resource->imgIndex + store::kHostImageOffset;
    AuditPrefill prefill{qs(resource->caption), {}, {}, false};
    // An audit material gets a title prefix for the host material kind, the type's caption, and
    // the keyword as its subject. A host material's title is read-only, and its audit ids are
    // kept.
    if (kindOf(folder) == Kind::AuditResource) {
        const store::HostMaterial host = store::hostMaterial(resource->typeName);
        prefill.title = qs(store::titlePrefix(host)) + prefill.title;
        prefill.type = qs(store::typeCaption(m_ctx.host, resource->typeName));
        prefill.subject = qs(resource->keyWord);
        prefill.hostMaterial = host != store::HostMaterial::None;
        p.keepAuditIds = prefill.hostMaterial;
    }
    return place(folder, p, prefill);
}

// ---- Adding a file from disk

void TKQFrm_BSJDWResDrag::actAddExecute() {
    store::TreeNode* node = selectedNode();
    // Does nothing unless the store allows the selected node as a target.
    if (!node || !node->record || !store::targetAllowed(node->record->kind, node->level(), node->text)) return;
    const QString title = QString::fromUtf8(kAddTitle);
    const QStringList chosen = prompt().openFiles(title, QString::fromUtf8(kAddFilter), lastFolder(title));
    if (chosen.isEmpty()) return;
    // The folder of the first file chosen is remembered for the next time.
    keepLastFolder(title, chosen.front());
    // One file is described in the dialog; several take the names they suggest.
    if (chosen.size() == 1)
        addFile(node, chosen.front().toStdString());
    else
        addFiles(node, chosen);
}

void TKQFrm_BSJDWResDrag::addFiles(store::TreeNode* node, const QStringList& files) {
    // The same folder rule as a drop: a file node stands for its parent.
    store::TreeNode* folder = node->record->fileTag == 1 ? node->parent() : node;
    if (!folder || !folder->record) return;
    const Kind kind = kindOf(folder);
    const store::MaterialFolder target{kind, entityCodeOf(folder), folder->record->key};

    // Financial data: one template's values for every report.
    QString dataFilePath;
    // A template is picked once, and only when at least one file is a report. A cancel then adds
    // nothing at all.
    if (kind == Kind::FinanceData) {
        const bool anyReport = std::any_of(files.begin(), files.end(), [](const QString& f) {
            return store::isFinanceReportFile(f.toStdString());
        });
        if (anyReport) {
            dataFilePath = pickTemplate(m_ctx, target.code, this).dataFilePath;
            if (dataFilePath.isEmpty() || !fs::isFile(dataFilePath.toStdString())) return;
        }
    }
    const text::DateTimeParts now = text::decodeDateTime(text::now());
    // Today as a date number, used for the date of every file in this run.
    const double today = text::encodeDate(now.year, now.month, now.day);

    QStringList added, refused, notes;
    std::string last;
    {
        // The busy window appears only from kProgressFrom (10) files on.
        std::optional<host::BusyWindow> busy;
        if (static_cast<std::size_t>(files.size()) >= kProgressFrom)
            busy.emplace(m_ctx.host, this, kAddTitle, "开始引入文件，请稍候……");
        for (int i = 0; i < files.size(); ++i) {
            if (busy) {
                busy->say("正在引入第" + std::to_string(i + 1) + "个文件，共" + std::to_string(files.size()) + "个……");
                // Lets the window repaint while ignoring clicks and keys until the loop ends.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
            const std::string source = files[i].toStdString();
            const QString shown = QFileInfo(files[i]).fileName();
            store::Placement p;
            p.folder = target;
            p.sourceFile = source;
            p.image = kDiskFileImage;
            // The suggested name, trimmed; when that is empty, the file's own name is used.
            p.fields.name = store::trimmed(store::suggestedName(source));
            if (p.fields.name.empty()) p.fields.name = fs::fileName(source);
            p.fields.date = today;
            if (kind == Kind::AuditResource) {
                p.fields.docType = kSystemMaterial;
                p.fields.filed = today;
            }
            xml::Document values;
            if (kind == Kind::FinanceData) {
                // With financial data, a file that is not a report is refused and the run goes on.
                if (!store::isFinanceReportFile(source)) {
                    refused << shown + QStringLiteral("：") + QString::fromUtf8(store::kNotAReport);
                    continue;
                }
                // The template is loaded again for each file, so one report's values never carry
                // over to the next.
                if (!values.loadFile(dataFilePath.toStdString())) {
                    diag::report("addFiles", dataFilePath.toStdString() + ": " + values.error());
                    refused << shown + QStringLiteral("：读取财务数据模板失败！");
                    continue;
                }
                store::fillDataItems(values, store::prjInfoField(m_ctx.host, m_ctx.serial, "PrjExecuteOrganID"),
                                     text::now());
                p.dataFile = &values;
            }
            const store::Outcome outcome = store::placeMaterial(m_ctx, p);
            if (!outcome.ok) {
                refused << shown + QStringLiteral("：") + qs(outcome.message);
                continue;
            }
            m_changed = true;
            added << qs(outcome.name);
            for (const std::string& note : outcome.notes) notes << qs(note);
            // Only the last material placed is remembered; it is selected after the refresh.
            last = outcome.dirId;
        }
    }
    // The folder is rebuilt only if something was placed.
    if (!last.empty()) {
        refreshFolder(folder);
        if (const store::TreeNode* shown = store::findNode(folder, last, -1, store::SearchMode::Same)) selectNode(shown);
    }

    // Twelve files with two refused give "从系统引入12个文件：引入10个，未引入2个。"
    QStringList lines{QStringLiteral("从系统引入%1个文件：引入%2个，未引入%3个。")
                          .arg(files.size())
                          .arg(added.size())
                          .arg(refused.size())};
    appendNames(lines, QStringLiteral("已引入："), added);
    appendNames(lines, QStringLiteral("未引入："), refused);
    appendNames(lines, QStringLiteral("请注意："), notes);
    const QString summary = lines.join(QLatin1Char('\n'));
    // A plain information box only when nothing was refused and there are no notes.
    if (refused.isEmpty() && notes.isEmpty())
        infoBox(summary);
    else
        prompt().warning(summary, applicationTitle());
}

bool TKQFrm_BSJDWResDrag::addFile(store::TreeNode* node, const std::string& source) {
    store::TreeNode* folder = node->record->fileTag == 1 ? node->parent() : node;
    if (!folder || !folder->record) return false;
    const Kind kind = kindOf(folder);
    // Checked before a template is picked.
    if (kind == Kind::FinanceData && !store::isFinanceReportFile(source)) {
        infoBox(qs(store::kNotAReport));
        return false;
    }
    store::Placement p;
    p.folder = {kind, entityCodeOf(folder), folder->record->key};
    p.sourceFile = source;
    p.image = kDiskFileImage;
    // The dialog's title starts from the name suggested by the file.
    AuditPrefill prefill{qs(store::suggestedName(source)), {}, {}, false};
    if (kind == Kind::AuditResource) prefill.type = QString::fromUtf8(kSystemMaterial);
    return place(folder, p, prefill);
}

// ---- Deleting

void TKQFrm_BSJDWResDrag::actDeleteExecute() {
    store::TreeNode* node = selectedNode();
    // The delete state is checked again for the current node, so the Delete key and the menu obey
    // the same rule.
    if (!node || !node->record || !store::actionStates(spotOf(node)).remove) return;
    if (!prompt().question(QString::fromUtf8(kDeleteQuestion), applicationTitle())) return;
    if (!showOutcome(store::removeMaterial(m_ctx, kindOf(node), entityCodeOf(node), node->record->key))) return;
    // node must not be used after the refresh, because the rebuild replaces the folder's children.
    store::TreeNode* folder = node->parent();
    refreshFolder(folder);
    selectNode(folder);
}

// ---- Reordering

bool TKQFrm_BSJDWResDrag::tvwResourceKeyDown(int key) {
    store::TreeNode* s = selectedNode();
    // Only a file node with a parent moves; anything else returns false, so the key goes on to the
    // tree.
    if (!s || !s->record || s->record->fileTag != 1 || !s->parent()) return false;
    const auto& siblings = s->parent()->children();
    const int other = s->index() + (key == Qt::Key_Up ? -1 : 1);
    // At either end the key is consumed and nothing moves: row 0 with Up gives -1.
    if (other < 0 || other >= static_cast<int>(siblings.size())) return true;
    store::TreeNode* q = siblings[static_cast<std::size_t>(other)].get();
    // Folders stop the move. The move swaps what the two nodes show, which a node holding
    // others (no file should) cannot do.
    if (!q->record || q->record->fileTag != 1 || !s->children().empty() || !q->children().empty()) return true;

    // Written at once, but no arrangement the management window reloads for.
    const store::Outcome outcome = store::swapOrder(m_ctx, kindOf(s), entityCodeOf(s), s->record->key, q->record->key);
    if (!outcome.ok) {
        prompt().error(qs(outcome.message), applicationTitle());
        return true;
    }
    // The nodes stay where they are and swap their contents, so q now shows the material that
    // moved and is selected.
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
    // Works only on an audit node at the category folder level or deeper.
    if (!node || !node->record || kindOf(node) != Kind::AuditResource || node->level() < kCategoryFolderLevel) return;
    store::TreeNode* folder = node->level() == kCategoryFolderLevel ? node : node->parent();
    if (!folder || !folder->record) return;

    std::vector<store::AutoImportItem> chosen;
    {
        TKQFrm_BSJDWAutoImportRJDG dialog(m_ctx, this);
        if (dialog.exec() != QDialog::Accepted) return;
        // Diaries come first, then working papers; the flag is true for a diary.
        for (const QString& id : dialog.diaryList()) chosen.push_back({id.toStdString(), true});
        for (const QString& id : dialog.workingPaperList()) chosen.push_back({id.toStdString(), false});
    }

    const store::MaterialFolder target{Kind::AuditResource, entityCodeOf(folder), folder->record->key};
    QStringList added, refreshed, unusable;
    std::string failure, last;
    std::size_t done = 0;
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
            const store::AutoImported imported = store::importHostMaterial(m_ctx, target, chosen[i]);
            // Counts every item handled, including one that failed.
            done = i + 1;
            if (imported.status == store::AutoImported::Status::UnusableName) {
                unusable << qs(imported.outcome.name);
                continue;
            }
            // A resource that cannot be imported ends the import, keeping what came before.
            if (imported.status == store::AutoImported::Status::Failed) {
                failure = imported.outcome.message;
                break;
            }
            m_changed = true;
            last = imported.outcome.dirId;
            (imported.outcome.added ? added : refreshed) << qs(imported.outcome.name);
        }
    }
    // The folder shows its rows as they are now, in their order.
    if (!last.empty()) {
        refreshFolder(folder);
        if (const store::TreeNode* shown = store::findNode(folder, last, -1, store::SearchMode::Same)) selectNode(shown);
    }
    // With nothing chosen, no message is shown.
    if (chosen.empty()) return;

    // One message for the whole run: what came in, what was refreshed, what did not and why.
    QStringList lines;
    if (!failure.empty()) lines << qs(failure);
    // Counts the items never reached. With 15 chosen and a failure at the tenth, done is 10 and
    // notDone is 5; the message below says 6.
    const std::size_t notDone = chosen.size() - done;
    lines << QStringLiteral("自动引入日记底稿%1项：新引入%2项，更新%3项，未引入%4项。")
                 .arg(chosen.size())
                 .arg(added.size())
                 .arg(refreshed.size())
                 .arg(chosen.size() - static_cast<std::size_t>(added.size() + refreshed.size()));
    appendNames(lines, QStringLiteral("新引入："), added);
    appendNames(lines, QStringLiteral("已更新："), refreshed);
    appendNames(lines, QStringLiteral("以下资料的名称不能用作文件名，没有引入："), unusable);
    // An error when the run stopped, a warning when some names were unusable, and otherwise
    // information.
    if (!failure.empty()) {
        // The failed resource and those after it.
        lines << QStringLiteral("引入出错后停止，其余%1项没有引入。").arg(notDone + 1);
        prompt().error(lines.join(QLatin1Char('\n')), applicationTitle());
    } else if (!unusable.isEmpty()) {
        prompt().warning(lines.join(QLatin1Char('\n')), applicationTitle());
    } else {
        infoBox(lines.join(QLatin1Char('\n')));
    }
}

// ---- The entry

bool runResourceArrangement(const Context& ctx, QWidget* owner) {
    // Modal, on the stack; the dialog is freed when the function returns.
    TKQFrm_BSJDWResDrag window(ctx, owner);
    window.exec();
    return window.changed();
}

}  // namespace unitarc::ui

#include "ui/arrangementmodels.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "ui/guard.h"
#include "ui/qttexts.h"

namespace unitarc::ui {

namespace {

constexpr const char* kProjectTreeHeader = "项目资料树";
constexpr const char* kEntityTreeHeader = "被审计单位资料树";

void copyChildren(store::TreeNode* to, const store::TreeNode& from) {
    for (const auto& child : from.children()) {
        store::TreeNode* copy = to->addChild(child->text);
        copy->image = child->image;
        if (child->record) copy->record = std::make_unique<store::NodeRecord>(*child->record);
        copyChildren(copy, *child);
    }
}

}  // namespace

// ---- The entity tree

store::TreeNode* ArrangementTreeModel::addNode(store::TreeNode* parent, const store::NodeRecord& record, int image) {
    const int row = static_cast<int>(parent->children().size());
    beginInsertRows(indexOf(parent), row, row);
    store::TreeNode* node = parent->addChild(record.name);
    node->record = std::make_unique<store::NodeRecord>(record);
    node->image = image;
    endInsertRows();
    return node;
}

void ArrangementTreeModel::nodeChanged(const store::TreeNode* node) {
    const QModelIndex index = indexOf(node);
    emit dataChanged(index, index);
}

void ArrangementTreeModel::replaceChildren(store::TreeNode* node, const store::TreeNode& from) {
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

QVariant ArrangementTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QString::fromUtf8(kEntityTreeHeader);
    return ResourceTreeModel::headerData(section, orientation, role);
}

// ---- The project tree

ProjectResourceModel::ProjectResourceModel(QString source, QObject* parent)
    : QAbstractItemModel(parent), m_source(std::move(source)) {}

void ProjectResourceModel::setResources(std::vector<store::ProjectResource> resources, QList<QIcon> images) {
    beginResetModel();
    m_resources = std::move(resources);
    m_images = std::move(images);
    m_nodes.assign(m_resources.size(), Node{});
    m_top.clear();
    m_byId.clear();
    m_byId.reserve(m_resources.size());
    for (std::size_t i = 0; i < m_resources.size(); ++i) m_byId.emplace(m_resources[i].resId, static_cast<int>(i));
    // Each node is put under its parent in the order read; a parent not yet placed takes it
    // all the same and brings it along when it is placed itself.
    for (std::size_t i = 0; i < m_resources.size(); ++i) {
        const int item = static_cast<int>(i);
        int parent = kTop;
        if (const auto found = m_byId.find(m_resources[i].parentId); found != m_byId.end()) parent = found->second;
        // A parent among the item's own descendants would hang the pair out of the tree.
        for (int up = parent; up != kTop; up = m_nodes[static_cast<std::size_t>(up)].parent)
            if (up == item) parent = kTop;
        std::vector<int>& siblings = parent == kTop ? m_top : m_nodes[static_cast<std::size_t>(parent)].children;
        m_nodes[i].parent = parent;
        m_nodes[i].row = static_cast<int>(siblings.size());
        siblings.push_back(item);
    }
    endResetModel();
}

const store::ProjectResource* ProjectResourceModel::find(std::string_view resId) const {
    const auto found = m_byId.find(resId);
    return found == m_byId.end() ? nullptr : &m_resources[static_cast<std::size_t>(found->second)];
}

const std::vector<int>& ProjectResourceModel::childrenOf(const QModelIndex& parent) const {
    return parent.isValid() ? m_nodes[static_cast<std::size_t>(parent.internalId())].children : m_top;
}

QModelIndex ProjectResourceModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0 || parent.column() > 0) return {};
    const std::vector<int>& children = childrenOf(parent);
    if (static_cast<std::size_t>(row) >= children.size()) return {};
    return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex ProjectResourceModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const int parent = m_nodes[static_cast<std::size_t>(child.internalId())].parent;
    if (parent == kTop) return {};
    return createIndex(m_nodes[static_cast<std::size_t>(parent)].row, 0, static_cast<quintptr>(parent));
}

int ProjectResourceModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return static_cast<int>(childrenOf(parent).size());
}

int ProjectResourceModel::columnCount(const QModelIndex&) const { return 1; }

QVariant ProjectResourceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const store::ProjectResource& r = m_resources[static_cast<std::size_t>(index.internalId())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return qs(r.caption);
    case Qt::DecorationRole:
        return r.imgIndex >= 0 && r.imgIndex < m_images.size() ? QVariant(m_images[r.imgIndex]) : QVariant();
    case ResIdRole:
        return qs(r.resId);
    case ImageIndexRole:
        return r.imgIndex;
    default:
        return {};
    }
}

Qt::ItemFlags ProjectResourceModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QVariant ProjectResourceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QString::fromUtf8(kProjectTreeHeader);
    return QAbstractItemModel::headerData(section, orientation, role);
}

QMimeData* ProjectResourceModel::carrying(const std::string& resId) const {
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kResourceMimeType), QByteArray::fromStdString(resId));
    mime->setData(QString::fromLatin1(kSourceMimeType), m_source.toUtf8());
    return mime;
}

std::string ProjectResourceModel::carried(const QMimeData* mime) const {
    if (!mime || !mime->hasFormat(QString::fromLatin1(kResourceMimeType))) return {};
    if (QString::fromUtf8(mime->data(QString::fromLatin1(kSourceMimeType))) != m_source) return {};
    return mime->data(QString::fromLatin1(kResourceMimeType)).toStdString();
}

QStringList ProjectResourceModel::mimeTypes() const {
    return {QString::fromLatin1(kResourceMimeType), QString::fromLatin1(kSourceMimeType)};
}

QMimeData* ProjectResourceModel::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes)
        if (index.isValid()) return carrying(index.data(ResIdRole).toString().toStdString());
    return nullptr;
}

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

}  // namespace unitarc::ui

#include "ui/arrangementmodels.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <map>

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
    : QStandardItemModel(parent), m_source(std::move(source)) {
    setHorizontalHeaderLabels({QString::fromUtf8(kProjectTreeHeader)});
}

void ProjectResourceModel::setResources(const std::vector<store::ProjectResource>& resources,
                                        const QList<QIcon>& images) {
    removeRows(0, rowCount());
    std::vector<QStandardItem*> items;
    std::map<std::string, QStandardItem*> byId;
    for (const store::ProjectResource& r : resources) {
        const QString caption = qs(r.caption);
        auto* item = new QStandardItem(caption);
        item->setToolTip(caption);
        item->setData(qs(r.resId), ResIdRole);
        item->setData(r.imgIndex, ImageIndexRole);
        if (r.imgIndex >= 0 && r.imgIndex < images.size()) item->setIcon(images[r.imgIndex]);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        items.push_back(item);
        byId.emplace(r.resId, item);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        QStandardItem* item = items[i];
        QStandardItem* parent = nullptr;
        if (const auto found = byId.find(resources[i].parentId); found != byId.end()) parent = found->second;
        // A parent among the item's own descendants would hang the pair out of the tree.
        for (const QStandardItem* up = parent; up; up = up->parent())
            if (up == item) parent = nullptr;
        (parent ? parent : invisibleRootItem())->appendRow(item);
    }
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

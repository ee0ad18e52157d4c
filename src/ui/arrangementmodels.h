#pragma once
// The two trees of the arrangement window: the entity tree's model, which grows node by node
// as materials are placed, the project resource tree's model, whose drags carry a ResID, and
// the entity tree's view, which takes those drops by rules the window gives it.
#include <QIcon>
#include <QList>
#include <QAbstractItemModel>
#include <QString>
#include <QTreeView>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/arrangement.h"
#include "store/tree.h"
#include "ui/resourcetreemodel.h"

class QMimeData;

namespace unitarc::ui {

// The entity tree's model, grown node by node after it was loaded.
class ArrangementTreeModel : public ResourceTreeModel {
public:
    using ResourceTreeModel::ResourceTreeModel;

    store::TreeNode* addNode(store::TreeNode* parent, const store::NodeRecord& record, int image);
    void nodeChanged(const store::TreeNode* node);
    // The node's children become copies of those of `from`, a node of a tree built aside:
    // nodes are never taken out one by one.
    void replaceChildren(store::TreeNode* node, const store::TreeNode& from);

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

// The project resource tree: a node per displayed resource, under the node of its
// ResParentID (or at the top when that is not shown). A drag carries the ResID, and names
// the tree it came from so that only this tree is taken as a source. The resources are kept
// as read; a row's text and image are made only when a view asks for them.
class ProjectResourceModel : public QAbstractItemModel {
public:
    static constexpr int ResIdRole = Qt::UserRole + 1;
    static constexpr int ImageIndexRole = Qt::UserRole + 2;
    static constexpr const char* kResourceMimeType = "application/x-unitarc-resource";
    static constexpr const char* kSourceMimeType = "application/x-unitarc-resource-source";

    ProjectResourceModel(QString source, QObject* parent);

    const QString& source() const { return m_source; }
    // The resources as nodes, each with the image of its ResImgIndex from the images given.
    void setResources(std::vector<store::ProjectResource> resources, QList<QIcon> images);
    void clear() { setResources({}, {}); }
    // The shown resource of that ResID (the first one of it); null when the tree has none.
    const store::ProjectResource* find(std::string_view resId) const;

    QMimeData* carrying(const std::string& resId) const;
    // The ResID a drag carries when it comes from this tree; "" otherwise.
    std::string carried(const QMimeData* mime) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::IgnoreAction; }

private:
    static constexpr int kTop = -1;
    // The node of the resource of the same position.
    struct Node {
        int parent = kTop;
        int row = 0;  // among its parent's children
        std::vector<int> children;
    };
    const std::vector<int>& childrenOf(const QModelIndex& parent) const;

    QString m_source;
    std::vector<store::ProjectResource> m_resources;
    std::vector<Node> m_nodes;
    std::vector<int> m_top;
    std::unordered_map<std::string_view, int> m_byId;  // views of the resources' own ids
    QList<QIcon> m_images;
};

// The entity tree: it takes drops of project resources, judged by the window's rules, and
// still scrolls and opens folders as the view does while a drag hovers.
class ResourceDropTree : public QTreeView {
public:
    using QTreeView::QTreeView;

    struct Rules {
        std::function<std::string(const QMimeData*)> resource;  // "" for a drag of anything else
        std::function<bool(const QModelIndex&, const std::string&)> accepts;
        std::function<void(const QModelIndex&, const std::string&)> drop;
    };
    void setRules(Rules rules) { m_rules = std::move(rules); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Rules m_rules;
};

}  // namespace unitarc::ui

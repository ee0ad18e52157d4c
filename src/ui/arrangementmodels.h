#pragma once
// The two trees of the arrangement window: the entity tree's model, which grows node by node
// as materials are placed, the project resource tree's model, whose drags carry a ResID, and
// the entity tree's view, which takes those drops by rules the window gives it.
#include <QIcon>
#include <QList>
#include <QStandardItemModel>
#include <QString>
#include <QTreeView>

#include <functional>
#include <string>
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
// the tree it came from so that only this tree is taken as a source.
class ProjectResourceModel : public QStandardItemModel {
public:
    static constexpr int ResIdRole = Qt::UserRole + 1;
    static constexpr int ImageIndexRole = Qt::UserRole + 2;
    static constexpr const char* kResourceMimeType = "application/x-unitarc-resource";
    static constexpr const char* kSourceMimeType = "application/x-unitarc-resource-source";

    ProjectResourceModel(QString source, QObject* parent);

    const QString& source() const { return m_source; }
    // The resources as nodes, each with the image of its ResImgIndex from the images given.
    void setResources(const std::vector<store::ProjectResource>& resources, const QList<QIcon>& images);

    QMimeData* carrying(const std::string& resId) const;
    // The ResID a drag carries when it comes from this tree; "" otherwise.
    std::string carried(const QMimeData* mime) const;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::IgnoreAction; }

private:
    QString m_source;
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

#pragma once
// The resource arrangement window: the current project's resource tree beside the material
// trees of every entity. A resource dragged onto a folder of an entity (or put into the
// selected folder from the keyboard) becomes a material that refers to it, once the
// attribute dialog confirmed it; a file from disk is copied into the entity's folder as a
// material of its own; materials are deleted and put in order, and the project's diaries
// and working papers are pulled in at once. Each of these is one operation of the material
// core; the window asks, calls it, shows what it answers and follows it node by node.
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

#include "shell/context.h"
#include "store/arrangement.h"
#include "store/droprules.h"
#include "store/materials.h"
#include "store/tree.h"
#include "ui/arrangementmodels.h"

class QMenu;
class QMimeData;

namespace Ui {
class TKQFrm_BSJDWResDrag;
}

namespace unitarc::ui {

class ResourceTreeModel;
class TKQFrm_BSJDWResInfoEdit;

class TKQFrm_BSJDWResDrag : public QDialog {
    Q_OBJECT

public:
    // The window's component name.
    static constexpr const char* kName = "KQFrm_BSJDWResDrag";
    // A dragged project resource: its ResID as text. A second format names the tree the
    // drag came from, so that only this window's project tree is taken as a source.
    static constexpr const char* kResourceMimeType = ProjectResourceModel::kResourceMimeType;
    static constexpr const char* kSourceMimeType = ProjectResourceModel::kSourceMimeType;

    // On a context whose connections must outlive the window. Loads both trees; an error
    // while loading is shown and ends the loading.
    explicit TKQFrm_BSJDWResDrag(const Context& ctx, QWidget* parent = nullptr);
    ~TKQFrm_BSJDWResDrag() override;

    // Set by every arrangement that wrote to the entity database since the window was shown.
    bool changed() const { return m_changed; }

    // The entity tree.
    ResourceTreeModel& entityModel() const;
    store::TreeNode* selectedNode() const;
    // Selects the node and makes it visible; null clears the selection.
    void selectNode(const store::TreeNode* node);

    // The project tree: its model, and the ResID of its selected resource ("" when none).
    QAbstractItemModel& projectModel() const;
    std::string selectedResource() const;
    // Selects the resource of that ResID; false when the tree does not show it.
    bool selectResource(const std::string& resId);
    // What dragging the resource carries, as the project tree's drags do.
    std::unique_ptr<QMimeData> resourceMimeData(const std::string& resId) const;

    // The key of the node's ancestor at level 1; "" when there is none.
    static std::string entityCodeOf(const store::TreeNode* node);
    // The node as the placement rules see it.
    static store::TreeSpot spotOf(const store::TreeNode* node);
    // tvwResourceDragOver: whether the resource may be dropped onto the node.
    bool acceptsDrop(const store::TreeNode* node, const std::string& resId) const;
    // tvwResourceDragDrop: asks for the material's attributes and places it into the node's
    // folder. True when something was written; a refusal or failure is shown and adds no node.
    bool dropResource(store::TreeNode* node, const std::string& resId);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void loadEntityTree();
    void loadResourceTree();
    void tvwResourceChange();
    void updatePlaceAction();
    // The folder's nodes built afresh from the rows, its expanded folders kept open.
    void refreshFolder(store::TreeNode* folder);
    void actAddExecute();
    void actDeleteExecute();
    void actAutoExecute();
    void actPlaceExecute();
    // Ctrl+Up and Ctrl+Down: true when the key was the selected file's.
    bool tvwResourceKeyDown(int key);

    // What the dialog's page starts with: the name (the title of an audit material), and for
    // an audit material its type and subject.
    struct AuditPrefill {
        QString title, type, subject;
        bool hostMaterial = false;  // a diary or working paper of the host: the title is kept
    };
    bool addFile(store::TreeNode* node, const std::string& source);
    // Several files at once: each placed under the name it suggests, none overwriting, and
    // one summary of what came in and what was refused, with why.
    void addFiles(store::TreeNode* node, const QStringList& files);
    // pmAction with the actions that apply to the selected node; nothing when none does.
    void popupActions(const QPoint& at);
    // Asks for the attributes on the page of the folder's kind and places the material: the
    // core's answer is shown, and the tree follows what was written.
    bool place(store::TreeNode* folder, store::Placement& p, const AuditPrefill& prefill);
    // Shows what the core answered; true when the material was written.
    bool showOutcome(const store::Outcome& outcome);
    // The tree after a placement: a new node under the folder, or the overwritten row's node
    // renamed; the node is selected.
    void showPlaced(store::TreeNode* folder, const store::Outcome& outcome, int image);

    Context m_ctx;
    std::unique_ptr<Ui::TKQFrm_BSJDWResDrag> m_ui;
    ArrangementTreeModel* m_entityModel = nullptr;
    ProjectResourceModel* m_projectModel = nullptr;
    QMenu* m_pmAction = nullptr;
    QList<QIcon> m_imgListTree;
    // Every resource of the project, read only when a look-up needs one the project tree does
    // not show: the first paint reads each row once.
    mutable std::optional<store::ResourceCatalog> m_resources;
    const store::ProjectResource* resourceOf(const std::string& resId) const;
    bool m_changed = false;
    bool m_shown = false;
};

// The entry of the management window's edit action: the window, modal, owned by owner;
// true when an arrangement changed the entity database.
bool runResourceArrangement(const Context& ctx, QWidget* owner);

}  // namespace unitarc::ui

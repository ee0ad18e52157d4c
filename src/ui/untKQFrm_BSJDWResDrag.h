#pragma once
// The resource arrangement window: the current project's resource tree beside the material
// trees of every entity. A resource dragged onto a folder of an entity (or put into the
// selected folder from the keyboard) becomes a material that refers to it, once the
// attribute dialog confirmed it; a file from disk is copied into the entity's folder as a
// material of its own; materials are deleted and put in order, and the project's diaries
// and working papers are pulled in at once. The entity tree follows node by node.
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db.h"
#include "shell/context.h"
#include "store/tree.h"

class QMenu;
class QMimeData;
class QStandardItemModel;

namespace Ui {
class TKQFrm_BSJDWResDrag;
}

namespace unitarc::ui {

class ArrangementTreeModel;
class ProjectResourceModel;
class ResourceTreeModel;
class StagedFile;
class TKQFrm_BSJDWResInfoEdit;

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

class TKQFrm_BSJDWResDrag : public QDialog {
    Q_OBJECT

public:
    // The window's component name.
    static constexpr const char* kName = "KQFrm_BSJDWResDrag";
    // A dragged project resource: its ResID as text. A second format names the tree the
    // drag came from, so that only this window's project tree is taken as a source.
    static constexpr const char* kResourceMimeType = "application/x-unitarc-resource";
    static constexpr const char* kSourceMimeType = "application/x-unitarc-resource-source";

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
    QStandardItemModel& projectModel() const;
    std::string selectedResource() const;
    // Selects the resource of that ResID; false when the tree does not show it.
    bool selectResource(const std::string& resId);
    // What dragging the resource carries, as the project tree's drags do.
    std::unique_ptr<QMimeData> resourceMimeData(const std::string& resId) const;

    // Where materials may be placed, by the node's kind, level and name.
    static bool targetAllowed(int kind, int level, const std::string& name);
    // The key of the node's ancestor at level 1; "" when there is none.
    static std::string entityCodeOf(const store::TreeNode* node);
    // One field of the project resource of that ResID, as text; "" when there is none.
    std::string resourceField(const std::string& resId, std::string_view field) const;
    // tvwResourceDragOver: whether the resource may be dropped onto the node.
    bool acceptsDrop(const store::TreeNode* node, const std::string& resId) const;
    // tvwResourceDragDrop: asks for the material's attributes and places it into the node's
    // folder. True when something was written; a failed write is shown and adds no node.
    bool dropResource(store::TreeNode* node, const std::string& resId);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void loadEntityTree();
    void loadResourceTree();
    void tvwResourceChange();
    void updatePlaceAction();
    // The categories of one entity below its node, as loading builds them.
    void buildEntity(store::TreeNode* entity, const std::string& code, std::vector<std::string>& failures) const;
    // The folder's nodes built afresh from the rows, its expanded folders kept open.
    void refreshFolder(store::TreeNode* folder);
    void actAddExecute();
    void actDeleteExecute();
    void actAutoExecute();
    void actPlaceExecute();
    // Ctrl+Up and Ctrl+Down: true when the key was the selected file's.
    bool tvwResourceKeyDown(int key);
    // The ResID a drag carries when it comes from this window's project tree; "" otherwise.
    std::string draggedResource(const QMimeData* mime) const;

    // What a placement writes besides the dialog's fields.
    struct Placement {
        store::TreeNode* folder = nullptr;  // F
        std::string code;                   // the entity
        std::string fileName;               // the resource reference the row names; "" for a file from disk
        std::string file;                   // the resource's file, or the file from disk that is copied in
        std::string extension;              // the file from disk's, as written
        int image = 0;
        bool fromDisk() const { return fileName.empty(); }
    };
    // What the audit-material page starts with.
    struct AuditPrefill {
        QString title, type, subject;
        bool hostMaterial = false;  // a diary or working paper of the host: the title is kept
    };
    bool addFile(store::TreeNode* node, const std::string& source);
    bool placeFinanceData(TKQFrm_BSJDWResInfoEdit& dialog, const Placement& p, const QString& name);
    bool placeMaterial(TKQFrm_BSJDWResInfoEdit& dialog, const Placement& p, const QString& name);
    bool placeAuditMaterial(TKQFrm_BSJDWResInfoEdit& dialog, const Placement& p, const AuditPrefill& prefill);
    // The FileName and CreateTime of a placed (report) row: the resource reference, or the
    // file from disk copied beside its place under the name. False, the error shown, when the
    // copy failed.
    struct RowFile {
        std::string fileName;
        double createTime = 0;
        std::unique_ptr<StagedFile> copy;
    };
    bool rowFile(const Placement& p, const QString& name, RowFile& out);
    // Runs writeRows (the key of the (report) row, or an exception) in one transaction and
    // moves the staged files into place before the commit: a failure shows an error and
    // leaves neither rows nor files of its own. Then the changed flag and the tree follow.
    bool commitPlacement(const Placement& p, const QString& name, bool added,
                         const std::function<std::string()>& writeRows, const std::vector<StagedFile*>& files);
    // The tree after a confirmed placement: a new node under the folder, or the overwritten
    // row's node renamed; the node is selected.
    void showPlaced(const Placement& p, const std::string& key, const std::string& name, bool added);
    void writeFailed(const QString& name);

    // One resource of the automatic import, written or refreshed in the folder.
    enum class Imported { Written, UnusableName, Failed };
    Imported importResource(store::TreeNode* folder, const std::string& resId, const std::string& code, bool diary,
                            std::string& name);

    Context m_ctx;
    std::unique_ptr<Ui::TKQFrm_BSJDWResDrag> m_ui;
    ArrangementTreeModel* m_entityModel = nullptr;
    ProjectResourceModel* m_projectModel = nullptr;
    QMenu* m_pmAction = nullptr;
    QList<QIcon> m_imgListTree;
    std::unique_ptr<db::Connection> m_prjConnection;
    db::Query PrjResTrvQu;
    mutable db::Query TempResQu;  // the look-ups move its cursor only
    bool m_changed = false;
    bool m_shown = false;
};

// The entry of the management window's edit action: the window, modal, owned by owner;
// true when an arrangement changed the entity database.
bool runResourceArrangement(const Context& ctx, QWidget* owner);

}  // namespace unitarc::ui

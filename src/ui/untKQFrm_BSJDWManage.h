#pragma once
// The management window: the entity tree and its lists, the import, delete, template and
// package actions, and the pages of a selected material: its attribute editors
// (attributeeditors.h) and the previews of its file with the button that hands it to the
// host's viewer (materialviewer.h). Lives in the host's MDI area.
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/xml.h"
#include "shell/context.h"
#include "store/tree.h"

class QAction;
class QMenu;
class QModelIndex;
class QPoint;
class QStandardItemModel;

namespace Ui {
class TKQFrm_BSJDWManage;
}

namespace unitarc::ui {

class AttributeEditors;
class FilePreview;
class MaterialViewer;
class QueryModel;
class ResourceTreeModel;

class TKQFrm_BSJDWManage : public QWidget {
    Q_OBJECT
    // Readable by tests that reach the window only through the library's exports.
    Q_PROPERTY(int reloadCount READ reloadCount)

public:
    // The window's component name.
    static constexpr const char* kName = "KQFrm_BSJDWManage";

    // On the caller's context, whose connection must outlive the window: the entry closes
    // the window before it closes the connection or another project opens.
    explicit TKQFrm_BSJDWManage(const Context& ctx, QWidget* parent = nullptr);
    ~TKQFrm_BSJDWManage() override;

    // Shows the window maximised in the host's MDI area (a top-level window when the host
    // has none) and brings it to the front. The tree loads the first time the window
    // becomes visible, so showing an open window again does not reload it.
    void showInHost();
    // Closes the window together with its MDI frame, which frees both once the event loop
    // runs; false when the close was refused.
    bool closeInHost();

    // Rebuilds the whole tree and selects the root; the verb names what caused it ("导入",
    // "删除", "保存") in the busy window. Nodes that could not be made are reported in error
    // boxes. An error of the core reaches the caller after the busy window closed. 0.
    int reloadTree(const QString& verb);
    int reloadCount() const { return m_reloadCount; }

    // The selected node, its kind (-1 when none) and the code of its entity (the key of its
    // ancestor at level 1; "" when there is none).
    store::TreeNode* selectedNode() const;
    int selectionKind() const;
    QString entityCodeOfSelection() const;
    // Selects the node, expands it and scrolls it into view; null clears the selection.
    void selectNode(const store::TreeNode* node);

    // Opens the common list: 1, or -1 when the statement failed (the list is then empty).
    int openList(const QString& sql);
    // The fields the common list shows: those of the selected kind when it was last opened.
    const QStringList& visibleColumns() const { return m_visibleColumns; }

    // xmlObj: the document the attribute editors loaded last; not loaded after a failed load.
    const xml::Document& xmlObj() const;
    // The value spaces of the data file's items, one per grid row from row 1, "," between values.
    const QStringList& valueSpaces() const;

    // The database browser on the common page: 1 when connected, -1 when not.
    int openDatabase(const QString& path);
    FilePreview& filePreview() const;

    ResourceTreeModel& treeModel() const { return *m_treeModel; }
    // What the tree's menu offers on the node: the toolbar's actions that apply there, and
    // 查看/编辑 on a material.
    QList<QAction*> contextActions(const store::TreeNode* node) const;

    // Edits on the page in view that are not saved yet.
    enum class Pending { None, BaseInfo, FinanceData, Material };
    Pending pendingEdits() const;
    // Before the page's edits would be lost: asks whether to save them. True to go on (saved
    // or let go), false to stay where the user was, edits kept.
    bool confirmLeave();
    // The line under the window: what was saved last, and when.
    QString statusText() const;
    // imgListTree: the window's eight images followed by the host's.
    const QList<QIcon>& imgListTree() const { return m_imgListTree; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void tvwResourceChange();
    void currentNodeChanged(const QModelIndex& previous);
    void grdViewDblClick();
    void grdDeptResListDblClick();
    void actImportExecute();
    void actDeleteExecute();
    void actExportModExecute();
    void actEditExecute();
    void ActPackageExecute();

    void btnModifyClick();
    void btnSaveFinanceClick();
    void btnSaveCommonClick();
    void btnViewFileClick();
    // The tree's menu at the selected node.
    void popupActions(const QPoint& at);
    // F2: the selected material's attributes, ready for typing.
    void editSelection();
    // Saves the page's edits through the editors; says so in the status line when it worked.
    bool savePending(Pending pending);
    void showSaved(const QString& what);

    // The pages of a single material.
    void showBaseInfo(const store::TreeNode* node);
    void showFinanceData(const store::TreeNode* node);
    void showMaterial(const store::TreeNode* node);
    void showProjectInfo(const store::TreeNode* node);

    // The node of the selection when it carries a record, else null.
    store::TreeNode* selectedRecordNode() const;
    // The full path of a material's file, found in any letter case; "" when it has none.
    std::string materialFile(const store::TreeNode* node) const;

    Context m_ctx;
    std::unique_ptr<Ui::TKQFrm_BSJDWManage> m_ui;
    ResourceTreeModel* m_treeModel = nullptr;
    QueryModel* m_viewModel = nullptr;
    QStandardItemModel* cdsDeptResList = nullptr;
    QList<QIcon> m_imgListTree;
    QStringList m_visibleColumns;
    std::unique_ptr<AttributeEditors> m_editors;
    std::unique_ptr<MaterialViewer> m_viewer;
    QAction* m_actView = nullptr;
    QMenu* m_pmTree = nullptr;
    int m_reloadCount = 0;
    bool m_loaded = false;
    bool m_revertingSelection = false;
    bool m_closing = false;  // the close was agreed to
    QString m_shownWhat;  // what the editing page in view shows, for the question and the status line
};

}  // namespace unitarc::ui

#pragma once
// The management window: the entity tree and its lists, the import, delete, template and
// package actions, the attribute editors of basic information and financial data, and the
// previews of material files with the button that hands a file to the host's viewer. Lives
// in the host's MDI area.
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

#include "platform/db.h"
#include "platform/xml.h"
#include "shell/context.h"
#include "store/tree.h"

class QModelIndex;
class QStandardItemModel;

namespace Ui {
class TKQFrm_BSJDWManage;
}

namespace unitarc::ui {

class ExtraCellEditors;
class FilePreview;
class QueryModel;
class ResourceTreeModel;
class StringGrid;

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

    // The attribute editors. Each reports its failure in an information box and answers false;
    // a failed load leaves the grid as it was and a failed save writes nothing.
    // The entity's BaseInfo into sgBaseInfo.
    bool loadBaseInfo(const QString& code);
    // sgBaseInfo back into the entity's BaseInfo, KQTag raised by one; only onto the basic
    // information of that entity as last loaded.
    bool saveBaseInfo(const QString& code);
    // A project basic-information file into sgBaseInfo, to be read only.
    bool loadProjectInfo(const QString& path);
    // A financial-data item's data file into sgExtraInfo, with its value spaces.
    bool loadExtraInfo(const QString& path);
    // sgExtraInfo back into the data file last loaded.
    bool saveExtraInfo();

    // xmlObj: the document loaded last, by any of the loads; not loaded after a failed one.
    const xml::Document& xmlObj() const { return m_xmlObj; }
    // The value spaces of the data file's items, one per grid row from row 1, "," between values.
    const QStringList& valueSpaces() const;
    // The common page's attribute query on the selected material's row, edited by its grid.
    db::Query& resourceInfo() { return qryResourceInfo; }

    // The previews. A material's file by its extension on the common page; a failure to
    // show it is warned of. A path naming a resource of the project ("|" + ResID) is the
    // resource's file; when the project's folder is missing nothing changes.
    void previewFile(const QString& path);
    // A financial-data item's report in SheetBookFData, with its warnings. 0.
    int previewFinanceFile(const QString& path);
    // The database browser on the common page: 1 when connected, -1 when not.
    int openDatabase(const QString& path);
    FilePreview& filePreview() const;

    ResourceTreeModel& treeModel() const { return *m_treeModel; }
    // imgListTree: the window's eight images followed by the host's.
    const QList<QIcon>& imgListTree() const { return m_imgListTree; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void tvwResourceChange();
    void qryViewAfterOpen();
    void grdViewDblClick();
    void grdDeptResListDblClick();
    void actImportExecute();
    void actDeleteExecute();
    void actExportModExecute();
    void actEditExecute();
    void ActPackageExecute();

    // The attribute editors' handlers; both grids share the grid ones.
    void sgBaseInfoSelectCell(StringGrid* grid, int col, int row);
    void sgBaseInfoTopLeftChanged();
    void btnModifyClick();
    void btnSaveFinanceClick();
    void btnSaveCommonClick();
    void qryResourceInfoAfterOpen();
    void btnViewFileClick();
    void showFormatWarning();
    // A resource reference in the path becomes the resource's file ("" when it has none);
    // false when the project's folder is missing and the caller stops.
    bool resolveReference(std::string& path) const;
    void hideCellEditors();
    // Places an in-cell editor over the cell of the grid, shown, on top and focused.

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
    db::Query qryTemp, qryAuditedDept, qryView, qryResourceInfo;
    ResourceTreeModel* m_treeModel = nullptr;
    QueryModel* m_viewModel = nullptr;
    QueryModel* m_resourceInfoModel = nullptr;
    QStandardItemModel* cdsDeptResList = nullptr;
    QList<QIcon> m_imgListTree;
    QStringList m_visibleColumns;
    // What xmlObj holds, so that a save writes only the document of its own page.
    enum class XmlSource { None, BaseInfo, ProjectInfo, DataFile };
    xml::Document m_xmlObj;
    XmlSource m_xmlSource = XmlSource::None;
    std::string m_xmlKey;  // the entity code, or the file the document was loaded from
    std::unique_ptr<ExtraCellEditors> m_cellEditors;
    int m_reloadCount = 0;
    bool m_loaded = false;
};

}  // namespace unitarc::ui

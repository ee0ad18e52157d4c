#pragma once
// The attribute editors of the management window: the entity's basic information and the
// project's (read only) in one two-column grid, a financial-data item's values in another
// with its in-cell list and date editors, and the common page's grid of a material's row,
// whose editable fields are typed into and saved through the material core. Each load or
// save reports its failure in a message box and answers false; a failed load leaves the grid
// as it was and a failed save writes nothing.
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db.h"
#include "platform/xml.h"
#include "shell/context.h"
#include "store/attributes.h"
#include "ui/querymodel.h"

class QComboBox;
class QDateEdit;
class QTableView;
class QWidget;

namespace unitarc::ui {

class ExtraCellEditors;
class StringGrid;

// XML to grid: the headers, a row per item, and the value of the first item selected.
void showAttributeRows(StringGrid& grid, const std::vector<store::AttributeRow>& rows);
// The grid's items, what is being typed included.
std::vector<store::AttributeRow> attributeRows(StringGrid& grid);

// The common page's grid: a material's row, its editable fields typed into and kept until
// they are saved. Rows are neither added nor removed.
class AttributeModel final : public QueryModel {
public:
    using QueryModel::QueryModel;

    void setEditable(int column, bool editable);
    bool isEditable(int column) const { return m_editable.contains(column); }
    // The typed values by field, as the core takes them.
    std::vector<std::pair<std::string, db::Value>> edits() const;
    // The typed values became the row's: they show as stored values from now on.
    void keepEdits();

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // A date field takes a date (with or without its time) or nothing, an integer field an
    // integer; anything else is refused and the cell keeps its value.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

protected:
    void snapshotChanged() override;

private:
    QSet<int> m_editable;
    std::map<int, db::Value> m_edits;  // by column, of row 0
};

class AttributeEditors {
public:
    struct Parts {
        StringGrid* baseInfo = nullptr;   // sgBaseInfo
        QWidget* okPanel = nullptr;       // pnlOk: hidden while the project's information is shown
        StringGrid* extraInfo = nullptr;  // sgExtraInfo
        QDateEdit* extraDate = nullptr;
        QComboBox* extraList = nullptr;
        QTableView* resourceInfo = nullptr;  // grdResourceInfo
    };
    // The connections end with the window.
    AttributeEditors(const Context& ctx, QWidget* window, const Parts& parts);
    ~AttributeEditors();
    AttributeEditors(const AttributeEditors&) = delete;
    AttributeEditors& operator=(const AttributeEditors&) = delete;

    // The entity's BaseInfo into the base grid.
    bool loadBaseInfo(const std::string& code);
    // The base grid back into the entity's BaseInfo, KQTag raised by one; only onto the basic
    // information of that entity as last loaded.
    bool saveBaseInfo(const std::string& code);
    // A project basic-information file into the base grid, to be read only.
    bool loadProjectInfo(const std::string& path);
    // A financial-data item's data file into the values grid, with its value spaces.
    bool loadExtraInfo(const std::string& path);
    // The values grid back into the data file last loaded, staged beside it and moved over it.
    bool saveExtraInfo();
    // Both saves write nothing while an item is unfit (store::attributeFault): its message
    // is shown instead.

    // Whether a grid holds values other than those loaded or saved last (what is being typed
    // included), and the entity whose basic information the base grid holds.
    bool baseInfoChanged();
    bool extraInfoChanged();
    bool materialChanged() const { return !m_material->edits().empty(); }
    const std::string& baseInfoEntity() const { return m_xmlKey; }

    // The common page: the material's row, editable in the fields the core lets a user edit
    // when the row is a material made in this project.
    void showMaterial(int kind, const std::string& code, const std::string& dirId);
    // What was typed, saved through the core; nothing typed writes nothing.
    bool saveMaterial();
    AttributeModel& materialModel() const { return *m_material; }

    void hideCellEditors();
    // The document loaded last, by any of the loads; not loaded after a failed one.
    const xml::Document& xmlObj() const { return m_xmlObj; }
    // The value spaces of the data file's items, one per grid row from row 1, "," between values.
    const QStringList& valueSpaces() const;

private:
    void selectCell(StringGrid* grid, int col, int row);
    bool rowsChanged(StringGrid& grid);
    // Shows the first unfit item's message; true when every item is fit. spaces: the items'
    // value spaces, whose values are fit.
    static bool fit(const std::vector<store::AttributeRow>& rows, const QStringList& spaces);

    Context m_ctx;
    Parts m_parts;
    std::vector<QMetaObject::Connection> m_connections;
    std::unique_ptr<ExtraCellEditors> m_cellEditors;
    AttributeModel* m_material = nullptr;
    // The material the common page shows.
    struct Shown {
        int kind = -1;
        std::string code, dirId;
    } m_shown;
    // What xmlObj holds, so that a save writes only the document of its own page.
    enum class XmlSource { None, BaseInfo, ProjectInfo, DataFile };
    xml::Document m_xmlObj;
    XmlSource m_xmlSource = XmlSource::None;
    std::string m_xmlKey;  // the entity code, or the file the document was loaded from
    std::vector<store::AttributeRow> m_loadedRows;  // as loaded or saved last
};

}  // namespace unitarc::ui

/*
 * Loads attribute documents into two-column string grids: an entity's basic information from the
 * database, a project information file, or a financial-data file. It records which document is
 * held and under what key, and writes a grid back only onto that same document. Each load first
 * resets the held document and its source, so a save after a failed load throws and is reported
 * instead of writing. Changes are found by comparing the grid with the rows last loaded or saved.
 * A model over a material's single row keeps typed values per column until the store accepts them.
 */
#include "ui/attributeeditors.h"

#include <QHeaderView>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/diag.h"
#include "platform/fs.h"
#include "store/lists.h"
#include "store/materials.h"
#include "store/schema.h"
#include "ui/extracelleditors.h"
#include "ui/guard.h"
#include "ui/prompt.h"
#include "ui/qttexts.h"
#include "ui/stringgrid.h"

namespace unitarc::ui {

namespace {

// Messages shown in an info box when a load or save fails; the cause itself goes to
// diag::reportCurrent in each catch.
constexpr const char* kLoadBaseInfoFailed = "载入被审计单位基本信息出错！";
constexpr const char* kSaveBaseInfoFailed = "保存被审计单位基本信息出错！";
constexpr const char* kLoadProjectInfoFailed = "载入项目基本信息出错！";
constexpr const char* kLoadExtraInfoFailed = "载入财务数据信息出错！";
constexpr const char* kSaveExtraInfoFailed = "保存财务数据信息出错！";
// Header texts written into row 0 of a grid by showAttributeRows.
constexpr const char* kItemHeader = "数据项";
constexpr const char* kValueHeader = "值";

// The document written beside the file under a work file's name and then moved over it, so
// that a failed write leaves the file as it was (and a file that shares its data with another
// name through a link is not changed under that name). The work file's name is short, whatever
// the file's is.
void saveOver(const xml::Document& doc, const std::string& path) {
    // The work file sits in the target's own folder, so the rename below stays within one file
    // system and can replace the target in place.
    const std::string temporary = fs::folderOf(path) + fs::workFileName();
    // Failures to remove the work file are not reported, so the thrown message keeps the first
    // cause.
    std::error_code ignored;
    if (!doc.save(temporary)) {
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot write " + temporary + ": " + doc.error());
    }
    std::error_code error;
    // std::filesystem::rename replaces an existing file at path.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot replace " + path + ": " + error.message());
    }
}

}  // namespace

// Row 0 holds the headers, so item i goes to grid row i + 1, names in column 0 and values in
// column 1; three items give four rows.
void showAttributeRows(StringGrid& grid, const std::vector<store::AttributeRow>& rows) {
    grid.setRowCount(static_cast<int>(rows.size()) + 1);
    grid.setCell(0, 0, QString::fromUtf8(kItemHeader));
    grid.setCell(1, 0, QString::fromUtf8(kValueHeader));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        grid.setCell(0, static_cast<int>(i) + 1, qs(rows[i].name));
        grid.setCell(1, static_cast<int>(i) + 1, qs(rows[i].value));
    }
    // With no items there is no value cell to select.
    if (!rows.empty()) grid.selectCell(1, 1);
}

// Editing is finished first, so the text still open in a cell is read along with the rest.
std::vector<store::AttributeRow> attributeRows(StringGrid& grid) {
    grid.finishEditing();
    std::vector<store::AttributeRow> rows;
    // Starts at 1 to skip the header row; the result keeps grid order and has rowCount() - 1
    // items.
    for (int row = 1; row < grid.rowCount(); ++row)
        rows.push_back({grid.cell(0, row).toStdString(), grid.cell(1, row).toStdString()});
    return rows;
}

// ---- The common page's grid

void AttributeModel::setEditable(int column, bool editable) {
    if (editable)
        m_editable.insert(column);
    else
        m_editable.remove(column);
}

// Column indices belong to the snapshot that was replaced, so editable marks and pending edits are
// both dropped; showMaterial marks the columns again afterwards.
void AttributeModel::snapshotChanged() {
    m_editable.clear();
    m_edits.clear();
}

std::vector<std::pair<std::string, db::Value>> AttributeModel::edits() const {
    std::vector<std::pair<std::string, db::Value>> values;
    // Each column index is mapped to its field name in the snapshot; std::map yields them in
    // ascending column order.
    for (const auto& [column, value] : m_edits) values.emplace_back(snapshot().columns[static_cast<std::size_t>(column)], value);
    return values;
}

void AttributeModel::keepEdits() {
    std::map<int, db::Value> kept;
    // The swap empties m_edits before the values are written into the row, so data() then reads
    // them as stored and materialChanged() answers false.
    kept.swap(m_edits);
    for (auto& [column, value] : kept) replaceValue(0, column, std::move(value));
}

Qt::ItemFlags AttributeModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QueryModel::flags(index);
    // Only columns marked through setEditable gain the editable flag; the base model's flags stay
    // as they are.
    if (index.isValid() && m_editable.contains(index.column())) flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant AttributeModel::data(const QModelIndex& index, int role) const {
    // Other roles such as alignment come from the base model unchanged.
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QueryModel::data(index, role);
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    // The row reads back what was typed into it before the save.
    if (const auto typed = m_edits.find(index.column()); typed != m_edits.end() && index.row() == 0)
        return displayText(typed->second);
    // EditRole is answered with the display text too, so an editor opens with what the cell shows.
    return QueryModel::data(index, Qt::DisplayRole);
}

bool AttributeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only row 0 of a marked column takes input; anything else is refused and the view keeps its
    // text.
    if (role != Qt::EditRole || !index.isValid() || index.row() != 0 || !m_editable.contains(index.column()))
        return false;
    const std::string field = snapshot().columns[static_cast<std::size_t>(index.column())];
    const auto typed = m_edits.find(index.column());
    // The comparison uses the pending edit if there is one, otherwise the stored value.
    const db::Value& current = typed != m_edits.end() ? typed->second : valueAt(index.row(), index.column());
    // An editor left as it opened changes nothing: an empty date stays what it was stored as.
    if (value.toString().trimmed() == displayText(current).trimmed()) return true;
    // store::typedValue converts the text for this field's type; no value means the text is
    // refused and false keeps the cell as it was.
    std::optional<db::Value> next = store::typedValue(field, current, value.toString().toStdString());
    if (!next) return false;
    m_edits[index.column()] = std::move(*next);
    // Repaints the one cell so it shows the pending value.
    emit dataChanged(index, index);
    return true;
}

// ---- The editors

AttributeEditors::AttributeEditors(const Context& ctx, QWidget* window, const Parts& parts)
    : m_ctx(ctx), m_parts(parts) {
    // The in-cell editors lie over the values grid; the list completes nothing: each change
    // is judged as typed.
    m_cellEditors = std::make_unique<ExtraCellEditors>(window, parts.extraInfo, parts.extraDate, parts.extraList);
    for (StringGrid* grid : {parts.baseInfo, parts.extraInfo}) {
        // The connections are kept so that the destructor can cut them before the grids go.
        m_connections.push_back(QObject::connect(grid, &StringGrid::cellSelected, window, [this, grid](int col, int row) {
            guarded([&] { selectCell(grid, col, row); });
        }));
        // Scrolling moves the cells away from where an editor was placed, so the editors are
        // hidden.
        m_connections.push_back(QObject::connect(grid, &StringGrid::topLeftChanged, window,
                                                 [this] { guarded([this] { hideCellEditors(); }); }));
    }

    // The model is parented to the window, which deletes it; this class holds only the pointer.
    m_material = new AttributeModel(window);
    QTableView* grid = parts.resourceInfo;
    grid->setModel(m_material);
    // When sizing columns to their contents, Qt looks at no more than 50 rows.
    grid->horizontalHeader()->setResizeContentsPrecision(50);
    // Row height is the font's height plus 6 pixels.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
}

AttributeEditors::~AttributeEditors() {
    // The grids outlive the editors by a moment, while their window goes.
    for (const QMetaObject::Connection& connection : m_connections) QObject::disconnect(connection);
}

const QStringList& AttributeEditors::valueSpaces() const { return m_cellEditors->valueSpaces; }

void AttributeEditors::hideCellEditors() { m_cellEditors->hide(); }

void AttributeEditors::selectCell(StringGrid* grid, int col, int row) {
    // Any open editor is hidden before a new cell is handled; the header row opens nothing.
    hideCellEditors();
    if (row == 0) return;
    grid->setEditing(false);
    if (grid == m_parts.baseInfo) {
        if (m_parts.okPanel->isHidden()) return;  // the project's basic information is read only
        // Only the value column takes typing in the base grid.
        grid->setEditing(col == 1);
        return;
    }
    // The values grid's own rules (date, list, read-only items) are applied by ExtraCellEditors.
    if (grid == m_parts.extraInfo) m_cellEditors->selectCell(col, row);
}

bool AttributeEditors::loadBaseInfo(const std::string& code) {
    try {
        // Reset before reading, so a failure leaves the source as None and saveBaseInfo refuses to
        // write.
        m_xmlObj = xml::Document();
        m_xmlSource = XmlSource::None;
        if (!m_xmlObj.loadText(store::readBaseInfo(m_ctx.connection, code)))
            throw std::runtime_error("the basic information of " + code + " is no document: " + m_xmlObj.error());
        std::vector<store::AttributeRow> rows;
        // Any result other than 1 from xmlToRows is treated as a document without items.
        if (store::xmlToRows(m_xmlObj, rows) != 1) throw std::runtime_error("no items in the basic information");
        // Source and key are set only after the document parsed, and before the grid is filled.
        m_xmlSource = XmlSource::BaseInfo;
        m_xmlKey = code;
        showAttributeRows(*m_parts.baseInfo, rows);
        // Kept as the baseline that rowsChanged compares the grid against.
        m_loadedRows = std::move(rows);
        return true;
    } catch (...) {
        diag::reportCurrent("loadBaseInfo");
        infoBox(QString::fromUtf8(kLoadBaseInfoFailed));
        return false;
    }
}

bool AttributeEditors::fit(const std::vector<store::AttributeRow>& rows, const QStringList& spaces) {
    std::vector<std::string> listed;
    for (const QString& space : spaces) listed.push_back(space.toStdString());
    // An empty string means every item is fit; otherwise it is the message shown as a warning.
    const std::string fault = store::attributeFault(rows, listed);
    if (fault.empty()) return true;
    prompt().warning(qs(fault), applicationTitle());
    return false;
}

bool AttributeEditors::rowsChanged(StringGrid& grid) {
    const std::vector<store::AttributeRow> rows = attributeRows(grid);
    // The two-range form of std::equal counts a different number of rows as a change.
    return !std::equal(rows.begin(), rows.end(), m_loadedRows.begin(), m_loadedRows.end(),
                       [](const store::AttributeRow& a, const store::AttributeRow& b) {
                           return a.name == b.name && a.value == b.value;
                       });
}

bool AttributeEditors::baseInfoChanged() {
    // While project information is shown, the source is ProjectInfo, so the base grid never counts
    // as changed.
    return m_xmlSource == XmlSource::BaseInfo && rowsChanged(*m_parts.baseInfo);
}

bool AttributeEditors::extraInfoChanged() {
    return m_xmlSource == XmlSource::DataFile && rowsChanged(*m_parts.extraInfo);
}

bool AttributeEditors::saveBaseInfo(const std::string& code) {
    std::vector<store::AttributeRow> rows = attributeRows(*m_parts.baseInfo);
    // Judged only when they are that entity's: other rows are refused below as not loaded.
    if (m_xmlSource == XmlSource::BaseInfo && m_xmlKey == code && !fit(rows, {})) return false;
    try {
        // Only the document of this entity's basic information goes into its row: after a
        // failed load there is none, and nothing is written.
        if (m_xmlSource != XmlSource::BaseInfo || m_xmlKey != code)
            throw std::runtime_error("the basic information of " + code + " is not loaded");
        // A result other than 1 from rowsToXml is refused before anything is written.
        if (store::rowsToXml(rows, m_xmlObj) != 1)
            throw std::runtime_error("the grid has more rows than the basic information has items");
        const std::string text = m_xmlObj.xmlText();
        if (text.empty()) throw std::runtime_error("the basic information could not be written as text");
        store::writeBaseInfo(m_ctx.connection, code, text);
        // The saved rows become the new baseline, so baseInfoChanged answers false until the next
        // edit.
        m_loadedRows = std::move(rows);
        return true;
    } catch (...) {
        diag::reportCurrent("saveBaseInfo");
        infoBox(QString::fromUtf8(kSaveBaseInfoFailed));
        return false;
    }
}

bool AttributeEditors::loadProjectInfo(const std::string& path) {
    try {
        m_xmlObj = xml::Document();
        m_xmlSource = XmlSource::None;
        if (!m_xmlObj.loadFile(path)) throw std::runtime_error(m_xmlObj.error());
        std::vector<store::AttributeRow> rows;
        if (store::xmlToRows(m_xmlObj, rows) != 1) throw std::runtime_error("no items in " + path);
        // Neither save accepts this source, so the project information shown cannot be written
        // back.
        m_xmlSource = XmlSource::ProjectInfo;
        m_xmlKey = path;
        showAttributeRows(*m_parts.baseInfo, rows);
        m_loadedRows = std::move(rows);
        return true;
    } catch (...) {
        diag::reportCurrent("loadProjectInfo");
        infoBox(QString::fromUtf8(kLoadProjectInfoFailed));
        return false;
    }
}

bool AttributeEditors::loadExtraInfo(const std::string& path) {
    try {
        m_xmlObj = xml::Document();
        m_xmlSource = XmlSource::None;
        if (!m_xmlObj.loadFile(path)) throw std::runtime_error(m_xmlObj.error());
        m_cellEditors->valueSpaces.clear();
        // One value space per item, used by the list editor and by fit when saving.
        for (const std::string& space : store::valueSpaces(m_xmlObj)) m_cellEditors->valueSpaces << qs(space);
        std::vector<store::AttributeRow> rows;
        if (store::xmlToRows(m_xmlObj, rows) != 1) throw std::runtime_error("no items in " + path);
        m_xmlSource = XmlSource::DataFile;
        m_xmlKey = path;
        showAttributeRows(*m_parts.extraInfo, rows);
        m_loadedRows = std::move(rows);
        return true;
    } catch (...) {
        diag::reportCurrent("loadExtraInfo");
        infoBox(QString::fromUtf8(kLoadExtraInfoFailed));
        return false;
    }
}

bool AttributeEditors::saveExtraInfo() {
    std::vector<store::AttributeRow> rows = attributeRows(*m_parts.extraInfo);
    // Values are judged against the loaded value spaces only when a data file is held.
    if (m_xmlSource == XmlSource::DataFile && !fit(rows, m_cellEditors->valueSpaces)) return false;
    try {
        if (m_xmlSource != XmlSource::DataFile) throw std::runtime_error("no data file is loaded");
        if (store::rowsToXml(rows, m_xmlObj) != 1)
            throw std::runtime_error("the grid has more rows than " + m_xmlKey + " has items");
        // Written back to the path the document was loaded from.
        saveOver(m_xmlObj, m_xmlKey);
        m_loadedRows = std::move(rows);
        return true;
    } catch (...) {
        diag::reportCurrent("saveExtraInfo");
        infoBox(QString::fromUtf8(kSaveExtraInfoFailed));
        return false;
    }
}

// ---- The common page

void AttributeEditors::showMaterial(int kind, const std::string& code, const std::string& dirId) {
    // Remembered so that saveMaterial sends the edits to the same material.
    m_shown = {kind, code, dirId};
    store::Snapshot row;
    try {
        row = store::readSnapshot(m_ctx.connection, store::materialSql(kind, dirId));
    } catch (...) {
        // An empty grid says as much as a message would.
        diag::reportCurrent("showMaterial");
        row = {};
    }
    m_material->setSnapshot(std::move(row));
    const store::Snapshot& shown = m_material->snapshot();
    QStringList visible;
    for (const std::string& title : store::visibleListColumns(kind)) visible << qs(title);
    showListColumns(*m_parts.resourceInfo, *m_material, visible);

    // Only a material made in this project is ours to change.
    const int tag = shown.column(schema::col::KQTag);
    // Editable only when the row exists, has the tag column, and its first row holds a nonzero
    // tag; a tag of 0 leaves every field read only.
    const bool ours = !shown.empty() && tag >= 0 && db::valueInt(shown.rows.front()[static_cast<std::size_t>(tag)]) != 0;
    if (!ours) return;
    for (const std::string& field : store::editableColumns(static_cast<schema::Kind>(kind))) {
        const int column = m_material->fieldColumn(qs(field));
        // A field is made editable only when it is in the snapshot and among the visible columns.
        if (column >= 0 && visible.contains(qs(field))) m_material->setEditable(column, true);
    }
}

bool AttributeEditors::saveMaterial() {
    const std::vector<std::pair<std::string, db::Value>> values = m_material->edits();
    // Without edits the store is not called at all.
    if (values.empty()) return true;
    const store::Outcome outcome =
        store::saveMaterialFields(m_ctx, static_cast<schema::Kind>(m_shown.kind), m_shown.code, m_shown.dirId, values);
    if (!outcome.ok) {
        // A refusal from the store is shown as information, any other failure as an error.
        if (outcome.refused)
            infoBox(qs(outcome.message));
        else
            errorBox(qs(outcome.message));
        return false;
    }
    // The edits are kept only after a successful save, so after a failure the typed values remain
    // for another try.
    m_material->keepEdits();
    return true;
}

}  // namespace unitarc::ui

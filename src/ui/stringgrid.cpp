/*
 * Shows a two-column grid of text cells in which row 0 is the horizontal header and rows from 1 up
 * are the model's rows shifted by one. StringGridModel holds both the header texts and the data
 * rows, and StringGrid converts every (col, row) pair into a header section or a model index.
 * Header paints the header row and reports presses on its cells. CellDelegate paints the data
 * cells and keeps a pointer to the open editor so that finishEditing can commit it. Header presses
 * and changes of the current index both end in cellSelected, and scrolling ends in topLeftChanged.
 */
#include "ui/stringgrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>

namespace unitarc::ui {

namespace {

// Pixel widths of columns 0 and 1, set once in the constructor; the user may still drag them,
// because the header is Interactive.
constexpr int kColumnWidths[StringGrid::kColumnCount] = {168, 180};
// Fill for column 0's data cells; kSkyBlue fills column 1.
const QColor kMoneyGreen(192, 220, 192);
const QColor kSkyBlue(166, 202, 240);
// Where a data cell's text starts, from the cell's top left corner, by column.
constexpr QPoint kTextOffsets[StringGrid::kColumnCount] = {{3, 3}, {2, 3}};
// The header's text keeps this far from every edge of its cell.
constexpr int kHeaderInset = 3;

// Draws the header row: the face colour, the text centred across the cell near its top.
// Presses on a cell (not on a column border, which resizes) are reported as selections.
class Header : public QHeaderView {
    Q_OBJECT

public:
    explicit Header(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

    // Keeps the width the base class asks for, but makes the header row exactly as tall as a data
    // row.
    QSize sizeHint() const override { return {QHeaderView::sizeHint().width(), StringGrid::kDefaultRowHeight}; }

signals:
    void cellPressed(int section);

protected:
    // Paints the cell itself: a face fill, a Mid line on its right and bottom edges, and the
    // header text from the model, or no text while the view has no model.
    void paintSection(QPainter* painter, const QRect& rect, int section) const override {
        painter->save();
        painter->fillRect(rect, palette().button());
        painter->setPen(palette().color(QPalette::Mid));
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->setPen(palette().color(QPalette::ButtonText));
        const QRect inner = rect.adjusted(kHeaderInset, kHeaderInset, -kHeaderInset, -kHeaderInset);
        painter->drawText(inner, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                          model() ? model()->headerData(section, Qt::Horizontal).toString() : QString());
        painter->restore();
    }

    // Column clicks are off (setSectionsClickable(false) in StringGrid), so presses are turned
    // into cellPressed here. The base handler still runs afterwards so that dragging a border
    // resizes the column.
    void mousePressEvent(QMouseEvent* event) override {
        const int x = event->position().toPoint().x();
        const int section = logicalIndexAt(x);
        if (section >= 0 && event->button() == Qt::LeftButton) {
            const int margin = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
            const int start = sectionViewportPosition(section);
            const int end = start + sectionSize(section);
            // A press counts as on a border when it is within the grip margin of the section's
            // right edge, or of its left edge for every section except the leftmost, which has no
            // border to its left. For example, with a margin of 4 and a section running from 168
            // to 348, x=170 and x=345 are on a border and x=200 is not.
            const bool onBorder = (visualIndex(section) > 0 && x - start < margin) || end - x <= margin;
            if (!onBorder) emit cellPressed(section);
        }
        QHeaderView::mousePressEvent(event);
    }
};

// Data cells in their column's colour with black text at the column's offset; selected cells
// look like the others.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints without calling the base class, so neither the selection highlight nor the focus
    // frame appears. Every cell gets its column's fill, black text at its column's offset, and one
    // line of text with no wrapping.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Clamps the column to an index into the two-entry colour and offset tables.
        const int column = index.column() == 0 ? 0 : 1;
        painter->save();
        painter->fillRect(option.rect, column == 0 ? kMoneyGreen : kSkyBlue);
        painter->setPen(Qt::black);
        painter->setFont(option.font);
        const QPoint offset = kTextOffsets[column];
        painter->drawText(option.rect.adjusted(offset.x(), offset.y(), 0, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data().toString());
        painter->restore();
    }

    // Records each editor it creates so that StringGrid::finishEditing can find the one that is
    // open.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        m_editor = editor;
        return editor;
    }

    // The cell editor that is open, if any.
    QWidget* editor() const { return m_editor; }

private:
    // A QPointer, so editor() returns null once Qt has deleted a closed editor.
    mutable QPointer<QWidget> m_editor;
};

}  // namespace

// The data rows; the header row's texts are the horizontal header's.
class StringGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    using Row = std::array<QString, StringGrid::kColumnCount>;

    // The model is flat: a valid parent has no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : StringGrid::kColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override {
        // The tip shows a value that the column's fixed width cuts short.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)) return {};
        // Display, edit and tooltip all return the same full text. The row and column come from a
        // valid index of this model, so both are in range.
        return m_rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        // Only the edit role writes, and it reports the change for the display and edit roles, so
        // the view repaints the cell.
        if (!index.isValid() || role != Qt::EditRole) return false;
        m_rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())] = value.toString();
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        // The view's edit triggers decide whether the user may type.
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= StringGrid::kColumnCount)
            return {};
        // Reached only for a horizontal section from 0 up to kColumnCount−1; anything else returns
        // an empty QVariant.
        return m_header[static_cast<std::size_t>(section)];
    }

    // Does no range check of its own: StringGrid::setCell checks the column before it calls this.
    void setHeader(int column, const QString& text) {
        m_header[static_cast<std::size_t>(column)] = text;
        emit headerDataChanged(Qt::Horizontal, column, column);
    }
    // Adds empty rows at the end or cuts rows off the end, wrapped in the insert or remove
    // notifications. For example, going from 2 to 5 rows inserts rows 2 to 4, and going from 5 to
    // 2 removes rows 2 to 4. An unchanged count does nothing.
    void resize(int rows) {
        const int now = rowCount();
        if (rows > now) {
            beginInsertRows({}, now, rows - 1);
            m_rows.resize(static_cast<std::size_t>(rows));
            endInsertRows();
        } else if (rows < now) {
            beginRemoveRows({}, rows, now - 1);
            m_rows.resize(static_cast<std::size_t>(rows));
            endRemoveRows();
        }
    }

private:
    Row m_header;
    std::vector<Row> m_rows;
};

// The custom header is installed before setModel, so the view passes the model to it along with
// the other parts.
StringGrid::StringGrid(QWidget* parent) : QTableView(parent), m_model(new StringGridModel(this)) {
    auto* header = new Header(this);
    setHorizontalHeader(header);
    setModel(m_model);
    setItemDelegate(new CellDelegate(this));

    verticalHeader()->hide();
    // The minimum is lowered so that it cannot hold rows above kDefaultRowHeight. Fixed then keeps
    // every data row that tall.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With clicks off, a header press neither selects a column nor sorts it; Header's cellPressed
    // does the reporting instead.
    header->setSectionsClickable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    for (int column = 0; column < kColumnCount; ++column) setColumnWidth(column, kColumnWidths[column]);

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTabKeyNavigation(false);
    setWordWrap(false);
    // Starts read-only. No editor is open yet, so finishEditing returns at once.
    setEditing(false);

    // A model row n becomes grid row n+1. An invalid current index, as when all rows are removed,
    // reports nothing.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid()) emit cellSelected(current.column(), current.row() + 1);
    });
    // A header press is reported as row 0 of its column, and the current data cell stays as it
    // was.
    connect(header, &Header::cellPressed, this, [this](int section) { emit cellSelected(section, 0); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &StringGrid::topLeftChanged);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &StringGrid::topLeftChanged);
}

// The model's data rows plus the header row. For example, 3 model rows give 4.
int StringGrid::rowCount() const { return m_model->rowCount() + 1; }

// Values below 1 count as 1, since the header row always remains. For example, 5 keeps 4 data
// rows, and 0 or −2 leaves none.
void StringGrid::setRowCount(int rows) { m_model->resize(std::max(rows, 1) - 1); }

QString StringGrid::cell(int col, int row) const {
    if (col < 0 || col >= kColumnCount || row < 0 || row >= rowCount()) return {};
    if (row == 0) return m_model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
    return m_model->index(row - 1, col).data().toString();
}

void StringGrid::setCell(int col, int row, const QString& text) {
    if (col < 0 || col >= kColumnCount || row < 0 || row >= rowCount()) return;
    if (row == 0)
        m_model->setHeader(col, text);
    else
        m_model->setData(m_model->index(row - 1, col), text, Qt::EditRole);
}

// Without a current cell, col() and row() together report (0, 0), the header of the first column.
int StringGrid::col() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : 0;
}

int StringGrid::row() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

// A valid data cell that differs from the current one is made current, and currentChanged then
// emits cellSelected through the constructor's connection.
void StringGrid::selectCell(int col, int row) {
    if (col < 0 || col >= kColumnCount || row < 0 || row >= rowCount()) return;
    if (row == 0) {
        emit cellSelected(col, 0);
        return;
    }
    const QModelIndex index = m_model->index(row - 1, col);
    // A cell that is already current is selected anew: its owner decides its editing again.
    if (index == currentIndex()) {
        emit cellSelected(col, row);
        return;
    }
    // ClearAndSelect replaces the single selection along with moving the current index.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

QRect StringGrid::cellRect(int col, int row) const {
    if (col < 0 || col >= kColumnCount || row < 0 || row >= rowCount()) return {};
    if (row == 0) {
        const QHeaderView* header = horizontalHeader();
        // Header sections are measured in the header's viewport. Moving by the header's own
        // geometry puts the rectangle in the grid's coordinates.
        return QRect(header->sectionViewportPosition(col), 0, header->sectionSize(col), header->height())
            .translated(header->geometry().topLeft());
    }
    // visualRect is in viewport coordinates. Adding the viewport's offset, which sits below the
    // header, gives the grid's coordinates.
    return visualRect(m_model->index(row - 1, col)).translated(viewport()->geometry().topLeft());
}

void StringGrid::setEditing(bool on) {
    m_editing = on;
    if (on) {
        // Editing starts on a double click, on a click on the already-selected cell, on the edit
        // key, or on any typed key.
        setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                        QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
        return;
    }
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Closes an editor that is already open, keeping its text, so a cell cannot stay editable
    // after editing is switched off.
    finishEditing();
}

void StringGrid::finishEditing() {
    // Does nothing unless the view is actually editing.
    if (state() != QAbstractItemView::EditingState) return;
    if (QWidget* editor = static_cast<CellDelegate*>(itemDelegate())->editor()) {
        // Commits before closing: closing first would drop the typed text. NoHint leaves the
        // current cell where it is instead of moving on to another.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

}  // namespace unitarc::ui

#include "stringgrid.moc"

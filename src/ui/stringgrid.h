#pragma once
// A grid of text cells with one fixed header row, addressed as (column, row) with row 0 the
// header: the attribute editors' grid. Data cells are drawn in the editors' colours, the
// selection is not drawn, and whether a cell may be typed into is switched by the owner at
// every cell selection. The header row is the horizontal header, so it stays in view.
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTableView>

#include <vector>

namespace unitarc::ui {

class StringGridModel;

class StringGrid : public QTableView {
    Q_OBJECT

public:
    static constexpr int kDefaultRowHeight = 18;
    static constexpr int kColumnCount = 2;

    explicit StringGrid(QWidget* parent = nullptr);

    // Rows as the grid counts them, the header row included (at least 1).
    int rowCount() const;
    void setRowCount(int rows);
    // Text of a cell; row 0 is the header. Cells outside the grid read empty and take nothing.
    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);

    // The current cell; row 0 when the grid has no data row.
    int col() const;
    int row() const;
    // Makes the cell current, as a click on it does, and reports it through cellSelected.
    // Row 0 only reports: the header cannot be current.
    void selectCell(int col, int row);
    // The cell's rectangle in the grid's own coordinates (as its geometry's origin);
    // empty for a cell outside the grid.
    QRect cellRect(int col, int row) const;

    // Whether the current cell may be typed into. Turning it off closes an open cell editor,
    // keeping what was typed.
    bool editing() const { return m_editing; }
    void setEditing(bool on);
    // Puts what is typed in an open cell editor into its cell and closes the editor.
    void finishEditing();

signals:
    // A cell was selected: by a click or key on a data cell, a press on a header cell, or
    // selectCell().
    void cellSelected(int col, int row);
    // The grid scrolled.
    void topLeftChanged();

private:
    StringGridModel* m_model = nullptr;
    bool m_editing = false;
};

}  // namespace unitarc::ui

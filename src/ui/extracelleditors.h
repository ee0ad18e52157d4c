#pragma once
// The in-cell editors of a grid of item names and values (an extra-attribute grid): values
// are typed in the cell, except that an item named with "被审计单位识别码" is not edited, one
// named with "时间" or "日期" gets a date editor over its cell, and one with a value space
// gets a list over its cell that takes a listed value, nothing, or keeps the old value. The
// management window and the material attribute dialog both edit financial-data items so.
#include <QString>
#include <QStringList>

class QComboBox;
class QDateEdit;
class QObject;
class QWidget;

namespace unitarc::ui {

class StringGrid;

class ExtraCellEditors {
public:
    // The editors are children of the grid's parent; `context` ends the connections.
    ExtraCellEditors(QObject* context, StringGrid* grid, QDateEdit* date, QComboBox* list);

    // One per item row (grid row - 1): the listed values separated by ",", or "".
    QStringList valueSpaces;

    void hide();
    // A cell was selected: editing in the value column, or an editor over the cell.
    void selectCell(int col, int row);

private:
    void placeOver(QWidget* editor, int col, int row);
    void dateChanged();
    void listChanged();

    StringGrid* m_grid;
    QDateEdit* m_date;
    QComboBox* m_list;
};

}  // namespace unitarc::ui

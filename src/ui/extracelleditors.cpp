#include "ui/extracelleditors.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QSignalBlocker>

#include <optional>

#include "platform/text.h"
#include "store/attributes.h"
#include "ui/guard.h"
#include "ui/stringgrid.h"

namespace unitarc::ui {

namespace {

constexpr const char* kEntityIdItem = "被审计单位识别码";
constexpr const char* kTimeWord = "时间";
constexpr const char* kDateWord = "日期";

QString trimmed(const QString& s) { return QString::fromStdString(store::trimmed(s.toStdString())); }

}  // namespace

ExtraCellEditors::ExtraCellEditors(QObject* context, StringGrid* grid, QDateEdit* date, QComboBox* list)
    : m_grid(grid), m_date(date), m_list(list) {
    // The list completes nothing: each change is judged as typed.
    m_list->setCompleter(nullptr);
    hide();
    QObject::connect(m_date, &QDateEdit::dateChanged, context, [this] { guarded([this] { dateChanged(); }); });
    // What the user types or picks; the window's own settings of the text are not changes.
    QObject::connect(m_list->lineEdit(), &QLineEdit::textEdited, context, [this] { guarded([this] { listChanged(); }); });
    QObject::connect(m_list, &QComboBox::activated, context, [this] { guarded([this] { listChanged(); }); });
}

void ExtraCellEditors::hide() {
    m_date->hide();
    m_list->hide();
}

void ExtraCellEditors::placeOver(QWidget* editor, int col, int row) {
    // The cell's rectangle counts from the grid's outer corner, its border included; one more
    // pixel each way covers the grid lines to the right and below.
    const QRect cell = m_grid->cellRect(col, row);
    const QPoint origin = m_grid->geometry().topLeft();
    editor->setGeometry(origin.x() + cell.left(), origin.y() + cell.top(), cell.width() + 1, cell.height() + 1);
    editor->show();
    editor->raise();
    editor->setFocus();
}

void ExtraCellEditors::selectCell(int col, int row) {
    hide();
    if (row == 0) return;
    m_grid->setEditing(false);
    if (col != 1) return;
    m_grid->setEditing(true);
    const QString item = trimmed(m_grid->cell(0, row));
    if (item.contains(QString::fromUtf8(kEntityIdItem))) {
        m_grid->setEditing(false);
        return;
    }
    if (item.contains(QString::fromUtf8(kTimeWord)) || item.contains(QString::fromUtf8(kDateWord))) {
        m_grid->setEditing(false);
        placeOver(m_date, col, row);
        const QSignalBlocker detached(m_date);
        const std::optional<double> day = text::parseShortDate(trimmed(m_grid->cell(1, row)).toStdString());
        if (day) {
            const text::DateTimeParts parts = text::decodeDateTime(*day);
            m_date->setDate(QDate(parts.year, parts.month, parts.day));
        } else {
            m_date->setDate(QDate::currentDate());
        }
    }
    const QString space = valueSpaces.value(row - 1);
    if (!space.isEmpty()) {
        const QSignalBlocker detached(m_list);
        m_list->clear();
        for (const QString& value : space.split(QLatin1Char(','))) {
            const QString entry = trimmed(value);
            if (!entry.isEmpty()) m_list->addItem(entry);
        }
        placeOver(m_list, col, row);
        m_list->setEditText(m_grid->cell(1, row));
    }
}

void ExtraCellEditors::dateChanged() {
    if (m_grid->row() < 1) return;
    m_grid->setCell(1, m_grid->row(), trimmed(m_date->text()));
}

void ExtraCellEditors::listChanged() {
    const int row = m_grid->row();
    if (row < 1) return;
    const QString typed = trimmed(m_list->currentText());
    if (typed.isEmpty()) {
        m_grid->setCell(1, row, QString());
        return;
    }
    // Free text is refused: the cell keeps a listed value, an empty one or what it held.
    if (m_list->findText(typed, Qt::MatchFixedString) < 0) {
        const QSignalBlocker detached(m_list);
        m_list->setEditText(m_grid->cell(1, row));
    }
    m_grid->setCell(1, row, m_list->currentText());
}

}  // namespace unitarc::ui

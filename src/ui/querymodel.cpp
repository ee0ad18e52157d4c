/*
 * Holds a snapshot of list rows behind a Qt table view, naming columns after the snapshot's fields
 * and formatting date numbers for display. setSnapshot replaces everything inside a model reset
 * and gives subclasses a hook there, while replaceValue updates one cell without a reset.
 * showListColumns hides, sizes and centres columns on a QTableView, then lays the user's
 * remembered widths over them.
 */
#include "ui/querymodel.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>

#include "platform/text.h"
#include "ui/qttexts.h"
#include "ui/windowstate.h"

namespace unitarc::ui {

namespace {

// Bounds for a column's natural width: a hint of 40 becomes 100, one of 500 becomes 360.
constexpr int kMinColumnWidth = 100;
constexpr int kMaxColumnWidth = 360;

}  // namespace

QueryModel::QueryModel(QObject* parent) : QAbstractTableModel(parent) {}

void QueryModel::setSnapshot(store::Snapshot snapshot) {
    beginResetModel();
    m_snapshot = std::move(snapshot);
    m_fields.clear();
    // Centred titles belong to the old columns, so they go with them.
    m_centred.clear();
    for (const std::string& name : m_snapshot.columns) m_fields << qs(name);
    // Inside the reset, so a subclass's state matches the new rows before any view asks again.
    snapshotChanged();
    endResetModel();
}

// indexOf gives -1 for an unknown field; the first match wins when names repeat.
int QueryModel::fieldColumn(const QString& field) const { return static_cast<int>(m_fields.indexOf(field)); }

void QueryModel::setTitleCentred(int column, bool centred) {
    if (centred)
        m_centred.insert(column);
    else
        m_centred.remove(column);
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int QueryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_snapshot.rows.size());
}

int QueryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_fields.size());
}

QString QueryModel::displayText(const db::Value& value) {
    if (const double* number = std::get_if<double>(&value)) {
        // Day zero is what an empty date was read as: it shows empty, not as 1899-12-30.
        if (*number == 0) return {};
        std::string shown = text::formatDate(*number);
        const text::DateTimeParts parts = text::decodeDateTime(*number);
        // The time is added only when one of its parts is non-zero, each part padded to two
        // digits: 9, 5 and 0 show as 09:05:00.
        if (parts.hour || parts.minute || parts.second)
            shown += QStringLiteral(" %1:%2:%3")
                         .arg(parts.hour, 2, 10, QLatin1Char('0'))
                         .arg(parts.minute, 2, 10, QLatin1Char('0'))
                         .arg(parts.second, 2, 10, QLatin1Char('0'))
                         .toStdString();
        return qs(shown);
    }
    return qs(db::valueText(value));
}

const db::Value& QueryModel::valueAt(int row, int column) const {
    // No bounds check here: row and column must lie inside the snapshot, unlike in data(), which
    // checks them.
    return m_snapshot.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void QueryModel::replaceValue(int row, int column, db::Value value) {
    m_snapshot.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = std::move(value);
    emit dataChanged(index(row, column), index(row, column));
}

QVariant QueryModel::data(const QModelIndex& index, int role) const {
    // The tip: the whole value where the column cuts it short.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    // Indexes past the rows or columns give no value.
    if (index.row() >= rowCount() || index.column() >= columnCount()) return {};
    return displayText(valueAt(index.row(), index.column()));
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_fields.size()) return {};
    if (role == Qt::DisplayRole) return m_fields[section];
    if (role == Qt::TextAlignmentRole && m_centred.contains(section)) return int(Qt::AlignCenter);
    return {};
}

void showListColumns(QTableView& grid, QueryModel& model, const QStringList& visible) {
    const ProgramWidths fitting;
    for (int column = 0; column < model.columnCount(); ++column) {
        const bool shown = visible.contains(model.headerData(column, Qt::Horizontal).toString());
        grid.setColumnHidden(column, !shown);
        if (!shown) continue;
        const int natural = std::max(grid.horizontalHeader()->sectionSizeHint(column),
                                     static_cast<QAbstractItemView&>(grid).sizeHintForColumn(column));
        grid.setColumnWidth(column, std::clamp(natural, kMinColumnWidth, kMaxColumnWidth));
        model.setTitleCentred(column, true);
    }
    // Last, so widths the user set before override the computed ones.
    applyRememberedWidths(grid);
}

}  // namespace unitarc::ui

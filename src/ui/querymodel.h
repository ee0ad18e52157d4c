#pragma once
// A read-only table model over the rows a list statement read: the common list and the
// material attribute grid of the management window. Columns are the statement's fields,
// titled with their names; the rows are a snapshot, so no cursor stays open behind the view.
#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>

#include "platform/db.h"
#include "store/snapshot.h"

class QTableView;

namespace unitarc::ui {

class QueryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit QueryModel(QObject* parent = nullptr);

    // Shows these rows; an empty snapshot shows no columns either (a statement that failed).
    void setSnapshot(store::Snapshot snapshot);
    const store::Snapshot& snapshot() const { return m_snapshot; }
    // The column of a field, -1 when the rows have none of that name.
    int fieldColumn(const QString& field) const;
    void setTitleCentred(int column, bool centred);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A date-time field as a grid shows it: the date, and the time when there is one;
    // nothing for day zero.
    static QString displayText(const db::Value& value);

protected:
    // The stored value of a cell inside the rows.
    const db::Value& valueAt(int row, int column) const;
    // A cell takes a value that was written, without a reset of the view.
    void replaceValue(int row, int column, db::Value value);
    // Called after new rows came in, inside the model's reset.
    virtual void snapshotChanged() {}

private:
    store::Snapshot m_snapshot;
    QStringList m_fields;
    QSet<int> m_centred;
};

// Shows only the model's columns that are visible, each as wide as its title and first rows
// within the list's bounds (or as the user made it last), with centred titles.
void showListColumns(QTableView& grid, QueryModel& model, const QStringList& visible);

}  // namespace unitarc::ui

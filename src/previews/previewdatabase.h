#pragma once
// The parts of the database browser: the list of tables and views in the three styles of a
// list view, and the rows of one table under the grid's columns.
#include <QAbstractTableModel>
#include <QIcon>
#include <QStackedWidget>
#include <QStringList>

#include <vector>

#include "preview/database.h"

class QItemSelectionModel;
class QListView;
class QStandardItemModel;
class QTreeView;

namespace unitarc::ui {

// A list view: one model shown as large icons, as a list, or as a report with columns.
// Items carry an image index (ImageRole) into the small and large image lists.
class ListView : public QStackedWidget {
    Q_OBJECT

public:
    enum class ViewStyle { Icon, List, Report };
    static constexpr int ImageRole = Qt::UserRole + 1;

    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;

    QStandardItemModel* model() const { return m_model; }
    QItemSelectionModel* selectionModel() const { return m_selection; }
    QTreeView* reportView() const { return m_report; }
    QListView* iconView() const { return m_icons; }

    void setColumns(const QStringList& titles);
    // Image i of these lists stands for image index i.
    void setImages(const QList<QIcon>& small, const QList<QIcon>& large);
    // A row: the caption with its image (-1 for none), then the sub-items.
    void addItem(const QString& caption, int image, const QStringList& subItems);
    void clear();

    void setViewStyle(ViewStyle style);
    ViewStyle viewStyle() const { return m_style; }
    // The current item's row, -1 when none; setting one selects it alone.
    int currentRow() const;
    void setCurrentRow(int row);

signals:
    void currentRowChanged(int row);
    // An item was double-clicked or entered: the current one can be opened that way too.
    void itemActivated(int row);

private:
    QStandardItemModel* m_model;
    QItemSelectionModel* m_selection;
    QTreeView* m_report;
    QListView* m_icons;
    QList<QIcon> m_small, m_large;
    ViewStyle m_style = ViewStyle::Report;
};

// The rows of one table as text. Each grid column shows one field under a caption of its
// own, in an order of its own: the layout survives a reopen only where the owner puts it back.
class TableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TableModel(QObject* parent = nullptr);

    // Columns in the data's field order, each captioned with its field name.
    void setTable(preview::TableData data);
    void clear();
    bool truncated() const { return m_truncated; }

    QString field(int column) const;
    // The column of a field, -1 when the data has none of that name.
    int fieldColumn(const QString& field) const;
    // Moves a column to another position, the columns between shifting by one.
    void moveColumnTo(int from, int to);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The caption of a column (horizontal, display or edit role).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

private:
    struct Column {
        std::size_t source;  // index of the field in the data
        QString caption;
    };
    std::vector<Column> m_columns;
    QStringList m_fields;
    std::vector<std::vector<std::string>> m_rows;
    bool m_truncated = false;
};

// The images of the list: 0 a table, 1 a view, at 16 and 32 pixels.
QList<QIcon> tableImages(int size);

}  // namespace unitarc::ui

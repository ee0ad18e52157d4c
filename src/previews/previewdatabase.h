#pragma once
// The parts of the database browser: the list of tables and views in the three styles of a
// list view, and the rows of one table under the grid's columns.
#include <QAbstractTableModel>
#include <QIcon>
#include <QStackedWidget>
#include <QStringList>

#include <memory>
#include <vector>

#include "preview/database.h"

class QItemSelectionModel;
class QListView;
class QStandardItemModel;
class QTimer;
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

// The rows of one table as text, fetched from the reading a batch at a time as the view
// scrolls to the end of what is there (canFetchMore/fetchMore). Each grid column shows one
// field under a caption of its own, in an order of its own: the layout survives a reopen only
// where the owner puts it back.
class TableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Rows fetched at a time: more than a screen, few enough to come at once.
    static constexpr std::size_t kBatchRows = 1000;

    explicit TableModel(QObject* parent = nullptr);
    ~TableModel() override;

    // Columns in the reading's field order, each captioned with its field name, and the first
    // batch of rows; false (nothing shown) with the failure when that batch does not read.
    bool setCursor(std::unique_ptr<preview::TableCursor> cursor, preview::Failure& failure);
    // Every row of data read at once.
    void setTable(preview::TableData data);
    void clear();
    // The limits stopped the reading: the rows shown are the first ones.
    bool truncated() const { return m_truncated; }
    // The reading is not yet at its end.
    bool moreToRead() const;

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
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // A later batch did not read: the rows so far stay, no more are fetched.
    void fetchFailed(const preview::Failure& failure);
    // The limits stopped the reading.
    void truncatedChanged();

private:
    void setColumns(const std::vector<std::string>& columns);
    // Appends the next batch; false with the failure.
    bool fetchBatch(preview::Failure& failure);

    struct Column {
        std::size_t source;  // index of the field in the data
        QString caption;
    };
    std::vector<Column> m_columns;
    QStringList m_fields;
    preview::RowStore m_rows;
    std::size_t m_shown = 0;  // rows the views were told of
    std::unique_ptr<preview::TableCursor> m_cursor;
    // Lets go of the file (an SQLite read lock) while nobody scrolls.
    QTimer* m_idle = nullptr;
    bool m_truncated = false;
};

// The images of the list: 0 a table, 1 a view, at 16 and 32 pixels.
QList<QIcon> tableImages(int size);

}  // namespace unitarc::ui

#pragma once
// The spreadsheet preview: a workbook read by the preview readers, one read-only grid per
// sheet and the sheets' tabs below, as a spreadsheet program shows a book. The workbook is
// read off the UI thread: the first rows show at once, the rest arrive while the user looks,
// with a line that counts them; selecting another file stops the reading.
#include <QAbstractTableModel>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "preview/sheet.h"
#include "previews/backgroundtask.h"

class QLabel;
class QTabWidget;
class QTableView;

namespace unitarc::ui {

// One sheet's cells as text under the column letters and row numbers. The grid is at least
// as large as a sheet of a spreadsheet program shows on opening, so that an empty or small
// sheet still looks like one. Rows are added as they are read; once all are, the grid sorts
// by a column (numbers by value, before text), the row numbers staying those of the file.
class SheetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kMinimumColumns = 26;
    static constexpr int kMinimumRows = 100;

    explicit SheetModel(preview::Sheet sheet = {}, QObject* parent = nullptr);

    const preview::Sheet& sheet() const { return m_sheet; }
    void appendRows(std::shared_ptr<const preview::RowBlock> block, int rows, int columns);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A column below 0 is the file's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // "A" ... "Z", "AA" ...
    static QString columnTitle(int column);

private:
    int fileRow(int row) const;

    preview::Sheet m_sheet;
    std::vector<int> m_order;  // the file's row of each row shown, when sorted
};

class SheetBook : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultColumnWidth = 72;
    static constexpr int kRowHeaderWidth = 36;
    static constexpr int kFontPointSize = 9;

    explicit SheetBook(QWidget* parent = nullptr);
    ~SheetBook() override;

    // No sheets at all; a reading under way stops.
    void clear();
    // Starts reading the workbook of an ".XLS", ".XLT", ".XLSX" or ".CSV" file (any letter
    // case). A file that is no workbook by its extension is false at once, with *cause; a
    // failure found while reading is told by loadFailed.
    bool loadFile(const QString& path, QString* cause = nullptr);
    void setWorkbook(preview::Workbook book);

    bool isLoading() const { return m_loading; }
    // Runs the event loop until the reading ends or the time is up; true when it ended.
    bool waitUntilLoaded(int milliseconds);

    int sheetCount() const;
    QString sheetName(int index) const;
    QTableView* sheetView(int index) const;
    SheetModel* sheetModel(int index) const;
    QTabWidget* tabs() const { return m_tabs; }
    // The line under the grid: rows read so far, what was cut, why the reading stopped.
    QLabel* statusLine() const { return m_status; }

    // 宋体 at 9 points where the system has it, else the application's font at that size.
    static QFont defaultFont();

signals:
    // A workbook that shows nothing: the Chinese detail of why (faultText).
    void loadFailed(const QString& detail);
    // The reading ended, well or not.
    void loaded();

private:
    void addSheet(const QString& name, SheetModel* model);
    void beginSheet(const QString& name);
    void appendRows(std::shared_ptr<const preview::RowBlock> block, int rows, int columns);
    void finishLoading(const preview::ReadEnd& end);
    void showProgress();

    QTabWidget* m_tabs = nullptr;
    QLabel* m_status = nullptr;
    BackgroundTask m_task{this};
    bool m_loading = false;
    QString m_path;
    long long m_rowsRead = 0;
};

}  // namespace unitarc::ui

#pragma once
// The spreadsheet preview: a workbook read by the preview readers, one read-only grid per
// sheet and the sheets' tabs below, as a spreadsheet program shows a book.
#include <QAbstractTableModel>
#include <QString>
#include <QWidget>

#include <memory>

#include "preview/sheet.h"

class QTabWidget;
class QTableView;

namespace unitarc::ui {

// One sheet's cells as text under the column letters and row numbers. The grid is at least
// as large as a sheet of a spreadsheet program shows on opening, so that an empty or small
// sheet still looks like one.
class SheetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kMinimumColumns = 26;
    static constexpr int kMinimumRows = 100;

    explicit SheetModel(preview::Sheet sheet, QObject* parent = nullptr);

    const preview::Sheet& sheet() const { return m_sheet; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "A" ... "Z", "AA" ...
    static QString columnTitle(int column);

private:
    preview::Sheet m_sheet;
};

class SheetBook : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultColumnWidth = 72;
    static constexpr int kRowHeaderWidth = 36;
    static constexpr int kFontPointSize = 9;

    explicit SheetBook(QWidget* parent = nullptr);
    ~SheetBook() override;

    // No sheets at all.
    void clear();
    // The workbook of an ".XLS", ".XLT" or ".CSV" file (any letter case), painting suspended
    // while it loads. On failure the book is empty and *cause says why.
    bool loadFile(const QString& path, QString* cause = nullptr);
    void setWorkbook(preview::Workbook book);

    int sheetCount() const;
    QString sheetName(int index) const;
    QTableView* sheetView(int index) const;
    QTabWidget* tabs() const { return m_tabs; }

    // 宋体 at 9 points where the system has it, else the application's font at that size.
    static QFont defaultFont();

private:
    QTabWidget* m_tabs = nullptr;
};

}  // namespace unitarc::ui

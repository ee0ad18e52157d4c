#pragma once
// The previews of a material file, on pages with hidden tabs chosen by the file's extension:
// a spreadsheet book, a rich-text box, a web browser, a database browser, and a page that
// says the file cannot be previewed. The management window shows them on its common page;
// the host's viewer shows them in a window of its own. Messages are the owner's to show.
#include <QStackedWidget>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "preview/database.h"

class QLabel;
class QPdfView;
class QTableView;
class QTextEdit;
class QPlainTextEdit;

namespace Ui {
class FilePreview;
}

namespace unitarc::ui {

class ListView;
class PdfPage;
class SheetBook;
class TextReading;
class TableModel;
class WebPreview;

class FilePreview : public QStackedWidget {
    Q_OBJECT

public:
    enum class Page { Excel, Text, Html, Access, Pdf, Other };

    // The width of the report's last column, "类型".
    static constexpr int kTypeColumnWidth = 229;
    // Grid columns are at most this wide when a table opens.
    static constexpr int kMaxGridColumnWidth = 100;

    explicit FilePreview(QWidget* parent = nullptr);
    ~FilePreview() override;

    // The page for the file's extension, upper-cased: "excel" for ".XLS", ".XLT", ".CSV" and
    // ".XLSX"; a page of PDF pages for ".PDF"; the text of a ".DOCX" on "text";
    // "text" for ".TXT", ".RTF"; "ie" for web pages, MHT, pictures and XML; "mdb" for ".MDB";
    // "other" for anything else and for a file that does not exist. Text, word documents and
    // PDF documents are read off the UI thread: the page shows what has been read so far, and
    // a failure found later is told by loadFailed. False when the file could not be shown on
    // its page at once (the owner warns, with lastFailure): the page stays, empty. A reading
    // still going on is stopped first, whatever the new file is.
    bool previewFile(const QString& path);
    // Why the last file or database could not be shown, in words for the user (faultText; ""
    // when it was).
    QString lastFailure() const { return m_lastFailure; }
    // A reading off the UI thread is going on.
    bool loading() const;
    // Shows page "mdb" and connects to the database: 1, or -1 when it cannot be opened (the
    // list is then emptied, so that nothing of the last database is left to pick, and
    // lastFailure() says why).
    int openDatabase(const QString& path);

    Page page() const;
    void showPage(Page page);
    // The lines of page "other".
    void setOtherLines(const QStringList& lines);

    SheetBook* sheetBook() const;
    QPdfView* pdfView() const;
    // The text page's boxes: formatted text (".RTF") and plain text (".TXT", ".DOCX").
    QTextEdit* textBox() const;
    QPlainTextEdit* plainTextBox() const;
    PdfPage* pdfPage() const { return m_pdfPage; }
    WebPreview* browser() const;
    ListView* tableList() const;
    QTableView* tableGrid() const;
    TableModel* tableModel() const { return m_tableModel; }
    QPlainTextEdit* otherMemo() const;

    // The database browser's state: the SQL of the table in view ("" when none), and whether
    // picking a table opens it (off while a database is opened).
    const QString& tableSql() const { return m_tableSql; }
    bool ready() const { return m_ready; }
    // The grid's column layout as the sort saves it: per column "field=caption" and the width.
    QStringList columnLayout() const;
    // The note under the grid when a table has more rows than a preview holds ("" when none).
    QString tableNote() const;

signals:
    // A reading off the UI thread failed: what went wrong, in words for the user (faultText).
    void loadFailed(const QString& detail);
    // A reading off the UI thread ended, failed or not.
    void loadFinished();
    // A table or a sort could not be read: the text to report.
    void failed(const QString& text);
    // The browser's keyboard and menu hook failed.
    void hookFailed();

private:
    void LsvTBListChange();
    void DBGridMDBSortMarkingChanged();
    void TBItemIconClick();
    void TBItemListClick();
    void TBItemReportClick();
    // Reads the table in view, sorted when asked, into the grid.
    bool readTableInView(const std::optional<preview::SortBy>& sort);
    void restoreColumnLayout(const QStringList& layout);
    // The user's words for a reading of the database in view that failed.
    QString databaseFailureText(const preview::Failure& failure) const;
    void showTableNote();

    std::unique_ptr<Ui::FilePreview> m_ui;
    std::unique_ptr<preview::Database> m_database;  // ADOConMDB: open until the next database
    TableModel* m_tableModel = nullptr;
    PdfPage* m_pdfPage = nullptr;
    TextReading* m_text = nullptr;
    QString m_databasePath;
    QString m_tableName;
    QString m_tableSql;
    QString m_lastFailure;
    QLabel* m_tableNote = nullptr;
    bool m_ready = false;
};

}  // namespace unitarc::ui

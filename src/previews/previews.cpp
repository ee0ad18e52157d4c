/*
 * FilePreview stacks one page for each kind of file. previewFile picks the page by the upper-cased
 * extension and hands the path to that page's reader: SheetBook for workbooks, TextReading for
 * text, RTF and DOCX, WebPreview for web pages and pictures, PdfPage for PDF, and the database
 * browser for databases. The readers answer through loadFailed and loadFinished. In the browser,
 * openDatabase fills the list of tables and views, LsvTBListChange reads the picked one into
 * TableModel through readTableInView, and a click on a column title reads it again sorted, keeping
 * column order, captions and widths through columnLayout and restoreColumnLayout. m_ready keeps
 * the list's own signals from opening a table while the list is being filled.
 */
#include "previews/previews.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "preview/readers.h"
#include "preview/result.h"
#include "previews/previewbrowser.h"
#include "previews/previewdatabase.h"
#include "previews/previewpdf.h"
#include "previews/previewsheet.h"
#include "previews/previewtext.h"
#include "ui_previews.h"

namespace unitarc::ui {

namespace {

// Extensions include the dot and are matched after upper-casing, so ".pdf" and ".Pdf" both match.
constexpr std::string_view kPdfExtension = ".PDF";
constexpr std::string_view kDocxExtension = ".DOCX";
constexpr std::array<std::string_view, 2> kTextExtensions{".TXT", ".RTF"};
constexpr std::array<std::string_view, 10> kWebExtensions{".HTML", ".HTM", ".MHT", ".JPEG", ".JPG",
                                                          ".GIF",  ".XML", ".XSL", ".XSD", ".BMP"};
constexpr std::string_view kRtfExtension = ".RTF";

// The report's columns and the width of the last one.
const QStringList kListColumns{QStringLiteral("名称"), QStringLiteral("说明"), QStringLiteral("修改"),
                               QStringLiteral("创建"), QStringLiteral("类型")};
const QString kTableTypeText = QStringLiteral("表");
const QString kViewTypeText = QStringLiteral("查询");
constexpr int kTableImage = 0;
constexpr int kViewImage = 1;
constexpr int kListHeight = 120;

template <std::size_t N>
bool oneOf(const std::string& extension, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), extension) != list.end();
}

// How wide a grid column is by its title and its first rows.
int naturalWidth(QTableView* grid, int column) {
    // The larger of the title's width and the content's, where the content hint covers only as
    // many rows as the header's resize precision, set to 50 below, lets it measure.
    return std::max(grid->horizontalHeader()->sectionSizeHint(column),
                    static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column));
}

}  // namespace

FilePreview::FilePreview(QWidget* parent) : QStackedWidget(parent), m_ui(std::make_unique<Ui::FilePreview>()) {
    m_ui->setupUi(this);

    // The text box shows a file's text as it is, never as markup of its own.
    m_ui->RzRichEdit->setUndoRedoEnabled(false);
    m_ui->RzPlainText->setUndoRedoEnabled(false);
    m_ui->RzMemo1->setUndoRedoEnabled(false);
    // TextReading fills the plain box or the rich box and reports its progress in the label.
    m_text = new TextReading(m_ui->RzPlainText, m_ui->RzRichEdit, m_ui->lblTextProgress, this);
    connect(m_text, &TextReading::failed, this, &FilePreview::loadFailed);
    connect(m_text, &TextReading::finished, this, &FilePreview::loadFinished);

    // The database browser: toolbar items with image and text, the list in report view.
    QStyle* style = this->style();
    m_ui->TBItemIcon->setIcon(style->standardIcon(QStyle::SP_FileDialogContentsView));
    m_ui->TBItemList->setIcon(style->standardIcon(QStyle::SP_FileDialogListView));
    m_ui->TBItemReport->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
    const struct {
        QAction* action;
        const char* name;
    } items[] = {{m_ui->TBItemIcon, "TBItemIconButton"},
                 {m_ui->TBItemList, "TBItemListButton"},
                 {m_ui->TBItemReport, "TBItemReportButton"}};
    // Each button the toolbar made for an action gets the listed name; an action without a button
    // is skipped.
    for (const auto& item : items)
        if (QWidget* button = m_ui->TBToolbarMDB->widgetForAction(item.action))
            button->setObjectName(QString::fromLatin1(item.name));

    ListView* list = m_ui->LsvTBList;
    // Image 0 is a table and image 1 a view in both sizes, matching kTableImage and kViewImage.
    list->setImages(tableImages(16), tableImages(32));
    list->setColumns(kListColumns);
    // Only the last column, the type, gets a fixed width here.
    list->reportView()->setColumnWidth(kListColumns.size() - 1, kTypeColumnWidth);
    list->setViewStyle(ListView::ViewStyle::Report);

    m_tableModel = new TableModel(this);
    QTableView* grid = m_ui->DBGridMDB;
    grid->setModel(m_tableModel);
    // Said under the grid, not in a box: the rows shown are still worth looking at.
    m_tableNote = new QLabel(m_ui->TabSheetAccess);
    m_tableNote->setObjectName(QStringLiteral("lblTableNote"));
    m_tableNote->setWordWrap(true);
    m_tableNote->hide();
    m_ui->lytAccess->addWidget(m_tableNote);
    connect(m_tableModel, &TableModel::truncatedChanged, this, &FilePreview::showTableNote);
    // A later batch failed: the rows already shown stay, and the failure is reported with the
    // table's name.
    connect(m_tableModel, &TableModel::fetchFailed, this, [this](const preview::Failure& failure) {
        diag::report("readTable", m_tableName.toStdString() + ": " + failure.cause);
        emit failed(QStringLiteral("读取[%1]失败：%2").arg(m_tableName, databaseFailureText(failure)));
    });
    QHeaderView* titles = grid->horizontalHeader();
    titles->setSectionsClickable(true);
    titles->setSortIndicatorShown(true);
    // Section -1 means no column is marked at the start.
    titles->setSortIndicator(-1, Qt::AscendingOrder);
    titles->setResizeContentsPrecision(50);
    titles->setHighlightSections(false);
    // Rows are the font's height plus 6 pixels by default and can be dragged down to its height
    // plus 2.
    const int rowHeight = fontMetrics().height() + 6;
    grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    grid->verticalHeader()->setMinimumSectionSize(fontMetrics().height() + 2);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The row header is kept narrow because TableModel gives it empty titles.
    grid->verticalHeader()->setFixedWidth(12);
    m_ui->splMDB->setStretchFactor(0, 0);
    m_ui->splMDB->setStretchFactor(1, 1);
    // The list starts at 120 pixels and the grid at 240, and only the grid grows with the
    // splitter.
    m_ui->splMDB->setSizes({kListHeight, kListHeight * 2});

    connect(m_ui->TBItemIcon, &QAction::triggered, this, &FilePreview::TBItemIconClick);
    connect(m_ui->TBItemList, &QAction::triggered, this, &FilePreview::TBItemListClick);
    connect(m_ui->TBItemReport, &QAction::triggered, this, &FilePreview::TBItemReportClick);
    // Both a change of current row and an activation open the selected table; LsvTBListChange
    // ignores them while m_ready is false.
    connect(list, &ListView::currentRowChanged, this, &FilePreview::LsvTBListChange);
    connect(list, &ListView::itemActivated, this, &FilePreview::LsvTBListChange);
    connect(titles, &QHeaderView::sortIndicatorChanged, this, &FilePreview::DBGridMDBSortMarkingChanged);
    connect(m_ui->WebBrowser1, &WebPreview::hookFailed, this, &FilePreview::hookFailed);
    connect(m_ui->cxSpreadSheetBook, &SheetBook::loadFailed, this, &FilePreview::loadFailed);
    connect(m_ui->cxSpreadSheetBook, &SheetBook::loaded, this, &FilePreview::loadFinished);

    // PDF documents page by page, a page of our own beside the original five.
    m_pdfPage = new PdfPage(this);
    m_pdfPage->setObjectName(QStringLiteral("PdfViewFile"));
    addWidget(m_pdfPage);
    connect(m_pdfPage, &PdfPage::failed, this, &FilePreview::loadFailed);
    connect(m_pdfPage, &PdfPage::finished, this, &FilePreview::loadFinished);

    showPage(Page::Other);
}

FilePreview::~FilePreview() {
    // The readings end before the boxes they fill, and the reading in view before its database.
    delete m_text;
    delete m_pdfPage;
    m_ui->DBGridMDB->setModel(nullptr);
    // Clearing the model drops its cursor while m_database still exists, since members are
    // destroyed only after this body.
    m_tableModel->clear();
}

bool FilePreview::loading() const {
    // Only the text, PDF and workbook readings count; the browser and the database are not
    // included.
    return m_text->loading() || m_pdfPage->loading() || m_ui->cxSpreadSheetBook->isLoading();
}

FilePreview::Page FilePreview::page() const {
    QWidget* current = currentWidget();
    if (current == m_ui->TabSheetExcel) return Page::Excel;
    if (current == m_ui->TabSheetText) return Page::Text;
    if (current == m_ui->TabSheetHtml) return Page::Html;
    if (current == m_ui->TabSheetAccess) return Page::Access;
    if (current == m_pdfPage) return Page::Pdf;
    return Page::Other;
}

void FilePreview::showPage(Page page) {
    switch (page) {
        case Page::Excel:
            setCurrentWidget(m_ui->TabSheetExcel);
            break;
        case Page::Text:
            setCurrentWidget(m_ui->TabSheetText);
            break;
        case Page::Html:
            setCurrentWidget(m_ui->TabSheetHtml);
            break;
        case Page::Access:
            setCurrentWidget(m_ui->TabSheetAccess);
            break;
        case Page::Pdf:
            setCurrentWidget(m_pdfPage);
            break;
        case Page::Other:
            setCurrentWidget(m_ui->TabSheetOther);
            break;
    }
}

void FilePreview::setOtherLines(const QStringList& lines) { m_ui->RzMemo1->setPlainText(lines.join(QLatin1Char('\n'))); }

SheetBook* FilePreview::sheetBook() const { return m_ui->cxSpreadSheetBook; }
QPdfView* FilePreview::pdfView() const { return m_pdfPage->view(); }
QTextEdit* FilePreview::textBox() const { return m_ui->RzRichEdit; }
QPlainTextEdit* FilePreview::plainTextBox() const { return m_ui->RzPlainText; }
WebPreview* FilePreview::browser() const { return m_ui->WebBrowser1; }
ListView* FilePreview::tableList() const { return m_ui->LsvTBList; }
QTableView* FilePreview::tableGrid() const { return m_ui->DBGridMDB; }
QPlainTextEdit* FilePreview::otherMemo() const { return m_ui->RzMemo1; }

bool FilePreview::previewFile(const QString& path) {
    const std::string file = path.toStdString();
    const std::string extension = text::upperLatin(fs::extension(file));
    // The text and PDF readings stop before anything else, so a missing file also ends them. Only
    // a failed workbook load or database open returns false.
    m_lastFailure.clear();
    // Whatever comes next, nothing of the last reading is appended to it or held for it.
    m_text->clear();
    m_pdfPage->clear();
    if (!fs::isFile(file)) {
        sheetBook()->clear();
        showPage(Page::Other);
        return true;
    }
    if (preview::isWorkbook(preview::readerFor(extension))) {
        showPage(Page::Excel);
        // Read off the UI thread; a failure comes by loadFailed.
        return sheetBook()->loadFile(path);
    }
    // A workbook still being read for the page before is no longer wanted.
    sheetBook()->clear();
    if (oneOf(extension, kTextExtensions) || extension == kDocxExtension) {
        showPage(Page::Text);
        // Plain text stays plain: a ".TXT" that looks like markup is shown as typed.
        const TextReading::Kind kind = extension == kRtfExtension    ? TextReading::Kind::Rich
                                       : extension == kDocxExtension ? TextReading::Kind::Word
                                                                     : TextReading::Kind::Plain;
        m_text->start(path, kind);
        return true;
    }
    if (oneOf(extension, kWebExtensions)) {
        showPage(Page::Html);
        browser()->navigateTo(QUrl::fromLocalFile(path));
        return true;
    }
    if (extension == kPdfExtension) {
        showPage(Page::Pdf);
        m_pdfPage->start(path);
        return true;
    }
    if (preview::readerFor(extension) == preview::ReaderKind::Database) {
        // A database that does not open leaves an empty list: the owner says why.
        return openDatabase(path) == 1;
    }
    // Any other file shows the Other page with whatever lines setOtherLines last put there.
    showPage(Page::Other);
    return true;
}

// ---- the database browser

int FilePreview::openDatabase(const QString& path) {
    // Everything of the previous database is reset before opening, so a failed open shows no old
    // table; the result is 1 on success and -1 on failure.
    showPage(Page::Access);
    m_ready = false;
    m_tableSql.clear();
    m_tableName.clear();
    m_tableModel->clear();
    // The model was cleared first, so the old cursor goes before its database.
    m_database.reset();
    m_databasePath = path;
    m_lastFailure.clear();

    ListView* list = m_ui->LsvTBList;
    auto opened = preview::openDatabase(path.toStdString());
    if (!opened) {
        diag::report("openDatabase", path.toStdString() + ": " + opened.cause());
        m_lastFailure = databaseFailureText(opened.failure());
        list->clear();
        // Ready even on failure: with m_database empty, LsvTBListChange does nothing.
        m_ready = true;
        return -1;
    }
    m_database = std::move(*opened);

    list->setUpdatesEnabled(false);
    list->clear();
    for (const preview::TableEntry& entry : m_database->tables()) {
        const bool table = entry.type == preview::kTableType;
        // Entries that are neither tables nor views are left out of the list.
        if (!table && entry.type != preview::kViewType) continue;
        list->addItem(QString::fromStdString(entry.name), table ? kTableImage : kViewImage,
                      {QString::fromStdString(entry.description), QString::fromStdString(entry.modified),
                       QString::fromStdString(entry.created), table ? kTableTypeText : kViewTypeText});
    }
    // Selected while not ready: no table opens until the user picks one.
    if (list->model()->rowCount() > 0) list->setCurrentRow(0);
    list->setUpdatesEnabled(true);
    m_ready = true;
    return 1;
}

void FilePreview::LsvTBListChange() {
    if (!m_ready || !m_database) return;
    ListView* list = m_ui->LsvTBList;
    const int row = list->currentRow();
    if (row < 0) return;
    const QStandardItem* item = list->model()->item(row, 0);
    QTableView* grid = m_ui->DBGridMDB;
    // Rows without an image hide the grid; the rows openDatabase adds carry image 0 or 1.
    if (!item || item->data(ListView::ImageRole).toInt() < 0) {
        grid->hide();
        return;
    }
    grid->show();
    m_tableModel->clear();
    m_tableName = item->text();
    // A non-empty m_tableSql is what lets DBGridMDBSortMarkingChanged act.
    m_tableSql = QString::fromStdString(preview::selectTable(m_tableName.toStdString()));
    {
        // A new table has no sort marker.
        const QSignalBlocker quiet(grid->horizontalHeader());
        grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    }
    // On failure readTableInView has already reported and emitted failed, so the widths are not
    // set.
    if (!readTableInView(std::nullopt)) return;
    for (int column = 0; column < m_tableModel->columnCount(); ++column)
        grid->setColumnWidth(column, std::min(naturalWidth(grid, column), kMaxGridColumnWidth));
}

bool FilePreview::readTableInView(const std::optional<preview::SortBy>& sort) {
    // The first batch now, the rest as the grid scrolls to it; a grid left at its end would
    // ask for the second batch at once.
    m_ui->DBGridMDB->scrollToTop();
    // An open failure and a failed first batch from setCursor both fill failure and reach the same
    // report.
    auto cursor = m_database->openTable(m_tableName.toStdString(), sort);
    preview::Failure failure;
    if (!cursor)
        failure = cursor.failure();
    else if (m_tableModel->setCursor(std::move(*cursor), failure))
        return true;
    diag::report("readTable", m_tableName.toStdString() + ": " + failure.cause);
    // Cleared so that nothing of the failed table stays in the grid.
    m_tableModel->clear();
    emit failed(QStringLiteral("打开[%1]失败：%2").arg(m_tableName, databaseFailureText(failure)));
    return false;
}

QString FilePreview::databaseFailureText(const preview::Failure& failure) const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(m_databasePath.toStdString(), error);
    // A size that cannot be read is passed as -1.
    return QString::fromStdString(
        preview::faultText(failure.fault, failure.part, error ? -1 : static_cast<std::intmax_t>(size)));
}

// A hidden note reads as an empty string.
QString FilePreview::tableNote() const { return m_tableNote->isHidden() ? QString() : m_tableNote->text(); }

void FilePreview::showTableNote() {
    if (!m_tableModel->truncated()) {
        m_tableNote->clear();
        m_tableNote->hide();
        return;
    }
    // rowCount is the number of rows shown, so a table stopped after 5000 rows says 5000.
    m_tableNote->setText(QStringLiteral("只显示了[%1]的前 %2 行：其余的行超出了预览可用的内存。")
                             .arg(m_tableName)
                             .arg(m_tableModel->rowCount()));
    m_tableNote->show();
}

// Two entries for each column in grid order: "field=caption", then the width, for example
// "id=Number" and "80".
QStringList FilePreview::columnLayout() const {
    QStringList layout;
    for (int column = 0; column < m_tableModel->columnCount(); ++column) {
        layout << m_tableModel->field(column) + QLatin1Char('=') +
                      m_tableModel->headerData(column, Qt::Horizontal).toString();
        layout << QString::number(m_ui->DBGridMDB->columnWidth(column));
    }
    return layout;
}

// Each pair k moves its field to position k, then sets its caption and width. Fields the data
// lacks are skipped and pairs beyond the column count are ignored; ["b=B","50","a=A","70"] on
// columns a,b moves b to 0, leaving a at 1.
void FilePreview::restoreColumnLayout(const QStringList& layout) {
    QTableView* grid = m_ui->DBGridMDB;
    for (int k = 0; 2 * k + 1 < layout.size(); ++k) {
        if (k >= m_tableModel->columnCount()) break;
        const QString& pair = layout[2 * k];
        // The field is the text before the first "=", as a list of names and values reads it.
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        // With no "=", indexOf gives -1, so the whole text is taken as the field and, through
        // mid(0), also as the caption.
        const QString field = pair.left(equals);
        const int column = m_tableModel->fieldColumn(field);
        if (column < 0) continue;
        m_tableModel->moveColumnTo(column, k);
        m_tableModel->setHeaderData(k, Qt::Horizontal, pair.mid(equals + 1));
        bool number = false;
        const int width = layout[2 * k + 1].toInt(&number);
        // The width is set only when it reads as a number.
        if (number) grid->setColumnWidth(k, width);
    }
}

void FilePreview::DBGridMDBSortMarkingChanged() {
    if (m_tableSql.isEmpty() || !m_database) return;
    QHeaderView* titles = m_ui->DBGridMDB->horizontalHeader();
    // Saved before reading again, because setCursor resets the columns to field order with field
    // names as captions.
    const QStringList layout = columnLayout();
    const int marked = titles->sortIndicatorSection();
    // A cleared marker (-1) or a stale section does nothing.
    if (marked < 0 || marked >= m_tableModel->columnCount()) return;
    const QString field = m_tableModel->field(marked);
    const Qt::SortOrder order = titles->sortIndicatorOrder();
    // Each sort wraps the plain statement of the table: the SQL in view stays as it is.
    const preview::SortBy sort{field.toStdString(),
                               order == Qt::DescendingOrder ? preview::SortOrder::Descending : preview::SortOrder::Ascending};
    if (!readTableInView(sort)) return;
    restoreColumnLayout(layout);
    // Blocked so that moving the marker to the field's new column does not call this handler
    // again; a field no longer present gives -1, which clears the marker.
    const QSignalBlocker quiet(titles);
    titles->setSortIndicator(m_tableModel->fieldColumn(field), order);
}

// Each toolbar button sets one of the list's three styles.
void FilePreview::TBItemIconClick() { m_ui->LsvTBList->setViewStyle(ListView::ViewStyle::Icon); }
void FilePreview::TBItemListClick() { m_ui->LsvTBList->setViewStyle(ListView::ViewStyle::List); }
void FilePreview::TBItemReportClick() { m_ui->LsvTBList->setViewStyle(ListView::ViewStyle::Report); }

}  // namespace unitarc::ui

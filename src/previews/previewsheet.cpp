/*
 * Shows spreadsheet sheets as tabs of read-only grids, whether a whole workbook is handed over at
 * once or streamed off the UI thread. In a streamed reading, the background task posts each begun
 * sheet and each block of rows back to the UI thread. There they become a new tab, or rows added
 * to the last tab's model. finishLoading then writes the status line and turns on sorting.
 * SheetModel sorts through a row order over the sheet and never moves the cells, so the row
 * headers keep the file's row numbers.
 */
#include "previews/previewsheet.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <utility>

#include "platform/diag.h"
#include "preview/readers.h"

namespace unitarc::ui {

namespace {

// A cell's text as a number, the way the grid aligns and sorts it.
bool numberOf(std::string_view text, double& value) {
    // The whole text must parse: "12.5" is a number, while "12abc", "" and a parsed "inf" or "nan"
    // are not.
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Counts in the status line take the Chinese locale's digit grouping.
QString count(long long n) { return QLocale(QLocale::Chinese, QLocale::China).toString(n); }

}  // namespace

SheetModel::SheetModel(preview::Sheet sheet, QObject* parent)
    : QAbstractTableModel(parent), m_sheet(std::move(sheet)) {}

// The view never shows fewer than kMinimumRows by kMinimumColumns, so only growth past the shown
// size is announced as an insertion. For example, if 100 rows were shown and a block for rows 90
// to 149 arrives, rows 100 to 149 are inserted and rows 90 to 99 get dataChanged.
void SheetModel::appendRows(std::shared_ptr<const preview::RowBlock> block, int rows, int columns) {
    const int oldRows = rowCount();
    const int oldColumns = columnCount();
    const int newRows = std::max(rows, kMinimumRows);
    const int newColumns = std::max(columns, kMinimumColumns);
    // Columns are announced before rows, each change bracketed by its begin and end calls, so
    // views never see a count that changed unannounced.
    if (newColumns > oldColumns) beginInsertColumns({}, oldColumns, newColumns - 1);
    m_sheet.columns = std::max(m_sheet.columns, columns);
    if (newColumns > oldColumns) endInsertColumns();
    if (newRows > oldRows) beginInsertRows({}, oldRows, newRows - 1);
    m_sheet.rows = std::max(m_sheet.rows, rows);
    const int firstChanged = block ? block->firstRow() : -1;
    const int lastChanged = block ? block->endRow() - 1 : -1;
    if (block) m_sheet.blocks.push_back(std::move(block));
    if (newRows > oldRows) endInsertRows();
    // Rows that were shown empty before their block came.
    if (firstChanged >= 0 && firstChanged < oldRows)
        emit dataChanged(index(firstChanged, 0), index(std::min(lastChanged, oldRows - 1), columnCount() - 1));
}

int SheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(m_sheet.rows, kMinimumRows);
}

int SheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(m_sheet.columns, kMinimumColumns);
}

// Maps a shown row to its file row. Before any sort, and for padding rows past the sorted ones,
// the row maps to itself.
int SheetModel::fileRow(int row) const {
    return row >= 0 && row < static_cast<int>(m_order.size()) ? m_order[static_cast<std::size_t>(row)] : row;
}

QVariant SheetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole) return {};
    const std::string_view text = m_sheet.text(fileRow(index.row()), index.column());
    if (role == Qt::DisplayRole) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Numbers stand to the right, as a spreadsheet aligns them.
    double number = 0;
    // Only whole, finite numbers go right, so "12abc" stays left as text.
    return int((numberOf(text, number) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    // Row headers show the file row, 1-based, so a sorted grid keeps each row's original number.
    return orientation == Qt::Horizontal ? columnTitle(section) : QString::number(fileRow(section) + 1);
}

// A column outside the sheet clears the order, which puts the rows back in file order. Padding
// columns past m_sheet.columns count as outside.
void SheetModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> shownBefore = m_order;
    if (column < 0 || column >= m_sheet.columns) {
        m_order.clear();
    } else {
        // Keys read once: numbers by value before texts, texts by their bytes; empty cells last.
        struct Key {
            int kind;  // 0 number, 1 text, 2 empty
            double number;
            std::string_view text;
        };
        const int rows = m_sheet.rows;
        std::vector<Key> keys(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            Key& key = keys[static_cast<std::size_t>(r)];
            key.text = m_sheet.text(r, column);
            key.kind = key.text.empty() ? 2 : numberOf(key.text, key.number) ? 0 : 1;
        }
        m_order.resize(static_cast<std::size_t>(rows));
        std::iota(m_order.begin(), m_order.end(), 0);
        const bool descending = order == Qt::DescendingOrder;
        // The sort is stable, so equal keys keep file order. Kind always decides first, and
        // descending flips only within a kind. For "10", "9", "abc", "": ascending gives 9, 10,
        // abc, empty, and descending gives 10, 9, abc, empty.
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            const Key& x = keys[static_cast<std::size_t>(a)];
            const Key& y = keys[static_cast<std::size_t>(b)];
            if (x.kind != y.kind) return x.kind < y.kind;
            // Two empty cells are equal, so empty cells stay last in both directions.
            if (x.kind == 2) return false;
            const bool less = x.kind == 0 ? x.number < y.number : x.text < y.text;
            const bool greater = x.kind == 0 ? y.number < x.number : y.text < x.text;
            return descending ? greater : less;
        });
    }
    // Selections and the current cell follow their rows.
    std::vector<int> shownAt(static_cast<std::size_t>(std::max(m_sheet.rows, 0)));
    // shownAt is the inverse of the new order: file row to shown row.
    for (int r = 0; r < static_cast<int>(m_order.size()); ++r) shownAt[static_cast<std::size_t>(m_order[static_cast<std::size_t>(r)])] = r;
    QModelIndexList after;
    for (const QModelIndex& i : before) {
        // Each persistent index goes from its old shown row to its file row (through the old
        // order), then to its new shown row. Padding rows past the sheet keep their place.
        const int file = i.row() < static_cast<int>(shownBefore.size()) ? shownBefore[static_cast<std::size_t>(i.row())] : i.row();
        const int shown = m_order.empty() || file >= static_cast<int>(shownAt.size()) ? file : shownAt[static_cast<std::size_t>(file)];
        after << index(shown, i.column());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString SheetModel::columnTitle(int column) {
    QString title;
    // Bijective base 26. Column 0 gives "A" and 25 gives "Z". Column 26 starts with n=27:
    // (27-1)%26=0 gives "A", then n=1 gives "A", so the result is "AA".
    for (int n = column + 1; n > 0; n = (n - 1) / 26) title.prepend(QChar(u'A' + (n - 1) % 26));
    return title;
}

SheetBook::SheetBook(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabSheets"));
    // Sheet tabs sit below the grid, with a status line under them that stays hidden until a
    // reading starts.
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    layout->addWidget(m_tabs, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblSheetStatus"));
    m_status->setContentsMargins(4, 1, 4, 1);
    m_status->hide();
    layout->addWidget(m_status);
}

// The background reading is stopped before the book's widgets go away.
SheetBook::~SheetBook() { m_task.stop(); }

QFont SheetBook::defaultFont() {
    // The first of these families that is installed wins. Otherwise the application font is used
    // at the same point size.
    for (const QString& family : {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")})
        if (QFontDatabase::hasFamily(family)) return QFont(family, kFontPointSize);
    QFont font = QApplication::font();
    font.setPointSize(kFontPointSize);
    return font;
}

void SheetBook::clear() {
    // The reading is stopped first, so no posted rows arrive for tabs being removed. Deleting a
    // page also deletes its model, which addSheet parented to the view.
    m_task.stop();
    m_loading = false;
    m_status->hide();
    m_status->clear();
    while (m_tabs->count() > 0) {
        QWidget* page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page;
    }
}

// Returns true as soon as the reading starts, before any row is read. Only an extension that is
// not a workbook fails here; later failures reach finishLoading.
bool SheetBook::loadFile(const QString& path, QString* cause) {
    clear();
    const std::filesystem::path file = path.toStdString();
    if (!preview::isWorkbook(preview::readerFor(file.extension().string()))) {
        if (cause) *cause = QStringLiteral("not a workbook by its extension");
        return false;
    }
    m_path = path;
    m_rowsRead = 0;
    m_loading = true;
    m_status->setText(QStringLiteral("正在读取……"));
    m_status->show();
    m_task.start([this, file](const std::atomic<bool>& cancel, const BackgroundTask::Post& post) {
        // Runs off the UI thread: everything it hands over goes through post().
        class Posting : public preview::SheetSink {
        public:
            Posting(SheetBook* book, const BackgroundTask::Post& post) : m_book(book), m_post(post) {}
            void sheetBegun(const std::string& name) override {
                m_post([book = m_book, name = QString::fromStdString(name)] { book->beginSheet(name); });
            }
            void rowsRead(std::shared_ptr<const preview::RowBlock> block, int rows, int columns) override {
                m_post([book = m_book, block = std::move(block), rows, columns]() mutable {
                    book->appendRows(std::move(block), rows, columns);
                });
            }

        private:
            SheetBook* m_book;
            // A reference is enough here: the sink lives only inside this call, which post
            // outlives.
            const BackgroundTask::Post& m_post;
        } sink(this, post);
        preview::ReadEnd end;
        // Exceptions become a failure, so finishLoading is still posted and m_loading is cleared.
        try {
            end = preview::streamWorkbook(file, sink, {}, &cancel);
        } catch (const std::bad_alloc&) {
            end.failure = preview::Failure{"out of memory", preview::Fault::Memory};
        } catch (const std::exception& e) {
            end.failure = preview::Failure{e.what()};
        }
        post([this, end = std::move(end)] { finishLoading(end); });
    });
    return true;
}

void SheetBook::addSheet(const QString& name, SheetModel* model) {
    const QFont font = defaultFont();
    // Rows are five pixels taller than the font's line height.
    const int rowHeight = QFontMetrics(font).height() + 5;
    auto* view = new QTableView;
    view->setObjectName(QStringLiteral("sheet%1").arg(m_tabs->count()));
    view->setFont(font);
    // The view owns the model, so removing the tab frees both.
    model->setParent(view);
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    view->setWordWrap(false);
    view->horizontalHeader()->setDefaultSectionSize(kDefaultColumnWidth);
    view->horizontalHeader()->setMinimumSectionSize(8);
    // No column shows a sort indicator until the user sorts.
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view->verticalHeader()->setFixedWidth(kRowHeaderWidth);
    view->verticalHeader()->setMinimumSectionSize(rowHeight - 2);
    view->verticalHeader()->setDefaultSectionSize(rowHeight);
    // A tab's text takes "&" for a mnemonic; the name itself is kept beside it.
    const int index = m_tabs->addTab(view, QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_tabs->tabBar()->setTabData(index, name);
    if (m_tabs->count() == 1) m_tabs->setCurrentIndex(0);
}

void SheetBook::beginSheet(const QString& name) { addSheet(name, new SheetModel); }

// Rows always go to the most recently begun sheet. Rows that arrive before any sheet are dropped.
void SheetBook::appendRows(std::shared_ptr<const preview::RowBlock> block, int rows, int columns) {
    if (m_tabs->count() == 0) return;
    sheetModel(m_tabs->count() - 1)->appendRows(std::move(block), rows, columns);
    // rows is the reader's running total for the current sheet, so the counter restarts with each
    // new sheet.
    m_rowsRead = rows;
    showProgress();
}

void SheetBook::showProgress() {
    m_status->setText(QStringLiteral("正在读取……已读取 %1 行").arg(count(m_rowsRead)));
}

// This runs on the UI thread as the reading's last posted step, whether it failed or not.
void SheetBook::finishLoading(const preview::ReadEnd& end) {
    m_loading = false;
    bool anyRows = false;
    for (int i = 0; i < m_tabs->count(); ++i) anyRows = anyRows || !sheetModel(i)->sheet().blocks.empty();
    std::error_code error;
    const auto size = std::filesystem::file_size(m_path.toStdString(), error);
    // A size of -1 tells faultText that the file's size could not be read.
    const std::intmax_t bytes = error ? -1 : static_cast<std::intmax_t>(size);
    QStringList notes;
    if (end.failure) {
        const preview::Failure& f = *end.failure;
        diag::report("previewSheet", m_path.toStdString() + ": " + f.cause);
        const QString detail = QString::fromStdString(preview::faultText(f.fault, f.part, bytes));
        // Rows already shown stay: the user sees how far the reading came and why it stopped.
        if (!anyRows) {
            // When nothing was read, the book is emptied and both signals go out. loaded is
            // emitted too, so waitUntilLoaded returns.
            clear();
            emit loadFailed(detail);
            emit loaded();
            return;
        }
        // With some rows shown, the status line tells how many rows were shown and why the reading
        // stopped.
        notes << (f.fault == preview::Fault::Memory
                      ? QStringLiteral("内存不足以显示全部内容，只显示了前 %1 行").arg(count(m_rowsRead))
                      : QStringLiteral("只显示了前 %1 行：%2").arg(count(m_rowsRead), detail));
    } else {
        notes << QStringLiteral("共 %1 行").arg(count(m_rowsRead));
    }
    if (end.cutCells > 0)
        notes << QStringLiteral("%1 个单元格的内容过长，只显示了开头").arg(count(static_cast<long long>(end.cutCells)));
    // Notes are joined with a full-width semicolon.
    m_status->setText(notes.join(QStringLiteral("；")));
    // Sorting waits for the last row.
    for (int i = 0; i < m_tabs->count(); ++i) sheetView(i)->setSortingEnabled(true);
    emit loaded();
}

// Runs a nested event loop, in which the posted rows are applied, until loaded arrives or the time
// runs out. Returns whether the reading ended.
bool SheetBook::waitUntilLoaded(int milliseconds) {
    if (!m_loading) return true;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    connect(this, &SheetBook::loaded, &loop, &QEventLoop::quit);
    loop.exec();
    return !m_loading;
}

// A workbook read in full gets its sheets at once, and sorting is on immediately.
void SheetBook::setWorkbook(preview::Workbook book) {
    clear();
    for (preview::Sheet& sheet : book.sheets) addSheet(QString::fromStdString(sheet.name), new SheetModel(std::move(sheet)));
    for (int i = 0; i < m_tabs->count(); ++i) sheetView(i)->setSortingEnabled(true);
}

int SheetBook::sheetCount() const { return m_tabs->count(); }

// Returns the tab data, which holds the name without the doubled "&".
QString SheetBook::sheetName(int index) const { return m_tabs->tabBar()->tabData(index).toString(); }

QTableView* SheetBook::sheetView(int index) const { return qobject_cast<QTableView*>(m_tabs->widget(index)); }

SheetModel* SheetBook::sheetModel(int index) const {
    QTableView* view = sheetView(index);
    // Returns null for an index with no tab.
    return view ? qobject_cast<SheetModel*>(view->model()) : nullptr;
}

}  // namespace unitarc::ui

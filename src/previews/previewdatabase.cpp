/*
 * ListView shows one QStandardItemModel and one shared QItemSelectionModel through two stacked
 * views, a QTreeView for the report style and a QListView for the icon and list styles, so a style
 * change keeps the rows and the current item. TableModel takes its rows either all at once
 * (setTable) or from a cursor a batch at a time as the grid scrolls. Those rows land in a RowStore
 * first, and m_shown counts only the rows the views were told of. A single-shot idle timer pauses
 * the cursor between batches, and the cursor is dropped once everything is read or a batch fails.
 * m_columns maps each grid position to a source field, so moves and new captions never touch the
 * stored rows. tableImages paints the two list images.
 */
#include "previews/previewdatabase.h"

#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <utility>

namespace unitarc::ui {

// ---- ListView

ListView::ListView(QWidget* parent)
    : QStackedWidget(parent),
      m_model(new QStandardItemModel(this)),
      m_selection(new QItemSelectionModel(m_model, this)),
      m_report(new QTreeView(this)),
      m_icons(new QListView(this)) {
    m_report->setObjectName(QStringLiteral("reportView"));
    m_report->setModel(m_model);
    m_report->setSelectionModel(m_selection);
    m_report->setRootIsDecorated(false);
    m_report->setItemsExpandable(false);
    m_report->setUniformRowHeights(true);
    m_report->setAllColumnsShowFocus(true);
    m_report->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_report->header()->setStretchLastSection(false);

    m_icons->setObjectName(QStringLiteral("iconView"));
    m_icons->setModel(m_model);
    m_icons->setSelectionModel(m_selection);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setMovement(QListView::Static);

    // Both views share the model and the selection model, so the current row survives a style
    // switch, and activation from whichever view is shown is forwarded as a plain row number.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_report), static_cast<QAbstractItemView*>(m_icons)}) {
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex& index) { emit itemActivated(index.row()); });
        addWidget(view);
    }
    // Connected to the shared selection model rather than to either view, so it fires once
    // whichever view is shown; an invalid current index is reported as -1.
    connect(m_selection, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { emit currentRowChanged(current.isValid() ? current.row() : -1); });
    setViewStyle(ViewStyle::Report);
}

// Detaches both views before QObject teardown deletes the children, so neither view still refers
// to the model while it goes.
ListView::~ListView() {
    m_report->setModel(nullptr);
    m_icons->setModel(nullptr);
}

void ListView::setColumns(const QStringList& titles) {
    // The count is set first because setHorizontalHeaderLabels only grows the column count; a
    // shorter list of titles would otherwise leave the extra old columns in place.
    m_model->setColumnCount(static_cast<int>(titles.size()));
    m_model->setHorizontalHeaderLabels(titles);
}

void ListView::setImages(const QList<QIcon>& small, const QList<QIcon>& large) {
    m_small = small;
    m_large = large;
    // Icons are built into the items by addItem, so new image lists affect only rows added
    // afterwards; re-applying the style only refreshes the view settings.
    setViewStyle(m_style);
}

void ListView::addItem(const QString& caption, int image, const QStringList& subItems) {
    QList<QStandardItem*> row;
    auto* item = new QStandardItem(caption);
    item->setData(image, ImageRole);
    // The index is stored in ImageRole even when it has no image, for example -1; LsvTBListChange
    // reads it back to decide whether the grid is shown.
    if (image >= 0 && image < m_small.size()) {
        // Both sizes in one icon: each style asks for its own.
        QIcon icon = m_small.value(image);
        // Each size of the large image is added to the small one, so the 16-pixel list and the
        // 32-pixel icon style each pick their own; a missing large image adds nothing.
        for (const QSize& size : m_large.value(image).availableSizes()) icon.addPixmap(m_large.value(image).pixmap(size));
        item->setIcon(icon);
    }
    row << item;
    for (const QString& text : subItems) row << new QStandardItem(text);
    for (QStandardItem* cell : row) cell->setEditable(false);
    m_model->appendRow(row);
}

// Removes only the rows; unlike QStandardItemModel::clear, this keeps the columns and their header
// titles.
void ListView::clear() { m_model->removeRows(0, m_model->rowCount()); }

void ListView::setViewStyle(ViewStyle style) {
    m_style = style;
    // Report returns early and leaves the icon view's settings as the last icon or list style left
    // them.
    if (style == ViewStyle::Report) {
        setCurrentWidget(m_report);
        return;
    }
    // The list style flows top to bottom and wraps into columns with 16-pixel icons and no fixed
    // grid; the icon style uses 96×64 cells so captions wrap under 32-pixel icons.
    const bool large = style == ViewStyle::Icon;
    m_icons->setViewMode(large ? QListView::IconMode : QListView::ListMode);
    m_icons->setFlow(large ? QListView::LeftToRight : QListView::TopToBottom);
    m_icons->setWrapping(true);
    m_icons->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    m_icons->setGridSize(large ? QSize(96, 64) : QSize());
    m_icons->setWordWrap(large);
    setCurrentWidget(m_icons);
}

int ListView::currentRow() const {
    const QModelIndex current = m_selection->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void ListView::setCurrentRow(int row) {
    const QModelIndex index = m_model->index(row, 0);
    // Rows makes the whole row selected across the report's columns; ClearAndSelect leaves this
    // row as the only one selected.
    m_selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- TableModel

namespace {
// Idle time after which a reading lets go of the file.
constexpr int kIdlePauseMs = 2000;
// Characters of a cell the grid shows.
constexpr qsizetype kShownCharacters = 256;
}  // namespace

// The timer is started again after every batch that leaves more to read, so the cursor is paused
// only after 2 s with no fetch; the lambda checks m_cursor because reading may have ended in the
// meantime.
TableModel::TableModel(QObject* parent) : QAbstractTableModel(parent), m_idle(new QTimer(this)) {
    m_idle->setSingleShot(true);
    m_idle->setInterval(kIdlePauseMs);
    connect(m_idle, &QTimer::timeout, this, [this] {
        if (m_cursor) m_cursor->pause();
    });
}

TableModel::~TableModel() = default;

// Columns begin in source order, each captioned with its field name; m_fields stays in source
// order, and field() reaches it through Column::source.
void TableModel::setColumns(const std::vector<std::string>& columns) {
    m_fields.clear();
    m_columns.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const QString name = QString::fromStdString(columns[i]);
        m_fields << name;
        m_columns.push_back({i, name});
    }
}

bool TableModel::setCursor(std::unique_ptr<preview::TableCursor> cursor, preview::Failure& failure) {
    // Everything happens inside one model reset, so views see only the final state: on success the
    // first batch with no insert signals, on failure an empty model with no columns. A null cursor
    // gives an empty model and returns true.
    beginResetModel();
    m_idle->stop();
    m_cursor = std::move(cursor);
    m_rows = preview::RowStore(m_cursor ? m_cursor->columns().size() : 0);
    m_truncated = false;
    setColumns(m_cursor ? m_cursor->columns() : std::vector<std::string>{});
    const bool read = !m_cursor || fetchBatch(failure);
    if (!read) {
        m_cursor.reset();
        m_rows.clear();
        setColumns({});
    }
    m_shown = m_rows.size();
    endResetModel();
    // Emitted only when truncated, whereas setTable always emits, which lets a listener hide a
    // note left over from the previous table.
    if (m_truncated) emit truncatedChanged();
    return read;
}

void TableModel::setTable(preview::TableData data) {
    beginResetModel();
    m_idle->stop();
    m_cursor.reset();
    setColumns(data.columns);
    m_rows = std::move(data.rows);
    m_truncated = data.truncated;
    m_shown = m_rows.size();
    endResetModel();
    emit truncatedChanged();
}

void TableModel::clear() { setTable({}); }

// A null cursor counts as nothing more to read, both before any reading and after fetchBatch or a
// failure has dropped it.
bool TableModel::moreToRead() const { return m_cursor && !m_cursor->atEnd() && !m_cursor->truncated(); }

bool TableModel::fetchBatch(preview::Failure& failure) {
    // fetch appends up to kBatchRows rows to m_rows; on failure the cursor is kept here, and each
    // caller decides whether to drop it.
    auto fetched = m_cursor->fetch(kBatchRows, m_rows);
    if (!fetched) {
        failure = fetched.failure();
        return false;
    }
    m_truncated = m_cursor->truncated();
    if (moreToRead())
        m_idle->start();
    else
        m_cursor.reset();  // all read: nothing of the file is held
    return true;
}

// Only the invisible root has rows to fetch.
bool TableModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && moreToRead(); }

void TableModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || !moreToRead()) return;
    // The rows are read into the store first and shown (counted) once announced.
    preview::Failure failure;
    const bool read = fetchBatch(failure);
    // Any rows the store gained are announced, even from a failed batch, so m_shown always matches
    // the store; with 1000 shown and 2000 stored, rows 1000–1999 are inserted.
    if (m_rows.size() > m_shown) {
        beginInsertRows({}, static_cast<int>(m_shown), static_cast<int>(m_rows.size()) - 1);
        m_shown = m_rows.size();
        endInsertRows();
    }
    if (!read) {
        // Dropping the cursor makes canFetchMore false, so the view does not retry the failed
        // batch.
        m_cursor.reset();
        emit fetchFailed(failure);
    }
    if (m_truncated) emit truncatedChanged();
}

QString TableModel::field(int column) const {
    if (column < 0 || column >= columnCount()) return {};
    // column is a grid position and source is the field's index in the data; after moveColumnTo,
    // field(0) can name the data's third field.
    return m_fields.value(static_cast<int>(m_columns[static_cast<std::size_t>(column)].source));
}

int TableModel::fieldColumn(const QString& name) const {
    // Scans grid positions from the left, so a duplicated field name yields its leftmost column.
    for (int column = 0; column < columnCount(); ++column)
        if (field(column) == name) return column;
    return -1;
}

// A same-position or out-of-range move does nothing. Moving 1 to 3 in [a,b,c,d,e] tells Qt "before
// 4", then erases b and inserts it at 3, giving [a,c,d,b,e].
void TableModel::moveColumnTo(int from, int to) {
    const int count = columnCount();
    if (from == to || from < 0 || to < 0 || from >= count || to >= count) return;
    // beginMoveColumns takes the position before which the column lands.
    beginMoveColumns({}, from, from, {}, to > from ? to + 1 : to);
    const Column moved = m_columns[static_cast<std::size_t>(from)];
    m_columns.erase(m_columns.begin() + from);
    m_columns.insert(m_columns.begin() + to, moved);
    endMoveColumns();
}

int TableModel::rowCount(const QModelIndex& parent) const {
    // Rows read into the store but not yet announced stay hidden, so the count changes only inside
    // beginInsertRows/endInsertRows.
    return parent.isValid() ? 0 : static_cast<int>(m_shown);
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const std::size_t source = m_columns[static_cast<std::size_t>(index.column())].source;
    const std::string_view cell = m_rows.cell(static_cast<std::size_t>(index.row()), source);
    QString text = QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
    // The tooltip gets the whole cell; only the display text is shortened. A 300-character cell
    // shows its first 256 characters and an ellipsis.
    if (role != Qt::DisplayRole) return text;
    // Memo text in one line of the grid, its start only: measuring and eliding a whole memo in
    // every row the grid paints or sizes costs more than reading the rows. The whole text is
    // the tip.
    if (text.size() > kShownCharacters) text = text.left(kShownCharacters) + QChar(0x2026);
    // Most cells have no newline, so the two replaces are skipped for them; "\r\n" is replaced
    // first so a CRLF break becomes one space, not two.
    if (text.contains(QLatin1Char('\n')))
        text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        // The vertical header gets empty titles, so the row header shows no numbers; other
        // out-of-range requests fall back to the base class.
        if (orientation == Qt::Vertical && role == Qt::DisplayRole) return QString();
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_columns[static_cast<std::size_t>(section)].caption;
    // A title's first click sorts ascending.
    if (role == Qt::InitialSortOrderRole) return int(Qt::AscendingOrder);
    return {};
}

bool TableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return false;
    if (role != Qt::DisplayRole && role != Qt::EditRole) return false;
    // Only the caption changes; the field name stays, so fieldColumn still finds a renamed column.
    m_columns[static_cast<std::size_t>(section)].caption = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

// ---- images

QList<QIcon> tableImages(int size) {
    QList<QIcon> images;
    // A sheet of rows under a coloured title row: blue for a table, green with a lens for a view.
    for (const QColor& title : {QColor(52, 101, 164), QColor(78, 154, 6)}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Every shape is laid out in sixteenths of the image: at 32 pixels, unit is 2, the sheet
        // spans (2,4) by 28×24, and the title band is 6 pixels high.
        const qreal unit = size / 16.0;
        const QRectF sheet(1 * unit, 2 * unit, 14 * unit, 12 * unit);
        painter.fillRect(sheet, Qt::white);
        painter.fillRect(QRectF(sheet.left(), sheet.top(), sheet.width(), 3 * unit), title);
        painter.setPen(QPen(QColor(128, 128, 128), unit));
        for (int line = 1; line <= 2; ++line) {
            // Row lines fall 6 and 9 units below the sheet's top, under the 3-unit title band.
            const qreal y = sheet.top() + (3 + 3 * line) * unit;
            painter.drawLine(QPointF(sheet.left(), y), QPointF(sheet.right(), y));
        }
        painter.drawLine(QPointF(sheet.left() + 5 * unit, sheet.top() + 3 * unit), QPointF(sheet.left() + 5 * unit, sheet.bottom()));
        painter.drawRect(sheet);
        // images holds one icon only on the second pass, so the lens is drawn only onto the view
        // image, number 1.
        if (images.size() == 1) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(QColor(40, 40, 40), 1.5 * unit));
            painter.setBrush(QColor(255, 255, 255, 200));
            painter.drawEllipse(QPointF(10 * unit, 9.5 * unit), 3 * unit, 3 * unit);
            painter.drawLine(QPointF(12.2 * unit, 11.7 * unit), QPointF(15 * unit, 14.5 * unit));
        }
        painter.end();
        images << QIcon(pixmap);
    }
    return images;
}

}  // namespace unitarc::ui

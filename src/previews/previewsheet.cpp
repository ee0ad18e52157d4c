#include "previews/previewsheet.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace unitarc::ui {

SheetModel::SheetModel(preview::Sheet sheet, QObject* parent)
    : QAbstractTableModel(parent), m_sheet(std::move(sheet)) {}

int SheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(m_sheet.rows, kMinimumRows);
}

int SheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(m_sheet.columns, kMinimumColumns);
}

QVariant SheetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(m_sheet.text(index.row(), index.column()));
    if (role == Qt::TextAlignmentRole) {
        // Numbers stand to the right, as a spreadsheet aligns them.
        const std::string& text = m_sheet.text(index.row(), index.column());
        bool number = false;
        if (!text.empty()) QString::fromStdString(text).toDouble(&number);
        return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    return {};
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    return orientation == Qt::Horizontal ? columnTitle(section) : QString::number(section + 1);
}

QString SheetModel::columnTitle(int column) {
    QString title;
    for (int n = column + 1; n > 0; n = (n - 1) / 26) title.prepend(QChar(u'A' + (n - 1) % 26));
    return title;
}

SheetBook::SheetBook(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabSheets"));
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    layout->addWidget(m_tabs);
}

SheetBook::~SheetBook() = default;

QFont SheetBook::defaultFont() {
    for (const QString& family : {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")})
        if (QFontDatabase::hasFamily(family)) return QFont(family, kFontPointSize);
    QFont font = QApplication::font();
    font.setPointSize(kFontPointSize);
    return font;
}

void SheetBook::clear() {
    while (m_tabs->count() > 0) {
        QWidget* page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page;
    }
}

bool SheetBook::loadFile(const QString& path, QString* cause) {
    const bool painting = updatesEnabled();
    setUpdatesEnabled(false);
    clear();
    preview::Result<preview::Workbook> book = preview::readWorkbook(path.toStdString());
    const bool loaded = static_cast<bool>(book);
    if (loaded)
        setWorkbook(std::move(*book));
    else if (cause)
        *cause = QString::fromStdString(book.cause());
    setUpdatesEnabled(painting);
    return loaded;
}

void SheetBook::setWorkbook(preview::Workbook book) {
    clear();
    const QFont font = defaultFont();
    const int rowHeight = QFontMetrics(font).height() + 5;
    for (preview::Sheet& sheet : book.sheets) {
        const QString name = QString::fromStdString(sheet.name);
        auto* view = new QTableView;
        view->setObjectName(QStringLiteral("sheet%1").arg(m_tabs->count()));
        view->setFont(font);
        view->setModel(new SheetModel(std::move(sheet), view));
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::ContiguousSelection);
        view->setWordWrap(false);
        view->horizontalHeader()->setDefaultSectionSize(kDefaultColumnWidth);
        view->horizontalHeader()->setMinimumSectionSize(8);
        view->verticalHeader()->setFixedWidth(kRowHeaderWidth);
        view->verticalHeader()->setMinimumSectionSize(rowHeight - 2);
        view->verticalHeader()->setDefaultSectionSize(rowHeight);
        // A tab's text takes "&" for a mnemonic; the name itself is kept beside it.
        const int index = m_tabs->addTab(view, QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        m_tabs->tabBar()->setTabData(index, name);
    }
    if (m_tabs->count() > 0) m_tabs->setCurrentIndex(0);
}

int SheetBook::sheetCount() const { return m_tabs->count(); }

QString SheetBook::sheetName(int index) const { return m_tabs->tabBar()->tabData(index).toString(); }

QTableView* SheetBook::sheetView(int index) const { return qobject_cast<QTableView*>(m_tabs->widget(index)); }

}  // namespace unitarc::ui

#include "ui/untKQFrm_BSJDWResInfoEdit.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabBar>

#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/attributes.h"
#include "store/records.h"
#include "ui/extracelleditors.h"
#include "ui/guard.h"
#include "ui/prompt.h"
#include "ui/stringgrid.h"
#include "ui_untKQFrm_BSJDWResInfoEdit.h"

namespace unitarc::ui {

namespace {

constexpr int kWidth = 398;
constexpr int kHeight = 235;

constexpr const char* kLoadExtraInfoFailed = "载入财务数据信息出错！";
constexpr const char* kItemHeader = "数据项";
constexpr const char* kValueHeader = "值";

// What the messages of each page call its material, in page order.
constexpr const char* kMaterialWords[] = {"财务数据", "财务资料", "业务资料", "审计资料"};

// 成文时间 starts empty: the editor shows nothing at its least date, which reads as day 0.
const QDate kEmptyDate(1899, 12, 30);

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString trimmed(const QString& s) { return qs(store::trimmed(s.toStdString())); }

double dayOf(const QDate& date) { return text::encodeDate(date.year(), date.month(), date.day()); }

// XML to grid: the headers, a row per item, and the value of the first item selected.
void showRows(StringGrid& grid, const std::vector<store::AttributeRow>& rows) {
    grid.setRowCount(static_cast<int>(rows.size()) + 1);
    grid.setCell(0, 0, QString::fromUtf8(kItemHeader));
    grid.setCell(1, 0, QString::fromUtf8(kValueHeader));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        grid.setCell(0, static_cast<int>(i) + 1, qs(rows[i].name));
        grid.setCell(1, static_cast<int>(i) + 1, qs(rows[i].value));
    }
    if (!rows.empty()) grid.selectCell(1, 1);
}

std::vector<store::AttributeRow> gridRows(StringGrid& grid) {
    grid.finishEditing();
    std::vector<store::AttributeRow> rows;
    for (int row = 1; row < grid.rowCount(); ++row)
        rows.push_back({grid.cell(0, row).toStdString(), grid.cell(1, row).toStdString()});
    return rows;
}

}  // namespace

TKQFrm_BSJDWResInfoEdit::TKQFrm_BSJDWResInfoEdit(const Context& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_ui(std::make_unique<Ui::TKQFrm_BSJDWResInfoEdit>()) {
    m_ui->setupUi(this);
    setFixedSize(kWidth, kHeight);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(background);
    // The tabs are the program's to switch.
    m_ui->pcResourceAttr->tabBar()->hide();

    m_ui->edtCreateDate->setMinimumDate(kEmptyDate);
    m_ui->edtCreateDate->setSpecialValueText(QStringLiteral(" "));
    m_ui->edtCreateDate->setDate(kEmptyDate);
    // The writers take the project's own code; the field only shows it.
    m_ui->edtAuditDeptCode->setReadOnly(true);

    // The grid of the item's values is edited as the management window's extra-attribute grid.
    m_cellEditors = std::make_unique<ExtraCellEditors>(this, m_ui->sgExtraInfo, m_ui->edtExtraDate, m_ui->edtExtraList);
    StringGrid* grid = m_ui->sgExtraInfo;
    connect(grid, &StringGrid::cellSelected, this,
            [this](int col, int row) { guarded([&] { m_cellEditors->selectCell(col, row); }); });
    connect(grid, &StringGrid::topLeftChanged, this, [this] { m_cellEditors->hide(); });
    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] { guarded([this] { confirm(); }); });
    connect(m_ui->SbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TKQFrm_BSJDWResInfoEdit::~TKQFrm_BSJDWResInfoEdit() = default;

const QStringList& TKQFrm_BSJDWResInfoEdit::valueSpaces() const { return m_cellEditors->valueSpaces; }

void TKQFrm_BSJDWResInfoEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_centred) return;
    m_centred = true;
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TKQFrm_BSJDWResInfoEdit::setTarget(int kind, const std::string& folderKey, const std::string& code) {
    m_kind = kind;
    m_folderKey = folderKey;
    m_code = code;
}

void TKQFrm_BSJDWResInfoEdit::showPage(Page page) { m_ui->pcResourceAttr->setCurrentIndex(page); }

int TKQFrm_BSJDWResInfoEdit::page() const { return m_ui->pcResourceAttr->currentIndex(); }

bool TKQFrm_BSJDWResInfoEdit::prepareFinanceData(const QString& name, const QString& dataFilePath) {
    m_ui->edtFinanceDataText->setText(name);
    showPage(FinanceDataPage);
    m_cellEditors->hide();
    try {
        m_xmlObj = xml::Document();
        const std::string path = dataFilePath.toStdString();
        xml::Document doc;
        if (!doc.loadFile(path)) throw std::runtime_error(doc.error());
        store::fillDataItems(doc, store::prjInfoField(m_ctx.host, m_ctx.serial, "PrjExecuteOrganID"), text::now());
        QStringList spaces;
        for (const std::string& space : store::valueSpaces(doc)) spaces << qs(space);
        std::vector<store::AttributeRow> rows;
        if (store::xmlToRows(doc, rows) != 1) throw std::runtime_error("no items in " + path);
        m_xmlObj = std::move(doc);
        m_cellEditors->valueSpaces = spaces;
        showRows(*m_ui->sgExtraInfo, rows);
        return true;
    } catch (...) {
        diag::reportCurrent("prepareFinanceData");
        errorBox(QString::fromUtf8(kLoadExtraInfoFailed));
        return false;
    }
}

void TKQFrm_BSJDWResInfoEdit::prepareFinanceResource(const QString& name) {
    m_ui->edtFinanceResourceName->setText(name);
    m_ui->edtFinanceResourceDate->setDate(QDate::currentDate());
    showPage(FinanceResourcePage);
}

void TKQFrm_BSJDWResInfoEdit::prepareTransResource(const QString& name) {
    m_ui->edtTransResourceName->setText(name);
    m_ui->edtTransResourceDate->setDate(QDate::currentDate());
    showPage(TransResourcePage);
}

void TKQFrm_BSJDWResInfoEdit::prepareAuditResource(const QString& title, const QString& type,
                                                    const QString& subject) {
    m_ui->edtType->setText(type);
    m_ui->edtTopic->setText(subject);
    m_ui->edtTitle->setText(title);
    m_ui->edtAuditDeptCode->setText(qs(store::prjInfoField(m_ctx.host, m_ctx.serial, "PrjExecuteOrganID")));
    m_ui->edtPohDate->setDate(QDate::currentDate());
    showPage(AuditResourcePage);
}

void TKQFrm_BSJDWResInfoEdit::setTitleReadOnly() {
    QLineEdit* title = m_ui->edtTitle;
    title->setReadOnly(true);
    QPalette face = title->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    title->setPalette(face);
}

QLineEdit* TKQFrm_BSJDWResInfoEdit::nameEdit() const {
    switch (page()) {
    case FinanceDataPage:
        return m_ui->edtFinanceDataText;
    case FinanceResourcePage:
        return m_ui->edtFinanceResourceName;
    case TransResourcePage:
        return m_ui->edtTransResourceName;
    case AuditResourcePage:
        return m_ui->edtTitle;
    default:
        return nullptr;
    }
}

QString TKQFrm_BSJDWResInfoEdit::name() const {
    const QLineEdit* edit = nameEdit();
    return edit ? trimmed(edit->text()) : QString();
}

double TKQFrm_BSJDWResInfoEdit::materialDate() const {
    const QDateEdit* edit = page() == TransResourcePage ? m_ui->edtTransResourceDate : m_ui->edtFinanceResourceDate;
    return dayOf(edit->date());
}

TKQFrm_BSJDWResInfoEdit::AuditFields TKQFrm_BSJDWResInfoEdit::auditFields() const {
    AuditFields f;
    f.title = trimmed(m_ui->edtTitle->text());
    f.type = trimmed(m_ui->edtType->text());
    f.docNo = trimmed(m_ui->edtDocNo->text());
    f.sendDept = trimmed(m_ui->edtSendDept->text());
    f.copyDept = trimmed(m_ui->edtCopyDept->text());
    f.topic = trimmed(m_ui->edtTopic->text());
    const QDate created = m_ui->edtCreateDate->date();
    f.created = created == kEmptyDate ? 0 : dayOf(created);
    f.filed = dayOf(m_ui->edtPohDate->date());
    return f;
}

void TKQFrm_BSJDWResInfoEdit::confirm() {
    const QLineEdit* edit = nameEdit();
    if (!edit) {
        accept();
        return;
    }
    const QString word = QString::fromUtf8(kMaterialWords[page()]);
    const QString n = trimmed(edit->text());
    if (n.isEmpty()) {
        infoBox(word + QStringLiteral("名称不能为空！"));
        return;
    }
    // The name becomes a file or folder name, here and in every package: one plain component,
    // with room for an extension.
    if (!fs::isPlainComponent(n.toStdString() + ".xml")) {
        infoBox(word + QStringLiteral("名称不是有效的文件名！"));
        return;
    }
    if (page() == FinanceDataPage && m_xmlObj.isLoaded()) store::rowsToXml(gridRows(*m_ui->sgExtraInfo), m_xmlObj);

    std::string found;
    const bool exists = store::nameCheck(m_ctx, m_kind, m_folderKey, m_code, n.toStdString(), &found);
    m_existingDirId = found;
    if (!exists) {
        m_overwrite = false;
        accept();
        return;
    }
    m_overwrite = prompt().question(word + QStringLiteral(" ") + n + QStringLiteral(" 已经存在，是否覆盖？"),
                                    applicationTitle());
    if (m_overwrite) accept();
}

}  // namespace unitarc::ui

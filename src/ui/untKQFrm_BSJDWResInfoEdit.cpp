/*
 * Implements the attribute dialog that the arrangement window drives: one of the prepare calls
 * fills a page of pcResourceAttr and switches to it, and the hidden tab bar leaves the page to
 * those calls alone. confirm checks the typed name with store::checkName against the kind, entity
 * code, folder key and extension that setTarget stored. For the financial-data page it also
 * validates the grid and writes it back into m_xmlObj. It accepts a free name at once and an
 * existing one only after the user agrees to overwrite. The caller then reads the name, dates,
 * audit fields, overwrite flag and existing directory id.
 */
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
#include "platform/text.h"
#include "store/attributes.h"
#include "store/materials.h"
#include "store/records.h"
#include "ui/attributeeditors.h"
#include "ui/extracelleditors.h"
#include "ui/guard.h"
#include "ui/prompt.h"
#include "ui/qttexts.h"
#include "ui/stringgrid.h"
#include "ui/windowstate.h"
#include "ui_untKQFrm_BSJDWResInfoEdit.h"

namespace unitarc::ui {

namespace {

constexpr int kWidth = 398;
constexpr int kHeight = 235;

constexpr const char* kLoadExtraInfoFailed = "载入财务数据信息出错！";

// 成文时间 starts empty: the editor shows nothing at its least date, which reads as day 0.
const QDate kEmptyDate(1899, 12, 30);

// Goes through store::trimmed, so every field read back is trimmed by the same rule that confirm
// applies to the name before checking it.
QString trimmed(const QString& s) { return qs(store::trimmed(s.toStdString())); }

// A QDate becomes the day number text::encodeDate gives; materialDate and auditFields hand dates
// back in this form.
double dayOf(const QDate& date) { return text::encodeDate(date.year(), date.month(), date.day()); }

}  // namespace

TKQFrm_BSJDWResInfoEdit::TKQFrm_BSJDWResInfoEdit(const Context& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_ui(std::make_unique<Ui::TKQFrm_BSJDWResInfoEdit>()) {
    m_ui->setupUi(this);
    // A fixed size makes the minimum and maximum sizes equal, so the layout memory does not keep
    // this dialog's geometry; showEvent centres it instead.
    setFixedSize(kWidth, kHeight);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(background);
    // The tabs are the program's to switch.
    m_ui->pcResourceAttr->tabBar()->hide();

    // With the minimum at kEmptyDate and a blank special-value text, the field shows nothing while
    // it holds that date; auditFields turns that date back into 0.
    m_ui->edtCreateDate->setMinimumDate(kEmptyDate);
    m_ui->edtCreateDate->setSpecialValueText(QStringLiteral(" "));
    m_ui->edtCreateDate->setDate(kEmptyDate);
    // The writers take the project's own code; the field only shows it.
    m_ui->edtAuditDeptCode->setReadOnly(true);

    // The grid of the item's values is edited as the management window's extra-attribute grid.
    m_cellEditors = std::make_unique<ExtraCellEditors>(this, m_ui->sgExtraInfo, m_ui->edtExtraDate, m_ui->edtExtraList);
    // Selecting a grid cell opens the matching editor over it; scrolling the grid hides any open
    // editor, so it does not stay over a cell that has moved.
    StringGrid* grid = m_ui->sgExtraInfo;
    connect(grid, &StringGrid::cellSelected, this,
            [this](int col, int row) { guarded([&] { m_cellEditors->selectCell(col, row); }); });
    connect(grid, &StringGrid::topLeftChanged, this, [this] { m_cellEditors->hide(); });
    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] { guarded([this] { confirm(); }); });
    connect(m_ui->SbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Only named splitters and the column widths of named tree or table views are remembered for
    // this dialog, not its geometry.
    rememberLayout(this, QStringLiteral("KQFrm_BSJDWResInfoEdit"));
}

TKQFrm_BSJDWResInfoEdit::~TKQFrm_BSJDWResInfoEdit() = default;

const QStringList& TKQFrm_BSJDWResInfoEdit::valueSpaces() const { return m_cellEditors->valueSpaces; }

void TKQFrm_BSJDWResInfoEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centring happens on the first show only; later shows keep wherever the dialog was.
    if (m_centred) return;
    m_centred = true;
    // A widget not yet on a screen falls back to the primary screen.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TKQFrm_BSJDWResInfoEdit::setTarget(int kind, const std::string& folderKey, const std::string& code,
                                        const std::string& extension) {
    m_kind = kind;
    m_folderKey = folderKey;
    m_code = code;
    m_extension = extension;
}

void TKQFrm_BSJDWResInfoEdit::showPage(Page page) { m_ui->pcResourceAttr->setCurrentIndex(page); }

int TKQFrm_BSJDWResInfoEdit::page() const { return m_ui->pcResourceAttr->currentIndex(); }

bool TKQFrm_BSJDWResInfoEdit::prepareFinanceData(const QString& name, const QString& dataFilePath) {
    m_ui->edtFinanceDataText->setText(name);
    showPage(FinanceDataPage);
    m_cellEditors->hide();
    try {
        // m_xmlObj is emptied first, so after any failure confirm finds it unloaded and skips
        // writing the grid back.
        m_xmlObj = xml::Document();
        const std::string path = dataFilePath.toStdString();
        xml::Document doc;
        // A file that does not load throws with the document's own error text, which the handler
        // below reports.
        if (!doc.loadFile(path)) throw std::runtime_error(doc.error());
        store::fillDataItems(doc, store::prjInfoField(m_ctx.host, m_ctx.serial, "PrjExecuteOrganID"), text::now());
        QStringList spaces;
        for (const std::string& space : store::valueSpaces(doc)) spaces << qs(space);
        std::vector<store::AttributeRow> rows;
        // Any result of xmlToRows other than 1 counts as a failure, as does a throw from an
        // earlier step.
        if (store::xmlToRows(doc, rows) != 1) throw std::runtime_error("no items in " + path);
        // The document becomes m_xmlObj only after every step has succeeded; the value spaces and
        // grid are set after it.
        m_xmlObj = std::move(doc);
        m_cellEditors->valueSpaces = spaces;
        showAttributeRows(*m_ui->sgExtraInfo, rows);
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
    // The department code is read from the project's info each time; the field is read-only, so
    // the user cannot change it.
    m_ui->edtAuditDeptCode->setText(qs(store::prjInfoField(m_ctx.host, m_ctx.serial, "PrjExecuteOrganID")));
    m_ui->edtPohDate->setDate(QDate::currentDate());
    showPage(AuditResourcePage);
}

void TKQFrm_BSJDWResInfoEdit::setTitleReadOnly() {
    QLineEdit* title = m_ui->edtTitle;
    title->setReadOnly(true);
    QPalette face = title->palette();
    // The read-only title takes the button colour as its background, so it looks different from
    // the editable fields.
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
    // Reached only for an index outside the four pages, such as -1 when the tab widget has no
    // current page.
    default:
        return nullptr;
    }
}

QString TKQFrm_BSJDWResInfoEdit::name() const {
    const QLineEdit* edit = nameEdit();
    return edit ? trimmed(edit->text()) : QString();
}

double TKQFrm_BSJDWResInfoEdit::materialDate() const {
    // Every page other than TransResourcePage reads the financial-resource date, so the answer
    // only means something on those two pages.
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
    // The blank date gives 0 rather than the encoded day of kEmptyDate.
    f.created = created == kEmptyDate ? 0 : dayOf(created);
    f.filed = dayOf(m_ui->edtPohDate->date());
    return f;
}

void TKQFrm_BSJDWResInfoEdit::confirm() {
    const QLineEdit* edit = nameEdit();
    if (!edit) {
        // A page without a name field has nothing to check and is accepted as it is.
        accept();
        return;
    }
    const schema::Kind kind = static_cast<schema::Kind>(m_kind);
    const std::string n = store::trimmed(edit->text().toStdString());
    using Verdict = store::NameCheck::Verdict;
    const store::NameCheck check = store::checkName(m_ctx, {kind, m_code, m_folderKey}, n, m_extension);
    // Only Free and Exists go on; any other verdict shows the core's message and leaves the dialog
    // open.
    if (check.verdict != Verdict::Free && check.verdict != Verdict::Exists) {
        infoBox(qs(check.message));
        return;
    }
    if (page() == FinanceDataPage && m_xmlObj.isLoaded()) {
        const std::vector<store::AttributeRow> rows = attributeRows(*m_ui->sgExtraInfo);
        // The item's values are judged as the management window judges them when saved.
        std::vector<std::string> spaces;
        for (const QString& space : valueSpaces()) spaces.push_back(space.toStdString());
        // A non-empty fault is shown as a warning; the dialog stays open and m_xmlObj keeps its
        // earlier values.
        if (const std::string fault = store::attributeFault(rows, spaces); !fault.empty()) {
            prompt().warning(qs(fault), applicationTitle());
            return;
        }
        store::rowsToXml(rows, m_xmlObj);
    }

    // These are set again on every confirm, so after a declined overwrite question a later Free
    // name does not carry over the old answer.
    m_existingDirId = check.dirId;
    m_overwrite = false;
    if (check.verdict == Verdict::Free) {
        accept();
        return;
    }
    // For an existing name the dialog closes only when the user agrees; if they decline, it stays
    // open with m_overwrite false.
    m_overwrite = prompt().question(qs(store::overwriteQuestion(kind, n)), applicationTitle());
    if (m_overwrite) accept();
}

}  // namespace unitarc::ui

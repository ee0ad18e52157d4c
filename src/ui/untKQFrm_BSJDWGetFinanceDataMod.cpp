/*
 * Lists one entity's financial-data templates as checkable rows and keeps exactly one of them
 * ticked. Each row holds the name in column 0 and the path in column 1, which is hidden.
 * lsvModChange ticks the row the user touches or makes current, unticks the previous one, and uses
 * m_ready to ignore the check changes that it and fillTemplateList make themselves. pickTemplate
 * runs the dialog modally and returns the ticked template's name with the data file path derived
 * from its stored path. In export mode the OK button is replaced by an export button that
 * registers the selected template for the entity named by fillTemplateList.
 */
#include "ui/untKQFrm_BSJDWGetFinanceDataMod.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "package/templates.h"
#include "store/records.h"
#include "ui/guard.h"
#include "ui/images.h"
#include "ui/prompt.h"
#include "ui/qttexts.h"
#include "ui/windowstate.h"
#include "ui_untKQFrm_BSJDWGetFinanceDataMod.h"

namespace unitarc::ui {

namespace {

constexpr int kNameColumn = 0;
constexpr int kPathColumn = 1;  // the item's first sub-item, not shown
constexpr int kNameColumnWidth = 413;
constexpr int kTemplateImage = 2;

}  // namespace

TKQFrm_BSJDWGetFinanceDataMod::TKQFrm_BSJDWGetFinanceDataMod(const Context& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_ui(std::make_unique<Ui::TKQFrm_BSJDWGetFinanceDataMod>()) {
    m_ui->setupUi(this);
    setFixedSize(434, 307);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(background);
    // The name column keeps its fixed width, and the hidden path column still holds each row's
    // path for tickedTemplate and the export button.
    m_ui->lsvMod->header()->setStretchLastSection(false);
    m_ui->lsvMod->setColumnWidth(kNameColumn, kNameColumnWidth);
    m_ui->lsvMod->setColumnHidden(kPathColumn, true);
    m_ui->btnExportMod->hide();  // export mode shows it

    // Both a check change and a change of the current row are handled by lsvModChange. The
    // current-row signal passes the new current item as its first argument.
    connect(m_ui->lsvMod, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { guarded([this, item] { lsvModChange(item); }); });
    connect(m_ui->lsvMod, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { guarded([this, item] { lsvModChange(item); }); });
    // A double click acts like OK.
    connect(m_ui->lsvMod, &QTreeWidget::itemDoubleClicked, this, [this] { guarded([this] { SbtnOKClick(); }); });
    connect(m_ui->SbtnOK, &QPushButton::clicked, this, [this] { guarded([this] { SbtnOKClick(); }); });
    connect(m_ui->SbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->btnExportMod, &QPushButton::clicked, this, [this] { guarded([this] { btnExportModClick(); }); });
    rememberLayout(this, QStringLiteral("KQFrm_BSJDWGetFinanceDataMod"));
}

TKQFrm_BSJDWGetFinanceDataMod::~TKQFrm_BSJDWGetFinanceDataMod() = default;

QTreeWidget* TKQFrm_BSJDWGetFinanceDataMod::lsvMod() const { return m_ui->lsvMod; }

void TKQFrm_BSJDWGetFinanceDataMod::setExportMode(const QString& entityName) {
    setWindowTitle(QStringLiteral("导出被审计单位[") + entityName + QStringLiteral("]的财务数据模板"));
    m_ui->btnExportMod->show();
    m_ui->SbtnOK->hide();
}

// Call before exec, and before any export: the entity name read here is what btnExportModClick
// registers under.
void TKQFrm_BSJDWGetFinanceDataMod::fillTemplateList(const std::string& code) {
    m_entityName = store::entityField(m_ctx, code, "AuditedDeptName");
    // Cleared so that the current-row and check changes made during filling are not handled as the
    // user's.
    m_ready = false;
    QTreeWidget* list = m_ui->lsvMod;
    struct Resume {
        QTreeWidget* list;
        ~Resume() { list->setUpdatesEnabled(true); }
    } resume{list};
    list->setUpdatesEnabled(false);
    list->clear();
    const QIcon image = treeImages().value(kTemplateImage);
    for (const package::TemplateEntry& entry : package::readTemplates(m_ctx, code)) {
        auto* item = new QTreeWidgetItem(list, {qs(entry.name), qs(entry.path)});
        item->setIcon(kNameColumn, image);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(kNameColumn, Qt::Unchecked);
    }
    // The first template starts current and ticked. With no templates, nothing is ticked and OK
    // does nothing.
    if (QTreeWidgetItem* first = list->topLevelItem(0)) {
        list->setCurrentItem(first);
        first->setCheckState(kNameColumn, Qt::Checked);
    }
    m_ready = true;
}

int TKQFrm_BSJDWGetFinanceDataMod::templateCount() const { return m_ui->lsvMod->topLevelItemCount(); }

// Returns the first ticked row in list order and leaves name and path untouched when no row is
// ticked.
bool TKQFrm_BSJDWGetFinanceDataMod::tickedTemplate(QString& name, QString& path) const {
    for (int i = 0; i < m_ui->lsvMod->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_ui->lsvMod->topLevelItem(i);
        if (item->checkState(kNameColumn) != Qt::Checked) continue;
        name = item->text(kNameColumn);
        path = item->text(kPathColumn);
        return true;
    }
    return false;
}

void TKQFrm_BSJDWGetFinanceDataMod::lsvModChange(QTreeWidgetItem* item) {
    // Returns for a null item, as when the current item is cleared.
    if (!m_ready || !item) return;
    // The dialog's own changes of the check boxes are no user's changes.
    m_ready = false;
    // Restores m_ready on every way out, including an exception inside guarded.
    struct Ready {
        bool& ready;
        ~Ready() { ready = true; }
    } ready{m_ready};
    // Only one other row can be ticked, so the loop stops at the first. For example, with A ticked
    // and the user ticking B, A is unticked and B stays ticked. Unticking the only ticked row
    // ticks it again at the end.
    for (int i = 0; i < m_ui->lsvMod->topLevelItemCount(); ++i) {
        QTreeWidgetItem* other = m_ui->lsvMod->topLevelItem(i);
        if (other != item && other->checkState(kNameColumn) == Qt::Checked) {
            other->setCheckState(kNameColumn, Qt::Unchecked);
            break;
        }
    }
    item->setCheckState(kNameColumn, Qt::Checked);
}

void TKQFrm_BSJDWGetFinanceDataMod::SbtnOKClick() {
    // An empty list leaves the dialog open.
    if (templateCount() > 0) accept();
}

void TKQFrm_BSJDWGetFinanceDataMod::btnExportModClick() {
    // Exports the selected row, which need not be the ticked one.
    const QList<QTreeWidgetItem*> selected = m_ui->lsvMod->selectedItems();
    if (selected.isEmpty()) {
        infoBox(QStringLiteral("请选择财务数据报表模板"));
        return;
    }
    const QTreeWidgetItem* item = selected.front();
    package::registerTemplate(host::host(), m_entityName,
                              {item->text(kNameColumn).toStdString(), item->text(kPathColumn).toStdString()});
}

// Cancelling, or accepting with no ticked row, returns a default-constructed PickedTemplate.
PickedTemplate pickTemplate(const Context& ctx, const std::string& code, QWidget* parent) {
    TKQFrm_BSJDWGetFinanceDataMod dialog(ctx, parent);
    dialog.fillTemplateList(code);
    if (dialog.exec() != QDialog::Accepted) return {};
    QString name, path;
    if (!dialog.tickedTemplate(name, path)) return {};
    // The name comes back as listed, and the stored path is turned into its data file's path by
    // package::dataFilePath.
    return {name, qs(package::dataFilePath(path.toStdString()))};
}

}  // namespace unitarc::ui

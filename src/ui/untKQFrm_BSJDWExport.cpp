/*
 * Lists the project's entities as ticked children of one project node and generates data packages
 * for the ticked ones (OK) or for all of them (All). Child i of the root and m_entities[i] always
 * describe the same entity, and both setTicked and btnOKClick index by that position. Building the
 * dialog first calls package::prepareGeneration and then fills the list. generate runs the package
 * generation, shows its warnings and a summary, offers to open the archive folder, and closes the
 * dialog with accept.
 */
#include "ui/untKQFrm_BSJDWExport.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include "platform/diag.h"
#include "ui/guard.h"
#include "ui/images.h"
#include "ui/openurl.h"
#include "ui/prompt.h"
#include "ui/qttexts.h"
#include "ui/windowstate.h"
#include "ui_untKQFrm_BSJDWExport.h"

namespace unitarc::ui {

namespace {

constexpr int kProjectImage = 0;
constexpr int kPrincipalImage = 1;
constexpr int kExtendedImage = 2;

constexpr const char* kOpenFolder = "打开文件夹";
constexpr const char* kOpenFolderFailed = "打开文件夹失败！";

}  // namespace

TKQFrm_BSJDWExport::TKQFrm_BSJDWExport(const Context& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_ui(std::make_unique<Ui::TKQFrm_BSJDWExport>()) {
    m_ui->setupUi(this);
    setFixedSize(336, 436);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(background);

    const QList<QIcon> tree = treeImages();
    // Takes three of the shared tree images, in the order of kProjectImage, kPrincipalImage and
    // kExtendedImage; a missing one gives an empty icon.
    m_images = {tree.value(2), tree.value(5), tree.value(6)};

    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] { guarded([this] { btnOKClick(); }); });
    connect(m_ui->btnAll, &QPushButton::clicked, this, [this] { guarded([this] { btnAllClick(); }); });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
    rememberLayout(this, QStringLiteral("KQFrm_BSJDWExport"));
}

TKQFrm_BSJDWExport::~TKQFrm_BSJDWExport() = default;

QTreeWidget* TKQFrm_BSJDWExport::CheckTrv() const { return m_ui->CheckTrv; }

void TKQFrm_BSJDWExport::FormCreate() {
    package::prepareGeneration(m_ctx);
    fillEntityList();
}

void TKQFrm_BSJDWExport::fillEntityList() {
    QTreeWidget* tree = m_ui->CheckTrv;
    // Unlike the other fill routines, updates are switched back on only at the end, so the list
    // must be filled without an exception to repaint.
    tree->setUpdatesEnabled(false);
    tree->clear();
    m_entities.clear();
    const package::EntityList list = package::listEntities(m_ctx);
    auto* root = new QTreeWidgetItem(tree, {qs(list.projectName)});
    root->setIcon(0, m_images.value(kProjectImage));
    // Auto-tristate on the root: ticking it ticks every entity, and a partial tick is shown on it.
    root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    root->setCheckState(0, Qt::Unchecked);
    for (const package::EntityChoice& entity : list.entities) {
        auto* child = new QTreeWidgetItem(root, {qs(entity.name)});
        child->setData(0, Qt::UserRole, qs(entity.code));
        child->setIcon(0, m_images.value(entity.principal ? kPrincipalImage : kExtendedImage));
        child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        child->setCheckState(0, Qt::Unchecked);
        // Filled in the same order as the root's children, which keeps position i of both in step.
        m_entities.push_back(entity);
    }
    tree->setCurrentItem(root);
    root->setExpanded(true);
    tree->scrollToItem(root);
    tree->setUpdatesEnabled(true);
}

void TKQFrm_BSJDWExport::setTicked(int entity, bool ticked) {
    QTreeWidgetItem* root = m_ui->CheckTrv->topLevelItem(0);
    // An entity index with no child, or a tree with no root, does nothing.
    if (QTreeWidgetItem* child = root ? root->child(entity) : nullptr)
        child->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

void TKQFrm_BSJDWExport::btnOKClick() {
    std::vector<package::EntityChoice> chosen;
    // The loop stops at the shorter of the children and m_entities, and only fully checked
    // children count.
    if (QTreeWidgetItem* root = m_ui->CheckTrv->topLevelItem(0))
        for (int i = 0; i < root->childCount() && static_cast<std::size_t>(i) < m_entities.size(); ++i)
            if (root->child(i)->checkState(0) == Qt::Checked) chosen.push_back(m_entities[static_cast<std::size_t>(i)]);
    // With nothing ticked, the dialog stays open after the message.
    if (chosen.empty()) {
        infoBox(QString::fromUtf8(package::kNoEntityChosen));
        return;
    }
    generate(chosen);
}

void TKQFrm_BSJDWExport::btnAllClick() {
    // An empty project gives the same message as an empty choice.
    if (m_entities.empty()) {
        infoBox(QString::fromUtf8(package::kNoEntityChosen));
        return;
    }
    generate(m_entities);
}

void TKQFrm_BSJDWExport::generate(const std::vector<package::EntityChoice>& chosen) {
    // The archives are copied out of the staging folder, which the next run empties, into a
    // folder of this project; one that cannot be made fails the first entity.
    package::GenerationSettings settings;
    settings.outputFolder = package::archiveFolder(m_ctx);
    // An error of the run leaves the dialog open; the guard of the handler reports it.
    const package::GenerationOutcome outcome = package::generatePackages(m_ctx, chosen, this, settings);
    for (const std::string& warning : outcome.warnings) prompt().warning(qs(warning), applicationTitle());
    const QString summary = qs(package::generationSummary(outcome));
    // A run with no archive, or with no output folder, ends with only the summary. Otherwise the
    // summary names the folder and offers a button, and choosing it opens the folder.
    if (outcome.archives.empty() || settings.outputFolder.empty()) {
        infoBox(summary);
    } else if (prompt().informationWithAction(
                   summary + QStringLiteral("\r\n") + qs(package::archiveFolderLine(settings.outputFolder)),
                   applicationTitle(), QString::fromUtf8(kOpenFolder))) {
        openArchiveFolder(settings.outputFolder);
    }
    // The dialog closes once the messages are over, whether or not the folder was opened.
    accept();
}

// A failed open is written to the diagnostic log and then shown as a warning.
void TKQFrm_BSJDWExport::openArchiveFolder(const std::string& folder) {
    if (openUrl(QUrl::fromLocalFile(qs(folder)))) return;
    diag::report("open package folder", folder + ": the desktop did not open it");
    prompt().warning(QString::fromUtf8(kOpenFolderFailed), applicationTitle());
}

}  // namespace unitarc::ui

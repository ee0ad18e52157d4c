/*
 * Builds a check tree of the project's diaries and working papers and, on OK or All, sorts the
 * resource IDs of the chosen nodes into two lists before accepting. The tree has a project node,
 * two group nodes under it, and the resource nodes under those. Only resource nodes carry a ResID
 * and a type name in their item data. The project and group nodes show the combined tick state of
 * their children, so ticking a group ticks all of its resources. The dialog centres itself on its
 * first show.
 */
#include "ui/untKQFrm_BSJDWAutoImportRJDG.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "store/arrangement.h"
#include "store/droprules.h"
#include "store/records.h"
#include "store/schema.h"
#include "ui/guard.h"
#include "ui/images.h"
#include "ui/qttexts.h"
#include "ui/windowstate.h"
#include "ui_untKQFrm_BSJDWAutoImportRJDG.h"

namespace unitarc::ui {

namespace {

namespace col = schema::col;

constexpr int kProjectImage = 2;
constexpr int kGroupImage = 0;
constexpr const char* kDiaryGroup = "审计日记";
constexpr const char* kPaperGroup = "审计底稿";

}  // namespace

TKQFrm_BSJDWAutoImportRJDG::TKQFrm_BSJDWAutoImportRJDG(const Context& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_ui(std::make_unique<Ui::TKQFrm_BSJDWAutoImportRJDG>()) {
    m_ui->setupUi(this);
    // Fixed size, and the context-help title button is removed.
    setFixedSize(336, 436);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(background);

    m_images = treeImages();
    // The host's image list, when it exists, is added after the dialog's own tree images. Resource
    // nodes shift their host image index by store::kHostImageOffset.
    if (const auto* shared = static_cast<const QList<QIcon>*>(m_ctx.host.imageList(1))) m_images << *shared;

    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] { guarded([this] { btnOKClick(); }); });
    connect(m_ui->btnAll, &QPushButton::clicked, this, [this] { guarded([this] { btnAllClick(); }); });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
    rememberLayout(this, QStringLiteral("KQFrm_BSJDWAutoImportRJDG"));
}

TKQFrm_BSJDWAutoImportRJDG::~TKQFrm_BSJDWAutoImportRJDG() = default;

QTreeWidget* TKQFrm_BSJDWAutoImportRJDG::trvRJDG() const { return m_ui->trvRJDG; }

void TKQFrm_BSJDWAutoImportRJDG::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_centred) return;
    m_centred = true;
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// An image index outside m_images gives an empty icon. Every node starts unchecked so that its
// check box shows. Auto-tristate lets a parent follow its children's ticks.
QTreeWidgetItem* TKQFrm_BSJDWAutoImportRJDG::addNode(QTreeWidgetItem* parent, const QString& caption, int image) {
    auto* item = parent ? new QTreeWidgetItem(parent, {caption}) : new QTreeWidgetItem(m_ui->trvRJDG, {caption});
    item->setIcon(0, m_images.value(image));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

void TKQFrm_BSJDWAutoImportRJDG::FormCreate() {
    const store::HostPapers papers = store::hostPapers(m_ctx.host);
    QTreeWidget* tree = m_ui->trvRJDG;
    // Updates come back however the filling ends.
    struct Suspended {
        QTreeWidget* tree;
        ~Suspended() { tree->setUpdatesEnabled(true); }
    } suspended{tree};
    tree->setUpdatesEnabled(false);
    tree->clear();

    QTreeWidgetItem* project =
        addNode(nullptr, qs(store::prjInfoField(m_ctx.host, m_ctx.serial, col::PrjName)), kProjectImage);
    const auto fill = [&](QTreeWidgetItem* group, const std::vector<store::ProjectResource>& resources) {
        for (const store::ProjectResource& r : resources) {
            // Resource nodes are leaves, so auto-tristate is removed and they take only checked or
            // unchecked.
            QTreeWidgetItem* item = addNode(group, qs(r.caption), r.imgIndex + store::kHostImageOffset);
            item->setFlags(item->flags() & ~Qt::ItemIsAutoTristate);
            item->setData(0, ResIdRole, qs(r.resId));
            item->setData(0, ResTypeNameRole, qs(r.typeName));
        }
    };
    // The group nodes carry no ResID, and neither does the project node, so choose skips all
    // three.
    fill(addNode(project, QString::fromUtf8(kDiaryGroup), kGroupImage), papers.diaries);
    fill(addNode(project, QString::fromUtf8(kPaperGroup), kGroupImage), papers.workingPapers);

    tree->expandAll();
    tree->setCurrentItem(project);
    tree->scrollToItem(project);
}

void TKQFrm_BSJDWAutoImportRJDG::btnOKClick() { choose(true); }

void TKQFrm_BSJDWAutoImportRJDG::btnAllClick() { choose(false); }

// Walks every node in tree order, so each list keeps the tree's order.
void TKQFrm_BSJDWAutoImportRJDG::choose(bool tickedOnly) {
    {
        // The block ends the wait cursor before accept() returns control to the caller.
        WaitCursor hourglass;
        m_diaries.clear();
        m_workingPapers.clear();
        for (QTreeWidgetItemIterator it(m_ui->trvRJDG); *it; ++it) {
            const QTreeWidgetItem* item = *it;
            const QString id = item->data(0, ResIdRole).toString();
            // Partly ticked is not ticked.
            if (id.isEmpty() || (tickedOnly && item->checkState(0) != Qt::Checked)) continue;
            // A type name that maps to neither kind is left out of both lists.
            const store::HostMaterial kind = store::hostMaterial(item->data(0, ResTypeNameRole).toString().toStdString());
            if (kind == store::HostMaterial::WorkingPaper)
                m_workingPapers << id;
            else if (kind == store::HostMaterial::Diary)
                m_diaries << id;
        }
    }
    accept();
}

}  // namespace unitarc::ui

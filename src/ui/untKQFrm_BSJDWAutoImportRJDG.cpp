#include "ui/untKQFrm_BSJDWAutoImportRJDG.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "store/records.h"
#include "store/schema.h"
#include "ui/guard.h"
#include "ui/images.h"
#include "ui/qttexts.h"
#include "ui_untKQFrm_BSJDWAutoImportRJDG.h"

namespace unitarc::ui {

namespace {

namespace col = schema::col;

constexpr int kProjectImage = 2;
constexpr int kGroupImage = 0;
// The host's images follow the eight of the tree's own.
constexpr int kHostImageOffset = 8;
constexpr const char* kDiaryGroup = "审计日记";
constexpr const char* kPaperGroup = "审计底稿";
constexpr const char* kAuditDiary = "DGGL_SJRJ";
constexpr const char* kDailyDiary = "DGGL_DRJ";
constexpr const char* kWorkingPaper = "DGGL_SJDG";

}  // namespace

TKQFrm_BSJDWAutoImportRJDG::TKQFrm_BSJDWAutoImportRJDG(const Context& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_ui(std::make_unique<Ui::TKQFrm_BSJDWAutoImportRJDG>()) {
    m_ui->setupUi(this);
    setFixedSize(336, 436);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(240, 240, 240));
    setPalette(background);

    m_images = treeImages();
    if (const auto* shared = static_cast<const QList<QIcon>*>(m_ctx.host.imageList(1))) m_images << *shared;

    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] { guarded([this] { btnOKClick(); }); });
    connect(m_ui->btnAll, &QPushButton::clicked, this, [this] { guarded([this] { btnAllClick(); }); });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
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

QTreeWidgetItem* TKQFrm_BSJDWAutoImportRJDG::addNode(QTreeWidgetItem* parent, const QString& caption, int image) {
    auto* item = parent ? new QTreeWidgetItem(parent, {caption}) : new QTreeWidgetItem(m_ui->trvRJDG, {caption});
    item->setIcon(0, m_images.value(image));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

void TKQFrm_BSJDWAutoImportRJDG::FormCreate() {
    const std::unique_ptr<db::Connection> connection = hostProjectConnection(m_ctx.host);
    if (!connection) throw db::Error("the host's project database is not available");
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
    const auto fill = [&](QTreeWidgetItem* group, const std::string& sql) {
        db::Query query(connection.get());
        query.open(sql);
        for (; !query.eof(); query.next()) {
            QTreeWidgetItem* item = addNode(group, qs(query.text(col::ResCaption)),
                                            static_cast<int>(query.integer(col::ResImgIndex)) + kHostImageOffset);
            item->setFlags(item->flags() & ~Qt::ItemIsAutoTristate);
            item->setData(0, ResIdRole, QString::number(query.integer(col::ResID)));
            item->setData(0, ResTypeNameRole, qs(query.text(col::ResTypeName)));
        }
    };
    fill(addNode(project, QString::fromUtf8(kDiaryGroup), kGroupImage), store::diaryResourcesSql());
    fill(addNode(project, QString::fromUtf8(kPaperGroup), kGroupImage), store::workingPaperResourcesSql());

    tree->expandAll();
    tree->setCurrentItem(project);
    tree->scrollToItem(project);
}

void TKQFrm_BSJDWAutoImportRJDG::btnOKClick() { choose(true); }

void TKQFrm_BSJDWAutoImportRJDG::btnAllClick() { choose(false); }

void TKQFrm_BSJDWAutoImportRJDG::choose(bool tickedOnly) {
    {
        WaitCursor hourglass;
        m_diaries.clear();
        m_workingPapers.clear();
        for (QTreeWidgetItemIterator it(m_ui->trvRJDG); *it; ++it) {
            const QTreeWidgetItem* item = *it;
            const QString id = item->data(0, ResIdRole).toString();
            // Partly ticked is not ticked.
            if (id.isEmpty() || (tickedOnly && item->checkState(0) != Qt::Checked)) continue;
            const QString type = item->data(0, ResTypeNameRole).toString();
            if (type == QLatin1String(kWorkingPaper))
                m_workingPapers << id;
            else if (type == QLatin1String(kAuditDiary) || type == QLatin1String(kDailyDiary))
                m_diaries << id;
        }
    }
    accept();
}

}  // namespace unitarc::ui

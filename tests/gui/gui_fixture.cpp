/*
 * Shared helpers for the window tests. ModalAnswer polls every 10 ms for an active modal QDialog,
 * records its title, hands it to the test's action and rejects it if it is still open. WindowTest
 * clears stored settings and gives the fake host two coloured icons. It zips and imports packages,
 * or writes entity and tree rows straight into the database. It builds the management window
 * lazily on the first call to window(), so rows and imports meant to appear at load must come
 * before that call. The rest are lookups into the window's tree, grids and pages, plus a flat text
 * dump of a model.
 */
#include "tests/gui/gui_fixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include "package/import.h"
#include "platform/text.h"
#include "ui/resourcetreemodel.h"

namespace unitarc::test {

// Must be constructed before the call that opens the dialog, because that call blocks inside the
// dialog's own event loop, and this timer's ticks are what run there.
ModalAnswer::ModalAnswer(std::function<void(QDialog&)> act) : m_act(std::move(act)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // Only a QDialog counts; any other modal widget is ignored and the polling goes on.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            m_timer.stop();
            m_answered = true;
            m_title = dialog->windowTitle();
            m_act(*dialog);
            // If the action already accepted or closed the dialog, it is left alone; otherwise
            // reject ends its loop so the blocking call returns.
            if (dialog->isVisible()) dialog->reject();
            return;
        }
        // 500 ticks at 10 ms gives the dialog about five seconds to appear before the test fails.
        if (++m_tries > 500) {
            m_timer.stop();
            ADD_FAILURE() << "no modal dialog came up";
        }
    });
    m_timer.start(10);
}

ModalAnswer::~ModalAnswer() { m_timer.stop(); }

WindowTest::WindowTest() {
    // Each test starts from the windows' own layout, not one an earlier test left.
    QSettings(QStringLiteral("UNITARC"), QStringLiteral("UNITARC")).clear();
    // Two host images, told apart by colour, for indexes 8 and 9.
    for (const QColor& colour : {QColor(Qt::red), QColor(Qt::green)}) {
        QPixmap pixmap(16, 16);
        pixmap.fill(colour);
        hostIcons << QIcon(pixmap);
    }
    // Only the address is handed over, so hostIcons has to stay alive as long as fake may read it.
    fake.setImageList(&hostIcons);
}

WindowTest::~WindowTest() = default;

// The archive is named after the package code, so a package with code E002 becomes
// archives/E002.zip; the path returned by write is passed back.
std::string WindowTest::zip(const PackageBuilder& p) { return p.write(archives / (p.code() + ".zip")); }

void WindowTest::importAll(const std::vector<PackageBuilder>& packages) {
    std::vector<std::string> files;
    for (const PackageBuilder& p : packages) files.push_back(zip(p));
    // Every package must import; on a shortfall the failure message carries the import summary.
    const auto outcome = package::importPackages(Context(*dm, fake), files);
    ASSERT_EQ(outcome.imported, static_cast<int>(packages.size())) << package::importSummary(outcome);
}

void WindowTest::addEntity(const std::string& code, const std::string& name, int deptIndex) {
    // The statement is built as text: strings go through text::quoted and integers are written as
    // digits.
    dm->conUNITARC.execute("insert into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName, DeptIndex) values (" +
                           text::quoted(code) + ", " + text::quoted(name) + ", " + std::to_string(deptIndex) + ")");
}

void WindowTest::addRow(const std::string& table, const std::string& code, const Row& row) {
    dm->conUNITARC.execute("insert into " + table +
                           " (AuditedDeptCode, DirID, PDirID, DirIndex, FileTag, Name, ImageIndex, CanVisible) values (" +
                           text::quoted(code) + ", " + text::quoted(row.dirId) + ", " + text::quoted(row.pDirId) + ", " +
                           std::to_string(row.dirIndex) + ", " + std::to_string(row.fileTag) + ", " +
                           text::quoted(row.name) + ", " + std::to_string(row.image) + ", " +
                           std::to_string(row.visible) + ")");
}

// The window is built once per test and then reused. It is sized, shown, and pending events are
// processed once so that the work queued by show has run before the test inspects anything.
ui::TKQFrm_BSJDWManage& WindowTest::window() {
    if (!m_window) {
        m_window = std::make_unique<ui::TKQFrm_BSJDWManage>(Context(*dm, fake));
        m_window->resize(1000, 640);
        m_window->show();
        QCoreApplication::processEvents();
    }
    return *m_window;
}

QTreeView* WindowTest::tree() { return window().findChild<QTreeView*>(QStringLiteral("tvwResource")); }

QTableView* WindowTest::grid(const char* name) { return window().findChild<QTableView*>(QString::fromLatin1(name)); }

QWidget* WindowTest::page(const char* name) { return window().findChild<QWidget*>(QString::fromLatin1(name)); }

// Starts at the first top-level node and follows each text to the first child with exactly that
// text. An empty list returns that first node itself, and any step with no match yields nullptr.
const store::TreeNode* WindowTest::nodeAt(const std::vector<std::string>& texts) {
    const store::TreeNode* node = window().treeModel().tree().firstNode();
    for (const std::string& text : texts) {
        if (!node) return nullptr;
        const store::TreeNode* found = nullptr;
        for (const auto& child : node->children())
            if (child->text == text) {
                found = child.get();
                break;
            }
        node = found;
    }
    return node;
}

void WindowTest::select(const store::TreeNode* node) {
    tree()->setCurrentIndex(window().treeModel().indexOf(node));
    QCoreApplication::processEvents();
}

// Clicks on the first column that is not hidden, since a hidden column has no area to click. A
// single click comes before the double click, just as a user's would.
void WindowTest::doubleClickRow(QTableView* view, int row) {
    int column = 0;
    while (column < view->model()->columnCount() && view->isColumnHidden(column)) ++column;
    const QModelIndex index = view->model()->index(row, column);
    view->scrollTo(index);
    const QPoint centre = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    QCoreApplication::processEvents();
}

// Header texts of the visible columns, in model order rather than in any order the user may have
// dragged them into.
QStringList WindowTest::shownColumns(QTableView* view) {
    QStringList shown;
    for (int column = 0; column < view->model()->columnCount(); ++column)
        if (!view->isColumnHidden(column)) shown << view->model()->headerData(column, Qt::Horizontal).toString();
    return shown;
}

// One line per node, depth first with each parent before its children. A line holds two spaces per
// level, then the display text and a tab, then kind and key separated by a tab (or nothing when
// there is no kind), then a tab and the image index. A level-1 node with kind 2, key K and image 5
// gives "  name\t2\tK\t5"; without a kind it gives "  name\t\t\t5".
std::vector<std::string> WindowTest::modelLines(const QAbstractItemModel& model) {
    std::vector<std::string> lines;
    // A std::function lets the lambda call itself for the children.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int level) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            std::string line(2 * static_cast<std::size_t>(level), ' ');
            line += index.data().toString().toStdString() + "\t";
            const QVariant kind = index.data(ui::ResourceTreeModel::KindRole);
            if (kind.isValid())
                line += std::to_string(kind.toInt()) + "\t" +
                        index.data(ui::ResourceTreeModel::KeyRole).toString().toStdString();
            else
                line += "\t";
            line += "\t" + std::to_string(index.data(ui::ResourceTreeModel::ImageIndexRole).toInt());
            lines.push_back(std::move(line));
            walk(index, level + 1);
        }
    };
    walk({}, 0);
    return lines;
}

}  // namespace unitarc::test

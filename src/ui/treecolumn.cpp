/*
 * Keeps a tree's first column at least as wide as its viewport and wide enough for its widest
 * shown row. Expand, collapse and model signals restart a zero-interval single-shot timer, so a
 * burst of changes leads to a single fit once control returns to the event loop. A resize of the
 * viewport fits at once. The helper is a child of the tree and is deleted with it. The model's
 * signals are connected only when the tree already has a model at attach time.
 */
#include "ui/treecolumn.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

#include "ui/windowstate.h"

namespace unitarc::ui {

// The object is parented to the tree and owned by it, so the caller keeps no pointer.
void TreeColumnFit::attach(QTreeView* tree) { new TreeColumnFit(tree); }

TreeColumnFit::TreeColumnFit(QTreeView* tree) : QObject(tree), m_tree(tree), m_viewport(tree->viewport()) {
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &TreeColumnFit::fit);
    const auto later = [this] { m_pending.start(); };
    connect(m_tree, &QTreeView::expanded, this, later);
    connect(m_tree, &QTreeView::collapsed, this, later);
    if (QAbstractItemModel* model = m_tree->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, later);
        connect(model, &QAbstractItemModel::layoutChanged, this, later);
        connect(model, &QAbstractItemModel::rowsInserted, this, later);
        connect(model, &QAbstractItemModel::rowsRemoved, this, later);
        connect(model, &QAbstractItemModel::dataChanged, this, later);
    }
    // Catches viewport resizes; eventFilter fits at once on each one.
    m_tree->viewport()->installEventFilter(this);
    m_pending.start();
}

bool TreeColumnFit::eventFilter(QObject* watched, QEvent* event) {
    // Passes the event on unchanged, so the viewport still handles its own resize.
    if (watched == m_viewport && event->type() == QEvent::Resize) fit();
    return QObject::eventFilter(watched, event);
}

void TreeColumnFit::fit() {
    if (!m_tree->model() || m_tree->model()->columnCount() == 0) return;
    // Public through the base class; the tree's own measure of its shown rows.
    const QAbstractItemView* view = m_tree;
    // For example, a widest row of 250 in a 200-wide viewport gives 250 and a horizontal scroll
    // bar, while a widest row of 120 gives 200.
    const int wanted = std::max(view->sizeHintForColumn(0), m_tree->viewport()->width());
    const ProgramWidths fitted;  // follows the rows, not a width to remember
    // Skips the call when the width is already right, so a resize that changes nothing sets no
    // width.
    if (m_tree->columnWidth(0) != wanted) m_tree->setColumnWidth(0, wanted);
}

}  // namespace unitarc::ui

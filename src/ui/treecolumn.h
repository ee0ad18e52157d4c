#pragma once
// A tree's only column kept as wide as its widest shown row or its viewport, whichever is
// wider: long names scroll sideways instead of being cut short, and a short row's
// highlight still runs the whole width.
#include <QObject>
#include <QTimer>

class QTreeView;

namespace unitarc::ui {

class TreeColumnFit : public QObject {
public:
    // Call once the tree has its model; lives as the tree's child.
    static void attach(QTreeView* tree);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TreeColumnFit(QTreeView* tree);
    void fit();

    QTreeView* m_tree;
    // Compared only: the tree's viewport is destroyed, and filtered, after the tree has
    // stopped being a tree.
    const QObject* m_viewport;
    QTimer m_pending;  // one fit per burst of changes
};

}  // namespace unitarc::ui

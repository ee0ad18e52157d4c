#pragma once
// What the user arranged, kept per user between sessions (QSettings, "UNITARC"): a window's
// size and place, its splitters, the widths of its grids' columns, the folder each file
// dialog last opened; and, within a session, which nodes of a tree are open.
#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QTreeView;
class QWidget;

namespace unitarc::ui {

// Restores the window's size and place (when it is a window of its own that the user can
// size), its splitters and its views' column widths under key, and keeps them again whenever
// it hides. Splitters and views are told apart by their object names; call after the window
// set its own defaults.
void rememberLayout(QWidget* window, const QString& key);

// Column widths go by column title, so that a grid whose columns follow its rows keeps the
// width of each. Puts the remembered widths on a view that rememberLayout covers; a grid
// calls this after it fitted its columns to a new content.
void applyRememberedWidths(QAbstractItemView& view);

// While one lives, column widths set are the program's, not the user's, and are not kept.
class ProgramWidths {
public:
    ProgramWidths();
    ~ProgramWidths();
    ProgramWidths(const ProgramWidths&) = delete;
    ProgramWidths& operator=(const ProgramWidths&) = delete;
};

// The folder a file dialog of that purpose last chose from; "" when none yet.
QString lastFolder(const QString& purpose);
// Keeps the folder of a chosen file (or the folder itself) for that purpose.
void keepLastFolder(const QString& purpose, const QString& chosen);

// The open nodes and the current one of a tree, each as the path of its keys (keyRole, else
// the text) from the top; survives a rebuild of the model under the view.
struct TreeState {
    QList<QStringList> expanded;
    QStringList current;
};
TreeState treeState(const QTreeView& view, int keyRole);
// Opens the nodes that are there again and makes the remembered one current when it is.
void restoreTreeState(QTreeView& view, const TreeState& state, int keyRole);

}  // namespace unitarc::ui

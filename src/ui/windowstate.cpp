/*
 * Keeps window layout in QSettings under one organisation and application name. rememberLayout
 * attaches a LayoutMemory to a window. When it is created, the LayoutMemory restores the geometry
 * of a resizable window, its named splitters, and the column widths of its named tree and table
 * views. It writes each column resize the user makes at once, and saves geometry and splitters
 * when the window hides or closes. Column widths are keyed by header title, not position, and
 * while a ProgramWidths exists, resizes count as the program's own and are not written. The file
 * also remembers the last folder for each dialog purpose, and records a tree view's open nodes and
 * current node as key paths that can be found again in a rebuilt model.
 */
#include "ui/windowstate.h"

#include <QAbstractItemView>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <functional>

namespace unitarc::ui {

namespace {

constexpr const char* kOrganisation = "UNITARC";
constexpr const char* kApplication = "UNITARC";
// The settings group of a view's columns, kept on the view by rememberLayout.
constexpr const char* kWidthsProperty = "unitarcColumnWidths";

// Counts the live ProgramWidths objects; nested ones keep it above zero until the last is
// destroyed.
int g_programWidths = 0;

// A title or object name as one settings key: "/" would open a group.
QString keyPart(QString s) { return s.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_')); }

QString columnTitle(const QHeaderView& header, int section) {
    const QAbstractItemModel* model = header.model();
    return model ? model->headerData(section, header.orientation(), Qt::DisplayRole).toString() : QString();
}

class LayoutMemory final : public QObject {
public:
    // Parented to the window, so it is deleted together with it; everything is restored here,
    // once, when it is created.
    LayoutMemory(QWidget* window, const QString& key) : QObject(window), m_window(window), m_key(keyPart(key)) {
        QSettings settings(kOrganisation, kApplication);
        if (keepsGeometry()) {
            const QByteArray geometry = settings.value(m_key + QStringLiteral("/geometry")).toByteArray();
            if (!geometry.isEmpty()) window->restoreGeometry(geometry);
        }
        for (QSplitter* splitter : window->findChildren<QSplitter*>()) {
            // An unnamed splitter has no key of its own and is neither restored nor saved.
            if (splitter->objectName().isEmpty()) continue;
            const QByteArray state = settings.value(splitterKey(splitter)).toByteArray();
            if (!state.isEmpty()) splitter->restoreState(state);
        }
        for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
            if (view->objectName().isEmpty()) continue;
            QHeaderView* header = horizontalHeader(*view);
            if (!header) continue;
            const QString group = m_key + QStringLiteral("/columns/") + keyPart(view->objectName());
            // The group is stored on the view, so applyRememberedWidths can find it later without
            // this object.
            view->setProperty(kWidthsProperty, group);
            QPointer<QAbstractItemView> guard(view);
            connect(header, &QHeaderView::sectionResized, this, [guard, group](int section, int, int width) {
                // A width of zero or less is never stored, so it cannot replace a remembered
                // width.
                if (g_programWidths > 0 || !guard || width <= 0) return;
                QHeaderView* h = horizontalHeader(*guard);
                const QString title = h ? columnTitle(*h, section) : QString();
                // A column without a title has no key and is not remembered.
                if (title.isEmpty()) return;
                QSettings(kOrganisation, kApplication).setValue(group + QLatin1Char('/') + keyPart(title), width);
            });
            // When the number of columns changes, the remembered widths are applied again, so
            // columns the model adds later still get their widths.
            connect(header, &QHeaderView::sectionCountChanged, this, [guard] {
                if (guard) applyRememberedWidths(*guard);
            });
            applyRememberedWidths(*view);
        }
        // Watching the window is what lets save run when it is hidden or closed.
        window->installEventFilter(this);
    }

    static QHeaderView* horizontalHeader(const QAbstractItemView& view) {
        if (const auto* tree = qobject_cast<const QTreeView*>(&view)) return tree->header();
        if (const auto* table = qobject_cast<const QTableView*>(&view)) return table->horizontalHeader();
        return nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Both Hide and Close save; writing the same values twice is harmless, and the event
        // always passes on.
        if (watched == m_window && (event->type() == QEvent::Hide || event->type() == QEvent::Close)) save();
        return QObject::eventFilter(watched, event);
    }

private:
    // A window of its own that the user can size; a dialog of fixed size opens where its
    // parent puts it.
    bool keepsGeometry() const {
        // isWindow leaves out embedded widgets; equal minimum and maximum sizes mean the size is
        // fixed.
        return m_window && m_window->isWindow() && m_window->minimumSize() != m_window->maximumSize();
    }

    QString splitterKey(const QSplitter* splitter) const {
        return m_key + QStringLiteral("/splitters/") + keyPart(splitter->objectName());
    }

    void save() {
        // m_window is a QPointer and becomes null once the window is destroyed.
        if (!m_window) return;
        QSettings settings(kOrganisation, kApplication);
        if (keepsGeometry()) settings.setValue(m_key + QStringLiteral("/geometry"), m_window->saveGeometry());
        for (const QSplitter* splitter : m_window->findChildren<QSplitter*>())
            if (!splitter->objectName().isEmpty()) settings.setValue(splitterKey(splitter), splitter->saveState());
    }

    QPointer<QWidget> m_window;
    QString m_key;
};

}  // namespace

void rememberLayout(QWidget* window, const QString& key) {
    if (window) new LayoutMemory(window, key);
}

void applyRememberedWidths(QAbstractItemView& view) {
    const QString group = view.property(kWidthsProperty).toString();
    QHeaderView* header = LayoutMemory::horizontalHeader(view);
    if (group.isEmpty() || !header) return;
    QSettings settings(kOrganisation, kApplication);
    // The guard makes the sectionResized signals raised by resizeSection below count as the
    // program's own, so they are not written back.
    const ProgramWidths ours;
    for (int section = 0; section < header->count(); ++section) {
        const QString title = columnTitle(*header, section);
        if (title.isEmpty()) continue;
        // Missing entries read as 0, and only positive widths are applied.
        const int width = settings.value(group + QLatin1Char('/') + keyPart(title), 0).toInt();
        if (width > 0) header->resizeSection(section, width);
    }
}

ProgramWidths::ProgramWidths() { ++g_programWidths; }

ProgramWidths::~ProgramWidths() { --g_programWidths; }

QString lastFolder(const QString& purpose) {
    return QSettings(kOrganisation, kApplication).value(QStringLiteral("dialogs/") + keyPart(purpose)).toString();
}

void keepLastFolder(const QString& purpose, const QString& chosen) {
    if (chosen.isEmpty()) return;
    const QFileInfo info(chosen);
    // A chosen directory is kept as it is and a chosen file gives its folder, so "C:/data/a.txt"
    // stores "C:/data".
    const QString folder = QDir::cleanPath(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    QSettings(kOrganisation, kApplication).setValue(QStringLiteral("dialogs/") + keyPart(purpose), folder);
}

namespace {

QString keyOf(const QModelIndex& index, int keyRole) {
    const QString key = index.data(keyRole).toString();
    // The "k:" and "t:" prefixes keep a key from matching a display text that happens to be equal.
    return key.isEmpty() ? QStringLiteral("t:") + index.data(Qt::DisplayRole).toString() : QStringLiteral("k:") + key;
}

QStringList pathOf(QModelIndex index, int keyRole) {
    QStringList path;
    // Built from the root down; an invalid index gives an empty path.
    for (; index.isValid(); index = index.parent()) path.prepend(keyOf(index, keyRole));
    return path;
}

QModelIndex indexAt(const QAbstractItemModel& model, const QStringList& path, int keyRole) {
    QModelIndex parent;
    for (const QString& key : path) {
        QModelIndex found;
        // Only column 0 is searched, and among children with equal keys the first one wins.
        for (int row = 0, rows = model.rowCount(parent); row < rows && !found.isValid(); ++row) {
            const QModelIndex child = model.index(row, 0, parent);
            if (keyOf(child, keyRole) == key) found = child;
        }
        // A level that is no longer there makes the whole path unresolved.
        if (!found.isValid()) return {};
        parent = found;
    }
    return parent;
}

}  // namespace

TreeState treeState(const QTreeView& view, int keyRole) {
    TreeState state;
    const QAbstractItemModel* model = view.model();
    if (!model) return state;
    // Only open nodes are walked into: a closed one hides whether its children are open.
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0, rows = model->rowCount(parent); row < rows; ++row) {
            const QModelIndex child = model->index(row, 0, parent);
            if (!view.isExpanded(child)) continue;
            state.expanded << pathOf(child, keyRole);
            walk(child);
        }
    };
    walk(QModelIndex());
    state.current = pathOf(view.currentIndex(), keyRole);
    return state;
}

void restoreTreeState(QTreeView& view, const TreeState& state, int keyRole) {
    const QAbstractItemModel* model = view.model();
    if (!model) return;
    // Paths are recorded parent before child, so each parent is expanded before its children;
    // paths that are not found are skipped.
    for (const QStringList& path : state.expanded)
        if (const QModelIndex index = indexAt(*model, path, keyRole); index.isValid()) view.expand(index);
    if (state.current.isEmpty()) return;
    // The current node is restored only if its path still resolves, and it is scrolled into view.
    if (const QModelIndex current = indexAt(*model, state.current, keyRole); current.isValid()) {
        view.setCurrentIndex(current);
        view.scrollTo(current);
    }
}

}  // namespace unitarc::ui

#include "demoscript.h"

#include "mainwindow.h"

#include <dlfcn.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "ui/prompt_scripted.h"
#include "ui/resourcetreemodel.h"

namespace hostwork {

namespace {

using unitarc::ui::ResourceTreeModel;
using unitarc::ui::ScriptedPrompt;

constexpr int kManage = 704;
constexpr int kPaintMs = 150;       // time for a page to lay out and paint before its picture
constexpr int kDialogUpMs = 300;    // time for a modal dialog to come up
constexpr int kPageLoadMs = 2000;   // time for a preview page to load its file

class Demo {
public:
    Demo(MainWindow& window, QString pluginPath, QString workspace, QString outDir)
        : m_window(window), m_pluginPath(std::move(pluginPath)), m_workspace(std::move(workspace)),
          m_out(std::move(outDir)) {}

    // The steps run one after the other from the event loop, so that every page paints.
    void start() {
        m_steps = {[this] { openManager(); },      [this] { shoot("01-manager"); },
                   [this] { importPackages(); },   [this] { shoot("02-imported"); },
                   [this] { selectEveryKind(); },  [this] { planPreviews(); },
                   [this] { runPackageDialog(); },
                   [this] { shoot("21-packaged"); },
                   [this] { runTemplateDialog(); }, [this] { shoot("23-template-exported"); },
                   [this] { arrangeMaterials(); },  [this] { shoot("50-arranged"); },
                   [this] { runPackageDialog(QStringLiteral("60-package-dialog-again")); },
                   [this] { shoot("61-packaged-again"); },
                   [this] { finish(); }};
        next();
    }

private:
    void next() {
        if (m_step >= m_steps.size()) return;
        auto step = m_steps[m_step++];
        QTimer::singleShot(std::exchange(m_delay, kPaintMs), &m_window, [this, step] {
            step();
            next();
        });
    }

    void fail(const QString& why) {
        std::fprintf(stderr, "hostwork demo: %s\n", qPrintable(why));
        m_failed = true;
    }

    void report() {
        for (const auto& shown : m_prompt.shown) {
            // File dialogs are answered by the script: their filters are no messages.
            if (shown.kind == ScriptedPrompt::Kind::OpenFiles || shown.kind == ScriptedPrompt::Kind::OpenFile ||
                shown.kind == ScriptedPrompt::Kind::SaveFile)
                continue;
            QString text = shown.text;
            std::printf("message: %s\n", qPrintable(text.replace(QStringLiteral("\r\n"), QStringLiteral(" / "))));
        }
        m_prompt.clear();
    }

    bool save(QWidget& widget, const QString& name) {
        const QString file = QDir(m_out).filePath(name + QStringLiteral(".png"));
        if (!widget.grab().save(file)) {
            fail(QStringLiteral("cannot write ") + file);
            return false;
        }
        std::printf("screenshot: %s\n", qPrintable(file));
        return true;
    }
    void shoot(const QString& name) { save(m_window, name); }

    void openManager() {
        // The plug-in's message boxes are answered by the script from now on.
        void* handle = dlopen(m_pluginPath.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) handle = dlopen(m_pluginPath.toLocal8Bit().constData(), RTLD_NOW);
        auto install = handle ? reinterpret_cast<void (*)(void*)>(dlsym(handle, "UnitarcInstallPrompt")) : nullptr;
        if (!install) return fail(QStringLiteral("the plug-in has no prompt seam: ") + m_pluginPath);
        install(&m_prompt);
        m_install = install;
        m_window.runPlugin(kManage);
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String("KQFrm_BSJDWManage")) m_manager = w;
        if (!m_manager) return fail(QStringLiteral("the management window did not open"));
        m_tree = m_manager->findChild<QTreeView*>(QStringLiteral("tvwResource"));
        if (m_tree && m_tree->model()) m_prjName = m_tree->model()->index(0, 0).data().toString();
        report();
    }

    void trigger(const char* action) {
        if (!m_manager) return;
        if (auto* a = m_manager->findChild<QAction*>(QString::fromLatin1(action)))
            a->trigger();
        else
            fail(QStringLiteral("no action ") + QString::fromLatin1(action));
    }

    void importPackages() {
        const QDir packages(QDir(m_workspace).filePath(QStringLiteral("packages")));
        QStringList files;
        for (const QString& name : packages.entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name))
            files << packages.filePath(name);
        if (files.isEmpty()) std::printf("demo: no sample packages in %s\n", qPrintable(packages.path()));
        m_prompt.fileAnswers = {files};
        trigger("actImport");
        report();
    }

    // The first node of every kind, folder and file apart, in the tree's order.
    std::vector<std::pair<QString, QModelIndex>> nodesOfEveryKind() const {
        std::vector<std::pair<QString, QModelIndex>> found;
        if (!m_tree || !m_tree->model()) return found;
        const QAbstractItemModel& model = *m_tree->model();
        std::set<std::pair<int, int>> seen;
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex index = model.index(row, 0, parent);
                const int kind = index.data(ResourceTreeModel::KindRole).toInt();
                const int fileTag = index.data(ResourceTreeModel::FileTagRole).toInt();
                if (seen.insert({kind, fileTag}).second)
                    found.emplace_back(QStringLiteral("kind%1-%2").arg(kind).arg(fileTag ? QStringLiteral("file")
                                                                                          : QStringLiteral("list")),
                                       index);
                walk(index);
            }
        };
        walk({});
        return found;
    }

    void select(const QModelIndex& index) {
        m_tree->setCurrentIndex(index);
        m_tree->scrollTo(index);
        QApplication::processEvents();
    }

    void selectEveryKind() {
        int n = 3;
        for (const auto& [name, index] : nodesOfEveryKind()) {
            select(index);
            // Let the page lay out before its picture.
            QApplication::processEvents();
            shoot(QStringLiteral("%1-%2").arg(n++, 2, 10, QLatin1Char('0')).arg(name));
        }
        report();
    }

    // The page that shows the selected node: the attribute page, and for a material file the
    // preview page within it.
    QString pageShown() const {
        auto* pages = m_manager->findChild<QTabWidget*>(QStringLiteral("pcAttribute"));
        if (!pages || !pages->currentWidget()) return {};
        QString page = pages->currentWidget()->objectName();
        auto* previews = pages->currentWidget()->findChild<QStackedWidget*>(QStringLiteral("pgCtrlViewFile"));
        if (previews && previews->currentWidget()) {
            const QString preview = previews->currentWidget()->objectName();
            page = preview.isEmpty() ? QStringLiteral("Pdf") : preview;
        }
        return page;
    }

    // Every material file of every entity is selected in turn; the page it shows is printed,
    // and the first material on each page is photographed once its page has had time to load
    // (the web pages render in a process of their own).
    void planPreviews() {
        std::vector<QPersistentModelIndex> files;
        const QAbstractItemModel& model = *m_tree->model();
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex index = model.index(row, 0, parent);
                if (index.data(ResourceTreeModel::FileTagRole).toInt() && index.data(ResourceTreeModel::KindRole).toInt() > 2)
                    files.emplace_back(index);
                walk(index);
            }
        };
        walk({});
        std::vector<std::function<void()>> steps;
        for (const QPersistentModelIndex& file : files) {
            steps.emplace_back([this, file] {
                if (!file.isValid()) return;
                select(file);
                const QString page = pageShown();
                std::printf("preview: %s: %s\n", qPrintable(file.data().toString()), qPrintable(page));
                if (m_pagesShot.insert(page).second) {
                    m_delay = kPageLoadMs;
                    m_pendingShot = QStringLiteral("15-preview-") + page;
                }
                // The sample ledger is a true BIFF8 workbook: worth a picture of its own.
                else if (page == QStringLiteral("TabSheetExcel") && file.data().toString() == QStringLiteral("科目余额表")) {
                    m_delay = kPageLoadMs;
                    m_pendingShot = QStringLiteral("16-preview-xls");
                }
            });
            steps.emplace_back([this] {
                if (!m_pendingShot.isEmpty()) shoot(std::exchange(m_pendingShot, QString()));
            });
        }
        m_steps.insert(m_steps.begin() + static_cast<std::ptrdiff_t>(m_step), steps.begin(), steps.end());
        report();
    }

    // The first entity: the actions that need one work on it.
    bool selectEntity() {
        if (!m_tree || !m_tree->model()) return false;
        const QModelIndex root = m_tree->model()->index(0, 0);
        const QModelIndex entity = m_tree->model()->index(0, 0, root);
        if (!entity.isValid()) return false;
        select(entity);
        return true;
    }

    // Runs act on the next modal dialog once it is up; the dialog is closed afterwards.
    void whenDialogUp(std::function<void(QDialog&)> act) {
        QTimer::singleShot(kDialogUpMs, &m_window, [this, act] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return fail(QStringLiteral("no dialog came up"));
            act(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
    }

    void runPackageDialog(const QString& shot = QStringLiteral("20-package-dialog")) {
        if (!selectEntity()) return;
        whenDialogUp([this, shot](QDialog& dialog) {
            save(dialog, shot);
            if (auto* all = dialog.findChild<QPushButton*>(QStringLiteral("btnAll"))) all->click();
        });
        trigger("ActPackage");
        report();
    }

    void runTemplateDialog() {
        if (!selectEntity()) return;
        whenDialogUp([this](QDialog& dialog) {
            save(dialog, QStringLiteral("22-template-dialog"));
            if (auto* exportButton = dialog.findChild<QPushButton*>(QStringLiteral("btnExportMod"))) exportButton->click();
        });
        trigger("actExportMod");
        report();
    }

    // ---- The arrangement window: one resource of every kind into every category, one
    // placed again over itself, then closed, which reloads the management tree.

    // The node below parent whose path of texts is `path`; a text ending in "*" matches the
    // texts that start with the rest.
    static QModelIndex find(const QAbstractItemModel& model, const QStringList& path, QModelIndex parent = {}) {
        for (const QString& text : path) {
            QModelIndex found;
            const bool prefix = text.endsWith(QLatin1Char('*'));
            for (int row = 0; row < model.rowCount(parent) && !found.isValid(); ++row) {
                const QString shown = model.index(row, 0, parent).data().toString();
                if (prefix ? shown.startsWith(text.chopped(1)) : shown == text) found = model.index(row, 0, parent);
            }
            if (!found.isValid()) return {};
            parent = found;
        }
        return parent;
    }

    // The first node anywhere below parent showing that text.
    static QModelIndex findText(const QAbstractItemModel& model, const QString& text, const QModelIndex& parent = {}) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            if (index.data().toString() == text) return index;
            if (const QModelIndex below = findText(model, text, index); below.isValid()) return below;
        }
        return {};
    }

    using DialogAct = std::function<void(QDialog&)>;

    // Answers the modal dialogs that come up over the arrangement window, in order, one act
    // each, while `run` runs; a dialog its act left open is cancelled.
    void answering(std::deque<DialogAct> acts, const std::function<void()>& run) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog == m_arrangement || !dialog->isVisible()) return;
            if (acts.empty()) {
                fail(QStringLiteral("an unexpected dialog: ") + dialog->windowTitle());
            } else {
                const DialogAct act = acts.front();
                acts.pop_front();
                act(*dialog);
            }
            if (dialog->isVisible()) dialog->reject();
        });
        poll.start(kDialogUpMs / 3);
        run();
        poll.stop();
        if (!acts.empty()) fail(QStringLiteral("a dialog did not come up"));
    }

    // A picture of the attribute dialog on its page, then OK.
    DialogAct attributesOk(const QString& name) {
        return [this, name](QDialog& dialog) {
            QApplication::processEvents();
            if (!name.isEmpty()) save(dialog, name);
            if (auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOK"))) ok->click();
        };
    }

    struct Placement {
        QString resource;           // its caption in the project tree
        QStringList target;         // the path of texts below the entity in the entity tree
        std::deque<DialogAct> acts;  // the dialogs it brings up
        QString shot;               // the window's picture afterwards
        bool over = false;          // placed over a material of its own name
    };

    void place(const Placement& p) {
        auto* projectTree = m_arrangement->findChild<QTreeView*>(QStringLiteral("dxDBTrvAll_UNITARC"));
        auto* entityTree = m_arrangement->findChild<QTreeView*>(QStringLiteral("tvwResource"));
        auto* placeAction = m_arrangement->findChild<QAction*>(QStringLiteral("actPlace"));
        if (!projectTree || !entityTree || !placeAction) return fail(QStringLiteral("the arrangement window lacks a part"));
        const QModelIndex resource = findText(*projectTree->model(), p.resource);
        const QModelIndex entity = entityTree->model()->index(0, 0, entityTree->model()->index(0, 0));
        const QModelIndex target = find(*entityTree->model(), p.target, entity);
        if (!resource.isValid()) return fail(QStringLiteral("no resource ") + p.resource + QStringLiteral(" in the project tree"));
        if (!target.isValid()) return fail(QStringLiteral("no folder ") + p.target.join('/') + QStringLiteral(" in the entity tree"));
        projectTree->setCurrentIndex(resource);
        projectTree->scrollTo(resource);
        entityTree->setCurrentIndex(target);
        entityTree->scrollTo(target);
        QApplication::processEvents();
        if (!placeAction->isEnabled()) return fail(QStringLiteral("the target refuses ") + p.resource);
        const int before = entityTree->model()->rowCount(target);
        answering(p.acts, [placeAction] { placeAction->trigger(); });
        QApplication::processEvents();
        // A material placed anew adds a node to its folder; one placed over itself does not.
        const int after = entityTree->model()->rowCount(find(*entityTree->model(), p.target, entity));
        if (after != before + (p.over ? 0 : 1))
            return fail(QStringLiteral("placing %1 left %2 nodes in %3, %4 before").arg(p.resource).arg(after).arg(p.target.join('/')).arg(before));
        std::printf("step: placed %s → %s\n", qPrintable(p.resource), qPrintable(p.target.join('/')));
        if (!p.shot.isEmpty()) save(*m_arrangement, p.shot);
    }

    // The node of the entity tree at that path below the entity; invalid when there is none.
    QModelIndex target(const QStringList& path) const {
        auto* entityTree = m_arrangement->findChild<QTreeView*>(QStringLiteral("tvwResource"));
        const QModelIndex entity = entityTree->model()->index(0, 0, entityTree->model()->index(0, 0));
        return find(*entityTree->model(), path, entity);
    }

    // Selects the node of the entity tree at that path below the entity; false when there is none.
    bool selectTarget(const QStringList& path) {
        auto* entityTree = m_arrangement->findChild<QTreeView*>(QStringLiteral("tvwResource"));
        const QModelIndex target = this->target(path);
        if (!target.isValid()) {
            fail(QStringLiteral("no node ") + path.join(QLatin1Char('/')));
            return false;
        }
        entityTree->setCurrentIndex(target);
        entityTree->scrollTo(target);
        QApplication::processEvents();
        return true;
    }

    void triggerIn(QWidget& window, const char* action, std::deque<DialogAct> acts = {}) {
        auto* a = window.findChild<QAction*>(QString::fromLatin1(action));
        if (!a || !a->isEnabled()) return fail(QStringLiteral("no enabled action ") + QString::fromLatin1(action));
        answering(std::move(acts), [a] { a->trigger(); });
        QApplication::processEvents();
    }

    // A file from disk added, moved up, a placed material deleted, and the diaries and
    // working papers pulled in twice, which refreshes them instead of adding more.
    void manageMaterials(const QString& project) {
        const QString source = QDir(m_workspace).filePath(QStringLiteral("projects/P2026001/File/XMGL/审计实施方案.rtf"));
        const QStringList contracts = {QStringLiteral("业务资料"), QStringLiteral("合同协议")};
        if (!selectTarget(contracts)) return;
        auto* entityTree = m_arrangement->findChild<QTreeView*>(QStringLiteral("tvwResource"));
        const int before = entityTree->model()->rowCount(target(contracts));
        m_prompt.fileAnswers = {{source}};
        triggerIn(*m_arrangement, "actAdd", {attributesOk(QStringLiteral("51-dialog-added-from-disk"))});
        if (m_failed) return;
        // The window selects what it added.
        const QModelIndex added = entityTree->currentIndex();
        if (entityTree->model()->rowCount(target(contracts)) != before + 1 || added.parent() != target(contracts))
            return fail(QStringLiteral("adding from disk left no new material in 合同协议"));
        const QString addedName = added.data().toString();
        std::printf("step: added %s from disk\n", qPrintable(addedName));
        save(*m_arrangement, QStringLiteral("52-added-from-disk"));

        // The added file is the last of its folder: Ctrl+Up puts it before the one above.
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier);
        QApplication::sendEvent(entityTree, &up);
        QApplication::processEvents();
        const QModelIndex moved = entityTree->currentIndex();
        if (moved.row() != added.row() - 1 || moved.data().toString() != addedName)
            return fail(QStringLiteral("Ctrl+Up did not move ") + addedName + QStringLiteral(" up"));
        std::printf("step: moved %s up to row %d\n", qPrintable(addedName), moved.row() + 1);
        save(*m_arrangement, QStringLiteral("53-moved-up"));

        const QStringList plan = {QStringLiteral("业务资料"), QStringLiteral("审计工作方案")};
        if (!selectTarget(plan)) return;
        m_prompt.answers = {true};
        triggerIn(*m_arrangement, "actDelete");
        m_prompt.answers.clear();
        if (m_failed) return;
        if (target(plan).isValid()) return fail(QStringLiteral("审计工作方案 is still there after its delete"));
        std::printf("step: deleted 审计工作方案\n");
        save(*m_arrangement, QStringLiteral("54-deleted"));

        const QStringList diaries = {QStringLiteral("审计资料"), project, QStringLiteral("日记底稿")};
        if (!selectTarget(diaries)) return;
        const DialogAct all = [this](QDialog& dialog) {
            if (!m_autoShot) save(dialog, QStringLiteral("55-auto-import-dialog"));
            m_autoShot = true;
            if (auto* button = dialog.findChild<QPushButton*>(QStringLiteral("btnAll"))) button->click();
        };
        // Every diary and working paper below the folder, its subfolders' too.
        const std::function<int(const QModelIndex&)> materials = [&](const QModelIndex& folder) {
            int n = 0;
            for (int row = 0; row < entityTree->model()->rowCount(folder); ++row) {
                const QModelIndex child = entityTree->model()->index(row, 0, folder);
                n += (child.data(ResourceTreeModel::FileTagRole).toInt() ? 1 : 0) + materials(child);
            }
            return n;
        };
        const int placed = materials(target(diaries));
        triggerIn(*m_arrangement, "actAuto", {all});
        if (m_failed) return;
        const int imported = materials(target(diaries));
        if (imported <= placed) return fail(QStringLiteral("the automatic import brought nothing into 日记底稿"));
        std::printf("step: auto-imported %d materials, %d in 日记底稿\n", imported - placed, imported);
        save(*m_arrangement, QStringLiteral("56-auto-imported"));
        if (!selectTarget(diaries)) return;
        triggerIn(*m_arrangement, "actAuto", {all});
        if (m_failed) return;
        if (materials(target(diaries)) != imported)
            return fail(QStringLiteral("the second automatic import changed the number of materials"));
        std::printf("step: auto-imported again, %d in 日记底稿 as before\n", imported);
        save(*m_arrangement, QStringLiteral("57-auto-imported-again"));
    }

    void arrangeMaterials() {
        if (!selectEntity()) return;
        QTimer::singleShot(kDialogUpMs, &m_window, [this] {
            m_arrangement = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!m_arrangement || m_arrangement->objectName() != QLatin1String("KQFrm_BSJDWResDrag"))
                return fail(QStringLiteral("the arrangement window did not open"));
            save(*m_arrangement, QStringLiteral("40-arrangement"));
            // The audit materials' folder of the project: its name and serial.
            const QString project = m_prjName + QLatin1Char('*');
            const DialogAct pickTemplate = [this](QDialog& dialog) {
                save(dialog, QStringLiteral("41-template-pick"));
                if (auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("SbtnOK"))) ok->click();
            };
            const std::vector<Placement> placements = {
                {QStringLiteral("科目余额表"), {QStringLiteral("财务数据"), QStringLiteral("2025年度")},
                 {pickTemplate, attributesOk(QStringLiteral("42-dialog-financial-data"))}, QStringLiteral("43-placed-financial-data")},
                {QStringLiteral("审计通知书"), {QStringLiteral("财务资料"), QStringLiteral("会计凭证")},
                 {attributesOk(QStringLiteral("44-dialog-financial-materials"))}, {}},
                {QStringLiteral("审计工作方案"), {QStringLiteral("业务资料")},
                 {attributesOk(QStringLiteral("45-dialog-business-materials"))}, {}},
                {QStringLiteral("资金拨付明细"), {QStringLiteral("业务资料"), QStringLiteral("合同协议")}, {attributesOk({})}, {}},
                {QStringLiteral("审计报告征求意见稿"), {QStringLiteral("审计资料"), project, QStringLiteral("审计准备阶段")},
                 {attributesOk(QStringLiteral("46-dialog-audit-materials"))}, {}},
                {QStringLiteral("审计日记（2026-03-02）"), {QStringLiteral("审计资料"), project, QStringLiteral("日记底稿")},
                 {attributesOk({})}, {}},
                {QStringLiteral("货币资金审计底稿"), {QStringLiteral("审计资料"), project, QStringLiteral("日记底稿")},
                 {attributesOk({})}, QStringLiteral("47-placed-every-category")},
            };
            for (const Placement& p : placements) {
                if (m_failed) break;
                place(p);
            }
            // The notice once more into the same folder: the dialog's overwrite question is
            // answered yes, and the material keeps its place.
            m_prompt.answers = {true};
            if (!m_failed)
                place({QStringLiteral("审计通知书"), {QStringLiteral("财务资料"), QStringLiteral("会计凭证")},
                       {attributesOk({})}, QStringLiteral("48-overwritten"), true});
            m_prompt.answers.clear();
            if (!m_failed) manageMaterials(project);
            if (auto* close = m_arrangement->findChild<QPushButton*>(QStringLiteral("SbtnCancel"))) close->click();
            else m_arrangement->reject();
        });
        trigger("actEdit");
        m_arrangement = nullptr;
        report();
    }

    void finish() {
        if (m_install) m_install(nullptr);
        QCoreApplication::exit(m_failed ? 1 : 0);
    }

    MainWindow& m_window;
    QString m_pluginPath, m_workspace, m_out;
    ScriptedPrompt m_prompt;
    void (*m_install)(void*) = nullptr;
    QWidget* m_manager = nullptr;
    QTreeView* m_tree = nullptr;
    QDialog* m_arrangement = nullptr;
    bool m_autoShot = false;
    int m_delay = kPaintMs;               // before the next step
    std::set<QString> m_pagesShot;        // preview pages photographed
    QString m_pendingShot;
    QString m_prjName;
    std::vector<std::function<void()>> m_steps;
    std::size_t m_step = 0;
    bool m_failed = false;
};

}  // namespace

void runDemoScript(MainWindow& window, const QString& pluginPath, const QString& workspace, const QString& outDir) {
    QDir().mkpath(outDir);
    // Whole lines, also where the output is a file that the messages on stderr go to as well.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Lives as long as the program: the plug-in keeps the prompt installed until it unloads.
    static std::unique_ptr<Demo> demo;
    demo = std::make_unique<Demo>(window, pluginPath, workspace, outDir);
    demo->start();
}

}  // namespace hostwork

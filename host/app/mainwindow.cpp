/*
 * Drives the plug-in and the workspace's current project from one window. Menu actions run the
 * plug-in with a code, or pick and edit the project through the host service functions. The status
 * label and the list of things the plug-in handed over are rebuilt from the service after each
 * change. Before the project changes or the window closes, every MDI window must close, and a
 * refusal cancels the step. The plug-in is then sent kShutDown, but only if it was called and a
 * project is open. Quiet mode writes reports to standard error and never reads or writes the saved
 * layout.
 */
#include "mainwindow.h"

#include "hostwork/hostsvc.h"
#include "projectdialog.h"
#include "unitarc/host_abi.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>

#include <algorithm>
#include <cstdio>

namespace hostwork {

namespace {
// Codes passed to the plug-in's run; a run that gives back no value is counted as kDone.
constexpr int kManage = 704;
constexpr int kPackage = 705;
constexpr int kShutDown = -999;
constexpr int kDone = 0;
// How long, in milliseconds, the status-bar message of an unfinished run stays.
constexpr int kMessageMs = 5000;

QString qs(const std::string& s) { return QString::fromStdString(s); }
// Gives the i-th argument, or a static empty string when the item has fewer, so the returned
// reference stays valid. A RegisterDataN item with only two arguments shows "登记数据：" with nothing
// after it.
const std::string& arg(const Received& r, std::size_t i) {
    static const std::string none;
    return i < r.args.size() ? r.args[i] : none;
}

// What the panel says about one thing the plug-in handed over, in the user's words; nothing
// for what is no business of the user's.
QString describe(const Received& r) {
    // Any other kind of item returns an empty string, which refreshReceived leaves out of the
    // list.
    if (r.what == "RegisterDataN") return QStringLiteral("登记数据：%1").arg(qs(arg(r, 3)));
    if (r.what == "ReferenceDataPackage_Show") return QStringLiteral("收到%1").arg(qs(arg(r, 0)));
    if (r.what == "exportDataToWord") return QStringLiteral("导出文档：%1").arg(qs(arg(r, 2)));
    if (r.what == "ViewFileEx") return QStringLiteral("查看文件：%1（%2）").arg(qs(arg(r, 2)), qs(arg(r, 0)));
    return {};
}

// Every log line gets the "hostwork: " prefix and is converted with toStdString.
void toLog(const QString& text) { KQWriteLog(("hostwork: " + text.toStdString()).c_str()); }

// Kept per user beside the plug-in's windows; never in the unattended runs, whose pictures
// must not depend on what a user arranged.
QSettings layoutSettings() { return QSettings(QStringLiteral("UNITARC"), QStringLiteral("hostwork")); }
}  // namespace

MainWindow::MainWindow(const std::string& pluginPath, bool quiet, QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::MainWindow>()), m_plugin(pluginPath), m_quiet(quiet) {
    m_ui->setupUi(this);
    setCentralWidget(m_ui->mdiArea);
    // The project stays in view; passing messages show beside it.
    m_project = new QLabel(this);
    m_project->setObjectName(QStringLiteral("lblProject"));
    statusBar()->addPermanentWidget(m_project);
    resizeDocks({m_ui->dockReceived}, {150}, Qt::Vertical);
    // On a first run the stored values are empty, and Qt then leaves the default geometry and
    // docks in place.
    if (!m_quiet) {
        const QSettings settings = layoutSettings();
        restoreGeometry(settings.value(QStringLiteral("MainWindow/geometry")).toByteArray());
        restoreState(settings.value(QStringLiteral("MainWindow/state")).toByteArray());
    }
    connect(m_ui->actChooseProject, &QAction::triggered, this, &MainWindow::chooseProject);
    connect(m_ui->actEditProject, &QAction::triggered, this, &MainWindow::editProject);
    connect(m_ui->actExit, &QAction::triggered, this, &QWidget::close);
    connect(m_ui->actManage, &QAction::triggered, this, [this] { runPlugin(kManage); });
    connect(m_ui->actPackage, &QAction::triggered, this, [this] { runPlugin(kPackage); });
    // The plug-in hands things over in the middle of its own work: refresh afterwards.
    onReceived([this] { QMetaObject::invokeMethod(this, &MainWindow::refreshReceived, Qt::QueuedConnection); });
    refreshReceived();
    refreshStatus();
}

// Clears the callback so nothing is posted to this window after it is gone.
MainWindow::~MainWindow() { onReceived({}); }

void MainWindow::report(const QString& text) {
    if (m_quiet)
        std::fprintf(stderr, "hostwork: %s\n", qPrintable(text));
    else
        QMessageBox::warning(this, QApplication::applicationDisplayName(), text);
}

// Loading is tried before every run. The cause of a failure goes only to the log, and the user
// sees a fixed message.
void MainWindow::runPlugin(int code) {
    if (!m_plugin.load()) {
        toLog(QStringLiteral("loading the plug-in: %1").arg(qs(m_plugin.error())));
        report(QStringLiteral("无法加载被审计单位插件，原因已记入日志。"));
        return;
    }
    const auto result = m_plugin.run(code);
    // An empty result logs as 0: for example, "RunAppEvn(704) = 0", followed by a cleared status
    // bar.
    toLog(QStringLiteral("RunAppEvn(%1) = %2").arg(code).arg(result.value_or(kDone)));
    // The plug-in told the user what went wrong in its own words; the code is for the log.
    if (result.value_or(kDone) == kDone)
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(QStringLiteral("操作没有完成。"), kMessageMs);
}

bool MainWindow::closeSubWindows() {
    // Each window may ask to save its edits first, and may be kept open.
    m_ui->mdiArea->closeAllSubWindows();
    const auto open = m_ui->mdiArea->subWindowList();
    // closeAllSubWindows does not report refusals; any window still visible afterwards means one
    // declined to close.
    return std::none_of(open.begin(), open.end(), [](const QMdiSubWindow* w) { return w->isVisible(); });
}

void MainWindow::switchProject(const std::string& serial) {
    // Picking the project already open does nothing, and no window is closed.
    if (serial == currentProject()) return;
    if (!closeSubWindows()) return;
    // The plug-in's windows show the old project: let it shut down before the switch.
    if (m_plugin.called() && !currentProject().empty()) m_plugin.run(kShutDown);
    // Steps run in this order: windows closed, plug-in shut down, connections closed, then the new
    // project is set.
    closeConnections();
    setCurrentProject(serial);
    refreshStatus();
}

void MainWindow::chooseProject() {
    const auto serials = projects();
    if (serials.empty()) {
        QMessageBox::information(this, QApplication::applicationDisplayName(), QStringLiteral("工作区中没有项目。"));
        return;
    }
    QStringList items;
    // Preselects the open project; stays at the first entry when none is open.
    int current = 0;
    for (std::size_t i = 0; i < serials.size(); ++i) {
        const ProjectInfo info = projectInfo(serials[i]);
        items << QStringLiteral("%1  %2").arg(QString::fromStdString(info.serial), QString::fromStdString(info.name));
        if (serials[i] == currentProject()) current = static_cast<int>(i);
    }
    bool ok = false;
    const QString chosen = QInputDialog::getItem(this, QStringLiteral("选择项目"), QStringLiteral("项目："), items,
                                                 current, false, &ok);
    if (!ok) return;
    // Items are built in the same order as serials, so the index maps the chosen text back to its
    // serial; with two identical texts, the first wins.
    const auto index = items.indexOf(chosen);
    if (index >= 0) switchProject(serials[static_cast<std::size_t>(index)]);
}

void MainWindow::editProject() {
    const std::string serial = currentProject();
    if (serial.empty()) {
        QMessageBox::information(this, QApplication::applicationDisplayName(), QStringLiteral("请先选择项目。"));
        return;
    }
    ProjectDialog dialog(projectInfo(serial), this);
    if (dialog.exec() != QDialog::Accepted) return;
    const ProjectInfo edited = dialog.info();
    try {
        // A rejected update is shown to the user, and the status is refreshed either way.
        updateProject(serial, edited.name, edited.auditedCorpId, edited.organId);
    } catch (const std::exception& e) {
        report(QString::fromStdString(e.what()));
    }
    refreshStatus();
}

void MainWindow::refreshReceived() {
    m_ui->lstReceived->clear();
    for (const Received& r : received())
        if (const QString line = describe(r); !line.isEmpty()) m_ui->lstReceived->addItem(line);
    m_ui->lstReceived->scrollToBottom();
}

void MainWindow::refreshStatus() {
    const std::string serial = currentProject();
    const QString text = serial.empty()
                             ? QStringLiteral("未打开项目")
                             : QStringLiteral("当前项目：%1  %2")
                                   .arg(QString::fromStdString(serial),
                                        QString::fromStdString(projectInfo(serial).name));
    m_project->setText(text);
    m_ui->actEditProject->setEnabled(!serial.empty());
}

bool MainWindow::saveScreenshots(const QString& file) {
    // Only a failure to save the main window's picture returns false; another window's failed save
    // just goes unprinted.
    if (!grab().save(file)) return false;
    const QFileInfo info(file);
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || w->windowType() == Qt::ToolTip || w->windowType() == Qt::Popup) continue;
        // Names the other windows after the file: "/tmp/shot.png" gives "/tmp/shot-1.png",
        // "/tmp/shot-2.png", and a file with no suffix gets "png".
        const QString name = QStringLiteral("%1/%2-%3.%4")
                                 .arg(info.path(), info.completeBaseName())
                                 .arg(++n)
                                 .arg(info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix());
        if (w->grab().save(name)) std::printf("%s\n", qPrintable(name));
    }
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // One MDI window that declines to close keeps the whole program open.
    if (!closeSubWindows()) {
        event->ignore();
        return;
    }
    if (!m_quiet) {
        QSettings settings = layoutSettings();
        settings.setValue(QStringLiteral("MainWindow/geometry"), saveGeometry());
        settings.setValue(QStringLiteral("MainWindow/state"), saveState());
    }
    // The layout is saved first; the plug-in is then shut down under the same condition as in
    // switchProject.
    if (m_plugin.called() && !currentProject().empty()) m_plugin.run(kShutDown);
    event->accept();
}

}  // namespace hostwork

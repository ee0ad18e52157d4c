// ViewFileEx's viewer: a window of the host's own that shows the file on the same preview
// pages as the plug-in's management window, centred on the window it was asked from, with a
// button that hands the file to the desktop's program (a copy of it when it is for reading
// only). Without a widget application the desktop's program gets the file at once.
#include "widgets/widgets.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <exception>

#include "previews/previews.h"
#include "svc/causes.h"

namespace hostwork::widgets {

namespace {

// Why a file did not preview in the viewer.
__attribute__((constructor)) void logCauses() { detail::logCausesAs("hostwork viewer"); }

const QString kDesktopOpener = QStringLiteral("xdg-open");

// Opening a file in the desktop's program only makes sense with a real display.
bool desktopAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && (std::string(platform) == "offscreen" || std::string(platform) == "minimal")) return false;
    if (qGuiApp && (QGuiApplication::platformName() == "offscreen" || QGuiApplication::platformName() == "minimal"))
        return false;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// A file for reading only goes to another program as a read-only copy in a folder of its own,
// so that saving there cannot change the stored file. "" when the copy failed.
QString readOnlyCopy(const QString& path) {
    QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("hostwork-view-XXXXXX")));
    if (!folder.isValid()) {
        unitarc::diag::report("viewer", "no folder for a copy of " + path.toStdString() + ": " +
                                       folder.errorString().toStdString());
        return {};
    }
    // Left behind on purpose: the other program opens the copy after this call returns.
    folder.setAutoRemove(false);
    const QString copy = folder.filePath(QFileInfo(path).fileName());
    if (!QFile::copy(path, copy)) {
        unitarc::diag::report("viewer", "cannot copy " + path.toStdString() + " to " + copy.toStdString());
        return {};
    }
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return copy;
}

// The file (or its read-only copy) in the desktop's program, through QDesktopServices, which
// asks the portal or xdg-open; a handler for "file" set there sees it instead.
bool openInDesktop(const QString& path, bool readOnly) {
    const QString file = readOnly ? readOnlyCopy(path) : path;
    if (file.isEmpty()) return false;
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return true;
    unitarc::diag::report("viewer", "no program opened " + file.toStdString());
    return false;
}

// Esc closes the viewer as it closes a dialog, also when the window's shortcut was not asked
// (a child that lets the key pass).
class ViewerWindow : public QWidget {
public:
    explicit ViewerWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

// The window the viewer was asked from: the active one, else the host's visible main window.
QWidget* askingWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QMainWindow")) return w;
    return nullptr;
}

// The viewer's own window: the file on its preview page, the path below. Nothing in it is
// modal, so that a script or a test driving the host never waits on it.
QWidget* viewerWindow(const QString& path, const QString& caption, bool readOnly) {
    QWidget* parent = askingWindow();
    auto* window = new ViewerWindow(parent);
    window->setObjectName(QStringLiteral("HostViewer"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(caption.isEmpty() ? QFileInfo(path).fileName() : caption);
    if (readOnly) window->setWindowTitle(window->windowTitle() + QStringLiteral("（只读）"));

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* pages = new unitarc::ui::FilePreview(window);
    pages->setOtherLines({QString(), QStringLiteral("这个文件的格式不能在这里显示"), QString(), path});
    layout->addWidget(pages, 1);
    auto* bottom = new QHBoxLayout;
    auto* status = new QLabel(path, window);
    status->setObjectName(QStringLiteral("lblViewerStatus"));
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bottom->addWidget(status, 1);
    auto* open = new QPushButton(QStringLiteral("用默认程序打开(&O)"), window);
    open->setObjectName(QStringLiteral("btnOpenDefault"));
    if (readOnly) open->setToolTip(QStringLiteral("打开的是只读副本，修改不会保存到资料中"));
    bottom->addWidget(open);
    auto* close = new QPushButton(QStringLiteral("关闭(&C)"), window);
    close->setObjectName(QStringLiteral("btnCloseViewer"));
    bottom->addWidget(close);
    layout->addLayout(bottom);
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    QObject::connect(open, &QPushButton::clicked, window, [status, path, readOnly] {
        if (!openInDesktop(path, readOnly)) status->setText(QStringLiteral("无法用默认程序打开这个文件。"));
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    QObject::connect(pages, &unitarc::ui::FilePreview::failed, status, &QLabel::setText);
    // A failure found at once or while the file is read: what went wrong below the message.
    const auto showFailure = [pages, path](const QString& detail) {
        pages->setOtherLines({QString(), QStringLiteral("文件的格式有误，不能显示"), detail, QString(), path});
        pages->showPage(unitarc::ui::FilePreview::Page::Other);
    };
    QObject::connect(pages, &unitarc::ui::FilePreview::loadFailed, pages, showFailure);

    if (!pages->previewFile(path)) showFailure(pages->lastFailure());
    window->resize(800, 600);
    return window;
}

}  // namespace

void viewFile(const std::string& path, const std::string& caption, bool readOnly) {
    if (path.empty()) return;
    try {
        const QString file = QString::fromStdString(path);
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            if (!desktopAvailable() || QStandardPaths::findExecutable(kDesktopOpener).isEmpty()) return;
            const QString opened = readOnly ? readOnlyCopy(file) : file;
            if (!opened.isEmpty()) QProcess::startDetached(kDesktopOpener, {opened});
            return;
        }
        QWidget* window = viewerWindow(file, QString::fromStdString(caption), readOnly);
        window->show();
        // Centred once shown, when the frame around it is known.
        if (const QWidget* parent = window->parentWidget())
            window->move(window->pos() + parent->frameGeometry().center() - window->frameGeometry().center());
        window->raise();
    } catch (const std::exception&) {
        // The plug-in calls through a C interface: nothing may leave it.
    }
}

}  // namespace hostwork::widgets

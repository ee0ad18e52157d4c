// ViewFileEx's viewer: the desktop's program for the file where there is a display and a
// program to ask, else a window of the host's own that shows the file on the same preview
// pages as the plug-in's management window.
#include "widgets/widgets.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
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

// The viewer's own window: the file on its preview page, the path below. Nothing in it is
// modal, so that a script or a test driving the host never waits on it.
QWidget* viewerWindow(const QString& path, const QString& caption, bool readOnly) {
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("HostViewer"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(caption.isEmpty() ? QFileInfo(path).fileName() : caption);
    if (readOnly) window->setWindowTitle(window->windowTitle() + QStringLiteral("（只读）"));

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* pages = new unitarc::ui::FilePreview(window);
    pages->setOtherLines({QString(), QStringLiteral("这个文件的格式不能在这里显示"), QString(), path});
    layout->addWidget(pages, 1);
    auto* status = new QLabel(path, window);
    status->setObjectName(QStringLiteral("lblViewerStatus"));
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status);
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
        if (desktopAvailable() && !QStandardPaths::findExecutable(kDesktopOpener).isEmpty()) {
            QProcess::startDetached(kDesktopOpener, {file});
            return;
        }
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        QWidget* window = viewerWindow(file, QString::fromStdString(caption), readOnly);
        window->show();
        window->raise();
    } catch (const std::exception&) {
        // The plug-in calls through a C interface: nothing may leave it.
    }
}

}  // namespace hostwork::widgets

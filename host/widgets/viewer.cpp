// ViewFileEx's viewer: the desktop's default program for the file.
#include "widgets/widgets.h"

#include <QGuiApplication>
#include <QProcess>
#include <QString>

#include <cstdlib>

namespace hostwork::widgets {

namespace {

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

}  // namespace

void openWithDesktop(const std::string& path) {
    if (!path.empty() && desktopAvailable())
        QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(path)});
}

}  // namespace hostwork::widgets

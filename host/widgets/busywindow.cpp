// The busy window: a small modeless progress window.
#include "widgets/widgets.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace hostwork::widgets {

namespace {

QPointer<QDialog> g_window;
QPointer<QLabel> g_label;

bool hasWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Let the window paint although the caller keeps the event loop busy.
void paintNow() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace

bool beginBusy(const std::string& title, const std::string& text) {
    if (!hasWidgets()) return false;
    if (!g_window) {
        auto* window = new QDialog(QApplication::activeWindow(), Qt::Dialog | Qt::WindowTitleHint);
        window->setObjectName(QStringLiteral("HostBusyWindow"));
        window->setModal(false);
        auto* layout = new QVBoxLayout(window);
        auto* label = new QLabel(window);
        label->setMinimumWidth(320);
        auto* bar = new QProgressBar(window);
        bar->setRange(0, 0);  // indeterminate
        layout->addWidget(label);
        layout->addWidget(bar);
        g_window = window;
        g_label = label;
    }
    g_window->setWindowTitle(QString::fromStdString(title));
    g_label->setText(QString::fromStdString(text));
    g_window->show();
    g_window->raise();
    paintNow();
    return true;
}

bool changeBusy(const std::string& text) {
    // Without a window only a text without widgets is worth a line on standard error.
    if (!g_window) return hasWidgets();
    g_label->setText(QString::fromStdString(text));
    paintNow();
    return true;
}

void hideBusy() {
    if (g_window) g_window->hide();
}

void endBusy() { delete g_window.data(); }

}  // namespace hostwork::widgets

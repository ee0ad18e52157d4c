// hostwork-demo: the host program with the demo workspace (--init-demo) and the scripted
// run (--demo-script). Not shipped: it holds the package builder and the prompt twin.
#include "demo.h"
#include "demoscript.h"
#include "hostwork/hostsvc.h"
#include "mainwindow.h"
#include "program.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

const QCommandLineOption kInitDemo{QStringLiteral("init-demo"), QStringLiteral("Create a demo workspace and exit."),
                                   QStringLiteral("DIR")};
const QCommandLineOption kDemoScript{
    QStringLiteral("demo-script"),
    QStringLiteral("Drive the management window through a scripted import, a node of every kind and the package and "
                   "template dialogs; save screenshots into DIR and exit."),
    QStringLiteral("DIR")};

int initDemo(int argc, char** argv, const hostwork::ProgramExtension& demo) {
    // Fonts and pictures for the sample documents, drawn without any display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Hostwork"));
    QCommandLineParser parser;
    hostwork::addProgramOptions(parser, &demo);
    parser.process(app);
    const std::string dir = parser.value(kInitDemo).toStdString();
    try {
        hostwork::initDemo(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hostwork: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", hostwork::workspace().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    hostwork::ProgramExtension demo;
    demo.options = {kInitDemo, kDemoScript};
    // The script answers the plug-in's message boxes through the prompt hook, which only the
    // scripted variant of the library exports.
    demo.pluginFor = [](const QCommandLineParser& parser) {
        return parser.isSet(kDemoScript) ? QStringLiteral("libUNITARC_scripted.so") : QString();
    };
    demo.start = [](hostwork::MainWindow& window, const QString& pluginPath, const QCommandLineParser& parser) {
        window.resize(1280, 800);
        const QString dir = QFileInfo(parser.value(kDemoScript)).absoluteFilePath();
        QTimer::singleShot(0, &window, [&window, pluginPath, dir] {
            hostwork::runDemoScript(window, pluginPath, QString::fromStdString(hostwork::workspace()), dir);
        });
    };

    // The demo workspace needs no display, so it is made before any window system is chosen.
    if (std::any_of(argv + 1, argv + argc, [](const char* a) {
            return std::strcmp(a, "--init-demo") == 0 || std::strncmp(a, "--init-demo=", 12) == 0;
        }))
        return initDemo(argc, argv, demo);
    return hostwork::runProgram(argc, argv, &demo);
}

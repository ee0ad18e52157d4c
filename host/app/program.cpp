#include "program.h"

#include "hostwork/hostsvc.h"
#include "mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace hostwork {

namespace {

struct Options {
    QCommandLineOption workspace{QStringLiteral("workspace"), QStringLiteral("Workspace folder."), QStringLiteral("DIR")};
    QCommandLineOption project{QStringLiteral("project"), QStringLiteral("Current project serial."),
                               QStringLiteral("SERIAL")};
    QCommandLineOption openManager{QStringLiteral("open-manager"), QStringLiteral("Open the management window.")};
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                  QStringLiteral("Open the management window, save the window to FILE and exit."),
                                  QStringLiteral("FILE")};
};

// Time the management window gets to load and paint before the screenshot.
constexpr int kScreenshotDelayMs = 2500;

}  // namespace

void addProgramOptions(QCommandLineParser& parser, const ProgramExtension* extension) {
    parser.setApplicationDescription(QStringLiteral("Reference host for the audited-entity plug-in."));
    parser.addHelpOption();
    const Options options;
    parser.addOptions({options.workspace, options.project, options.openManager, options.screenshot});
    if (extension) parser.addOptions(extension->options);
}

int runProgram(int argc, char** argv, const ProgramExtension* extension) {
    QApplication app(argc, argv);
    // The title is the application's name. A display name set apart would be appended by Qt
    // to every window's title, the plug-in's windows too, whose captions must stand as they are.
    QApplication::setApplicationName(QStringLiteral("Hostwork"));
    // The installed menu entry and its icon (packaging/): the desktop groups our windows under them.
    QGuiApplication::setDesktopFileName(QStringLiteral("unitarc"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("unitarc")));
    // A Chinese program: Qt's own buttons, dialogs and calendars speak Chinese too.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    QCommandLineParser parser;
    const Options options;
    addProgramOptions(parser, extension);
    parser.process(app);

    try {
        openWorkspace(parser.isSet(options.workspace) ? parser.value(options.workspace).toStdString()
                                                      : defaultWorkspace());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hostwork: %s\n", e.what());
        return 1;
    }
    if (parser.isSet(options.project)) {
        const std::string serial = parser.value(options.project).toStdString();
        const auto all = projects();
        if (std::find(all.begin(), all.end(), serial) != all.end())
            setCurrentProject(serial);
        else
            std::fprintf(stderr, "hostwork: no project %s in %s\n", serial.c_str(), workspace().c_str());
    }

    const bool screenshot = parser.isSet(options.screenshot);
    const QString extensionPlugin = extension && extension->pluginFor ? extension->pluginFor(parser) : QString();
    const bool extended = !extensionPlugin.isEmpty();
    const QString pluginPath = QDir(QCoreApplication::applicationDirPath())
                                   .filePath(extended ? extensionPlugin : QStringLiteral("libUNITARC.so"));
    MainWindow window(pluginPath.toStdString(), screenshot || extended);
    if (extended) {
        extension->start(window, pluginPath, parser);
        window.show();
        return app.exec();
    }
    window.show();

    if (parser.isSet(options.openManager) || screenshot)
        QTimer::singleShot(0, &window, [&window] { window.runPlugin(704); });
    if (screenshot) {
        const QString file = QFileInfo(parser.value(options.screenshot)).absoluteFilePath();
        // Scheduled before the plug-in runs: a message box it leaves open must not stop us.
        QTimer::singleShot(kScreenshotDelayMs, &window, [&window, file] {
            const bool saved = window.saveScreenshots(file);
            if (saved) std::printf("%s\n", qPrintable(file));
            for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) QApplication::activeModalWidget()->close();
            QTimer::singleShot(0, &window, [&window, saved] {
                window.close();
                QCoreApplication::exit(saved ? 0 : 1);
            });
        });
    }
    return app.exec();
}

}  // namespace hostwork

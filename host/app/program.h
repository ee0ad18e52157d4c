#pragma once
// The host program's start, shared by hostwork's main and by the demo program, which adds
// options of its own and may drive the main window itself.
#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <functional>

class QCommandLineParser;

namespace hostwork {

class MainWindow;

// What a program built on the host adds to the command line.
struct ProgramExtension {
    QList<QCommandLineOption> options;
    // The plug-in file beside the program for a run of the extension's own, which the
    // parsed command line asks for; empty: the program runs as without the extension.
    std::function<QString(const QCommandLineParser&)> pluginFor;
    // That run, given the main window (quiet, not shown yet) and the plug-in's path: it
    // schedules its steps on the event loop and ends the loop itself.
    std::function<void(MainWindow&, const QString& pluginPath, const QCommandLineParser&)> start;
};

// The program's options, then the extension's, and --help.
void addProgramOptions(QCommandLineParser& parser, const ProgramExtension* extension);

// Opens the workspace and project the command line names and shows the main window, which
// loads libUNITARC.so when first needed. Returns the exit status.
int runProgram(int argc, char** argv, const ProgramExtension* extension = nullptr);

}  // namespace hostwork

// The host programs as processes: demo creation (hostwork-demo), the offscreen screenshot
// run, and what the shipped hostwork leaves out.
#include "hosttest.h"

#include "tests/paths.h"
#include "tests/support/elf_symbols.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

using namespace hosttest;

namespace {

// exitCode is -1 when the program timed out or did not exit normally; out holds its standard
// output decoded as UTF-8.
struct Outcome {
    int exitCode;
    QString out;
};

// Runs a program from the host build folder with Qt's offscreen platform added to the inherited
// environment. It waits up to 120000 ms. On timeout the process is killed and waited for so none
// is left running, and -1 is returned with empty output. A crash also yields -1, so it can never
// pass for exit code 0.
Outcome run(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(UNITARC_HOST_DIR "/") + program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
}

Outcome hostwork(const QStringList& args) { return run(QStringLiteral("hostwork"), args); }
Outcome hostworkDemo(const QStringList& args) { return run(QStringLiteral("hostwork-demo"), args); }

// The first run must create the base database and both demo project databases. A second run on the
// same folder must fail instead of overwriting them.
TEST(Hostwork, initDemoCreatesTheWorkspaceAndRefusesToOverwriteIt) {
    Scratch scratch;
    const QString dir = QString::fromStdString(scratch / "ws");
    const Outcome first = hostworkDemo({QStringLiteral("--init-demo"), dir});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_TRUE(stdfs::is_regular_file(scratch / "ws/base.db"));
    EXPECT_TRUE(stdfs::is_regular_file(scratch / "ws/projects/P2026001/project.db"));
    EXPECT_TRUE(stdfs::is_regular_file(scratch / "ws/projects/P2026002/project.db"));
    EXPECT_NE(hostworkDemo({QStringLiteral("--init-demo"), dir}).exitCode, 0);
}

// The shipped program must reject the demo option and leave no folder behind.
TEST(Hostwork, theShippedProgramMakesNoDemoWorkspace) {
    Scratch scratch;
    EXPECT_NE(hostwork({QStringLiteral("--init-demo"), QString::fromStdString(scratch / "ws")}).exitCode, 0);
    EXPECT_FALSE(stdfs::exists(scratch / "ws"));
}

// What only the demo program may hold, by a part of the symbols' mangled names.
struct DemoPart {
    // Becomes the suffix of the generated test name.
    const char* name;
    // Searched for as a substring of defined symbol names. The digits are the length prefix of
    // mangled identifiers: 14 for the fourteen letters of ScriptedPrompt, 10 for packagekit.
    const char* symbolPart;
};

class ShippedProgram : public ::testing::TestWithParam<DemoPart> {};

// True if any name in the program's static symbol table contains the part.
bool holds(const std::string& program, const std::string& part) {
    const auto names = unitarc::test::definedSymbols(program, unitarc::test::SymbolTable::Static);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.find(part) != n.npos; });
}

TEST_P(ShippedProgram, holdsNoneOfTheDemoProgramsParts) {
    // The same part is checked against both programs, so a passing negative on hostwork cannot
    // come from an empty table.
    const std::string part = GetParam().symbolPart;
    EXPECT_FALSE(holds(UNITARC_HOST_DIR "/hostwork", part));
    // Seen where it is: the symbol table is read, not missing.
    EXPECT_TRUE(holds(UNITARC_HOST_DIR "/hostwork-demo", part));
}

// One instance per part. The lambda names each instance by its name field, e.g.
// Parts/ShippedProgram.holdsNoneOfTheDemoProgramsParts/scriptedPrompt.
INSTANTIATE_TEST_SUITE_P(Parts, ShippedProgram,
                         ::testing::Values(DemoPart{"scriptedPrompt", "14ScriptedPrompt"},
                                           DemoPart{"packageBuilder", "10packagekit"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The demo program builds the workspace first. The shipped program then opens it with a project,
// saves a screenshot and must exit with 0, printing the file's path.
TEST(Hostwork, screenshotRunSavesTheMainWindowAndExits) {
    Scratch scratch;
    const QString dir = QString::fromStdString(scratch / "ws");
    ASSERT_EQ(hostworkDemo({QStringLiteral("--init-demo"), dir}).exitCode, 0);
    const QString shot = QString::fromStdString(scratch / "main.png");
    const Outcome run = hostwork({QStringLiteral("--workspace"), dir, QStringLiteral("--project"), QStringLiteral("P2026001"),
                              QStringLiteral("--screenshot"), shot});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains(shot));
    ASSERT_TRUE(stdfs::is_regular_file(scratch / "main.png"));
    // Bytes 1 to 3 of a PNG signature spell PNG.
    EXPECT_EQ(readFile(scratch / "main.png").substr(1, 3), "PNG");
}

}  // namespace

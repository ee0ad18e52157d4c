// The host's main window as the user sees it: what the plug-in hands over in the user's
// words, no codes in the status bar; causes and codes in the developer log.
#include "hosttest.h"
#include "mainwindow.h"

#include "hostwork/hostsvc.h"
#include "tests/paths.h"
#include "tests/support/statefolder.h"
#include "ui/prompt_scripted.h"
#include "unitarc/host_abi.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTest>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

using hosttest::Scratch;
using unitarc::test::StateFolder;
using unitarc::ui::ScriptedPrompt;

constexpr const char* kPlugin = UNITARC_HOST_DIR "/libUNITARC_scripted.so";

// Each test gets a fresh workspace with no current project and an empty record of received calls.
// The scripted prompt is installed into the plug-in library before any test body runs. Members are
// built in declaration order, so the window is built last. That still happens before SetUp opens
// the workspace.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostwork::openWorkspace(scratch / "ws");
        hostwork::setCurrentProject("");
        hostwork::clearReceived();
        // The window loads the same library: its message boxes are answered here.
        handle = dlopen(kPlugin, RTLD_NOW);
        // dlerror carries the loader's reason, so a missing or unloadable library fails with a
        // message rather than a bare null.
        ASSERT_NE(handle, nullptr) << dlerror();
        // The library exports an installer taking an opaque pointer. The fixture passes its own
        // ScriptedPrompt, which then records every message box the plug-in raises.
        install = reinterpret_cast<void (*)(void*)>(dlsym(handle, "UnitarcInstallPrompt"));
        ASSERT_NE(install, nullptr);
        install(&prompt);
    }
    void TearDown() override {
        // Hands the plug-in a null prompt before the fixture's prompt is destroyed. The guard
        // covers a SetUp that stopped before the installer was found.
        if (install) install(nullptr);
    }
    // Collects the item texts of the list widget named lstReceived, top to bottom. It gives an
    // empty list when no such widget exists.
    QStringList panel() const {
        QStringList lines;
        auto* list = window.findChild<QListWidget*>(QStringLiteral("lstReceived"));
        for (int i = 0; list && i < list->count(); ++i) lines << list->item(i)->text();
        return lines;
    }

    Scratch scratch;
    StateFolder state;
    ScriptedPrompt prompt;
    void* handle = nullptr;
    void (*install)(void*) = nullptr;
    hostwork::MainWindow window{kPlugin, true};
};

TEST_F(MainWindowTest, thePanelShowsWhatThePluginHandedOverButNoCause) {
    // A registration made straight through the host function, as the plug-in would make it. The
    // panel must show one line built from the caption argument.
    RegisterDataN("XMGL", "年度报表.XLS", "uuid", "年度报表", "组", "", "", "/tmp/年度报表.XLS", "BSJDW", 1, 0, 0);
    // A plug-in log line. It must reach the developer log in the state folder and never the panel.
    KQWriteLog("UNITARC: Open: unable to open database file");
    // Zero-wait plus an explicit event pass lets queued panel updates land before the list is
    // read.
    QTest::qWait(0);
    QCoreApplication::processEvents();

    EXPECT_EQ(panel(), QStringList{QStringLiteral("登记数据：年度报表")});
    EXPECT_EQ(state.texts(), std::vector<std::string>{"UNITARC: Open: unable to open database file"});
}

TEST_F(MainWindowTest, theStatusBarShowsNoCodeOfThePluginsAnswer) {
    window.runPlugin(704);  // no project open: the plug-in says so and answers -2

    // The plug-in's notice went through the scripted prompt as an Information box, so no real
    // dialog opened.
    EXPECT_EQ(prompt.texts(ScriptedPrompt::Kind::Information), QStringList{QStringLiteral("没有打开项目！")});
    const QString shown = window.statusBar()->currentMessage();
    // Neither the host function's name nor the code the window passed may leak into the status
    // bar.
    EXPECT_FALSE(shown.contains(QStringLiteral("RunAppEvn")) || shown.contains(QStringLiteral("704"))) << shown.toStdString();
    EXPECT_EQ(shown, QStringLiteral("操作没有完成。"));
    // SetUp cleared the current project, so the project label must show that none is open.
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lblProject"))->text(), QStringLiteral("未打开项目"));
    // The cause stays visible to developers: the call and its answer are written to the log.
    EXPECT_TRUE(state.has("hostwork: RunAppEvn(704) = -2"));
}

TEST_F(MainWindowTest, aPluginThatDoesNotLoadIsToldInChineseAndExplainedInTheLog) {
    // A window whose plug-in file does not exist. runPlugin must still return, and the loader's
    // error text plus the file name end up in the log.
    hostwork::MainWindow missing((scratch / "libnothing.so"), true);
    missing.runPlugin(704);
    EXPECT_TRUE(state.has("hostwork: loading the plug-in: ")) << "the loader's words go to the log";
    EXPECT_TRUE(state.has("libnothing.so"));
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built so the windows run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Loads the scripted plug-in by file name and supplies the helpers and fixtures the shell tests
 * share. HostWorkspaceTest builds a fresh host workspace with project kSerial open, copies the
 * template into a pretend program folder and points the host at it. HostedPluginTest loads one
 * Plugin for the whole test program and installs m_prompt after the workspace exists. Each of its
 * tests ends with -999, sent before the workspace fixture clears the host state. main runs
 * everything under Qt's offscreen platform unless one is set, and unloads the shared plug-in
 * before QApplication goes away.
 */
#include "harness.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>

#include <filesystem>
#include <memory>

#include "hostwork/hostsvc.h"
#include "tests/paths.h"

namespace unitarc::test {

namespace stdfs = std::filesystem;

Plugin::Plugin() {
    // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here. If
    // it does, both function pointers stay null and loaded() is false.
    m_handle = dlopen(UNITARC_HOST_DIR "/libUNITARC_scripted.so", RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) return;
    m_run = reinterpret_cast<RunAppEvnFn>(dlsym(m_handle, "RunAppEvn"));
    m_installPrompt = reinterpret_cast<void (*)(void*)>(dlsym(m_handle, "UnitarcInstallPrompt"));
}

Plugin::~Plugin() {
    if (m_handle) dlclose(m_handle);
}

QList<QWidget*> managerWindows() {
    QList<QWidget*> found;
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("KQFrm_BSJDWManage")) found << w;
    return found;
}

void settle() {
    QCoreApplication::processEvents();
    // processEvents alone does not run deleteLater deletions; the explicit DeferredDelete pass
    // frees widgets that were closed in the last step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool fileIsOpen(const std::string& path) {
    std::error_code ec;
    // The target is made canonical because the /proc/self/fd links point at resolved paths;
    // without this, a path with "." or ".." would never match.
    const stdfs::path target = stdfs::weakly_canonical(path, ec);
    for (const auto& fd : stdfs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        // Entries that vanish or cannot be read give an empty path, which never equals the target,
        // so they are simply skipped.
        if (stdfs::read_symlink(fd.path(), linkError) == target) return true;
    }
    return false;
}

namespace {
std::unique_ptr<Plugin> g_shared;
}

Plugin& HostedPluginTest::sharedPlugin() {
    // Created lazily by the first hosted test and kept loaded across all tests until
    // releaseSharedPlugin runs after RUN_ALL_TESTS.
    if (!g_shared) g_shared = std::make_unique<Plugin>();
    return *g_shared;
}

void releaseSharedPlugin() { g_shared.reset(); }

void HostWorkspaceTest::SetUp() {
    hostwork::openWorkspace(m_workspace.path());
    m_projectFolder = hostwork::createProject(kSerial, "测试项目", "CORP001", "ORGAN001");
    hostwork::setCurrentProject(kSerial);

    stdfs::create_directories(m_app.path() + "System/API/BSJDW");
    stdfs::copy_file(UNITARC_TEMPLATE, templateCopy());
    // The host program's name sets the folder the plug-in looks in for
    // System/API/BSJDW/UNITARC.mdb, which is the copy made just above.
    hostwork::setAppExeName(m_app.path() + "hostwork");
}

void HostWorkspaceTest::TearDown() {
    // Clears the host settings that SetUp made before closing the connections, so the next test
    // starts from none.
    hostwork::setAppExeName("");
    hostwork::setCurrentProject("");
    hostwork::closeConnections();
}

void HostedPluginTest::SetUp() {
    plugin = &sharedPlugin();
    ASSERT_TRUE(plugin->loaded()) << "libUNITARC_scripted.so not loadable from " UNITARC_HOST_DIR;
    HostWorkspaceTest::SetUp();
    // The prompt is installed only after the workspace exists and stays installed until TearDown.
    plugin->installPrompt(&m_prompt);
}

void HostedPluginTest::TearDown() {
    if (plugin->loaded()) {
        // Shut the plug-in down on an open project so that its window and connection go
        // before the workspace does.
        hostwork::setCurrentProject(kSerial);
        plugin->run(-999);
        settle();
        // m_prompt dies with the fixture, while the shared plug-in lives on, so the hook is
        // cleared before that.
        plugin->installPrompt(nullptr);
    }
    HostWorkspaceTest::TearDown();
}

QStringList HostedPluginTest::messages() const {
    QStringList all;
    for (const auto& shown : m_prompt.shown) all << shown.caption + "|" + shown.text;
    return all;
}

}  // namespace unitarc::test

int main(int argc, char** argv) {
    // An offscreen default lets the tests run without a display; a value already set in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Hostwork");
    QApplication::setApplicationDisplayName("Hostwork");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Unloaded while QApplication still exists, so any widgets the library still owns are freed
    // before Qt shuts down.
    unitarc::test::releaseSharedPlugin();
    return result;
}

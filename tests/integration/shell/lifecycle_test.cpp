/*
 * Loads and unloads the scripted plug-in inside a single test, through a local Plugin, and checks
 * that dlclose removes the library from the process. It also checks that unloading takes an open
 * manager window with it and that a second load behaves like the first.
 */
#include <dlfcn.h>

#include <QMainWindow>
#include <QMdiArea>

#include "harness.h"
#include "tests/paths.h"

namespace unitarc::test {
namespace {

bool pluginLoaded() {
    // RTLD_NOLOAD returns a handle only if the library is already in the process and never loads
    // it; the extra reference is dropped at once.
    void* handle = dlopen(UNITARC_HOST_DIR "/libUNITARC_scripted.so", RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

class LibraryLifecycleTest : public HostWorkspaceTest {};

// The window's code goes with the library: unloading it must not leave the window behind.
TEST_F(LibraryLifecycleTest, unloadingFreesTheOpenManagerWindow) {
    QMainWindow host;
    auto* mdi = new QMdiArea;
    host.setCentralWidget(mdi);
    host.show();
    ui::ScriptedPrompt prompt;
    {
        // Scoped so the Plugin destructor's dlclose has run before the checks after the block.
        Plugin plugin;
        ASSERT_TRUE(plugin.loaded());
        plugin.installPrompt(&prompt);
        ASSERT_EQ(plugin.run(704), 0);
        ASSERT_EQ(managerWindows().size(), 1);
        // Cleared before unloading, since the prompt outlives the library.
        plugin.installPrompt(nullptr);
    }
    settle();

    EXPECT_FALSE(pluginLoaded());
    EXPECT_TRUE(managerWindows().isEmpty());
    EXPECT_TRUE(mdi->subWindowList().isEmpty());
    // Unloading must not show any box.
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(LibraryLifecycleTest, reloadedLibraryWorksAgain) {
    ui::ScriptedPrompt prompt;
    // Two full load, run and unload cycles, each with its own Plugin.
    for (int load = 0; load < 2; ++load) {
        Plugin plugin;
        ASSERT_TRUE(plugin.loaded());
        plugin.installPrompt(&prompt);
        EXPECT_EQ(plugin.run(0), 0);
        EXPECT_EQ(plugin.run(-999), 0);
        plugin.installPrompt(nullptr);
    }
    EXPECT_FALSE(pluginLoaded());
}

}  // namespace
}  // namespace unitarc::test

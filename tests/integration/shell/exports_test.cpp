// What the built plug-in libraries export, read from their dynamic symbol tables: the
// shipped one its entry only, the scripted variant the entry and the prompt hook.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/paths.h"
#include "tests/support/elf_symbols.h"

namespace {

using unitarc::test::definedSymbols;
using unitarc::test::SymbolTable;

std::set<std::string> definedExports(const std::string& path) { return definedSymbols(path, SymbolTable::Dynamic); }

TEST(PluginExports, theShippedLibraryExportsItsEntryOnly) {
    EXPECT_EQ(definedExports(UNITARC_HOST_DIR "/libUNITARC.so"), (std::set<std::string>{"RunAppEvn"}));
}

TEST(PluginExports, theScriptedVariantAddsThePromptHook) {
    EXPECT_EQ(definedExports(UNITARC_HOST_DIR "/libUNITARC_scripted.so"),
              (std::set<std::string>{"RunAppEvn", "UnitarcInstallPrompt"}));
}

}  // namespace

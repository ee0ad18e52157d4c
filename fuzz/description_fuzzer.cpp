// A package description read into the entity database, then the management tree rebuilt from
// what was read: the reader refuses or stores one entity, the reload builds a tree over
// whatever rows it stored, and neither touches the entity data folder.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/support.h"
#include "package/format.h"
#include "package/reading.h"
#include "package/reload.h"
#include "platform/xml.h"
#include "shell/context.h"
#include "store/tree.h"

namespace {

namespace stdfs = std::filesystem;
using namespace unitarc;

// The package root holds the basic information of entity F001 and, per input, the description.
struct Setup {
    fuzz::MemoryHost host;
    fuzz::EntityDatabase database;
    std::string packageRoot = fuzz::scratch() + "package/";
    std::string entityFolder = fuzz::scratch() + "entity/";
    Context ctx{database.connection, entityFolder, fuzz::kSerial, host};

    Setup() {
        std::error_code ec;
        stdfs::create_directories(stdfs::path(package::baseInfoFilePath(packageRoot)).parent_path(), ec);
        stdfs::create_directories(entityFolder, ec);
        fuzz::writeOrDie(package::baseInfoFilePath(packageRoot),
                         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><基本信息><BSJDWSBM>") +
                             fuzz::kPrincipal + "</BSJDWSBM><BSJDWMC>本单位</BSJDWMC></基本信息>");
    }
};

bool isEmptyFolder(const std::string& path) {
    std::error_code ec;
    return stdfs::is_empty(path, ec) && !ec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup s;
    s.database.clear();
    fuzz::writeOrDie(package::descriptionPath(s.packageRoot), {reinterpret_cast<const char*>(data), size});

    xml::Document parsed;
    const int result = package::importDescription(s.ctx, s.packageRoot, &parsed);
    if (result == package::reading::kUnexpected) fuzz::fail("the reading failed unexpectedly");
    if (result >= 0 && !parsed.isLoaded()) fuzz::fail("a reading that did not fail gave no document");

    // A failed reading is rolled back by the import's transaction: only what a reading stored
    // whole ever meets the reload.
    if (result >= 0) {
        store::Tree tree;
        try {
            package::reloadTree(s.ctx, tree, "导入");
        } catch (const std::exception& e) {
            fuzz::fail("the reload failed over what the reading stored", e.what());
        }
        if (tree.roots.size() != 1 || tree.firstNode()->children().size() != 1)
            fuzz::fail("a reading that did not fail left no entity, or more than one");
        const auto lines = package::treeLines(tree);
        if (lines.size() != tree.count()) fuzz::fail("the tree lines do not match the tree");
    }
    if (!isEmptyFolder(s.entityFolder)) fuzz::fail("the reading or the reload wrote into the entity data folder");
    return 0;
}

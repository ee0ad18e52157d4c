// The host's extractor over any bytes as a zip archive: whatever the archive holds, nothing
// lands outside the destination, and a refused archive leaves no destination behind.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/support.h"
#include "host/bundler/bundler.h"

namespace {

namespace stdfs = std::filesystem;
using unitarc::fuzz::fail;
using unitarc::fuzz::scratch;

// The names in a folder, each followed by "|" (the callers expect at most one).
std::string listing(const std::string& folder) {
    std::string names;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(folder, ec)) names += e.path().filename().string() + "|";
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string archive = scratch() + "input.zip";
    unitarc::fuzz::writeOrDie(archive, {reinterpret_cast<const char*>(data), size});
    {
        unitarc::fuzz::Folder parent("extracted");
        const std::string destination = parent.path() + "out";
        const std::string result = hostwork::extractArchive(archive, destination);
        if (!result.empty() && result != destination) fail("the extractor answered another folder", result);
        // The staging sibling is gone either way; a refused archive leaves no destination.
        const std::string left = listing(parent.path());
        if (left != (result.empty() ? "" : "out|")) fail("the extractor left behind", left);
    }
    // The archive's entries landed nowhere else in the scratch folder.
    const std::string all = listing(scratch());
    if (all != "input.zip|") fail("the extractor wrote outside its destination", all);
    return 0;
}

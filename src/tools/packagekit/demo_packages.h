#pragma once
// The sample packages of the demo workspace: the principal entity of the demo project and
// two extended entities, ready to import.
#include <string>
#include <vector>

namespace unitarc::packagekit {

// Files of kinds this library cannot make without a toolkit or a real database engine, handed
// in by the caller; an empty one is left out of the packages (the report excepted).
struct DemoFiles {
    std::string report;  // a BIFF workbook for the reports, templates and a ledger; a small one of ours when empty
    std::string pdf;     // a document of a few pages
    std::string jpeg;    // a picture
    std::string rtf;     // rich text
    std::string jet;     // a Jet database
    std::string sqlite;  // an SQLite database
};

// Writes CZJ001.zip, EXT001.zip and EXT002.zip into folder (created when missing) and returns
// their paths. The principal entity's materials hold one file of every kind a preview shows,
// with real dates. Throws std::runtime_error when a package cannot be written.
std::vector<std::string> writeDemoPackages(const std::string& folder, const DemoFiles& files);

}  // namespace unitarc::packagekit

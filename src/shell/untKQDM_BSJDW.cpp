/*
 * Opens and closes the data module's entity database in the current project's folder. When the
 * database file is missing, Open creates the entity folder and copies the template database there.
 * The module is one process-wide instance kept in a static slot: ensureDataModule makes it,
 * findDataModule returns it or null, and destroyDataModule releases it. Both the project folder
 * and the template path come from the installed host.
 */
#include "shell/untKQDM_BSJDW.h"

#include <unistd.h>

#include <cstdio>

#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "shell/context.h"
#include "shell/hostapi.h"

namespace unitarc {

namespace {

constexpr const char* kEntityFolder = "File/BSJDW/";
constexpr const char* kDatabaseName = "UNITARC.mdb";

std::unique_ptr<TKQDM_BSJDW>& dataModuleSlot() {
    static std::unique_ptr<TKQDM_BSJDW> module;
    return module;
}

// The template is copied beside the target and renamed into place, so that a copy that
// fails halfway never leaves a damaged database that would be opened from then on.
void copyTemplate(const std::string& target, const std::string& source) {
    // The process id in the partial name stops two processes copying at once from sharing one
    // file; the partial file is removed if the copy or the rename fails.
    const std::string partial = target + ".part" + std::to_string(getpid());
    if (fs::copyOver(partial, source) && std::rename(partial.c_str(), target.c_str()) == 0) return;
    std::remove(partial.c_str());
}

}  // namespace

// Returns 1 when opened, -100 when the host's project folder is not a directory, and -101 when
// opening throws. The previous connection is closed first, so Open can be called again.
int TKQDM_BSJDW::Open(const std::string& projectSerial) {
    m_folder = host::host().prjFolder(projectSerial);
    if (!fs::isDirectory(m_folder)) return -100;

    m_folder = addBackslash(m_folder) + kEntityFolder;
    if (!fs::isDirectory(m_folder)) fs::createFolder(m_folder);  // only this level; failure shows at open

    const std::string database = m_folder + kDatabaseName;
    if (!fs::exists(database)) copyTemplate(database, templatePath());

    try {
        conUNITARC.close();
        conUNITARC.connectionString = db::connectionText(database, "");
        conUNITARC.open();
        return 1;
    } catch (...) {
        diag::reportCurrent("Open");
        return -101;
    }
}

int TKQDM_BSJDW::Close() {
    try {
        conUNITARC.close();
        return 1;
    } catch (...) {
        diag::reportCurrent("Close");
        return -102;
    }
}

TKQDM_BSJDW* findDataModule() { return dataModuleSlot().get(); }

TKQDM_BSJDW& ensureDataModule() {
    auto& slot = dataModuleSlot();
    if (!slot) slot = std::make_unique<TKQDM_BSJDW>();
    return *slot;
}

void destroyDataModule() { dataModuleSlot().reset(); }

// An empty serial, or PROJECTTEST in any Latin letter case, counts as no project open.
bool noProjectOpen(const std::string& serial) { return serial.empty() || text::upperLatin(serial) == "PROJECTTEST"; }

std::string addBackslash(const std::string& path) {
    if (!path.empty() && path.back() == '/') return path;
    return path + "/";
}

std::string templatePath() { return host::host().appFolder() + "System/API/BSJDW/" + kDatabaseName; }

std::unique_ptr<db::Connection> hostBaseConnection() { return hostBaseConnection(host::host()); }

std::unique_ptr<db::Connection> hostProjectConnection() { return hostProjectConnection(host::host()); }

}  // namespace unitarc

#pragma once
// The services' shared state: one workspace, one current project, two cached connections.
#include "hostwork/hostsvc.h"
#include "svc/sql.h"

#include <mutex>
#include <string>

namespace hostwork {
class Desktop;
}

namespace hostwork::detail {

struct State {
    std::recursive_mutex mutex;
    std::string workspace;  // "" until openWorkspace
    std::string project;
    std::string appExe;
#ifdef HOSTWORK_INSTALLED_FOLDER
    std::string installedFolder = HOSTWORK_INSTALLED_FOLDER "/";  // ends in "/"; "" for none
#else
    std::string installedFolder;
#endif
    std::string mirroredExe;      // the program's name in the user's folder, once made
    sql::Db base;
    sql::Db projectDb;
    std::string projectDbSerial;  // the project the cached connection belongs to
    std::vector<Received> received;
    std::function<void()> listener;
};

State& state();

std::string workspaceFolder();                        // ends in "/"
sqlite3* baseDb();                                    // cached; nullptr when unavailable
sqlite3* projectDb();                                 // of the current project; nullptr when none
std::string projectFolder(const std::string& serial);  // ends in "/"; "" for a serial unfit for a path
std::string tempFolder();                             // created when missing; ends in "/"
std::string uuid();
std::string appExeName();
void record(std::string what, std::vector<std::string> args);
Desktop* desktop();  // nullptr when headless

// snprintf convention: the full length is returned, what fits is copied and terminated.
std::size_t putText(const std::string& text, char* out, std::size_t cap);
inline std::string str(const char* s) { return s ? std::string(s) : std::string(); }

bool isPlainComponent(const std::string& name);

}  // namespace hostwork::detail

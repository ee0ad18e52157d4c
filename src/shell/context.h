#pragma once
// What a core routine works on, handed in instead of fetched: the entity database, the entity
// data folder, the current project and the host. The plug-in and the tool make one from the
// data module where they call the core; the core reads no global host and no data module.
#include <string>

#include "platform/db.h"
#include "shell/hostapi.h"

namespace unitarc {

class TKQDM_BSJDW;

struct Context {
    db::Connection& connection;  // the entity database
    std::string folder;          // the entity data folder, ending in "/"
    std::string serial;          // the current project's serial
    host::Host& host;

    Context(db::Connection& connection, std::string folder, std::string serial, host::Host& host);
    // The seam: the data module's connection and folder, the host's current project. The
    // host is always named by the caller, so that no core routine falls back on the global one.
    Context(TKQDM_BSJDW& dm, host::Host& host);
};

// The host's lent connections, wrapped without owning them; null when unavailable.
std::unique_ptr<db::Connection> hostBaseConnection(host::Host& host);
std::unique_ptr<db::Connection> hostProjectConnection(host::Host& host);

}  // namespace unitarc

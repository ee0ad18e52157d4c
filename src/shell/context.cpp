/*
 * Builds the Context a core routine receives, and wraps the host's lent database handles as
 * connections that do not own them; a null handle or a thrown exception becomes a null result.
 */
#include "shell/context.h"

#include "platform/diag.h"
#include "platform/fs.h"
#include "shell/untKQDM_BSJDW.h"

namespace unitarc {

Context::Context(db::Connection& connection, std::string folder, std::string serial, host::Host& host)
    : connection(connection), folder(std::move(folder)), serial(std::move(serial)), host(host) {}

Context::Context(TKQDM_BSJDW& dm, host::Host& host)
    : Context(dm.conUNITARC, fs::addSeparator(dm.folder()), host.curPrjSerial(), host) {}

namespace {

// Calls the given Host getter through a member pointer; an exception is reported under where and
// yields null, so callers only need to test for null.
std::unique_ptr<db::Connection> borrowed(sqlite3* (host::Host::*lend)(), host::Host& host, const char* where) {
    try {
        sqlite3* handle = (host.*lend)();
        return handle ? db::Connection::borrow(handle) : nullptr;
    } catch (...) {
        diag::reportCurrent(where);
        return nullptr;
    }
}

}  // namespace

std::unique_ptr<db::Connection> hostBaseConnection(host::Host& host) {
    return borrowed(&host::Host::baseConnection, host, "hostBaseConnection");
}

std::unique_ptr<db::Connection> hostProjectConnection(host::Host& host) {
    return borrowed(&host::Host::curPrjConnection, host, "hostProjectConnection");
}

}  // namespace unitarc

// The connection: opening Jet connection text on an SQLite file, statements, transactions.
#include "platform/db_connection.h"

#include "platform/db_detail.h"
#include "platform/db_jet.h"

namespace unitarc::db {

using detail::fail;
using detail::registerJetFunctions;
using detail::runAll;

Connection::Connection() = default;

Connection::~Connection() {
    if (m_db && m_owned) sqlite3_close_v2(m_db);
}

std::unique_ptr<Connection> Connection::borrow(sqlite3* handle) {
    if (!handle) throw Error("no connection to borrow");
    registerJetFunctions(handle);
    auto connection = std::make_unique<Connection>();
    connection->m_db = handle;
    connection->m_owned = false;
    return connection;
}

void Connection::open() {
    close();
    const ConnectionSettings settings = parseConnectionText(connectionString);
    if (!settings.password.empty()) throw Error("database passwords are not supported");
    if (settings.dataSource.empty()) throw Error("no data source in the connection text");

    sqlite3* raw = nullptr;
    const int flags = settings.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const int rc = sqlite3_open_v2(settings.dataSource.c_str(), &raw, flags, nullptr);
    // The handle must be closed whatever happens next.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    if (!db) throw Error("out of memory");
    if (rc != SQLITE_OK) fail(db.get());

    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), 5000);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // The first read of the file: also where a file that is no database fails.
    if (settings.readOnly)
        runAll(db.get(), "PRAGMA schema_version");
    else
        runAll(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    registerJetFunctions(db.get());

    m_db = db.release();
    m_owned = true;
}

void Connection::close() {
    if (!m_db) return;
    if (m_owned && sqlite3_close(m_db) != SQLITE_OK) fail(m_db);
    m_db = nullptr;
    m_owned = true;
}

sqlite3* Connection::requireOpen() const {
    if (!m_db) throw Error("the connection is not open");
    return m_db;
}

void Connection::execute(std::string_view sql) {
    sqlite3* db = requireOpen();
    runAll(db, detail::rewriteJet(sql));
}

long long Connection::changes() const { return m_db ? sqlite3_changes64(m_db) : 0; }

void Connection::begin() { execute("BEGIN"); }
void Connection::commit() { execute("COMMIT"); }
void Connection::rollback() { execute("ROLLBACK"); }
bool Connection::inTransaction() const { return m_db && !sqlite3_get_autocommit(m_db); }

Transaction::Transaction(Connection& connection) : m_connection(&connection) {
    m_connection->begin();
    m_active = true;
}

Transaction::~Transaction() {
    if (!m_active || !m_connection->inTransaction()) return;
    try {
        m_connection->rollback();
    } catch (const Error&) {
        // Nothing more can be done here; SQLite rolls back when the handle closes.
    }
}

void Transaction::commit() {
    if (!m_active) throw Error("the transaction has ended");
    m_connection->commit();
    m_active = false;
}

}  // namespace unitarc::db

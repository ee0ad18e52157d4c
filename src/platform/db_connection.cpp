// The connection: opening Jet connection text on an SQLite file, statements, transactions.
#include "platform/db_connection.h"

#include <unistd.h>

#include <filesystem>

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

namespace {

using Handle = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// Opens and makes the first read; throws Error with SQLite's message.
Handle openWith(const std::string& name, int flags, bool readOnly) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    // The handle must be closed whatever happens next.
    Handle db(raw, sqlite3_close_v2);
    if (!db) throw Error("out of memory");
    if (rc != SQLITE_OK) fail(db.get());

    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), 5000);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // The first read of the file: also where a file that is no database fails.
    if (readOnly)
        runAll(db.get(), "PRAGMA schema_version");
    else
        runAll(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    return db;
}

std::string uriEscaped(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A workspace on read-only media, or one this user may not write, can still be read. Where
// the folder takes no files SQLite cannot keep its shared-memory index for the write-ahead
// log, so the file is read as one that nobody changes, which is what such media guarantee.
Handle openReadOnlyFallback(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const bool folderWritable = ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
    const std::string uri = "file:" + uriEscaped(path) + (folderWritable ? "?mode=ro" : "?immutable=1");
    return openWith(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, true);
}

bool cannotWrite(const std::string& path) {
    if (::access(path.c_str(), F_OK) != 0) return false;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return ::access(path.c_str(), W_OK) != 0 || ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0;
}

}  // namespace

void Connection::open() {
    close();
    const ConnectionSettings settings = parseConnectionText(connectionString);
    if (!settings.password.empty()) throw Error("database passwords are not supported");
    if (settings.dataSource.empty()) throw Error("no data source in the connection text");

    Handle db(nullptr, sqlite3_close_v2);
    if (settings.readOnly) {
        db = openWith(settings.dataSource, SQLITE_OPEN_READONLY, true);
    } else {
        try {
            db = openWith(settings.dataSource, SQLITE_OPEN_READWRITE, false);
        } catch (const Error&) {
            if (!cannotWrite(settings.dataSource)) throw;
            db = openReadOnlyFallback(settings.dataSource);
        }
    }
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

bool Connection::isReadOnly() const { return m_db && sqlite3_db_readonly(m_db, "main") == 1; }

long long Connection::changes() const { return m_db ? sqlite3_changes64(m_db) : 0; }

void Connection::begin() { execute("BEGIN"); }
void Connection::beginImmediate(std::chrono::milliseconds patience) {
    sqlite3* db = requireOpen();
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Each attempt waits for the busy timeout before it gives up.
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return;
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until) fail(db);
    }
}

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

Transaction::Transaction(Connection& connection, std::chrono::milliseconds patience) : m_connection(&connection) {
    m_connection->beginImmediate(patience);
    m_active = true;
}

void Transaction::commit() {
    if (!m_active) throw Error("the transaction has ended");
    m_connection->commit();
    m_active = false;
}

}  // namespace unitarc::db

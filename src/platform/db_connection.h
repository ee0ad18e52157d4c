#pragma once
// A connection to an SQLite file opened from Jet connection text, and its transactions.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db_value.h"

struct sqlite3;

namespace unitarc::db {

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A connection lent by the host: never closed by us.
    static std::unique_ptr<Connection> borrow(sqlite3* handle);

    std::string connectionString;  // set before open()
    // Opens connectionString (closing first when open). Never creates a missing file;
    // a password is refused, since SQLite files carry none. Throws Error.
    void open();
    void close();                  // no-op when closed; a borrowed handle is only let go
    bool isOpen() const { return m_db != nullptr; }
    bool isBorrowed() const { return m_db != nullptr && !m_owned; }
    // Opened for reading only: asked for, or the file or its folder takes no writes.
    bool isReadOnly() const;

    void execute(std::string_view sql);  // one or more statements; throws Error
    long long changes() const;

    // Explicit transactions, for work that must land whole or not at all.
    void begin();
    // Takes the write lock up front, so that what is read inside sees every other writer's
    // last commit and nobody writes in between. Waits for other writers up to `patience`
    // (at least the busy timeout); throws Error when they hold the lock longer.
    void beginImmediate(std::chrono::milliseconds patience);
    void commit();
    void rollback();
    bool inTransaction() const;

    sqlite3* handle() const { return m_db; }

private:
    sqlite3* requireOpen() const;
    sqlite3* m_db = nullptr;
    bool m_owned = true;
};

// Begins a transaction and rolls it back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    // A write transaction taken up front (Connection::beginImmediate).
    Transaction(Connection& connection, std::chrono::milliseconds patience);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection* m_connection;
    bool m_active = false;
};

}  // namespace unitarc::db

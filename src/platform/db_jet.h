#pragma once
// The Jet connection text: what the system writes to open a database, and what we read of it.
// The SQL rewrites of the dialect are applied by the connection, the query and the statement.
#include <string>
#include <string_view>

namespace unitarc::db {

// "Provider=...;Data Source=P;Persist Security Info=False;" and, only with a password,
// "Jet OLEDB:Database Password=W" with no closing ";".
std::string connectionText(std::string_view path, std::string_view password);

struct ConnectionSettings {
    std::string provider;
    std::string dataSource;
    std::string password;
    bool readOnly = false;  // "Mode=Read": for browsing files that are not ours
};
// Values are taken verbatim; a ";" inside a value survives as long as what follows
// it does not read as a known key.
ConnectionSettings parseConnectionText(std::string_view text);

}  // namespace unitarc::db

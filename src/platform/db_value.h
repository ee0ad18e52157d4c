#pragma once
// Field values of the db layer and the error every part of it throws.
#include <stdexcept>
#include <string>
#include <variant>

namespace unitarc::db {

// Every failure inside the layer; carries SQLite's message and, where SQLite failed, its
// primary result code (SQLITE_READONLY, SQLITE_FULL, ...), else 0.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what, int code = 0) : std::runtime_error(what), m_code(code & 0xFF) {}
    int code() const { return m_code; }

private:
    int m_code;
};

// A field value as SQLite holds it (blobs come back as bytes in a string).
using Value = std::variant<std::monostate, long long, double, std::string>;

std::string valueText(const Value& v);   // null "", integers in decimal, reals up to 15 digits
long long valueInt(const Value& v);       // null 0; text parsed leniently
double valueDouble(const Value& v);       // null 0

}  // namespace unitarc::db

#pragma once
// Field values of the db layer and the error every part of it throws.
#include <stdexcept>
#include <string>
#include <variant>

namespace unitarc::db {

// Every failure inside the layer; carries SQLite's message.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field value as SQLite holds it (blobs come back as bytes in a string).
using Value = std::variant<std::monostate, long long, double, std::string>;

std::string valueText(const Value& v);   // null "", integers in decimal, reals up to 15 digits
long long valueInt(const Value& v);       // null 0; text parsed leniently
double valueDouble(const Value& v);       // null 0

}  // namespace unitarc::db

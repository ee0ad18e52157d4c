// Field values, and the SQLite plumbing that the connection, the query and the statement share.
#include "platform/db_detail.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

#include "platform/text.h"

namespace unitarc::db {

namespace detail {

// Folds only ASCII letters; bytes of UTF-8 sequences (0x80 and up) pass through unchanged, so
// Chinese names compare byte for byte.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

// Unequal byte lengths are never equal, so only ASCII case is folded and "Ab" matches "aB" but not
// a longer spelling.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Strips only space, tab, CR and LF from both ends; other control characters stay part of the
// text.
std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Takes both message and code from the connection's last error, so it must be called before any
// other call on db can replace that error.
[[noreturn]] void fail(sqlite3* db) { throw Error(sqlite3_errmsg(db), sqlite3_errcode(db)); }

// SQLite takes lengths as int; a longer text throws instead of being cut to a wrapped length.
int checkedSize(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw Error("text too long for the database");
    return static_cast<int>(size);
}

// The raw statement is owned by the handle before rc is checked, so whatever SQLite returned on
// failure is finalized when fail() throws.
StatementHandle prepare(sqlite3* db, std::string_view sql, std::string_view* rest) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), checkedSize(sql.size()), &raw, &tail);
    StatementHandle statement(raw);
    if (rc != SQLITE_OK) fail(db);
    if (rest) *rest = tail ? sql.substr(static_cast<std::size_t>(tail - sql.data())) : std::string_view{};
    return statement;
}

// Any code other than ROW or DONE, such as busy or constraint, throws; rows are stepped past and
// dropped.
void run(sqlite3* db, sqlite3_stmt* statement) {
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) return;
        if (rc != SQLITE_ROW) fail(db);
    }
}

// Prepares and runs one statement at a time; a null statement means only blanks or comments
// remain, which ends the loop.
void runAll(sqlite3* db, std::string_view sql) {
    while (!sql.empty()) {
        std::string_view rest;
        StatementHandle statement = prepare(db, sql, &rest);
        if (!statement) break;
        run(db, statement.get());
        sql = rest;
    }
}

// NULL and unknown types become monostate; TEXT and BLOB both become std::string, and a null
// pointer from SQLite, as a zero-length blob gives, yields "".
Value readColumn(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return static_cast<long long>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, column));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        return blob ? std::string(blob, size) : std::string();
    }
    default:
        return std::monostate{};
    }
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the bound Value need not outlive this call.
void bindValue(sqlite3* db, sqlite3_stmt* statement, int index, const Value& v) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(v))
        rc = sqlite3_bind_null(statement, index);
    else if (const auto* i = std::get_if<long long>(&v))
        rc = sqlite3_bind_int64(statement, index, *i);
    else if (const auto* d = std::get_if<double>(&v))
        rc = sqlite3_bind_double(statement, index, *d);
    else {
        const auto& s = std::get<std::string>(v);
        rc = sqlite3_bind_text(statement, index, s.data(), checkedSize(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail(db);
}

}  // namespace detail

namespace {

using detail::trim;

// Finite values go through text::sqlNumber; infinities become "Inf" or "-Inf".
std::string formatReal(double d) {
    if (std::isfinite(d)) return text::sqlNumber(d);
    return d > 0 ? "Inf" : "-Inf";  // SQLite keeps overflowing reals as infinities
}

// Non-finite gives 0; values at or past ±2^63 saturate to the long long limits; otherwise rounds
// half away from zero, so 2.5 gives 3 and -2.5 gives -3.
long long clampToInt(double d) {
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2233720368547758e18) return LLONG_MAX;
    if (d <= -9.2233720368547758e18) return LLONG_MIN;
    return std::llround(d);
}

// from_chars rejects a leading '+', hence it is dropped first; trailing text is allowed, so
// "1.5kg" gives 1.5, while no digits at all or an out-of-range value give nullopt.
std::optional<double> parseReal(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), d);
    if (result.ec != std::errc() || result.ptr == s.data()) return std::nullopt;
    return d;
}

}  // namespace

std::string valueText(const Value& v) {
    if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return formatReal(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// Strings are read as a whole integer first; "12.7" stops at '.', so parseReal gives 12.7 and the
// result is 13, and "99999999999999999999" overflows the integer read, parses as 1e20 and
// saturates to LLONG_MAX.
long long valueInt(const Value& v) {
    if (const auto* i = std::get_if<long long>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return clampToInt(*d);
    if (const auto* s = std::get_if<std::string>(&v)) {
        std::string_view t = trim(*s);
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        long long i = 0;
        const auto result = std::from_chars(t.data(), t.data() + t.size(), i);
        if (result.ec == std::errc() && result.ptr == t.data() + t.size()) return i;
        if (const auto d = parseReal(t)) return clampToInt(*d);
        return result.ec == std::errc() ? i : 0;  // leading digits, else 0
    }
    return 0;
}

// A string without a leading number, and null, give 0.
double valueDouble(const Value& v) {
    if (const auto* i = std::get_if<long long>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) return parseReal(*s).value_or(0.0);
    return 0;
}

}  // namespace unitarc::db

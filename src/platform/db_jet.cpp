// The Jet dialect: its connection text, and the SQL that SQLite reads otherwise.
#include "platform/db_jet.h"

#include <utility>
#include <vector>

#include "platform/db_detail.h"

namespace unitarc::db {

namespace {

using detail::equalsNoCase;
using detail::lowerAscii;
using detail::trim;

// Jet's Right() under a name that is not an SQLite keyword.
constexpr const char* kRightFunction = "jet_right";

// Right(x, n): the last n characters of x; null in, null out.
void jetRight(sqlite3_context* context, int, sqlite3_value** argv) {
    // Null in either argument gives null before the count is read.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // A count that is text or real is converted by SQLite to an integer here.
    const sqlite3_int64 count = sqlite3_value_int64(argv[1]);
    if (count < 0) {
        sqlite3_result_error(context, "Right(): negative length", -1);
        return;
    }
    // Called after the type check; a null pointer here means SQLite could not make the text.
    const auto* text = sqlite3_value_text(argv[0]);
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    // Walks back from the byte end counting characters, skipping UTF-8 continuation bytes: for
    // "a中b" (5 bytes) and count 2, start goes 5→4 then 3→1, giving "中b"; a count past the length
    // yields the whole text.
    int start = sqlite3_value_bytes(argv[0]);
    const int end = start;
    for (sqlite3_int64 taken = 0; start > 0 && taken < count; ++taken) {
        --start;
        while (start > 0 && (text[start] & 0xC0) == 0x80) --start;  // back over continuation bytes
    }
    sqlite3_result_text(context, reinterpret_cast<const char*>(text) + start, end - start, SQLITE_TRANSIENT);
}

// Keys are compared trimmed and in lower case; any "jet oledb:" key counts as known.
bool isKnownKey(std::string_view key) {
    static constexpr std::string_view keys[] = {"provider",   "data source", "persist security info",
                                                "password",   "user id",     "mode",
                                                "extended properties"};
    const std::string lower = lowerAscii(trim(key));
    if (lower.starts_with("jet oledb:")) return true;
    for (auto k : keys)
        if (lower == k) return true;
    return false;
}

// Splits at '|': "Read" makes it read-only, but any "Write" or "ReadWrite" token wins at once, so
// "Read|Write" is false and "Read|Share Deny None" true.
bool readOnlyMode(std::string_view mode) {
    bool read = false;
    while (!mode.empty()) {
        const std::size_t bar = mode.find('|');
        const std::string token = lowerAscii(trim(mode.substr(0, bar)));
        if (token == "read") read = true;
        if (token == "write" || token == "readwrite") return false;
        mode = bar == std::string_view::npos ? std::string_view{} : mode.substr(bar + 1);
    }
    return read;
}

}  // namespace

// No ';' follows the password; the path is inserted as given, and parseConnectionText rejoins a
// ';' inside it unless the next part looks like a known key.
std::string connectionText(std::string_view path, std::string_view password) {
    std::string text = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";
    text += path;
    text += ";";
    text += "Persist Security Info=False;";
    if (!password.empty()) {
        text += "Jet OLEDB:Database Password=";
        text += password;
    }
    return text;
}

// Splits at ';'; the first "key=value" starts a pair with any key, later segments only when their
// key is known, otherwise they are glued back onto the previous value: "Data
// Source=C:\a;b.db;Mode=Read" gives data source "C:\a;b.db" and read-only.
ConnectionSettings parseConnectionText(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t semi = text.find(';', pos);
        const std::string_view segment =
            text.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
        const bool last = semi == std::string_view::npos;
        const std::size_t eq = segment.find('=');
        if (eq != std::string_view::npos && (pairs.empty() || isKnownKey(segment.substr(0, eq)))) {
            pairs.emplace_back(lowerAscii(trim(segment.substr(0, eq))), std::string(segment.substr(eq + 1)));
        } else if (!pairs.empty() && !(last && segment.empty())) {
            // Not a key of its own: the ";" belonged to the value before.
            pairs.back().second += ';';
            pairs.back().second += segment;
        }
        if (last) break;
        pos = semi + 1;
    }
    ConnectionSettings settings;
    // A repeated key overrides the earlier one; values keep their surrounding blanks, keys do not.
    for (auto& [key, value] : pairs) {
        if (key == "provider")
            settings.provider = value;
        else if (key == "data source")
            settings.dataSource = value;
        else if (key == "jet oledb:database password" || key == "password")
            settings.password = value;
        else if (key == "mode")
            settings.readOnly = readOnlyMode(value);
    }
    return settings;
}

namespace detail {

// Only the word "right" in any case followed by optional blanks and '(' is replaced, so "SELECT
// Right(Name, 3)" becomes "SELECT jet_right(Name, 3)" while a column named Right, or [Right] and
// 'right(' in literals, stay.
std::string rewriteJet(std::string_view sql) {
    std::string out;
    std::size_t copied = 0;
    forEachWord(sql, [&](std::size_t start, std::size_t length) {
        if (!equalsNoCase(sql.substr(start, length), "right")) return;
        std::size_t after = start + length;
        while (after < sql.size() && (sql[after] == ' ' || sql[after] == '\t' || sql[after] == '\r' ||
                                      sql[after] == '\n'))
            ++after;
        if (after >= sql.size() || sql[after] != '(') return;
        out.append(sql.substr(copied, start - copied));
        out += kRightFunction;
        copied = start + length;
    });
    // Appends everything after the last replacement, or the whole text when none was made.
    out.append(sql.substr(copied));
    return out;
}

// Runs on every connection, opened or borrowed, since rewritten SQL calls this name.
void registerJetFunctions(sqlite3* db) {
    const int rc = sqlite3_create_function_v2(db, kRightFunction, 2,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                              jetRight, nullptr, nullptr, nullptr);
    // Busy means the function is already there and in use by a running statement.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) fail(db);
}

}  // namespace detail

}  // namespace unitarc::db

#pragma once
// Internal to the db layer: the SQLite plumbing and the dialect helpers its parts share.
#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db_value.h"

namespace unitarc::db::detail {

char lowerAscii(char c);
std::string lowerAscii(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);
std::string_view trim(std::string_view s);

// Bytes of UTF-8 sequences count as identifier characters: Chinese column names.
inline bool isIdentChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '$' || u >= 0x80;
}

// Calls f(position, length) for every word of the SQL text that stands outside string
// literals, quoted or bracketed names and comments.
template <class F>
void forEachWord(std::string_view sql, F&& f) {
    const std::size_t n = sql.size();
    std::size_t i = 0;
    const auto skipTo = [&](std::size_t from, std::string_view end) {
        const std::size_t at = sql.find(end, from);
        return at == std::string_view::npos ? n : at + end.size();
    };
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`') {
            // A doubled quote stays inside the literal.
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            i = j;
        } else if (c == '[') {
            i = skipTo(i + 1, "]");
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            i = skipTo(i + 2, "\n");
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            i = skipTo(i + 2, "*/");
        } else if (isIdentChar(c)) {
            const std::size_t start = i;
            while (i < n && isIdentChar(sql[i])) ++i;
            f(start, i - start);
        } else {
            ++i;
        }
    }
}

// The Jet SQL that SQLite reads otherwise, rewritten: Right(x, n) becomes a call of the
// function that registerJetFunctions() adds under another name.
std::string rewriteJet(std::string_view sql);
void registerJetFunctions(sqlite3* db);

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

[[noreturn]] void fail(sqlite3* db);
int checkedSize(std::size_t size);

// Prepares the first statement of sql; *rest receives what follows it. A null result
// means the text held only blanks or comments.
StatementHandle prepare(sqlite3* db, std::string_view sql, std::string_view* rest = nullptr);
// Steps a statement to its end, discarding rows.
void run(sqlite3* db, sqlite3_stmt* statement);
void runAll(sqlite3* db, std::string_view sql);

Value readColumn(sqlite3_stmt* statement, int column);
void bindValue(sqlite3* db, sqlite3_stmt* statement, int index, const Value& v);

}  // namespace unitarc::db::detail

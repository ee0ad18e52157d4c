/*
 * Turns attribute documents into editor rows and back, checks and converts what users type, and
 * reads and writes an entity's BaseInfo. Rows and children are paired by position: xmlToRows reads
 * the children in order, and rowsToXml writes row i back into child i. valueSpaces yields one
 * entry per child in the same order, and attributeFault looks up row i's value space by that same
 * index. parseDateTime is used both by attributeFault and by typedValue, so both accept the same
 * dates. writeBaseInfo raises the row's KQTag together with every new BaseInfo.
 */
#include "store/attributes.h"

#include <algorithm>
#include <charconv>
#include <variant>

#include "platform/text.h"
#include "store/schema.h"

namespace unitarc::store {

namespace {

constexpr std::string_view kName = "name";
constexpr std::string_view kValueSpace = "valuespace";

// Every byte at or below the space character counts as blank, control characters included; because
// of the unsigned cast, bytes above 0x7F are never blank.
bool isSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// Strips blanks from both ends only, so "  a b " becomes "a b" and an all-blank text becomes "".
std::string trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

int xmlToRows(const xml::Document& doc, std::vector<AttributeRow>& rows) {
    const xml::Node root = doc.documentElement();
    if (!root) return -1;
    // The rows are collected apart and assigned only at the end; when the function returns -1, the
    // caller's vector is left as it was.
    std::vector<AttributeRow> read;
    for (const xml::Node& child : root.childElements()) read.push_back({child.attributeOr(kName), child.text()});
    rows = std::move(read);
    return 1;
}

int rowsToXml(const std::vector<AttributeRow>& rows, xml::Document& doc) {
    const xml::Node root = doc.documentElement();
    if (!root) return -1;
    const std::vector<xml::Node> children = root.childElements();
    // This check runs before any child is touched. Children beyond the last row are never visited.
    if (children.size() < rows.size()) return -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        xml::Node child = children[i];
        // A child holding elements of its own would lose them to a rewritten text.
        if (child.attributeOr(kName) != rows[i].name) child.setAttribute(kName, rows[i].name);
        if (child.text() != rows[i].value) child.setText(rows[i].value);
    }
    return 1;
}

std::vector<std::string> valueSpaces(const xml::Document& doc) {
    std::vector<std::string> spaces;
    const xml::Node root = doc.documentElement();
    if (!root) return spaces;
    for (const xml::Node& child : root.childElements()) {
        // For example, a valuespace of " a|b " yields "a,b", which listed() later splits on the
        // commas.
        std::string space = trimmed(child.attributeOr(kValueSpace));
        std::replace(space.begin(), space.end(), '|', ',');
        spaces.push_back(std::move(space));
    }
    return spaces;
}

int fillDataItems(xml::Document& doc, const std::string& organId, double today) {
    const xml::Node root = doc.documentElement();
    if (!root) return -1;
    // The date is formatted once. CWKJQJNF takes its first four characters and BBRQ the whole
    // text.
    const std::string date = text::formatDate(today);
    for (xml::Node child : root.childElements()) {
        // Names are matched after upper-casing, so an element named sjdwdm is filled just as
        // SJDWDM is.
        const std::string code = text::upperLatin(child.name());
        if (code == "SJDWDM")
            child.setText(organId);
        else if (code == "CWKJQJNF")
            child.setText(date.substr(0, 4));
        else if (code == "CWKJQJYJ")
            child.setText("全年");
        else if (code == "SQHSH")
            child.setText("审前");
        else if (code == "BJHHZ")
            child.setText("本级");
        else if (code == "BBRQ")
            child.setText(date);
    }
    return 1;
}

// Only the code comes from the caller, and it passes through text::quoted. The table and column
// names are the schema's constants.
std::string baseInfoSql(const std::string& code) {
    return "Select " + std::string(schema::col::BaseInfo) + " from " + std::string(schema::table::AuditedDeptInfo) +
           " where " + std::string(schema::col::AuditedDeptCode) + "=" + text::quoted(code);
}

std::string entityRowSql(const std::string& code) {
    return "Select * from " + std::string(schema::table::AuditedDeptInfo) + " where " +
           std::string(schema::col::AuditedDeptCode) + "=" + text::quoted(code);
}

std::string readBaseInfo(db::Connection& connection, const std::string& code) {
    db::Query query(&connection);
    query.open(baseInfoSql(code));
    // Only the first row the statement returns is read.
    if (query.eof()) throw db::Error("no entity of code " + code);
    return query.text(schema::col::BaseInfo);
}

void writeBaseInfo(db::Connection& connection, const std::string& code, const std::string& xmlText) {
    db::Query query(&connection);
    query.open(entityRowSql(code));
    if (query.eof()) throw db::Error("no entity of code " + code);
    try {
        // The tag is read before the edit starts, so the stored tag is exactly one more than the
        // value read here.
        const long long tag = query.integer(schema::col::KQTag);
        query.edit();
        query.setValue(schema::col::BaseInfo, xmlText);
        query.setValue(schema::col::KQTag, tag + 1);
        query.post();
    } catch (...) {
        // Any failure between edit and post abandons the pending change before the error goes on
        // to the caller.
        query.cancel();
        throw;
    }
}

namespace {

// The parts of a text between runs of blanks.
std::vector<std::string_view> words(std::string_view s) {
    // Splits on runs of blanks: "  2025-01-31   8:05 " gives "2025-01-31" and "8:05", and an empty
    // or all-blank text gives no parts.
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        const std::size_t start = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        if (i > start) parts.push_back(s.substr(start, i - start));
    }
    return parts;
}

// Digits only, below the limit.
std::optional<int> clockPart(std::string_view s, int limit) {
    // One or two digits only: "7" and "07" both give 7, "24" against a limit of 24 fails, and ""
    // or "123" fails.
    if (s.empty() || s.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value < limit ? std::optional<int>(value) : std::nullopt;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

// The day number comes from text::parseShortDate, and the time is added as a fraction of a day.
// For "2025-01-31 12:30", that is (12·3600 + 30·60) / 86400 = 45000 / 86400 ≈ 0.5208 on top of the
// day. A text with a day alone returns the day unchanged.
std::optional<double> parseDateTime(std::string_view typed) {
    const std::vector<std::string_view> parts = words(typed);
    if (parts.empty() || parts.size() > 2) return std::nullopt;
    const std::optional<double> day = text::parseShortDate(parts[0]);
    if (!day || parts.size() == 1) return day;
    std::vector<std::string_view> clock;
    // Splits on every colon. When no colon is left, the whole remainder is taken as the last part.
    // "8:" therefore gives "8" and "", and the empty part then fails in clockPart.
    for (std::string_view rest = parts[1];;) {
        const std::size_t colon = rest.find(':');
        clock.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    // Two parts are read as hours and minutes, three as hours, minutes and seconds. Seconds
    // default to 0.
    if (clock.size() < 2 || clock.size() > 3) return std::nullopt;
    constexpr int limits[3] = {24, 60, 60};
    int values[3] = {0, 0, 0};
    for (std::size_t i = 0; i < clock.size(); ++i) {
        const std::optional<int> value = clockPart(clock[i], limits[i]);
        if (!value) return std::nullopt;
        values[i] = *value;
    }
    return *day + (values[0] * 3600 + values[1] * 60 + values[2]) / 86400.0;
}

namespace {

// Matches a word anywhere in the caption, unlike endsWithAny below.
bool containsAny(std::string_view caption, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(caption, w); });
}

// By its last word: 金额单位 names a unit, not an amount.
bool endsWithAny(std::string_view caption, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return caption.ends_with(w); });
}

std::optional<long long> wholeNumber(std::string_view s) {
    long long n = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
    // std::from_chars takes no leading '+' and no blanks, and the whole text must be consumed.
    // "2025" passes, while "+2025" and "20x5" fail.
    if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// A plain decimal number, with a sign, thousands commas and a trailing 元 or % allowed.
bool isNumber(std::string_view s) {
    // Commas are removed at any position before the check. Each unit is then stripped at most
    // once, 元 first, and only when something comes before it. "1,200.50元" thus becomes "1200.50"
    // and passes, while "元" alone and "." fail.
    std::string plain;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] != ',') plain += s[i];
    for (std::string_view unit : {std::string_view("元"), std::string_view("%")})
        if (plain.size() > unit.size() && plain.compare(plain.size() - unit.size(), unit.size(), unit) == 0)
            plain.resize(plain.size() - unit.size());
    std::string_view rest = plain;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
    bool digit = false, point = false;
    for (char c : rest) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

// The trimmed caption in square brackets, used to name the item in a message.
std::string quoted(const AttributeRow& row) { return "[" + trimmed(row.name) + "]"; }

// Each comma-separated entry is trimmed and compared exactly. For "a, b", the entries are "a" and
// "b". An empty space gives one empty entry, which never matches, because attributeFault only
// looks up non-empty values.
bool listed(std::string_view space, std::string_view value) {
    for (std::size_t start = 0; start <= space.size();) {
        const std::size_t comma = std::min(space.find(',', start), space.size());
        if (trimmed(space.substr(start, comma - start)) == value) return true;
        start = comma + 1;
    }
    return false;
}

}  // namespace

// Returns at the first faulty row. The caption decides the check, in this order: entity name,
// date, year, month, amount. A caption holding both 日期 and 年度 is therefore checked as a date.
std::string attributeFault(const std::vector<AttributeRow>& rows, const std::vector<std::string>& valueSpaces) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AttributeRow& row = rows[i];
        const std::string caption = trimmed(row.name);
        const std::string value = trimmed(row.value);
        // The entity-name row is recognised by an exact match of its trimmed caption. It is
        // required to be non-empty and gets no other check, not even against its value space.
        if (caption == schema::alias::AuditedDeptName) {
            if (value.empty()) return std::string(schema::alias::AuditedDeptName) + "不能为空！";
            continue;
        }
        // Row i is matched against valueSpaces[i], so the spaces must be given in the rows' order.
        // Rows past the end of the list simply have no space.
        if (value.empty() || (i < valueSpaces.size() && listed(valueSpaces[i], value))) continue;
        if (containsAny(caption, {"日期", "时间"})) {
            if (!parseDateTime(value)) return quoted(row) + "不是有效的日期：" + value + "（应如 2025-01-31）";
        } else if (containsAny(caption, {"年份", "年度"})) {
            const std::optional<long long> year = wholeNumber(value);
            if (!year || *year < 1900 || *year > 9999) return quoted(row) + "不是有效的年份：" + value;
        } else if (contains(caption, "月份")) {
            const std::optional<long long> month = wholeNumber(value);
            const bool span = value == "全年" || value == "上半年" || value == "下半年";
            // "01" parses as 1 and passes. Of the three spans, only 全年 is named in the message.
            if (!span && (!month || *month < 1 || *month > 12)) return quoted(row) + "应为1至12的月份或“全年”：" + value;
        } else if (endsWithAny(caption, {"金额", "资本", "人数", "数量", "面积", "比例"})) {
            if (!isNumber(value)) return quoted(row) + "不是有效的数字：" + value;
        }
    }
    return {};
}

// The current value picks the kind. Any column whose current value is a double is treated as a
// date, as is any column titled with 时间 or 日期 whatever it holds.
std::optional<db::Value> typedValue(std::string_view column, const db::Value& current, std::string_view typed) {
    const std::string_view bare = [&] {
        std::string_view s = typed;
        while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
        while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
        return s;
    }();
    if (std::holds_alternative<double>(current) || contains(column, "时间") || contains(column, "日期")) {
        // An empty text clears the cell to a default-constructed value instead of failing.
        if (bare.empty()) return db::Value{};
        const std::optional<double> day = parseDateTime(bare);
        if (!day) return std::nullopt;
        return db::Value{*day};
    }
    if (std::holds_alternative<long long>(current)) {
        std::string_view digits = bare;
        // A leading '+' is removed here because std::from_chars would refuse it. A minus sign is
        // still accepted, and a number out of range fails through the error code.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        long long n = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return db::Value{n};
    }
    // Unlike the two branches above, the text is stored untrimmed.
    return db::Value{std::string(typed)};
}

}  // namespace unitarc::store

#include "store/attributes.h"

#include <algorithm>

#include "platform/text.h"
#include "store/schema.h"

namespace unitarc::store {

namespace {

constexpr std::string_view kName = "name";
constexpr std::string_view kValueSpace = "valuespace";

bool isSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

int xmlToRows(const xml::Document& doc, std::vector<AttributeRow>& rows) {
    const xml::Node root = doc.documentElement();
    if (!root) return -1;
    std::vector<AttributeRow> read;
    for (const xml::Node& child : root.childElements()) read.push_back({child.attributeOr(kName), child.text()});
    rows = std::move(read);
    return 1;
}

int rowsToXml(const std::vector<AttributeRow>& rows, xml::Document& doc) {
    const xml::Node root = doc.documentElement();
    if (!root) return -1;
    const std::vector<xml::Node> children = root.childElements();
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
        std::string space = trimmed(child.attributeOr(kValueSpace));
        std::replace(space.begin(), space.end(), '|', ',');
        spaces.push_back(std::move(space));
    }
    return spaces;
}

int fillDataItems(xml::Document& doc, const std::string& organId, double today) {
    const xml::Node root = doc.documentElement();
    if (!root) return -1;
    const std::string date = text::formatDate(today);
    for (xml::Node child : root.childElements()) {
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

std::string baseInfoSql(const std::string& code) {
    return "Select " + std::string(schema::col::BaseInfo) + " from " + std::string(schema::table::AuditedDeptInfo) +
           " where " + std::string(schema::col::AuditedDeptCode) + "=" + text::quoted(code);
}

std::string entityRowSql(const std::string& code) {
    return "Select * from " + std::string(schema::table::AuditedDeptInfo) + " where " +
           std::string(schema::col::AuditedDeptCode) + "=" + text::quoted(code);
}

std::string readBaseInfo(db::Query& query, const std::string& code) {
    query.open(baseInfoSql(code));
    if (query.eof()) throw db::Error("no entity of code " + code);
    return query.text(schema::col::BaseInfo);
}

void writeBaseInfo(db::Query& query, const std::string& code, const std::string& xmlText) {
    query.open(entityRowSql(code));
    if (query.eof()) throw db::Error("no entity of code " + code);
    try {
        const long long tag = query.integer(schema::col::KQTag);
        query.edit();
        query.setValue(schema::col::BaseInfo, xmlText);
        query.setValue(schema::col::KQTag, tag + 1);
        query.post();
    } catch (...) {
        query.cancel();
        throw;
    }
}

}  // namespace unitarc::store

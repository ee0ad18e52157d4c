#pragma once
// Attribute documents as the two-column editors show them: each child element of the
// document element is one row, its `name` attribute the caption and its text the value. The
// entity's basic information lives in its AuditedDeptInfo row; a financial-data item's values
// in the data file beside its report.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db.h"
#include "platform/xml.h"

namespace unitarc::store {

struct AttributeRow {
    std::string name, value;
};

// The rows of the document's children, in order: 1, or -1 when the document is not loaded.
int xmlToRows(const xml::Document& doc, std::vector<AttributeRow>& rows);
// Writes the rows back into the first children: 1, or -1 when the document is not loaded or
// has fewer children than rows (the document is then unchanged). Only captions and values
// that differ are written, so an unchanged child keeps its form.
int rowsToXml(const std::vector<AttributeRow>& rows, xml::Document& doc);

// One entry per child: its `valuespace` attribute trimmed, every "|" turned into ",", or ""
// when it has none.
std::vector<std::string> valueSpaces(const xml::Document& doc);

// The items a newly placed financial-data item fills in, by element name in upper case:
// SJDWDM the audit organ's code, CWKJQJNF the year of `today`, CWKJQJYJ "全年", SQHSH "审前",
// BJHHZ "本级", BBRQ the date of `today`; every other item keeps its text. -1 when the
// document is not loaded.
int fillDataItems(xml::Document& doc, const std::string& organId, double today);

// The first item of an attribute document that cannot be stored as it is, as the message
// that names it; "" when every item is fit. Items are judged by their caption: the entity
// name must not be empty; a date (日期, 时间) must be a real day; a year (年份, 年度) a
// year; a month (月份) 1 to 12, 全年, 上半年 or 下半年; an amount or count (a caption ending in
// 金额, 资本, 人数, 数量, 面积 or 比例) a number. An empty value passes everywhere but in the
// name, and so does a value that its item's value space lists (valueSpaces: one per row, ","
// between values, as valueSpaces() gives them).
std::string attributeFault(const std::vector<AttributeRow>& rows, const std::vector<std::string>& valueSpaces = {});

// Leading and trailing spaces and control characters removed.
std::string trimmed(std::string_view s);

// The basic-information editor's statements.
std::string baseInfoSql(const std::string& code);
std::string entityRowSql(const std::string& code);

// The entity's BaseInfo. Throws db::Error when the statement fails or the entity has no row.
std::string readBaseInfo(db::Connection& connection, const std::string& code);
// Sets the entity's BaseInfo to the text and its KQTag to one more than it was, in one
// statement, so that a failure (thrown) leaves the row as it was.
void writeBaseInfo(db::Connection& connection, const std::string& code, const std::string& xmlText);

// A date typed into an attribute grid ("yyyy-mm-dd", "yyyy/m/d", "yyyy-m-d"), with the time of
// day ("h:mm" or "h:mm:ss") when one follows it after blanks; nullopt for anything else.
std::optional<double> parseDateTime(std::string_view typed);
// The value a text typed into the material attribute grid gives the column, judged by the value
// it replaces: a date (a day number there, or a column titled with 时间 or 日期) takes a date
// with or without its time, or nothing at all (null); an integer an integer; anything else the
// text as typed. nullopt when the text is no value of that kind.
std::optional<db::Value> typedValue(std::string_view column, const db::Value& current, std::string_view typed);

}  // namespace unitarc::store

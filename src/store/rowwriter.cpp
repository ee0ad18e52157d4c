/*
 * Writes one material row into its category's table, with insert and update statements built from
 * the schema's column list. insertSql and updateSql walk the columns in table order, and run binds
 * values in that same order, filtered by written, so the markers and the bindings line up. A
 * RowWriter prepares each statement on first use and reuses it, resetting it after every run.
 * nextDirIndex and completeForWrite fill in what a material operation adds before a row is
 * written.
 */
#include "store/rowwriter.h"

#include <cmath>
#include <stdexcept>

#include "platform/text.h"
#include "store/ids.h"

namespace unitarc::store {

namespace {

namespace col = schema::col;
using schema::Kind;

// Throws std::invalid_argument when the kind has no category or its table is not among the entity
// tables, so a writer is never built without a table.
const schema::Table& tableOf(Kind kind) {
    const schema::Category* category = schema::category(kind);
    const schema::Table* table = category ? schema::entityTable(category->table) : nullptr;
    if (!table) throw std::invalid_argument("no material table for kind " + std::to_string(schema::number(kind)));
    return *table;
}

// An insert writes every column; an update leaves the row's keys and position (DirID, PDirID,
// DirIndex) as they are, and with keepAuditIds also FileID and the audit organ code. updateSql and
// run both go through this test, so the Set list and the bindings agree.
bool written(std::string_view column, bool update, bool keepAuditIds) {
    if (!update) return true;
    if (column == col::DirID || column == col::PDirID || column == col::DirIndex) return false;
    return !(keepAuditIds && (column == col::FileID || column == col::AuditOrganCode));
}

// A date goes in as the text an SQL literal would hold (15 digits), which the REAL column
// turns into the number that text gives: rows read back the same whichever way they came.
void bindDate(db::Statement& s, int index, double value) {
    // NaN or infinity has no numeric literal, so it is stored as NULL.
    if (!std::isfinite(value))
        s.bindNull(index);
    else
        s.bindText(index, text::sqlNumber(value));
}

void bindColumn(db::Statement& s, int index, std::string_view c, Kind kind, const MaterialRow& row,
                long long dirIndex) {
    if (c == col::AuditedDeptCode || c == col::EntityIdentCode) return s.bindText(index, row.code);
    if (c == col::DirID) return s.bindText(index, row.dirId);
    if (c == col::PDirID) return s.bindText(index, row.pDirId);
    if (c == col::DirIndex) return s.bindInt64(index, dirIndex);
    if (c == col::KQTag) return s.bindInt64(index, row.kqTag);
    if (c == col::FileTag) return s.bindInt64(index, row.fileTag);
    if (c == col::Name) return s.bindText(index, row.name);
    if (c == col::NodeID) return s.bindText(index, row.nodeId);
    // An empty Type falls back to the category's code.
    if (c == col::Type) return s.bindText(index, row.type.empty() ? schema::category(kind)->code : row.type);
    if (c == col::FileID) return s.bindText(index, row.fileId);
    if (c == col::FileName) return s.bindText(index, row.fileName);
    if (c == col::ImageIndex) return s.bindInt64(index, row.imageIndex);
    if (c == col::CanVisible) return s.bindInt64(index, row.canVisible);
    if (c == col::CreateTime) return bindDate(s, index, row.createTime);
    if (c == col::FinanceResourceName || c == col::TransResourceName) return s.bindText(index, row.materialName);
    if (c == col::FinanceResourceDate || c == col::TransResourceDate) return bindDate(s, index, row.materialDate);
    if (c == col::ProjectSerial) return s.bindText(index, row.prjSerial);
    if (c == col::Title) return s.bindText(index, row.title);
    if (c == col::DocType) return s.bindText(index, row.docType);
    if (c == col::DocNumber) return s.bindText(index, row.docNo);
    if (c == col::IssuingUnit) return s.bindText(index, row.issuer);
    if (c == col::CopiedUnits) return s.bindText(index, row.copyTo);
    if (c == col::WrittenTime) return bindDate(s, index, row.written);
    if (c == col::FiledTime) return bindDate(s, index, row.filed);
    if (c == col::SubjectWords) return s.bindText(index, row.subject);
    if (c == col::Abstract) return s.bindText(index, row.summary);
    if (c == col::AuditOrganCode) return s.bindText(index, row.organCode);
    // A table column with no field here would leave a marker unbound; throwing stops the statement
    // before it runs.
    throw std::logic_error("no value for column " + std::string(c));
}

// Binds every written column in table order, then runs the statement; the statement is
// reset either way so that it can run again.
void run(db::Statement& s, const schema::Table& table, Kind kind, const MaterialRow& row, long long dirIndex,
         bool update, bool keepAuditIds) {
    try {
        // Markers count from 1: for columns A, B, C on an update that skips B, A binds 1, C binds
        // 2 and the Where DirID takes 3.
        int index = 0;
        for (const schema::Column& c : table.columns)
            if (written(c.name, update, keepAuditIds)) bindColumn(s, ++index, c.name, kind, row, dirIndex);
        // The last marker is the Where DirID of updateSql.
        if (update) s.bindText(++index, row.dirId);
        s.step();
    } catch (...) {
        // Resetting before the rethrow keeps the cached statement usable for the next row.
        s.reset();
        throw;
    }
    s.reset();
}

}  // namespace

RowWriter::RowWriter(db::Connection& connection, schema::Kind kind)
    : m_connection(connection), m_kind(kind), m_table(&tableOf(kind)) {}

std::string RowWriter::insertSql(schema::Kind kind) {
    const schema::Table& table = tableOf(kind);
    std::string names, markers;
    for (const schema::Column& c : table.columns) {
        if (!names.empty()) {
            names += ", ";
            markers += ", ";
        }
        names += c.name;
        markers += '?';
    }
    return "Insert Into " + std::string(table.name) + " (" + names + ") Values (" + markers + ")";
}

std::string RowWriter::updateSql(schema::Kind kind, bool keepAuditIds) {
    const schema::Table& table = tableOf(kind);
    std::string set;
    for (const schema::Column& c : table.columns) {
        if (!written(c.name, true, keepAuditIds)) continue;
        if (!set.empty()) set += ", ";
        set += std::string(c.name) + " = ?";
    }
    return "Update " + std::string(table.name) + " Set " + set + " Where DirID = ?";
}

void RowWriter::insert(const MaterialRow& row, long long dirIndex) {
    if (!m_insert) m_insert.emplace(m_connection, insertSql(m_kind));
    run(*m_insert, *m_table, m_kind, row, dirIndex, false, false);
}

bool RowWriter::update(const MaterialRow& row, bool keepAuditIds) {
    // The two update forms have different Set lists, so each keeps its own prepared statement.
    std::optional<db::Statement>& statement = keepAuditIds ? m_updateKeeping : m_update;
    if (!statement) statement.emplace(m_connection, updateSql(m_kind, keepAuditIds));
    run(*statement, *m_table, m_kind, row, 0, true, keepAuditIds);
    // True only when a row with row.dirId existed and was changed; false when no row matched.
    return m_connection.changes() > 0;
}

long long nextDirIndex(db::Connection& connection, schema::Kind kind) {
    db::Statement max(connection, "Select Max(DirIndex) From " + std::string(tableOf(kind).name));
    // One above the largest DirIndex of the whole table, across all entities: a largest value of 7
    // gives 8, and a query that steps no row gives 1.
    return (max.step() ? max.int64(0) : 0) + 1;
}

// Overrides what the caller set: KQTag 1, a fresh FileID drawn from the entity code, and the
// project's executing organ, which is "" when the host look-up fails.
void completeForWrite(const Context& ctx, MaterialRow& row) {
    row.kqTag = 1;
    row.fileId = newFileId(row.code);
    row.organCode = prjInfoField(ctx.host, ctx.serial, col::PrjExecuteOrganID);
}

}  // namespace unitarc::store

#include "store/rowindex.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "platform/fs.h"
#include "platform/text.h"

namespace unitarc::store {

namespace {

// A date column as a day number; text that is no date reads as the zero date.
double dateOf(const db::Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return text::parseShortDate(*s).value_or(0.0);
    return db::valueDouble(v);
}

// The table compares names without regard to the case of Latin letters.
std::string siblingKey(const std::string& parentDirId, const std::string& name) {
    std::string key = parentDirId;
    key += '\0';
    key += text::upperLatin(name);
    return key;
}

}  // namespace

namespace {

const schema::Category& categoryOf(schema::Kind kind) {
    const schema::Category* category = schema::category(kind);
    if (!category) throw std::invalid_argument("no material category of kind " + std::to_string(schema::number(kind)));
    return *category;
}

std::string markers(std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += i ? ",?" : "?";
    return list;
}

}  // namespace

void RowIndex::clear(schema::Kind kind) {
    m_kind = kind;
    m_rows.clear();
    m_byDirId.clear();
    m_byParent.clear();
    m_byParentAndName.clear();
    m_siblingsIndexed = false;
}

void RowIndex::load(const Context& ctx, schema::Kind kind, const std::string& code) {
    const schema::Category& category = categoryOf(kind);
    clear(kind);
    // One pass over a statement: a read-only walk needs neither a snapshot nor the editable
    // query's second preparation.
    db::Statement query(ctx.connection, "Select rowid As RowKey, * From " + std::string(category.table) +
                                            " Where AuditedDeptCode = ?");
    query.bindText(1, code);
    append(query, code);
}

void RowIndex::loadFolder(const Context& ctx, schema::Kind kind, const std::string& code,
                          const std::string& folderDirId) {
    const std::string table(categoryOf(kind).table);
    clear(kind);
    // "+" keeps SQLite off the entity's index, which would walk every row of the entity: the
    // folder's keys (DirID, PDirID) find the few rows wanted.
    const std::string head = "Select rowid As RowKey, * From " + table + " Where +AuditedDeptCode = ? and ";
    // The folder and its ancestors, climbing by DirID.
    std::vector<std::string> names;
    {
        db::Statement up(ctx.connection, head + "DirID = ?");
        std::string at = folderDirId;
        for (std::size_t steps = 0; steps < 256; ++steps) {
            up.reset();
            up.bindText(1, code);
            up.bindText(2, at);
            const std::size_t before = m_rows.size();
            append(up, code);
            if (m_rows.size() == before) break;
            const MaterialRow& row = m_rows.back();
            names.push_back(row.name);
            if (schema::isTopParent(row.pDirId) || m_byDirId.count(row.pDirId)) break;  // the top, or a loop
            at = row.pDirId;
        }
    }
    std::reverse(names.begin(), names.end());
    // A climb that ended at a missing parent starts the tree there, as the paths do.
    const std::string top = m_rows.empty() ? std::string() : m_rows.back().pDirId;
    // Every folder that leads to the same place on disk: the folders of the same names, level
    // by level from the tops, and the rows in them.
    std::vector<std::string> level{"", "0", "-1"};
    if (!schema::isTopParent(top)) level.push_back(top);
    for (std::size_t i = 0; i < names.size() && !level.empty(); ++i) {
        db::Statement same(ctx.connection, head + "FileTag = 0 and Name = ? and PDirID In (" + markers(level.size()) + ")");
        same.bindText(1, code);
        same.bindText(2, names[i]);
        for (std::size_t k = 0; k < level.size(); ++k) same.bindText(static_cast<int>(k) + 3, level[k]);
        std::vector<std::string> next;
        const std::size_t before = m_rows.size();
        append(same, code);
        for (std::size_t r = before; r < m_rows.size(); ++r) next.push_back(m_rows[r].dirId);
        // Rows already held (the climb's own) are not read twice but still lead on.
        for (const std::string& parent : level)
            for (const MaterialRow* child : children(parent))
                if (child->fileTag == 0 && text::upperLatin(child->name) == text::upperLatin(names[i]) &&
                    std::find(next.begin(), next.end(), child->dirId) == next.end())
                    next.push_back(child->dirId);
        level = std::move(next);
    }
    if (level.empty()) return;
    db::Statement inside(ctx.connection, head + "PDirID In (" + markers(level.size()) + ")");
    inside.bindText(1, code);
    for (std::size_t k = 0; k < level.size(); ++k) inside.bindText(static_cast<int>(k) + 2, level[k]);
    append(inside, code);
}

void RowIndex::append(db::Statement& query, const std::string& code) {
    const schema::Kind kind = m_kind;
    auto column = [&](std::string_view name) { return query.columnIndex(name); };
    namespace col = schema::col;
    const bool finance = kind == schema::Kind::FinanceResource;
    const int cRowKey = column("RowKey"), cDirId = column(col::DirID), cPDirId = column(col::PDirID), cName = column(col::Name),
              cNodeId = column(col::NodeID), cFileId = column(col::FileID), cType = column(col::Type),
              cFileName = column(col::FileName), cFileTag = column(col::FileTag), cKqTag = column(col::KQTag),
              cCreate = column(col::CreateTime), cVisible = column(col::CanVisible),
              cImage = column(col::ImageIndex), cDirIndex = column(col::DirIndex), cSerial = column(col::ProjectSerial),
              cMatName = column(finance ? col::FinanceResourceName : col::TransResourceName),
              cMatDate = column(finance ? col::FinanceResourceDate : col::TransResourceDate),
              cTitle = column(col::Title), cDocType = column(col::DocType), cDocNo = column(col::DocNumber),
              cIssuer = column(col::IssuingUnit), cCopyTo = column(col::CopiedUnits),
              cSubject = column(col::SubjectWords), cSummary = column(col::Abstract),
              cOrgan = column(col::AuditOrganCode), cWritten = column(col::WrittenTime),
              cFiled = column(col::FiledTime);

    while (query.step()) {
        auto value = [&](int c) { return c < 0 ? db::Value{} : query.value(c); };
        auto textOf = [&](int c) { return db::valueText(value(c)); };
        MaterialRow r;
        r.code = code;
        r.rowKey = db::valueInt(value(cRowKey));
        r.dirId = textOf(cDirId);
        r.pDirId = textOf(cPDirId);
        r.name = textOf(cName);
        r.nodeId = textOf(cNodeId);
        r.fileId = textOf(cFileId);
        r.type = textOf(cType);
        r.fileName = textOf(cFileName);
        r.fileTag = static_cast<int>(db::valueInt(value(cFileTag)));
        r.kqTag = static_cast<int>(db::valueInt(value(cKqTag)));
        r.createTime = db::valueDouble(value(cCreate));
        r.canVisible = static_cast<int>(db::valueInt(value(cVisible)));
        r.imageIndex = static_cast<int>(db::valueInt(value(cImage)));
        r.dirIndex = db::valueInt(value(cDirIndex));
        if (kind == schema::Kind::FinanceResource || kind == schema::Kind::TransResource) {
            r.materialName = textOf(cMatName);
            r.materialDate = dateOf(value(cMatDate));
        }
        if (kind == schema::Kind::AuditResource) {
            r.prjSerial = textOf(cSerial);
            r.title = textOf(cTitle);
            r.docType = textOf(cDocType);
            r.docNo = textOf(cDocNo);
            r.issuer = textOf(cIssuer);
            r.copyTo = textOf(cCopyTo);
            r.subject = textOf(cSubject);
            r.summary = textOf(cSummary);
            r.organCode = textOf(cOrgan);
            r.written = dateOf(value(cWritten));
            r.filed = dateOf(value(cFiled));
        }
        // A row read twice (by two ways of a partial load) is held once.
        if (const auto held = m_byDirId.find(r.dirId); held != m_byDirId.end() && m_rows[held->second].rowKey == r.rowKey)
            continue;
        m_byDirId.try_emplace(r.dirId, m_rows.size());
        m_byParent[r.pDirId].push_back(m_rows.size());
        m_siblingsIndexed = false;
        m_byParentAndName.clear();
        m_rows.push_back(std::move(r));
    }
}

const MaterialRow* RowIndex::find(const std::string& dirId) const {
    const auto it = m_byDirId.find(dirId);
    return it == m_byDirId.end() ? nullptr : &m_rows[it->second];
}

const MaterialRow* RowIndex::root() const {
    const auto it = m_byParent.find(std::string());
    return it == m_byParent.end() ? nullptr : &m_rows[it->second.front()];
}

std::vector<const MaterialRow*> RowIndex::children(const std::string& dirId) const {
    std::vector<const MaterialRow*> out;
    if (const auto it = m_byParent.find(dirId); it != m_byParent.end())
        for (std::size_t i : it->second) out.push_back(&m_rows[i]);
    return out;
}

std::vector<const MaterialRow*> RowIndex::siblingsNamed(const std::string& parentDirId,
                                                               const std::string& name) const {
    if (!m_siblingsIndexed) {
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            m_byParentAndName[siblingKey(m_rows[i].pDirId, m_rows[i].name)].push_back(i);
        m_siblingsIndexed = true;
    }
    std::vector<const MaterialRow*> out;
    if (const auto it = m_byParentAndName.find(siblingKey(parentDirId, name)); it != m_byParentAndName.end())
        for (std::size_t i : it->second) out.push_back(&m_rows[i]);
    return out;
}

std::optional<std::string> RowIndex::ancestorPath(const std::string& dirId) const {
    const MaterialRow* row = find(dirId);
    if (!row) return std::string();
    // Trees are shallow: the rows on the way are few, and a row met again means a loop.
    std::vector<const MaterialRow*> chain{row};
    for (const std::string* parent = &row->pDirId; !schema::isTopParent(*parent);) {
        const MaterialRow* up = find(*parent);
        if (!up || std::find(chain.begin(), chain.end(), up) != chain.end()) break;
        chain.push_back(up);
        parent = &up->pDirId;
    }
    std::string path;
    for (auto it = chain.rbegin(); it + 1 != chain.rend(); ++it) {
        if (!fs::isPlainComponent((*it)->name)) return std::nullopt;
        path += (*it)->name;
        path += '/';
    }
    return path;
}

const MaterialRow* RowIndex::companion(const std::string& parentDirId, const std::string& dirId,
                                     const std::string& name) const {
    // Both rows of an item are files: a folder of the item's name beside it is not its companion.
    for (const MaterialRow* r : siblingsNamed(parentDirId, name))
        if (r->dirId != dirId && r->fileTag == 1) return r;
    return nullptr;
}

}  // namespace unitarc::store

#include "package/reading.h"

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "platform/db.h"
#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/xml.h"
#include "store/ids.h"
#include "store/schema.h"

namespace unitarc::package {

namespace {


constexpr std::string_view kInsertHead[] = {
    "Insert Into FinanceDataInfo (AuditedDeptCode, DirID, PDirID, DirIndex,FileTag, KQTag, Name, NodeID, "
    "FileID,FileName, ImageIndex, Type, CanVisible) Values (",
    "Insert Into FinanceResourceInfo (AuditedDeptCode, DirID, PDirID, DirIndex,KQTag, FileTag, Name, NodeID, "
    "Type, FileID,被审计单位识别码, 财务资料名称, 财务资料日期,FileName, ImageIndex, CanVisible) Values (",
    "Insert Into TransResourceInfo (AuditedDeptCode, DirID, PDirID, DirIndex,KQTag, FileTag, Name, NodeID, "
    "Type, FileID,业务资料名称, 被审计单位识别码, 业务资料日期,FileName, ImageIndex, CanVisible) Values (",
    "Insert Into AuditResourceInfo (AuditedDeptCode, DirID, PDirID, DirIndex,KQTag, FileTag, Name, NodeID, "
    "被审计单位识别码, Type,项目编号, 标题, 类型, 文号, 发文单位, 抄送单位,成文时间, 归档时间, 主题词, 摘要, "
    "FileID,审计机关代码, FileName, ImageIndex, CanVisible) Values (",
};

using schema::Category;
using schema::Kind;


// Values joined by ",", as the reading writes them.
class Values {
public:
    Values& text(std::string_view s) { return raw(text::quoted(s)); }
    Values& integer(long long v) { return raw(std::to_string(v)); }
    Values& date(double v) { return raw(text::sqlNumber(v)); }
    std::string close() const { return m_text + ")"; }

private:
    Values& raw(const std::string& s) {
        if (!m_first) m_text += ",";
        m_text += s;
        m_first = false;
        return *this;
    }
    std::string m_text;
    bool m_first = true;
};

// A parameter marker for each value, in the same order.
class Markers {
public:
    Markers& text(std::string_view) { return raw(); }
    Markers& integer(long long) { return raw(); }
    Markers& date(double) { return raw(); }
    std::string close() const { return m_text + ")"; }

private:
    Markers& raw() {
        m_text += m_text.empty() ? "?" : ",?";
        return *this;
    }
    std::string m_text;
};

// The same values bound to a prepared insert. A date goes in as the text the SQL would hold
// (15 digits), which the REAL column turns into the number that text gives.
class Binder {
public:
    explicit Binder(db::Statement& statement) : m_statement(statement) {}
    Binder& text(std::string_view s) {
        m_statement.bindText(++m_index, s);
        return *this;
    }
    Binder& integer(long long v) {
        m_statement.bindInt64(++m_index, v);
        return *this;
    }
    Binder& date(double v) {
        const std::string number = text::sqlNumber(v);
        if (number == "NULL")
            m_statement.bindNull(++m_index);
        else
            m_statement.bindText(++m_index, number);
        return *this;
    }

private:
    db::Statement& m_statement;
    int m_index = 0;
};

// The values of a row in the order of the table's insert head: one list for the SQL text,
// the markers and the bound values.
template <class Sink>
bool rowValues(Sink& v, Kind kind, const store::MaterialRow& row, long long dirIndex) {
    v.text(row.code).text(row.dirId).text(row.pDirId).integer(dirIndex);
    switch (kind) {
    case Kind::FinanceData:
        v.integer(row.fileTag).integer(0).text(row.name).text(row.nodeId).text("").text(row.fileName)
            .integer(row.imageIndex).text(row.type).integer(row.canVisible);
        return true;
    case Kind::FinanceResource:
        v.integer(0).integer(row.fileTag).text(row.name).text(row.nodeId).text("CWZL").text("").text(row.code)
            .text(row.materialName).date(row.materialDate).text(row.fileName).integer(row.imageIndex)
            .integer(row.canVisible);
        return true;
    case Kind::TransResource:
        v.integer(0).integer(row.fileTag).text(row.name).text(row.nodeId).text("YWZL").text("")
            .text(row.materialName).text(row.code).date(row.materialDate).text(row.fileName)
            .integer(row.imageIndex).integer(row.canVisible);
        return true;
    case Kind::AuditResource:
        v.integer(0).integer(row.fileTag).text(row.name).text(row.nodeId).text(row.code).text("SJZL")
            .text(row.prjSerial).text(row.title).text(row.docType).text(row.docNo).text(row.issuer)
            .text(row.copyTo).date(row.written).date(row.filed).text(row.subject).text(row.summary).text("")
            .text(row.organCode).text(row.fileName).integer(row.imageIndex).integer(row.canVisible);
        return true;
    default:
        return false;
    }
}

std::string_view insertHead(Kind kind) {
    return kInsertHead[schema::number(kind) - schema::number(Kind::FinanceData)];
}

// A strict integer, as StrToInt reads one: optional sign and decimal digits, nothing else.
std::optional<int> toInteger(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

double dateOf(const xml::Node& e, std::string_view attribute) {
    const auto value = e.attribute(attribute);
    if (!value) return 0;
    return text::parseShortDate(*value).value_or(0);
}

bool isFileElement(const xml::Node& e) {
    const auto tag = e.attribute(kAttrFileTag);
    return tag && toInteger(*tag) == 1;
}

bool subtreeNamesAreSafe(const xml::Node& element) {
    for (const xml::Node& child : element.childElements()) {
        if (const auto name = child.attribute(kAttrName); name && !fs::isPlainComponent(*name)) return false;
        if (isFileElement(child) && !fs::isPlainComponent(child.text())) return false;
        // Element children of a file element are read as rows below it too.
        if (!subtreeNamesAreSafe(child)) return false;
    }
    return true;
}

// What a level failed to read: the level stops there.
struct ReadFailure {};

class Reader {
public:
    Reader(const Context& ctx, std::string code, std::string baseInfoFile)
        : m_ctx(ctx), m_code(std::move(code)), m_baseInfoFile(std::move(baseInfoFile)), m_now(text::now()) {}

    int importCategories(const xml::Node& allFiles);

private:
    int storeEntityRow(const xml::Node& allFiles);
    int insertCategoryRow(const Category& category, const std::string& id);
    int importLevel(const Category& category, const xml::Node& parent, const std::string& parentId, int visible);
    int importAuditFirstLevel(const xml::Node& category, const std::string& categoryId, int result);
    store::MaterialRow readElement(Kind kind, const xml::Node& e, const std::string& parentId, int visible) const;
    int insertRow(const Category& category, const store::MaterialRow& row);
    std::string claimId(const Category& category, const std::string& id);

    // What the reading keeps per table: thousands of rows go in through one prepared insert
    // and one prepared look-up, and the DirIndex maximum is read once, then counted on.
    struct Table {
        std::optional<ReadingInsert> insert;
        std::optional<db::Statement> lookup;
        std::optional<long long> nextIndex;
        // Node ids given out by this reading, folded as the table compares them.
        std::unordered_set<std::string> taken;
    };
    Table& table(const Category& category) { return m_tables[&category - schema::categories.data()]; }

    const Context& m_ctx;
    std::string m_code;
    std::string m_baseInfoFile;
    double m_now;
    Table m_tables[schema::categories.size()];
    bool m_entityStored = false;
};

// A node id that the package already used, or that the table holds, gets a fresh one: the
// element's children are read under the id returned, so they follow it.
std::string Reader::claimId(const Category& category, const std::string& id) {
    Table& t = table(category);
    std::unordered_set<std::string>& taken = t.taken;
    auto isTaken = [&](const std::string& candidate) {
        if (taken.count(text::upperLatin(candidate))) return true;
        if (!t.lookup) t.lookup.emplace(m_ctx.connection, "Select DirID From " + std::string(category.table) + " Where DirID = ?");
        db::Statement& lookup = *t.lookup;
        lookup.bindText(1, candidate);
        const bool found = lookup.step();
        lookup.reset();
        return found;
    };
    std::string claimed = id;
    while (isTaken(claimed)) claimed = store::newNodeId();
    taken.insert(text::upperLatin(claimed));
    return claimed;
}

int Reader::importCategories(const xml::Node& allFiles) {
    int result = reading::kNoCategories;
    for (const xml::Node& category : allFiles.childNodes()) {
        const std::string name = text::upperLatin(category.attributeOr(kAttrName));
        if (name.empty()) return reading::kNoCategoryName;

        if (name == kCategoryBaseInfo) {
            if (m_code.empty()) return reading::kEmptyEntityCode;
            result = storeEntityRow(allFiles);
            m_entityStored = result >= 0;
            continue;
        }
        const Category* known = schema::categoryByName(name);
        if (!known) {
            result = reading::kUnknownCategory;
            continue;
        }
        const auto given = category.attribute(kAttrNodeId);
        if (!given) return known->noNodeIdCode;
        const std::string id = claimId(*known, *given);
        insertCategoryRow(*known, id);
        if (known->kind == Kind::AuditResource) {
            result = importAuditFirstLevel(category, id, result);
        } else if (category.hasChildNodes()) {
            result = importLevel(*known, category, id, 1);
        }
    }
    // Without its basic information the entity would have rows but no entry to show,
    // delete or refuse a second import by: the package fails instead.
    if (result >= 0 && !m_entityStored) return reading::kNoBaseInfoCategory;
    return result;
}

int Reader::storeEntityRow(const xml::Node& allFiles) {
    try {
        const std::string entityName = text::upperLatin(allFiles.attributeOr(kAttrEntityName));
        std::string baseInfo;
        if (fs::isFile(m_baseInfoFile)) {
            xml::Document document;
            if (!document.loadFile(m_baseInfoFile)) return reading::kEntityRowFailed;
            document.setEncoding("gb2312");
            baseInfo = document.xmlText();
        }
        db::Query query(&m_ctx.connection);
        query.open("Select * From AuditedDeptInfo Where AuditedDeptCode = " + text::quoted(m_code));
        if (query.isEmpty())
            query.append();
        else
            query.edit();
        query.setValue("AuditedDeptCode", m_code);
        query.setValue("AuditedDeptName", entityName);
        query.setValue("DeptIndex", store::maxIndex(m_ctx, "AuditedDeptInfo", "DeptIndex") + 1);
        query.setValue("KQTag", 0LL);
        query.setValue("NodeID", std::string());
        query.setValue("Type", std::string("JBXX"));
        query.setValue("Name", std::string(kCategoryBaseInfo));
        query.setValue("BaseInfo", baseInfo);
        query.setValue("ImageIndex", 0LL);
        query.post();
        return reading::kBaseInfoStored;
    } catch (...) {
        return reading::kEntityRowFailed;
    }
}

int Reader::insertCategoryRow(const Category& category, const std::string& id) {
    store::MaterialRow row;
    row.code = m_code;
    row.dirId = id;
    row.nodeId = id;
    row.name = std::string(category.name);
    row.type = std::string(category.code);
    row.canVisible = 1;
    if (category.kind == Kind::FinanceResource || category.kind == Kind::TransResource) {
        row.materialName = row.name;
        row.materialDate = m_now;
    }
    return insertRow(category, row);
}

store::MaterialRow Reader::readElement(Kind kind, const xml::Node& e, const std::string& parentId,
                                       int visible) const {
    auto required = [&e](std::string_view attribute) {
        auto value = e.attribute(attribute);
        if (!value) throw ReadFailure{};
        return *value;
    };
    store::MaterialRow row;
    row.code = m_code;
    row.pDirId = parentId;
    row.dirId = required(kAttrNodeId);
    const auto fileTag = toInteger(required(kAttrFileTag));
    if (!fileTag) throw ReadFailure{};
    row.fileTag = *fileTag;
    row.name = required(kAttrName);
    row.nodeId = row.dirId;
    row.imageIndex = row.fileTag;
    row.canVisible = 1;
    switch (kind) {
    case Kind::FinanceData:
        row.type = e.attributeOr(kAttrType, "CWSJ");
        row.canVisible = text::upperLatin(row.type) == "CWSJ" ? 1 : 0;
        break;
    case Kind::FinanceResource:
        row.type = "CWZL";
        row.materialName = required(kAttrFinanceName);
        row.materialDate = dateOf(e, kAttrFinanceDate);
        break;
    case Kind::TransResource:
        row.type = "YWZL";
        row.materialName = required(kAttrTransName);
        row.materialDate = dateOf(e, kAttrTransDate);
        break;
    default:
        row.type = "SJZL";
        row.prjSerial = e.attributeOr(kAttrPrjSerial);
        row.title = e.attributeOr(kAttrTitle);
        row.docType = e.attributeOr(kAttrDocType);
        row.docNo = e.attributeOr(kAttrDocNo);
        row.issuer = e.attributeOr(kAttrIssuer);
        row.copyTo = e.attributeOr(kAttrCopyTo);
        row.written = dateOf(e, kAttrWritten);
        row.filed = dateOf(e, kAttrFiled);
        row.subject = e.attributeOr(kAttrSubject);
        row.summary = e.attributeOr(kAttrSummary);
        row.organCode = e.attributeOr(kAttrOrganId);
        row.canVisible = visible;
        break;
    }
    if (row.fileTag == 1) row.fileName = e.text();
    return row;
}

int Reader::importLevel(const Category& category, const xml::Node& parent, const std::string& parentId,
                        int visible) {
    const xml::Node first = parent.firstChild();
    if (!first || !first.hasAttributes()) return category.emptyLevelCode;

    int result = category.emptyLevelCode;
    for (const xml::Node& e : parent.childNodes()) {
        try {
            store::MaterialRow row = readElement(category.kind, e, parentId, visible);
            row.dirId = row.nodeId = claimId(category, row.dirId);
            // Children first: a folder's DirIndex ends up above everything below it.
            if (e.hasChildNodes()) importLevel(category, e, row.dirId, visible);
            result = insertRow(category, row);
        } catch (...) {
            return category.readFailureCode;
        }
    }
    return result;
}

int Reader::importAuditFirstLevel(const xml::Node& category, const std::string& categoryId, int result) {
    const Category& audit = *schema::category(Kind::AuditResource);
    for (const xml::Node& e : category.childNodes()) {
        // An element lacking nodeid, filetag or name is skipped here; the rest of the level still counts.
        store::MaterialRow row;
        try {
            row = readElement(Kind::AuditResource, e, categoryId, 1);
        } catch (...) {
            continue;
        }
        row.dirId = row.nodeId = claimId(audit, row.dirId);
        row.canVisible = row.name == kProjectTemplate ? 0 : 1;
        if (e.hasChildNodes()) importLevel(audit, e, row.dirId, row.canVisible);
        result = insertRow(audit, row);
    }
    return result;
}

int Reader::insertRow(const Category& category, const store::MaterialRow& row) {
    Table& t = table(category);
    // The import holds the database for the whole package, and only this reading writes the
    // table meanwhile: the maximum plus 1 at each insert is the maximum read once, counted on.
    if (!t.nextIndex) t.nextIndex = store::maxIndex(m_ctx, category.table, "DirIndex") + 1;
    try {
        if (!t.insert) t.insert.emplace(m_ctx.connection, category.kind);
        t.insert->run(row, *t.nextIndex);
    } catch (...) {
        return category.insertFailureCode;
    }
    ++*t.nextIndex;
    return reading::kInserted;
}

}  // namespace

std::string readingInsertSql(schema::Kind kind, const store::MaterialRow& row, long long dirIndex) {
    Values v;
    if (!rowValues(v, kind, row, dirIndex)) return {};
    return std::string(insertHead(kind)) + v.close();
}

namespace {

std::string insertWithMarkers(schema::Kind kind) {
    Markers markers;
    if (!rowValues(markers, kind, store::MaterialRow{}, 0)) throw std::invalid_argument("no material table for the kind");
    return std::string(insertHead(kind)) + markers.close();
}

}  // namespace

ReadingInsert::ReadingInsert(db::Connection& connection, schema::Kind kind)
    : m_kind(kind), m_statement(connection, insertWithMarkers(kind)) {}

void ReadingInsert::run(const store::MaterialRow& row, long long dirIndex) {
    try {
        Binder binder(m_statement);
        rowValues(binder, m_kind, row, dirIndex);
        m_statement.step();
    } catch (...) {
        m_statement.reset();
        throw;
    }
    m_statement.reset();
}

bool descriptionNamesAreSafe(const xml::Node& documentElement) {
    for (const xml::Node& allFiles : documentElement.childElements())
        for (const xml::Node& category : allFiles.childElements())
            if (schema::categoryByName(text::upperLatin(category.attributeOr(kAttrName))) &&
                !subtreeNamesAreSafe(category))
                return false;
    return true;
}

int importDescription(const Context& ctx, const std::string& packageRoot, xml::Document* parsed) {
    try {
        fs::CaseResolver cases;
        const std::string description = cases.resolve(descriptionPath(packageRoot));
        if (!fs::isFile(description)) return reading::kNoDescription;

        const std::string baseInfoFile = cases.resolve(baseInfoFilePath(packageRoot));
        const std::string code = readEntityCode(baseInfoFile);
        if (code == "-1") return reading::kNoEntityCode;
        if (!code.empty() && !fs::isPlainComponent(code)) return reading::kNoEntityCode;

        xml::Document document;
        if (!document.loadFile(description, xml::Document::Use::ReadOnly)) return reading::kNoDocumentElement;
        const xml::Node root = document.documentElement();
        if (!root || !root.isElement() || !root.hasChildNodes()) return reading::kNoDocumentElement;
        if (!descriptionNamesAreSafe(root)) return reading::kUnsafeName;

        Reader reader(ctx, code, baseInfoFile);
        int result = reading::kNoAllFilesFolder;
        for (const xml::Node& child : root.childNodes()) {
            if (!child.isElement() || text::upperLatin(child.name()) != kFolderElement) continue;
            result = reader.importCategories(child);
            if (result < 0) break;
        }
        if (parsed && result >= 0) *parsed = std::move(document);
        return result;
    } catch (...) {
        diag::reportCurrent("importDescription");
        return reading::kUnexpected;
    }
}

}  // namespace unitarc::package

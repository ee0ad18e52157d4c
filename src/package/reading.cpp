/*
 * Reads an extracted package's description XML into the entity database. importDescription
 * resolves the description and basic-information files and checks the entity code and every name
 * under the known categories, all before writing anything; it then hands each folder element to
 * one Reader. The Reader walks the categories in document order: it upserts the entity row from
 * the basic information and inserts one row per category and per material element, with children
 * before their parent. For each category table it keeps one lazily prepared insert, one look-up,
 * the running DirIndex and the node ids already given out, shared by all folder elements.
 */
#include "package/reading.h"

#include <charconv>
#include <limits>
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
#include "store/rowwriter.h"
#include "store/schema.h"

namespace unitarc::package {

namespace {


using schema::Category;
using schema::Kind;

// A strict integer, as StrToInt reads one: optional sign and decimal digits, nothing else.
std::optional<int> toInteger(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // The '+' is dropped by hand because std::from_chars accepts only '-'. For example " +12 "
    // trims to "+12", then "12", and reads 12. "12a", an empty string and a value outside int all
    // give nullopt.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// A missing attribute and one that parseShortDate cannot read both give 0, so a row's date is
// never left unset.
double dateOf(const xml::Node& e, std::string_view attribute) {
    const auto value = e.attribute(attribute);
    if (!value) return 0;
    return text::parseShortDate(*value).value_or(0);
}

// Only a filetag that reads as the integer 1 marks a file element; a missing or malformed tag
// counts as a folder here.
bool isFileElement(const xml::Node& e) {
    const auto tag = e.attribute(kAttrFileTag);
    return tag && toInteger(*tag) == 1;
}

// Recurses through every descendant element. A `name` attribute, when present, and a file
// element's text must each be one plain component; the first that is not fails the whole subtree.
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

// One package reading: the entity code, the basic-information file, and the time taken at
// construction, which stamps every finance and transaction category row with the same date.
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
        std::optional<store::RowWriter> insert;
        std::optional<db::Statement> lookup;
        std::optional<long long> nextIndex;
        // Node ids given out by this reading, folded as the table compares them.
        std::unordered_set<std::string> taken;
    };
    // Indexes m_tables by the category's position in schema::categories, so every Category passed
    // in must be an element of that array.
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
    // Folding with upperLatin makes a1 and A1 the same id within this reading. The database
    // look-up is prepared on first use, checks the candidate as given, and is reset after each
    // step so it can be bound again. Example: a package that uses a1 twice keeps a1 for the first
    // element. The second gets store::newNodeId, retried until one is free in both the set and the
    // table.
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

// An empty category name or a known category without nodeid stops the walk at once with its code.
// An unknown category only sets kUnknownCategory, which a later category's result replaces. So
// result ends as the outcome of the last category that set it.
int Reader::importCategories(const xml::Node& allFiles) {
    int result = reading::kNoCategories;
    for (const xml::Node& category : allFiles.childNodes()) {
        const std::string name = text::upperLatin(category.attributeOr(kAttrName));
        if (name.empty()) return reading::kNoCategoryName;

        if (name == kCategoryBaseInfo) {
            // An empty entity code passes importDescription and is refused only here, when the
            // basic-information category is met.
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
        // The category row's own insert result is not kept: result follows the levels below it.
        insertCategoryRow(*known, id);
        if (known->kind == Kind::AuditResource) {
            result = importAuditFirstLevel(category, id, result);
        } else if (category.hasChildNodes()) {
            // A non-audit category without children leaves result as it was, e.g. still
            // kNoCategories when nothing was read before it.
            result = importLevel(*known, category, id, 1);
        }
    }
    // Without its basic information the entity would have rows but no entry to show,
    // delete or refuse a second import by: the package fails instead.
    if (result >= 0 && !m_entityStored) return reading::kNoBaseInfoCategory;
    return result;
}

// Upserts the entity's AuditedDeptInfo row. When the basic-information file exists, it is loaded
// and written back out as text declaring gb2312 into BaseInfo; a file that exists but does not
// load fails the row. DeptIndex is the table maximum plus 1 on an update too, so a re-stored
// entity sorts after every other one in the reloaded tree.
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
        diag::reportCurrent("storeEntityRow");
        return reading::kEntityRowFailed;
    }
}

// The category's own row has no parent id and is always visible. Its DirID and NodeID are the
// claimed id, under which the category's elements are then read.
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

// Builds one row from an element. ReadFailure is thrown for a missing nodeid, filetag or name, a
// filetag that is not an integer, or a missing material name on finance or transaction resources.
// ImageIndex copies the filetag, and only a file element (filetag 1) gets its text as file name.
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
        // Finance data rows are visible only when their type folds to CWSJ; the default makes an
        // element without a type visible.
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
        // Audit rows take the visibility handed down, so everything below a hidden first-level
        // folder stays hidden too.
        row.canVisible = visible;
        break;
    }
    if (row.fileTag == 1) row.fileName = e.text();
    return row;
}

// Reads every child of parent as a row under parentId. A level whose first child is absent or has
// no attributes writes nothing and returns the category's empty-level code. A read failure stops
// the level with readFailureCode, and the rows already inserted stay. An insert failure only sets
// result, so the return is the outcome of the last element.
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
            diag::reportCurrent("importLevel");
            return category.readFailureCode;
        }
    }
    return result;
}

// Takes the result so far and returns it unchanged when the category has no children; otherwise it
// returns the insert outcome of the last element.
int Reader::importAuditFirstLevel(const xml::Node& category, const std::string& categoryId, int result) {
    const Category& audit = *schema::category(Kind::AuditResource);
    for (const xml::Node& e : category.childNodes()) {
        // An element lacking nodeid, filetag or name is skipped here; the rest of the level still counts.
        store::MaterialRow row;
        try {
            row = readElement(Kind::AuditResource, e, categoryId, 1);
        } catch (...) {
            diag::reportCurrent("importAuditFirstLevel: an element skipped");
            continue;
        }
        row.dirId = row.nodeId = claimId(audit, row.dirId);
        // The project-template folder and all its descendants are stored with CanVisible 0, so the
        // reload, which selects CanVisible = 1, leaves them out of the tree.
        row.canVisible = row.name == kProjectTemplate ? 0 : 1;
        if (e.hasChildNodes()) importLevel(audit, e, row.dirId, row.canVisible);
        result = insertRow(audit, row);
    }
    return result;
}

// Example: when nextDirIndex gives 42, the first row goes in at 42 and the next at 43. A failed
// insert does not count up, so the following row takes the same index.
int Reader::insertRow(const Category& category, const store::MaterialRow& row) {
    Table& t = table(category);
    // The import holds the database for the whole package, and only this reading writes the
    // table meanwhile: the maximum plus 1 at each insert is the maximum read once, counted on.
    if (!t.nextIndex) t.nextIndex = store::nextDirIndex(m_ctx.connection, category.kind);
    try {
        if (!t.insert) t.insert.emplace(m_ctx.connection, category.kind);
        // A row read from a package has no CreateTime until a material operation writes one.
        store::MaterialRow stored = row;
        stored.createTime = std::numeric_limits<double>::quiet_NaN();
        t.insert->insert(stored, *t.nextIndex);
    } catch (...) {
        diag::reportCurrent("insertRow");
        return category.insertFailureCode;
    }
    ++*t.nextIndex;
    return reading::kInserted;
}

}  // namespace

// Checks every child element of the document element, whatever its name. Within each, only
// categories whose name the schema knows are checked, since the reader skips the others.
bool descriptionNamesAreSafe(const xml::Node& documentElement) {
    for (const xml::Node& allFiles : documentElement.childElements())
        for (const xml::Node& category : allFiles.childElements())
            if (schema::categoryByName(text::upperLatin(category.attributeOr(kAttrName))) &&
                !subtreeNamesAreSafe(category))
                return false;
    return true;
}

// Every refusal that needs no write comes before the Reader is made: a missing description, a bad
// entity code, an unreadable or empty document, an unsafe name. One Reader serves every folder
// element, so taken ids and DirIndex counts carry over between them. The first negative result
// stops the loop.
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
        // Stays kNoAllFilesFolder when no child element folds to the folder element name.
        int result = reading::kNoAllFilesFolder;
        for (const xml::Node& child : root.childNodes()) {
            if (!child.isElement() || text::upperLatin(child.name()) != kFolderElement) continue;
            result = reader.importCategories(child);
            if (result < 0) break;
        }
        // The document is moved out only when the reading did not fail, so *parsed is left
        // untouched otherwise.
        if (parsed && result >= 0) *parsed = std::move(document);
        return result;
    } catch (...) {
        diag::reportCurrent("importDescription");
        return reading::kUnexpected;
    }
}

}  // namespace unitarc::package

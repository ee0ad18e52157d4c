/*
 * Builds entity data packages. Each category holds a tree of Material elements. From these come a
 * description XML that mirrors the tree, a basic-information XML and the stored files, written
 * either into a zip archive or as a plain folder. PackageBuilder gathers settings and materials
 * through chained setters. entries() turns them into one ordered list of folder, file, link and
 * raw entries, which write() and writeRoot() both consume, so the description and the files come
 * from the same state. Node ids are filled when materials are added, while file ids and the
 * base-info element's node id are drawn anew at each description() call.
 */
#include "tools/packagekit/package_builder.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

#include "platform/text.h"

namespace unitarc::packagekit {

namespace stdfs = std::filesystem;

namespace {

// The category element names, in Category order from BaseInfo to AuditRes; slot() indexes this
// array and m_categories alike.
constexpr const char* kCategoryNames[] = {"基本信息", "财务数据", "财务资料", "业务资料", "审计资料"};
// The fixed date written into the date attributes of file materials and of every AuditRes element.
constexpr const char* kZeroDate = "1899-12-30";

// Maps a Category to its array index: BaseInfo (2) is slot 0 and AuditRes (6) is slot 4. Any other
// value would index past the five-element arrays.
int slot(Category c) { return static_cast<int>(c) - 2; }

// Converts through text::toGbk and throws std::runtime_error naming the text when it has no GBK
// form, so no package carries a lossy name or document.
std::string gbk(const std::string& utf8) {
    auto converted = text::toGbk(utf8);
    if (!converted) throw std::runtime_error("not representable in GBK: " + utf8);
    return *converted;
}

// Escapes &, < and >; a double quote becomes &quot; only inside an attribute value, so `a"b` is
// a&quot;b in an attribute and stays a"b as element text. Every other byte, multibyte UTF-8
// included, passes through unchanged.
std::string escape(const std::string& s, bool attribute) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        default: out += c;
        }
    }
    return out;
}

// Only the declaration names the encoding; the bytes themselves are converted separately by
// encode().
std::string declaration(Encoding e) {
    return std::string("<?xml version=\"1.0\" encoding=\"") + (e == Encoding::Gb2312 ? "gb2312" : "UTF-8") +
           "\"?>";
}

// Documents are built and escaped in UTF-8 and converted as a whole at the end, so a gb2312
// declaration always comes with GBK bytes.
std::string encode(const std::string& utf8, Encoding e) { return e == Encoding::Gb2312 ? gbk(utf8) : utf8; }

// One element per item, named by the item's code as given, with the caption as its name attribute
// and the value as its text, all under rootName and returned in encoding e.
std::string itemsDocument(const std::string& rootName, const std::vector<Item>& items, Encoding e) {
    std::string xml = declaration(e) + "\n<" + rootName + ">\n";
    for (const Item& item : items)
        xml += "  <" + item.code + " name=\"" + escape(item.caption, true) + "\">" + escape(item.value, false) + "</" +
               item.code + ">\n";
    xml += "</" + rootName + ">\n";
    return encode(xml, e);
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The code, a fixed digit string and the first four characters of a fresh node id, so two ids for
// one code almost always differ.
std::string fileId(const std::string& code) { return code + "20240101120000" + randomNodeId().substr(0, 4); }

// The attributes a generator writes for a material element of a category, in its order.
Attributes materialAttributes(Category c, const Material& m, const std::string& code) {
    const bool isFile = !m.folder;
    // Every material starts with filetag (1 for a file, 0 for a folder), kqtag and name. The
    // category then appends the rest in the order a generator writes them, and applyOverrides
    // keeps that order for replaced keys.
    Attributes a = {{"filetag", isFile ? "1" : "0"}, {"kqtag", "1"}, {"name", m.name}};
    auto add = [&a](std::string k, std::string v) { a.emplace_back(std::move(k), std::move(v)); };
    switch (c) {
    case Category::FinanceData:
        if (isFile) {
            add("type", "CWSJ"), add("fileid", fileId(code)), add("nodeid", m.nodeId);
        } else {
            add("nodeid", m.nodeId), add("type", "CWSJ");
        }
        break;
    case Category::FinanceRes:
        if (isFile) {
            add("type", "CWZL"), add("fileid", fileId(code)), add("被审计单位识别码", code);
            add("财务资料名称", m.name), add("财务资料日期", kZeroDate), add("nodeid", m.nodeId);
        } else {
            add("nodeid", m.nodeId), add("type", "CWZL"), add("财务资料名称", ""), add("财务资料日期", "");
            add("fileid", "");
        }
        break;
    case Category::TransRes:
        if (isFile) {
            add("type", "YWZL"), add("fileid", fileId(code)), add("业务资料名称", m.name);
            add("被审计单位识别码", code), add("业务资料日期", kZeroDate), add("nodeid", m.nodeId);
        } else {
            add("nodeid", m.nodeId), add("type", "YWZL"), add("业务资料名称", ""), add("业务资料日期", "");
            add("fileid", "");
        }
        break;
    // For AuditRes the keys are first appended empty, in the file's or the folder's own order. The
    // loop below then fills the known ones by key. It runs for folders too, so an AuditRes folder
    // also gets a fresh fileid, the code, its name as 标题 and the fixed date in both date keys.
    case Category::AuditRes:
        if (isFile) {
            for (const char* k : {"type", "fileid", "文号", "主题词", "抄送单位", "成文时间", "被审计单位识别码",
                                  "类型", "项目编号", "审计机关代码", "摘要", "归档时间", "标题", "发文单位"})
                add(k, "");
            add("nodeid", m.nodeId);
        } else {
            for (const char* k : {"nodeid", "被审计单位识别码", "type", "项目编号", "标题", "类型", "文号", "发文单位",
                                  "抄送单位", "成文时间", "归档时间", "主题词", "摘要", "fileid", "审计机关代码"})
                add(k, "");
        }
        for (auto& [k, v] : a) {
            if (k == "nodeid") v = m.nodeId;
            else if (k == "type") v = "SJZL";
            else if (k == "fileid") v = fileId(code);
            else if (k == "被审计单位识别码") v = code;
            else if (k == "标题") v = m.name;
            else if (k == "成文时间" || k == "归档时间") v = kZeroDate;
        }
        break;
    // BaseInfo materials carry only the three common attributes.
    case Category::BaseInfo:
        break;
    }
    return a;
}

// Attributes of the category elements themselves, written at level 2 of the description. BaseInfo
// gets no nodeid, matching the constructor, which leaves slot 0 without one. FinanceData and
// AuditRes fall to the four-attribute default.
Attributes categoryAttributes(Category c, const Material& m) {
    switch (c) {
    case Category::BaseInfo: return {{"filetag", "0"}, {"kqtag", "0"}, {"name", m.name}, {"type", "JBXX"}};
    case Category::FinanceRes:
        return {{"filetag", "0"}, {"kqtag", "1"}, {"name", m.name}, {"nodeid", m.nodeId}, {"type", "CWZL"},
                {"财务资料名称", ""}, {"财务资料日期", ""}, {"fileid", ""}};
    case Category::TransRes:
        return {{"filetag", "0"}, {"kqtag", "1"}, {"name", m.name}, {"nodeid", m.nodeId}, {"type", "YWZL"},
                {"业务资料名称", ""}, {"业务资料日期", ""}, {"fileid", ""}};
    default: return {{"filetag", "0"}, {"kqtag", "1"}, {"name", m.name}, {"nodeid", m.nodeId}};
    }
}

// Each override replaces the first attribute with its key in place, keeping its position, or else
// is appended at the end; a second set() of one key therefore wins. Drops run afterwards and
// remove every attribute with the key, so drop() beats set() for the same key.
void applyOverrides(Attributes& a, const Material& m) {
    for (const auto& [name, value] : m.overrides) {
        const std::string& k = name;  // a structured binding cannot be captured before clang 16
        auto found = std::find_if(a.begin(), a.end(), [&k](const auto& p) { return p.first == k; });
        if (found != a.end())
            found->second = value;
        else
            a.emplace_back(k, value);
    }
    for (const std::string& k : m.dropped)
        a.erase(std::remove_if(a.begin(), a.end(), [&k](const auto& p) { return p.first == k; }), a.end());
}

// Gives a fresh id to each node in the tree that has none, depth first; ids set beforehand are
// kept.
void fillIds(Material& m) {
    if (m.nodeId.empty()) m.nodeId = randomNodeId();
    for (Material& child : m.children) fillIds(child);
}

// Appends XML to one string. With indentation, each opening tag starts a new line indented two
// spaces per level. A closing tag does so only when the element had children, so a leaf such as
// <文件 ...>a.pdf</文件> stays on one line. Without indentation no whitespace goes between elements.
class Writer {
public:
    Writer(bool indent) : m_indent(indent) {}
    void open(int level, const std::string& element, const Attributes& attributes) {
        newline(level);
        m_xml += "<" + element;
        for (const auto& [k, v] : attributes) m_xml += " " + k + "=\"" + escape(v, true) + "\"";
        m_xml += ">";
    }
    void text(const std::string& t) { m_xml += escape(t, false); }
    void close(int level, const std::string& element, bool hadChildren) {
        if (hadChildren) newline(level);
        m_xml += "</" + element + ">";
    }
    // Returned mutable so description() can seed the buffer with the declaration before the first
    // element.
    std::string& xml() { return m_xml; }

private:
    void newline(int level) {
        if (m_indent) m_xml += "\n" + std::string(2 * level, ' ');
    }
    bool m_indent;
    std::string m_xml;
};

// Writes one material and its subtree, all with the attributes of category c. Text comes before
// the children: the verbatim text if set, otherwise a file's fileName; a folder without text gets
// none. Children go one level deeper.
void writeMaterial(Writer& w, Category c, const Material& m, const std::string& code, int level) {
    Attributes a = materialAttributes(c, m, code);
    applyOverrides(a, m);
    const std::string element = m.elementName.value_or(m.folder ? "文件夹" : "文件");
    w.open(level, element, a);
    if (m.text)
        w.text(*m.text);
    else if (!m.folder)
        w.text(m.fileName);
    for (const Material& child : m.children) writeMaterial(w, c, child, code, level + 1);
    w.close(level, element, !m.children.empty());
}

}  // namespace

// The generator is seeded once and shared by every caller, so the mutex serializes draws. kChars
// holds 62 characters plus the terminating null, so pick spans indexes 0 to 61 and never yields
// the null.
std::string randomNodeId() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::lock_guard lock(mutex);
    std::uniform_int_distribution<int> pick(0, 61);
    std::string id;
    for (int i = 0; i < 8; ++i) id += kChars[pick(generator)];
    return id;
}

// Only recorded here; applyOverrides applies them when the description is written, on top of the
// category's own attributes.
Material& Material::set(std::string attribute, std::string value) {
    overrides.emplace_back(std::move(attribute), std::move(value));
    return *this;
}

Material& Material::drop(std::string attribute) {
    dropped.push_back(std::move(attribute));
    return *this;
}

// A folder material: folder keeps its default true, and the node id stays empty until the package
// takes the material.
Material folder(std::string name, std::vector<Material> children) {
    Material m;
    m.name = std::move(name);
    m.children = std::move(children);
    return m;
}

Material file(std::string name, std::string fileName, std::string content) {
    Material m;
    m.name = std::move(name);
    m.folder = false;
    m.fileName = std::move(fileName);
    m.content = std::move(content);
    return m;
}

std::string financialDataDocument(const std::vector<Item>& items) {
    return itemsDocument("财务数据", items, Encoding::Gb2312);
}

// Both elements share `name` and differ only in their file names, stem.XML and stem.XLS. Their
// CWSJ type comes from the FinanceData attributes once they are added to that category.
std::vector<Material> financialPair(const std::string& name, const std::vector<Item>& items,
                                    std::string reportBytes) {
    const std::string stem = text::upperLatin(name);
    Material data = file(name, stem + ".XML", financialDataDocument(items));
    Material report = file(name, stem + ".XLS", std::move(reportBytes));
    return {data, report};
}

Material financeTemplates(const std::vector<std::pair<std::string, std::string>>& nameAndBytes) {
    Material templates = folder("财务数据模板");
    for (const auto& [name, bytes] : nameAndBytes) {
        // A template named after its workbook keeps that name as the file's text.
        std::string upper = text::upperLatin(name);
        // Appends .XLS only when the upper-cased name lacks it, so "A" becomes A.XLS and "B.XLS"
        // stays as it is; the element keeps the name as given.
        if (!upper.ends_with(".XLS")) upper += ".XLS";
        templates.children.push_back(file(name, upper, bytes));
    }
    return templates;
}

Material projectTemplate(std::vector<Material> folders, bool withProjectInfo) {
    Material t = folder("审计项目模板", std::move(folders));
    if (withProjectInfo) {
        Material info = file("项目基本信息", "项目基本信息.xml",
                             itemsDocument("项目基本信息", {{"PrjName", "项目名称", "模板"}}, Encoding::Gb2312));
        // Replaces the type the category would write, in the same position, because applyOverrides
        // edits in place.
        info.set("type", "XMXX");
        t.children.push_back(folder("项目基本信息", {info}));
    }
    return t;
}

// Entries form the flat list both writers consume; in write(), Raw names skip every name option.
struct PackageBuilder::Entry {
    enum Kind { File, Folder, Link, Raw } kind;
    std::string name;     // UTF-8 with "/" (Raw: the bytes as stored)
    std::string content;  // Link: the target
};

// The root and all-files ids are drawn once per builder, so repeated description() calls keep
// them. Slot 0 (BaseInfo) gets no node id, since categoryAttributes writes none for it.
PackageBuilder::PackageBuilder(std::string code, std::string name)
    : m_code(std::move(code)), m_name(std::move(name)), m_rootId(randomNodeId()), m_allFilesId(randomNodeId()) {
    for (int i = 0; i < 5; ++i) {
        m_categories[i].name = kCategoryNames[i];
        if (i > 0) m_categories[i].nodeId = randomNodeId();
    }
}

PackageBuilder& PackageBuilder::baseItem(std::string code, std::string caption, std::string value) {
    m_items.push_back({std::move(code), std::move(caption), std::move(value)});
    return *this;
}

// m_codeItemSet tells "never called" (use the code) apart from "called with nullopt" (leave the
// item out).
PackageBuilder& PackageBuilder::entityCodeItem(std::optional<std::string> value) {
    m_codeItem = std::move(value);
    m_codeItemSet = true;
    return *this;
}

PackageBuilder& PackageBuilder::withoutBaseInfo() {
    m_withBaseInfo = false;
    return *this;
}

PackageBuilder& PackageBuilder::baseInfoText(std::string bytes) {
    m_baseInfoText = std::move(bytes);
    return *this;
}

// Same scheme as entityCodeItem: never called means the entity name, and nullopt means no
// bsjdwsbmmc attribute.
PackageBuilder& PackageBuilder::entityNameAttribute(std::optional<std::string> value) {
    m_entityName = std::move(value);
    m_entityNameSet = true;
    return *this;
}

// Ids are filled at add time, so tree() shows them before anything is written.
PackageBuilder& PackageBuilder::add(Category category, Material material) {
    fillIds(material);
    m_categories[slot(category)].children.push_back(std::move(material));
    return *this;
}

PackageBuilder& PackageBuilder::add(Category category, std::vector<Material> materials) {
    for (Material& m : materials) add(category, std::move(m));
    return *this;
}

// Children pushed straight through this reference bypass fillIds and keep an empty node id unless
// given one.
Material& PackageBuilder::category(Category category) { return m_categories[slot(category)]; }

const Material& PackageBuilder::tree(Category category) const { return m_categories[slot(category)]; }

// Only the description leaves the element out; entries() still makes the category's folder and its
// files.
PackageBuilder& PackageBuilder::omitCategory(Category category) {
    m_omitted[slot(category)] = true;
    return *this;
}

PackageBuilder& PackageBuilder::extraCategory(Material element, int position) {
    fillIds(element);
    m_extra.emplace_back(position, std::move(element));
    return *this;
}

PackageBuilder& PackageBuilder::descriptionText(std::string bytes) {
    m_description = std::move(bytes);
    return *this;
}

PackageBuilder& PackageBuilder::withoutDescription() {
    m_withDescription = false;
    return *this;
}

PackageBuilder& PackageBuilder::rawEntry(std::string nameBytes, std::string content) {
    m_raw.emplace_back(std::move(nameBytes), std::move(content));
    return *this;
}

PackageBuilder& PackageBuilder::symlinkEntry(std::string name, std::string target) {
    m_links.emplace_back(std::move(name), std::move(target));
    return *this;
}

// Applied after the bends. std::filesystem::resize_file pads with zero bytes when keepBytes
// exceeds the archive's size, and 0 empties the file.
PackageBuilder& PackageBuilder::truncate(std::size_t keepBytes) {
    m_truncate = keepBytes;
    return *this;
}

PackageBuilder& PackageBuilder::bend(std::function<void(ZipImage&)> change) {
    m_bends.push_back(std::move(change));
    return *this;
}

// Verbatim text wins over every other setting. Otherwise the items are BSJDWSBM (unless set to
// nullopt), then BSJDWMC, then the baseItem() items as added, encoded per options.baseInfo.
std::string PackageBuilder::baseInfo() const {
    if (m_baseInfoText) return *m_baseInfoText;
    std::vector<Item> items;
    const std::optional<std::string> code = m_codeItemSet ? m_codeItem : std::optional<std::string>(m_code);
    if (code) items.push_back({"BSJDWSBM", "被审计单位识别码", *code});
    items.push_back({"BSJDWMC", "被审计单位名称", m_name});
    items.insert(items.end(), m_items.begin(), m_items.end());
    return itemsDocument("基本信息", items, options.baseInfo);
}

std::string PackageBuilder::description() const {
    if (m_description) return *m_description;
    Writer w(options.indent);
    w.xml() = declaration(options.description);
    w.open(0, "文件描述", {{"name", "文件描述"}, {"nodeid", m_rootId}});
    Attributes allFiles = {{"filetag", "0"}, {"kqtag", "0"}, {"name", "所有文件"}, {"bsjdwsbm", m_code}};
    const std::optional<std::string> entityName =
        m_entityNameSet ? m_entityName : std::optional<std::string>(m_name);
    if (entityName) allFiles.emplace_back("bsjdwsbmmc", *entityName);
    allFiles.emplace_back("nodeid", m_allFilesId);
    w.open(1, "文件夹", allFiles);

    // The kept categories in order, each with its Category recovered from its index as i + 2.
    std::vector<std::pair<Category, const Material*>> elements;
    for (int i = 0; i < 5; ++i)
        if (!m_omitted[i]) elements.emplace_back(static_cast<Category>(i + 2), &m_categories[i]);
    // Extras are inserted in m_extra order, each position counted in the list as it stands at that
    // moment. With all five categories, an extra at 0 lands first and a following one at 2 lands
    // after that extra and BaseInfo. A negative or too large position appends.
    for (const auto& [position, element] : m_extra) {
        const auto at = position < 0 || position > static_cast<int>(elements.size()) ? elements.end()
                                                                                      : elements.begin() + position;
        // The Category paired here is not used for extras; the loop below recognizes them by
        // address.
        elements.insert(at, {Category::FinanceData, &element});
    }

    for (const auto& [c, element] : elements) {
        const bool extra = std::any_of(m_extra.begin(), m_extra.end(),
                                       [element = element](const auto& e) { return &e.second == element; });
        // An extra is written as a material with FinanceData attributes, its own overrides and the
        // default element name 文件夹, not as a category element.
        if (extra) {
            writeMaterial(w, Category::FinanceData, *element, m_code, 2);
            continue;
        }
        Attributes a = categoryAttributes(c, *element);
        applyOverrides(a, *element);
        w.open(2, "文件夹", a);
        if (element->text) w.text(*element->text);
        bool hadChildren = !element->children.empty();
        // The generated base-info file element comes first among BaseInfo's children, with a fresh
        // fileid and node id on each call. hadChildren then puts the closing tag on its own line.
        if (c == Category::BaseInfo && m_withBaseInfo) {
            w.open(3, "文件", {{"filetag", "1"}, {"kqtag", "1"}, {"name", "基本信息"}, {"type", "JBXX"},
                              {"fileid", fileId(m_code)}, {"nodeid", randomNodeId()}});
            w.text("基本信息.xml");
            w.close(3, "文件", false);
            hadChildren = true;
        }
        for (const Material& child : element->children) writeMaterial(w, c, child, m_code, 3);
        w.close(2, "文件夹", hadChildren);
    }
    w.close(1, "文件夹", true);
    w.close(0, "文件描述", true);
    w.xml() += "\n";
    return encode(w.xml(), options.description);
}

// Entry order: description, all-files folder, the five category folders (omitted ones included),
// base-info file, material trees, links, raw entries.
std::vector<PackageBuilder::Entry> PackageBuilder::entries() const {
    std::vector<Entry> out;
    if (m_withDescription) out.push_back({Entry::File, "数据包描述.xml", description()});
    out.push_back({Entry::Folder, "所有文件", {}});
    for (int i = 0; i < 5; ++i) out.push_back({Entry::Folder, std::string("所有文件/") + kCategoryNames[i], {}});
    if (m_withBaseInfo) out.push_back({Entry::File, "所有文件/基本信息/基本信息.xml", baseInfo()});

    // Folder paths join each folder's name, while files join their fileName; a file with storeFile
    // false gives no entry.
    struct Walk {
        std::vector<Entry>& out;
        void operator()(const Material& m, const std::string& folder) {
            if (!m.folder) {
                if (m.storeFile) out.push_back({Entry::File, folder + "/" + m.fileName, m.content});
                return;
            }
            const std::string path = folder + "/" + m.name;
            out.push_back({Entry::Folder, path, {}});
            for (const Material& child : m.children) (*this)(child, path);
        }
    };
    Walk walk{out};
    // Starts at 1, so materials under BaseInfo and the extra category elements appear only in the
    // description, with no folder or file entries.
    for (int i = 1; i < 5; ++i)
        for (const Material& child : m_categories[i].children)
            walk(child, std::string("所有文件/") + kCategoryNames[i]);
    for (const auto& [name, target] : m_links) out.push_back({Entry::Link, name, target});
    for (const auto& [name, content] : m_raw) out.push_back({Entry::Raw, name, content});
    return out;
}

namespace {

// True when every '/'-separated part is non-empty, not "." or "..", and has no backslash. So "a/b"
// passes while "a//b", "a/", "" and "../x" fail. The loop runs while start <= size, so a trailing
// slash yields an empty last part.
bool plainPath(const std::string& name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos) return false;
        start = slash + 1;
    }
    return true;
}

// Deleter that drops the unfinished archive when write() throws before zip_close.
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};

}  // namespace

std::string PackageBuilder::write(const std::string& zipPath) const {
    // Must outlive zip_close: zip_source_buffer with freep 0 reads the entry bytes from these
    // strings when the archive is written, without copying them.
    const std::vector<Entry> all = entries();
    int error = 0;
    std::unique_ptr<zip_t, ZipDiscard> za(zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!za) throw std::runtime_error("cannot create " + zipPath);

    // The options apply in this order: the "<code>/" prefix, then "/" to "\", then GBK conversion,
    // which throws on names GBK cannot hold.
    auto entryName = [this](const std::string& name) {
        std::string n = options.topFolder ? m_code + "/" + name : name;
        if (options.backslashes) std::replace(n.begin(), n.end(), '/', '\\');
        return options.cp936Names ? gbk(n) : n;
    };
    // With CP936 names the entries are flagged CP437, so the GBK bytes go in without the UTF-8
    // flag.
    const zip_flags_t nameFlags = options.cp936Names ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
    // A name given twice (two materials stored under one file name) keeps the last content.
    auto addBytes = [&za](const std::string& name, const std::string& bytes, zip_flags_t flags) {
        zip_source_t* source = zip_source_buffer(za.get(), bytes.data(), bytes.size(), 0);
        if (!source) throw std::runtime_error("zip source failed");
        const zip_int64_t index = zip_file_add(za.get(), name.c_str(), source, flags | ZIP_FL_OVERWRITE);
        // On failure the source still belongs here and is freed; on success the archive owns it.
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error("cannot add entry " + name + ": " + zip_strerror(za.get()));
        }
        return index;
    };

    std::set<std::string> folders;
    // The top-folder directory entry is entryName(""), that is "<code>/". With backslash
    // separators, no directory entries are written.
    if (options.topFolder && options.folderEntries && !options.backslashes)
        zip_dir_add(za.get(), entryName("").c_str(), nameFlags);
    for (const Entry& e : all) {
        switch (e.kind) {
        case Entry::Folder:
            // The set skips folder names already added, such as two materials with one name in one
            // folder.
            if (options.folderEntries && !options.backslashes && folders.insert(e.name).second)
                if (zip_dir_add(za.get(), (entryName(e.name) + "/").c_str(), nameFlags) < 0)
                    throw std::runtime_error("cannot add folder " + e.name);
            break;
        case Entry::File: {
            const zip_int64_t index = addBytes(entryName(e.name), e.content, nameFlags);
            if (options.store) zip_set_file_compression(za.get(), index, ZIP_CM_STORE, 0);
            break;
        }
        case Entry::Link: {
            const zip_int64_t index = addBytes(entryName(e.name), e.content, nameFlags);
            zip_file_set_external_attributes(za.get(), index, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
            break;
        }
        // Raw names are stored exactly as given, with no top folder or conversion, and libzip
        // guesses their encoding.
        case Entry::Raw: addBytes(e.name, e.content, ZIP_FL_ENC_GUESS); break;
        }
    }
    // zip_close writes the file; release() afterwards keeps the deleter from discarding the closed
    // handle.
    if (zip_close(za.get()) != 0) throw std::runtime_error("cannot write " + zipPath + ": " + zip_strerror(za.get()));
    za.release();

    // Bends work on the written bytes, so they see the effect of every option, and they run before
    // truncation.
    if (!m_bends.empty()) {
        ZipImage image = ZipImage::read(zipPath);
        for (const auto& change : m_bends) change(image);
        image.write(zipPath);
    }
    if (m_truncate) stdfs::resize_file(zipPath, *m_truncate);
    return zipPath;
}

// Writes the entries to disk as an extraction would yield them, with none of the archive options:
// no top folder, "/" separators and UTF-8 names.
void PackageBuilder::writeRoot(const std::string& folder) const {
    const stdfs::path root(folder);
    stdfs::create_directories(root);
    for (const Entry& e : entries()) {
        if (!plainPath(e.name)) continue;  // only archives carry names that leave their folder
        const stdfs::path path = root / stdfs::path(e.name);
        switch (e.kind) {
        case Entry::Folder: stdfs::create_directories(path); break;
        case Entry::File: {
            stdfs::create_directories(path.parent_path());
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << e.content;
            if (!out) throw std::runtime_error("cannot write " + path.string());
            break;
        }
        case Entry::Link:
        case Entry::Raw: break;  // only archives carry these
        }
    }
}

}  // namespace unitarc::packagekit

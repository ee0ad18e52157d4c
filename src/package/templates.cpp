/*
 * Reads an imported package's description XML to list its financial-data report templates, then
 * derives names and paths from them for the host. readTemplates walks root, then each all-files
 * element, then the finance-data category, then the templates element, then its file elements. It
 * keeps only entries tagged "1" whose text ends in ".XLS", is a plain path component, and resolves
 * inside the entity folder without a symbolic link. dataFilePath and registrationName derive the
 * paired data file and host name from an entry, and registerTemplate hands the entry to the host's
 * RegisterDataN.
 */
#include "package/templates.h"

#include <stdexcept>

#include "package/format.h"
#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/xml.h"
#include "shell/hostapi.h"
#include "store/schema.h"

namespace unitarc::package {

namespace {

constexpr std::string_view kTemplateExtension = ".XLS";
constexpr std::string_view kDataExtension = ".XML";

bool nameIs(const xml::Node& node, std::string_view name) {
    // Both sides are upper-cased, so the match ignores Latin letter case; a node without the
    // attribute is compared through attributeOr's fallback.
    return text::upperLatin(node.attributeOr(kAttrName)) == text::upperLatin(name);
}

}  // namespace

std::vector<TemplateEntry> readTemplates(const Context& ctx, const std::string& code) {
    // A single resolver serves the description and every template path, so files whose stored
    // letter case differs from the description's text are still found.
    fs::CaseResolver cases;
    const std::string description =
        cases.resolve(fs::addSeparator(ctx.folder) + code + "/" + std::string(kDescriptionFile));
    xml::Document document;
    if (!document.loadFile(description))
        throw std::runtime_error("无法读取数据包描述文件[" + description + "]：" + document.error());

    const std::string_view financeData = schema::categoryName(schema::Kind::FinanceData);
    const std::string folder = fs::addSeparator(ctx.folder) + code + "/" + std::string(kAllFiles) + "/" +
                               std::string(financeData) + "/" + std::string(kFinanceTemplates) + "/";
    std::vector<TemplateEntry> entries;
    const xml::Node root = document.documentElement();
    // An empty or non-element root gives an empty list; only an unreadable description throws.
    if (!root || !root.isElement() || !root.hasChildNodes()) return entries;
    for (const xml::Node& allFiles : root.childElements()) {
        if (!allFiles.hasChildNodes()) continue;
        for (const xml::Node& category : allFiles.childElements()) {
            if (!nameIs(category, financeData) || !category.hasChildNodes()) continue;
            for (const xml::Node& templates : category.childElements()) {
                if (!nameIs(templates, kFinanceTemplates)) continue;
                for (const xml::Node& file : templates.childElements()) {
                    if (file.attributeOr(kAttrFileTag) != "1") continue;
                    const std::string fileName = file.text();
                    // The extension is upper-cased first, so "report.xls" passes as ".XLS".
                    if (text::upperLatin(fs::extension(fileName)) != kTemplateExtension) continue;
                    // The text becomes a path component: nothing may lead out of the folder.
                    if (!fs::isPlainComponent(fileName)) continue;
                    const std::string path = cases.resolve(folder + fileName);
                    // The host reads what it is handed: never a file a link leads to.
                    if (!fs::isInsideWithoutLinks(ctx.folder, path)) {
                        diag::report("readTemplates", "left out, a symbolic link leads there: " + path);
                        continue;
                    }
                    // The name is kept as the attribute gives it; registrationName upper-cases it
                    // later.
                    entries.push_back({file.attributeOr(kAttrName), path});
                }
            }
        }
    }
    return entries;
}

std::string dataFilePath(const std::string& templatePath) {
    const std::string name = fs::fileName(templatePath);
    const std::string extension = fs::extension(name);
    // Only the extension is replaced, e.g. "/d/R1.xls" becomes "/d/R1.XML" before its letter case
    // is resolved.
    return fs::resolveCase(fs::folderOf(templatePath) + name.substr(0, name.size() - extension.size()) +
                           std::string(kDataExtension));
}

std::string registrationName(const std::string& caption) {
    const std::string upper = text::upperLatin(caption);
    // The cut is at the first ".XLS" found, e.g. "Budget.xls" gives "BUDGET" and "A.XLS.XLS" gives
    // "A".
    const std::size_t cut = upper.find(kTemplateExtension);
    return cut == std::string::npos ? std::string() : upper.substr(0, cut);
}

void registerTemplate(host::Host& h, const std::string& entityName, const TemplateEntry& entry) {
    host::RegisterDataArgs args;
    args.kind = "EXCEL";
    args.name = registrationName(entry.name);
    args.uuid = h.curUUID();
    args.title = "被审计单位：" + entityName + "财务数据报表模板";
    args.group = "财务数据报表模板";
    args.site = "WWW";
    args.empty = "";
    args.path = entry.path;
    args.module = "XMGL";
    args.a = -1;
    args.b = 20;
    args.c = 1;
    h.registerDataN(args);
}

}  // namespace unitarc::package

/*
 * Collects findings in a fixed sequence: the database integrity check, DirIDs that repeat within
 * each category table, then for every entity code its missing, unnamed and unowned files, and
 * finally symbolic links and work files across the whole entity data folder. checkEntity first
 * gathers every path its file rows name into an owned set and then walks the category folders
 * against that set. Both passes resolve paths through one CaseResolver. The collected findings are
 * sorted by their line text before they are returned.
 */
#include "package/check.h"

#include "package/format.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "platform/db.h"
#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/rowindex.h"
#include "store/schema.h"

namespace unitarc::package {

namespace {

namespace stdfs = std::filesystem;


// The prefix is cut only when the path starts with it. Example: folder "/d/" and path "/d/A/x"
// give "A/x"; any other path comes back whole.
std::string relativeTo(const std::string& folder, const std::string& path) {
    return path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
}

// A single "ok" line means a sound database; any other answer, including no line at all, is
// returned line by line.
void checkIntegrity(const Context& ctx, std::vector<Finding>& out) {
    db::Statement check(ctx.connection, "PRAGMA integrity_check");
    std::vector<std::string> lines;
    while (check.step()) lines.push_back(check.text(0));
    if (lines.size() == 1 && lines.front() == "ok") return;
    for (std::string& line : lines) out.push_back({"integrity", {std::move(line)}});
}

void checkRepeatedIds(const Context& ctx, std::vector<Finding>& out) {
    for (const schema::Category& category : schema::categories) {
        const std::string table(category.table);
        db::Statement repeated(ctx.connection,
                               "Select DirID, Count(*) From " + table + " Group By DirID Having Count(*) > 1");
        while (repeated.step())
            out.push_back({"repeated-dirid", {table, repeated.text(0), std::to_string(repeated.int64(1))}});
    }
}

// The entity codes that any table holds, each once whatever its letter case.
std::vector<std::string> entityCodes(const Context& ctx) {
    // The map is keyed by the folded code, and try_emplace keeps the first spelling met in table
    // order. Example: "ab" in AuditedDeptInfo and "AB" in a later table give one entry, "ab". The
    // output follows the folded keys' order.
    std::map<std::string, std::string> codes;
    namespace table = schema::table;
    for (std::string_view t : {table::AuditedDeptInfo, table::FinanceDataInfo, table::FinanceResourceInfo,
                               table::TransResourceInfo, table::AuditResourceInfo}) {
        db::Statement codesOf(ctx.connection, "Select Distinct AuditedDeptCode From " + std::string(t));
        while (codesOf.step()) codes.try_emplace(text::upperLatin(codesOf.text(0)), codesOf.text(0));
    }
    std::vector<std::string> out;
    for (auto& [folded, code] : codes) out.push_back(std::move(code));
    return out;
}

// A report's data file (".XML" beside a ".XLS" of the same name) is read with the report and
// needs no row of its own: the financial-data templates keep theirs so.
bool isDataFileOfOwnedReport(const std::string& path, const std::set<std::string>& ownedFolded) {
    // The whole path is folded. Example: ".../R.xml" is passed over when ".../R.XLS", folded, is
    // among the owned reports.
    const std::string upper = text::upperLatin(path);
    constexpr std::string_view data = ".XML", report = ".XLS";
    return upper.ends_with(data) && ownedFolded.count(upper.substr(0, upper.size() - data.size()) + std::string(report));
}

// lstat does not follow a final link, so a link to a regular file does not count as one.
bool isRegularFileWithoutLinks(const std::string& root, const std::string& path) {
    struct stat st {};
    return fs::isInsideWithoutLinks(root, path) && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The stored files of the entity's file rows where the system looks for them, and the files of
// its material folders that none of them is.
void checkEntity(const Context& ctx, const std::string& code, std::vector<Finding>& out) {
    if (!fs::isPlainComponent(code)) return;  // no folder of its own can be named
    const std::string data = fs::addSeparator(ctx.folder);
    const std::string files = data + code + "/" + std::string(kAllFiles) + "/";
    // Shared by both passes so that a row's path and the file found on disk get the same resolved
    // spelling.
    fs::CaseResolver cases;
    std::set<std::string> owned, ownedReports;  // the latter folded, financial data only
    for (const schema::Category& category : schema::categories) {
        store::RowIndex rows;
        rows.load(ctx, category.kind, code);
        for (const store::MaterialRow& row : rows.rows()) {
            // Folder rows and rows whose file name carries the reference mark are not checked.
            if (row.fileTag != 1 || row.fileName.find(schema::ResourceRefMark) != std::string::npos) continue;
            // A row whose ancestor path cannot be built, or whose file name is not one component,
            // is reported as unnamed and adds nothing to owned.
            const std::optional<std::string> ancestors = rows.ancestorPath(row.dirId);
            if (!ancestors || !fs::isPlainComponent(row.fileName)) {
                out.push_back({"unnamed", {code, std::string(category.table), row.dirId}});
                continue;
            }
            const std::string path = cases.resolve(files + *ancestors + row.fileName);
            // Owned holds the resolved spelling; the walk below compares the iterator's paths with
            // it exactly.
            owned.insert(path);
            if (category.kind == schema::Kind::FinanceData) ownedReports.insert(text::upperLatin(path));
            if (!isRegularFileWithoutLinks(ctx.folder, path))
                out.push_back({"missing", {code, relativeTo(data, path), std::string(category.table), row.dirId}});
        }
    }
    for (const schema::Category& category : schema::categories) {
        const std::string folder = cases.resolve(files + std::string(category.name));
        if (!fs::isInsideWithoutLinks(ctx.folder, folder) || !fs::isDirectory(folder)) continue;
        std::error_code ec;
        // Listing stops at the first error. The findings gathered so far are kept, and the error
        // is only reported below.
        for (stdfs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // Links and work files are findings of their own; a folder link is not entered.
            const std::string name = it->path().filename().string();
            // A work file or folder is neither entered nor reported here; the last pass reports
            // it.
            if (fs::isWorkFileName(name)) {
                it.disable_recursion_pending();
                continue;
            }
            const std::string path = it->path().string();
            std::error_code statusError;
            // Folders fall through this test, which lets the iterator enter them while only
            // regular, unowned files are reported.
            if (it->symlink_status(statusError).type() != stdfs::file_type::regular || owned.count(path)) continue;
            if (category.kind == schema::Kind::FinanceData && isDataFileOfOwnedReport(path, ownedReports)) continue;
            out.push_back({"unowned", {code, relativeTo(data, path)}});
        }
        if (ec) diag::report("checkEntities", folder + " could not be listed whole: " + ec.message());
    }
}

void checkLinksAndWorkFiles(const Context& ctx, std::vector<Finding>& out) {
    const std::string data = fs::addSeparator(ctx.folder);
    std::error_code ec;
    // The iterator does not enter linked folders, so each link is reported once and nothing behind
    // it is listed.
    for (stdfs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = relativeTo(data, it->path().string());
        std::error_code statusError;
        if (it->is_symlink(statusError)) {
            out.push_back({"symlink", {path}});
        } else if (fs::isWorkFileName(it->path().filename().string())) {
            out.push_back({"work-file", {path}});
            it.disable_recursion_pending();
        }
    }
    if (ec) diag::report("checkEntities", data + " could not be listed whole: " + ec.message());
}

}  // namespace

// Sorting by the escaped line gives a stable order. Findings with equal lines have equal kind and
// fields, so their relative order does not matter.
std::vector<Finding> checkEntities(const Context& ctx) {
    std::vector<Finding> out;
    checkIntegrity(ctx, out);
    checkRepeatedIds(ctx, out);
    for (const std::string& code : entityCodes(ctx)) checkEntity(ctx, code, out);
    checkLinksAndWorkFiles(ctx, out);
    std::vector<std::pair<std::string, Finding>> lines;
    for (Finding& finding : out) lines.emplace_back(findingLine(finding), std::move(finding));
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (auto& [line, finding] : lines) out.push_back(std::move(finding));
    return out;
}

// Example: kind "symlink" and a field "x", tab, "y" give "symlink", a tab, then "x\ty" written
// with a backslash and the letter t.
std::string findingLine(const Finding& finding) {
    std::string line = finding.kind;
    for (const std::string& field : finding.fields) {
        line += '\t';
        for (const char c : field) {
            switch (c) {
            case '\\': line += "\\\\"; break;
            case '\t': line += "\\t"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            default: line += c;
            }
        }
    }
    return line;
}

}  // namespace unitarc::package

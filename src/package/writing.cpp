#include "package/writing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>
#include <system_error>

#include "package/format.h"
#include "platform/db.h"
#include "platform/diag.h"
#include "platform/text.h"
#include "shell/hostapi.h"
#include "store/ids.h"
#include "store/schema.h"

namespace unitarc::package {

namespace {

using schema::Kind;

const schema::Category& categoryOfWriter(int writerNumber) {
    const schema::Category* c = schema::categoryByWriter(writerNumber);
    if (!c) throw std::invalid_argument("no writer number " + std::to_string(writerNumber));
    return *c;
}

// CreateTime may have gone through SQL text with 15 digits, which keeps a day number to a few
// microseconds: equal within a millisecond is equal. A wider margin would take a CreateTime of
// "now", set just after the file was written, for the file's time and leave the file out.
bool sameTime(double a, double b) { return std::fabs(a - b) < 0.001 / 86400.0; }

std::string dateText(double day) { return text::formatDate(day); }

// The file time of one stat, as fs::fileTime reads it: whole 2-second steps.
double fileTimeOf(const struct stat& st) {
    long long seconds = st.st_mtim.tv_sec;
    seconds -= ((seconds % 2) + 2) % 2;
    return text::fromUnixTime(seconds);
}

FileStamp stampOf(const struct stat& st) {
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
            static_cast<long long>(st.st_mtim.tv_nsec)};
}

// What the writer needs of a material's file, from one lstat: where it is, whether it is a
// regular file (a symbolic link is not), its file time and the stamp that tells later whether
// the file is still the one that time stands for.
struct Probe {
    std::string path;
    bool regular = false;
    double time = 0;
    FileStamp stamp{};
};

// Whether a stored file's folder can be reached from the entity data folder without a symbolic
// link, asked once per folder of a package.
class LinkFreeFolders {
public:
    explicit LinkFreeFolders(std::string root) : m_root(std::move(root)) {}
    bool holds(const std::string& path) {
        const std::string folder = fs::folderOf(path);
        const auto known = m_folders.find(folder);
        if (known != m_folders.end()) return known->second;
        return m_folders.emplace(folder, fs::isInsideWithoutLinks(m_root, folder)).first->second;
    }

private:
    std::string m_root;
    std::unordered_map<std::string, bool> m_folders;
};

// A name missing as given is looked for in any letter case, as the stored names may differ.
// A link is no file of the entity's, and neither is what lies below a folder link
// (stored files only, with *inside): what it points to may be anywhere, as if it were missing.
Probe probe(const std::string& path, fs::CaseResolver& cases, LinkFreeFolders* inside = nullptr) {
    Probe p{path};
    if (path.empty()) return p;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        p.path = cases.resolve(path);
        if (p.path == path || ::lstat(p.path.c_str(), &st) != 0) return p;
    }
    if (S_ISLNK(st.st_mode) || (inside && !inside->holds(p.path))) {
        diag::report("writePackage", "left out, a symbolic link leads there: " + p.path);
        return p;
    }
    p.regular = S_ISREG(st.st_mode);
    p.time = fileTimeOf(st);
    p.stamp = stampOf(st);
    return p;
}

// A day number bound as the SQL text of the statements writes it (15 digits), so that the
// stored value is the one that text gives.
void bindDay(db::Statement& statement, int index, double day) {
    const std::string number = text::sqlNumber(day);
    if (number == "NULL")
        statement.bindNull(index);
    else
        statement.bindText(index, number);
}

bool allDigits(const std::string& s) {
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The folder a material folder row makes inside the package root. A name repeated among
// siblings shares the folder instead of wiping what the first one put there.
bool makeFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return fs::isDirectory(path);
}

// The basic information in the code page, CR LF after every line. A character GBK lacks
// goes in as a character reference, which the XML reader turns back into the character.
std::string baseInfoBytes(const std::string& info) {
    std::string out;
    auto appendLine = [&out](const std::string& line) {
        if (auto gbk = text::toGbk(line)) {
            out += *gbk;
        } else {
            for (std::size_t i = 0; i < line.size();) {
                const auto lead = static_cast<unsigned char>(line[i]);
                const std::size_t len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                const std::string ch = line.substr(i, len);
                if (auto g = text::toGbk(ch)) {
                    out += *g;
                } else {
                    unsigned long cp = len == 1 ? lead : lead & (0xFFu >> (len + 1));
                    for (std::size_t k = 1; k < ch.size(); ++k)
                        cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3Fu);
                    char ref[16];
                    std::snprintf(ref, sizeof ref, "&#x%lX;", cp);
                    out += ref;
                }
                i += len;
            }
        }
        out += "\r\n";
    };
    std::size_t start = 0;
    while (start < info.size()) {
        const std::size_t end = info.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            appendLine(info.substr(start));
            break;
        }
        appendLine(info.substr(start, end - start));
        start = end + ((info[end] == '\r' && end + 1 < info.size() && info[end + 1] == '\n') ? 2 : 1);
    }
    return out;
}


// Stamps of files taken through a descriptor of their folder, kept while the files come from
// the same one: a run over thousands of files walks each folder's path once, not every file's.
// What it sees is what lstat of the whole path sees.
class FolderStamps {
public:
    FolderStamps() = default;
    FolderStamps(const FolderStamps&) = delete;
    FolderStamps& operator=(const FolderStamps&) = delete;
    ~FolderStamps() { close(); }

    std::optional<FileStamp> of(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) return fileStamp(path);
        const std::string_view folder(path.data(), slash);
        if (m_fd < 0 || folder != m_folder) {
            close();
            m_folder = folder;
            m_fd = ::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_fd < 0) return fileStamp(path);
        }
        struct stat st {};
        if (::fstatat(m_fd, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            return std::nullopt;
        return stampOf(st);
    }

private:
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    std::string m_folder;
    int m_fd = -1;
};

}  // namespace

std::optional<FileStamp> fileStamp(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
    return stampOf(st);
}

const std::string kWordExportWarning =
    " 生成文档失败！ 出错原因可能如下：\r"
    " 当前可能有 “Fieldora - 文档工具” 或 “Fieldora阅读器”开启，\r"
    " 请确认关闭 “Fieldora - 文档工具” 和 “Fieldora阅读器”重试。";

std::string wordExportFolder(host::Host& host) { return fs::addSeparator(host.appFolder()) + "~KQ~temp/rjdgTemp/"; }

// --- rows

Companion companionRow(const RowIndex& rows, const std::string& parentDirId, const std::string& dirId,
                       const std::string& name) {
    const MaterialRow* r = rows.companion(parentDirId, dirId, name);
    return r ? Companion{r->dirId, r->fileName, r->createTime, r} : Companion{};
}

// --- paths

namespace {

// sourcePath, with a stored material's path left as the rows name it when resolveStored is
// false: the writer resolves letter case only for a name its stat does not find.
SourcePath locateSource(const Context& ctx, const RowIndex& rows, const std::string& code,
                        const std::string& fileName, const std::string& dirId, bool exportToWord,
                        std::vector<std::string>* warnings, fs::CaseResolver& resolver, bool resolveStored) {
    SourcePath out;
    if (fileName.find('|') == std::string::npos) {
        if (!fs::isPlainComponent(fileName) || !fs::isPlainComponent(code)) return out;
        const auto ancestors = rows.ancestorPath(dirId);
        if (!ancestors) return out;
        out.path = fs::addSeparator(ctx.folder) + code + "/" + std::string(kAllFiles) + "/" + *ancestors + fileName;
        out.stored = true;
        if (resolveStored) {
            out.path = resolver.resolve(out.path);
            if (!fs::isInsideWithoutLinks(ctx.folder, out.path)) {
                diag::report("sourcePath", "not taken, a symbolic link leads there: " + out.path);
                out.path.clear();
            }
        }
        return out;
    }
    // A name that ends in a separator has no file-name part, and so no resource id.
    const std::string name = fs::fileName(fileName);
    const std::string resId = name.empty() ? std::string() : name.substr(1);
    if (!allDigits(resId)) return out;  // the id goes into SQL unquoted
    const std::string type = text::upperLatin(store::resField(ctx.host, resId, schema::col::ResTypeName));
    if (type.find("DGGL_") == std::string::npos || !exportToWord) {
        out.path = store::resourceFilePath(ctx, resId, &resolver);
        return out;
    }
    out.exported = true;
    out.path = newWordExportPath(ctx.host);
    std::string warning;
    if (exportWorkingPaperToWord(ctx.host, type, resId, out.path, &warning) == -1 && warnings) warnings->push_back(warning);
    return out;
}

}  // namespace

SourcePath sourcePath(const Context& ctx, const RowIndex& rows, const std::string& code,
                      const std::string& fileName, const std::string& dirId, bool exportToWord,
                      std::vector<std::string>* warnings, fs::CaseResolver* cases) {
    fs::CaseResolver own;
    return locateSource(ctx, rows, code, fileName, dirId, exportToWord, warnings, cases ? *cases : own, true);
}

std::string destinationPath(const RowIndex& rows, const std::string& packageRoot, const std::string& dirId,
                            const std::string& fileName) {
    const auto ancestors = rows.ancestorPath(dirId);
    if (!ancestors) return {};
    return fs::addSeparator(packageRoot) + std::string(kAllFiles) + "/" + *ancestors + fileName;
}

int exportWorkingPaperToWord(host::Host& host, const std::string& resTypeName, const std::string& resId,
                             const std::string& target, std::string* warning) {
    try {
        void* entry = host.appInterface("DGGL", "exportDataToWord", 1);
        if (!entry) return 0;
        const auto exportDataToWord = reinterpret_cast<host::ExportDataToWordFn>(entry);
        const std::string param = store::resField(host, resId, schema::col::ResParam);
        return exportDataToWord(resTypeName.c_str(), param.c_str(), target.c_str());
    } catch (...) {
        diag::reportCurrent("exportWorkingPaperToWord");
        if (warning) *warning = kWordExportWarning;
        return -1;
    }
}

std::string newWordExportPath(host::Host& host) {
    const std::string folder = wordExportFolder(host);
    makeFolder(folder);
    const std::string stamp = text::formatStamp(text::now());
    std::string path = folder + stamp + ".doc";
    // Two exports within one second get a counter rather than a wait for the clock.
    for (int n = 1; fs::exists(path); ++n) path = folder + stamp + "_" + std::to_string(n) + ".doc";
    return path;
}

// --- folders

int recreateFolder(const std::string& path) {
    if (fs::isDirectory(path) && fs::removeTree(path) == -1) return -1;
    return makeFolder(path) ? 1 : -2;
}

// --- writing

schema::Kind writerKind(int writerNumber) { return categoryOfWriter(writerNumber).kind; }

namespace {

struct Writer {
    WriteContext& context;
    const RowIndex& rows;
    const schema::Category& category;
    std::unordered_set<std::string> visited;   // a row is written once, whatever loops the table holds
    LinkFreeFolders inside{context.ctx->folder};

    void folderElement(xml::Node e, const MaterialRow& r) {
        e.setAttribute(kAttrFileTag, std::to_string(r.fileTag));
        e.setAttribute(kAttrKqTag, "1");
        e.setAttribute(kAttrName, r.name);
        e.setAttribute(kAttrNodeId, store::newNodeId());
        switch (category.kind) {
        case Kind::AuditResource:
            e.setAttribute(kAttrEntityId, context.code);
            e.setAttribute(kAttrType, schema::code::SJZL);
            e.setAttribute(kAttrPrjSerial, context.serial);
            e.setAttribute(kAttrTitle, r.title);
            e.setAttribute(kAttrDocType, r.docType);
            e.setAttribute(kAttrDocNo, r.docNo);
            e.setAttribute(kAttrIssuer, r.issuer);
            e.setAttribute(kAttrCopyTo, r.copyTo);
            e.setAttribute(kAttrWritten, dateText(r.written));
            e.setAttribute(kAttrFiled, dateText(r.filed));
            e.setAttribute(kAttrSubject, r.subject);
            e.setAttribute(kAttrSummary, r.summary);
            e.setAttribute(kAttrFileId, r.fileId);
            e.setAttribute(kAttrOrganId, r.organCode);
            break;
        case Kind::FinanceData:
            e.setAttribute(kAttrType, schema::code::CWSJ);
            break;
        case Kind::FinanceResource:
            e.setAttribute(kAttrType, schema::code::CWZL);
            e.setAttribute(kAttrFinanceName, "");
            e.setAttribute(kAttrFinanceDate, "");
            e.setAttribute(kAttrFileId, "");
            break;
        case Kind::TransResource:
            e.setAttribute(kAttrType, schema::code::YWZL);
            e.setAttribute(kAttrTransName, "");
            e.setAttribute(kAttrTransDate, "");
            e.setAttribute(kAttrFileId, "");
            break;
        default:
            break;
        }
    }

    bool selected(const MaterialRow& r) const {
        if (category.kind == Kind::AuditResource) return r.kqTag == 1;
        return r.kqTag == 1 || r.fileTag == 0;
    }

    SourcePath locate(const std::string& fileName, const std::string& dirId) {
        return locateSource(*context.ctx, rows, context.code, fileName, dirId, true, context.warnings, context.cases,
                            false);
    }

    Probe look(const SourcePath& source) { return probe(source.path, context.cases, source.stored ? &inside : nullptr); }

    // The stored file itself, not a copy of its bytes: the archive reads it from there.
    static bool linkInto(const std::string& folder, const std::string& name, const std::string& source) {
        return fs::isPlainComponent(name) && fs::linkOrCopy(folder + name, source);
    }

    // The rows the marks may move are the file rows made in this project; the time is that of
    // the stat that chose the file, taken before the archive reads it.
    void packaged(const MaterialRow& r, const Probe& file) {
        if (context.packaged && r.fileTag == 1 && r.kqTag == 1)
            context.packaged->push_back({category.kind, r.rowKey, r.dirId, file.time, r.createTime, file.path, file.stamp});
    }

    // The element of a file row, or a null node when the row is skipped; a failure code in *result.
    xml::Node fileRow(xml::Node parent, const MaterialRow& r, const std::string& folder, int* result) {
        *result = kPackageWritten;
        const std::string t = std::to_string(r.fileTag);
        if (category.kind == Kind::FinanceData) return financialData(parent, r, folder, result);

        const SourcePath source = locate(r.fileName, r.dirId);
        const Probe file = look(source);
        if (!file.regular) return {};
        // A working paper is exported afresh for every package and always goes in, even when the
        // export shares its 2-second step with the paper's own file.
        if (!source.exported && sameTime(file.time, r.createTime)) return {};
        const std::string name = text::upperLatin(r.name + fs::extension(file.path));

        xml::Node e = parent.addElement(kFileElement);
        e.setAttribute(kAttrFileTag, t);
        e.setAttribute(kAttrKqTag, "1");
        e.setAttribute(kAttrName, r.name);
        if (category.kind == Kind::AuditResource) {
            e.setAttribute(kAttrType, text::upperLatin(r.type) == schema::code::XMXX ? schema::code::XMXX : schema::code::SJZL);
            e.setAttribute(kAttrFileId, source.exported ? r.fileId : store::newFileId(context.code));
            e.setAttribute(kAttrDocNo, r.docNo);
            e.setAttribute(kAttrSubject, r.subject);
            e.setAttribute(kAttrCopyTo, r.copyTo);
            e.setAttribute(kAttrWritten, dateText(r.written));
            e.setAttribute(kAttrEntityId, context.code);
            e.setAttribute(kAttrDocType, r.docType);
            e.setAttribute(kAttrPrjSerial, context.serial);
            e.setAttribute(kAttrOrganId, r.organCode);
            e.setAttribute(kAttrSummary, r.summary);
            e.setAttribute(kAttrFiled, dateText(r.filed));
            e.setAttribute(kAttrTitle, r.title);
            e.setAttribute(kAttrIssuer, r.issuer);
            // The material keeps its node id across packages; a row without one gets a fresh one.
            e.setAttribute(kAttrNodeId, r.nodeId.empty() ? store::newNodeId() : r.nodeId);
        } else if (category.kind == Kind::FinanceResource) {
            e.setAttribute(kAttrType, schema::code::CWZL);
            e.setAttribute(kAttrFileId, store::newFileId(context.code));
            e.setAttribute(kAttrEntityId, context.code);
            e.setAttribute(kAttrFinanceName, r.materialName);
            e.setAttribute(kAttrFinanceDate, dateText(r.materialDate));
            e.setAttribute(kAttrNodeId, store::newNodeId());
        } else {
            e.setAttribute(kAttrType, schema::code::YWZL);
            e.setAttribute(kAttrFileId, store::newFileId(context.code));
            e.setAttribute(kAttrTransName, r.materialName);
            e.setAttribute(kAttrEntityId, context.code);
            e.setAttribute(kAttrTransDate, dateText(r.materialDate));
            e.setAttribute(kAttrNodeId, store::newNodeId());
        }
        e.setText(name);
        if (!linkInto(folder, name, file.path)) {
            *result = kFileNotWritten;
        } else if (source.exported) {
            // The mark of a working paper is the time of its own file, not of the export.
            const Probe own =
                look(sourcePath(*context.ctx, rows, context.code, r.fileName, r.dirId, false, nullptr, &context.cases));
            packaged(r, own.regular ? own : Probe{{}, false, text::now(), {}});
        } else {
            packaged(r, file);
        }
        return e;
    }

    // A data file (".XML") travels with its report (".XLS"): two elements, two files.
    xml::Node financialData(xml::Node parent, const MaterialRow& r, const std::string& folder, int* result) {
        if (text::upperLatin(fs::extension(r.fileName)) != ".XML") return {};
        const Probe data = look(locate(r.fileName, r.dirId));
        if (!data.regular) return {};

        const Companion companion = companionRow(rows, r.pDirId, r.dirId, r.name);
        Probe report;
        if (!companion.dirId.empty()) report = look(locate(companion.fileName, companion.dirId));
        // Without a report row, or without its file, the report side has nothing that could have
        // changed: the data file alone decides, or the item would travel in every package.
        const bool reportUnchanged = !report.regular || sameTime(report.time, companion.createTime);
        if (sameTime(data.time, r.createTime) && reportUnchanged) return {};

        const std::string dataName = text::upperLatin(fs::fileName(r.fileName));
        const std::string reportName = dataName.substr(0, dataName.find(".XML")) + ".XLS";
        auto element = [&](const std::string& name) {
            xml::Node e = parent.addElement(kFileElement);
            e.setAttribute(kAttrFileTag, std::to_string(r.fileTag));
            e.setAttribute(kAttrKqTag, "1");
            e.setAttribute(kAttrName, r.name);
            e.setAttribute(kAttrType, schema::code::CWSJ);
            e.setAttribute(kAttrFileId, store::newFileId(context.code));
            e.setAttribute(kAttrNodeId, store::newNodeId());
            e.setText(name);
            return e;
        };
        xml::Node dataElement = element(dataName);
        element(reportName);
        if (!linkInto(folder, dataName, data.path)) {
            *result = kFileNotWritten;
            return dataElement;
        }
        packaged(r, data);
        // Without a report file there is nothing to put in; the element still goes in.
        if (!report.regular) return dataElement;
        if (!linkInto(folder, reportName, report.path))
            *result = kFileNotWritten;
        else if (companion.record)
            packaged(*companion.record, report);
        return dataElement;
    }

    int children(xml::Node parent, const std::string& parentDirId, const std::string& folder) {
        for (const MaterialRow* r : rows.children(parentDirId)) {
            if (!selected(*r) || !visited.insert(r->dirId).second) continue;
            xml::Node element;
            std::string inner = folder;
            if (r->fileTag == 0) {
                element = parent.addElement(kFolderElement);
                folderElement(element, *r);
                if (!fs::isPlainComponent(r->name)) return kCreateFailed;
                inner = folder + r->name + "/";
                if (!makeFolder(inner)) return kCreateFailed;
            } else {
                int result = kPackageWritten;
                element = fileRow(parent, *r, folder, &result);
                if (result < 0) return result;
                if (!element) continue;
            }
            const int result = children(element, r->dirId, inner);
            if (result < 0) return result;
        }
        return kPackageWritten;
    }
};

}  // namespace

int writeChildren(WriteContext& context, const RowIndex& rows, xml::Node parent, const std::string& parentDirId,
                  const std::string& folder) {
    const schema::Category* category = schema::category(rows.kind());
    if (!category) throw std::invalid_argument("the rows hold no material category");
    Writer writer{context, rows, *category, {}};
    return writer.children(parent, parentDirId, fs::addSeparator(folder));
}

int writeCategory(WriteContext& context, xml::Node parent, int writerNumber, const std::string& targetFolder) {
    const schema::Category& category = categoryOfWriter(writerNumber);
    RowIndex rows;
    rows.load(*context.ctx, category.kind, context.code);
    const MaterialRow* root = rows.root();

    xml::Node c = parent.addElement(kFolderElement);
    c.setAttribute(kAttrFileTag, "0");
    c.setAttribute(kAttrKqTag, "1");
    // Readers know a category by its name: a missing root row still gets the proper one.
    c.setAttribute(kAttrName, root ? root->name : std::string(category.name));
    c.setAttribute(kAttrNodeId, store::newNodeId());
    if (category.kind == Kind::FinanceResource) {
        c.setAttribute(kAttrType, schema::code::CWZL);
        c.setAttribute(kAttrFinanceName, "");
        c.setAttribute(kAttrFinanceDate, "");
        c.setAttribute(kAttrFileId, "");
    } else if (category.kind == Kind::TransResource) {
        c.setAttribute(kAttrType, schema::code::YWZL);
        c.setAttribute(kAttrTransName, "");
        c.setAttribute(kAttrTransDate, "");
        c.setAttribute(kAttrFileId, "");
    }
    if (!root) return kPackageWritten;
    Writer writer{context, rows, category, {root->dirId}};
    return writer.children(c, root->dirId, fs::addSeparator(targetFolder));
}

int writePackage(const Context& ctx, const std::string& code, const std::string& stagingFolder,
                 xml::Document& description, std::vector<std::string>* warnings, PackagedFiles* packaged) {
    if (packaged) packaged->clear();
    if (stagingFolder.empty() || !fs::isDirectory(stagingFolder)) return kNoStagingFolder;
    if (!isUsableEntityCode(code)) return kBadEntityCode;
    const std::string root = fs::addSeparator(stagingFolder) + code + "/";
    int result = recreateFolder(root);
    if (result < 0) return result;

    if (!description.loadText(descriptionStart(store::newNodeId())))
        throw std::runtime_error("the description could not be started: " + description.error());

    xml::Node all = description.documentElement().addElement(kFolderElement);
    all.setAttribute(kAttrFileTag, "0");
    all.setAttribute(kAttrKqTag, "0");
    all.setAttribute(kAttrName, kAllFiles);
    all.setAttribute(kAttrEntityCode, code);
    all.setAttribute(kAttrEntityName, entityField(ctx, code, schema::col::AuditedDeptName));
    all.setAttribute(kAttrNodeId, store::newNodeId());
    const std::string allFolder = root + std::string(kAllFiles) + "/";
    if ((result = recreateFolder(allFolder)) < 0) return result;

    xml::Node base = all.addElement(kFolderElement);
    base.setAttribute(kAttrFileTag, "0");
    base.setAttribute(kAttrKqTag, "0");
    base.setAttribute(kAttrName, kBaseInfoFolder);
    base.setAttribute(kAttrType, schema::code::JBXX);
    const std::string baseFolder = allFolder + std::string(kBaseInfoFolder) + "/";
    if ((result = recreateFolder(baseFolder)) < 0) return result;

    if (entityField(ctx, code, schema::col::KQTag) != entityField(ctx, code, schema::col::NodeID)) {
        xml::Node file = base.addElement(kFileElement);
        file.setAttribute(kAttrFileTag, "1");
        file.setAttribute(kAttrKqTag, "1");
        file.setAttribute(kAttrName, kBaseInfoFolder);
        file.setAttribute(kAttrType, schema::code::JBXX);
        file.setAttribute(kAttrFileId, store::newFileId(code));
        file.setAttribute(kAttrNodeId, store::newNodeId());
        file.setText(kBaseInfoFile);
        if (!fs::writeFile(baseFolder + std::string(kBaseInfoFile), baseInfoBytes(entityField(ctx, code, schema::col::BaseInfo))))
            return kFileNotWritten;
    }

    for (int writerNumber : {1, 2, 3, 4})
        if ((result = recreateFolder(allFolder + std::string(categoryOfWriter(writerNumber).name) + "/")) < 0)
            return result;

    WriteContext context{&ctx, code, root, ctx.serial, warnings, {}, packaged};
    for (int writerNumber : {2, 3, 4, 1}) {
        const std::string folder = allFolder + std::string(categoryOfWriter(writerNumber).name) + "/";
        if ((result = writeCategory(context, all, writerNumber, folder)) < 0) return result;
    }

    // Written last: a package root with a description is a whole one.
    description.setEncoding("UTF-8");
    if (!description.save(descriptionPath(root))) return kFileNotWritten;
    return kPackageWritten;
}

// --- marks

std::string packagedMarkSql(const std::string& code) {
    return "Update AuditedDeptInfo Set NodeID = KQTag Where AuditedDeptCode =" + text::quoted(code);
}

std::string packagedFileMarkSql(std::string_view table) {
    return "Update " + std::string(table) + " Set CreateTime = ? Where rowid = ? and ifnull(DirID, '') = ?";
}

void markPackaged(const Context& ctx, const std::string& code, const PackagedFiles& packaged) {
    db::Transaction transaction(ctx.connection);
    ctx.connection.execute(packagedMarkSql(code));
    FolderStamps stamps;
    // Writer numbers run through the tables in the order the marks are moved.
    for (int writerNumber : {1, 2, 3, 4}) {
        const schema::Category& category = categoryOfWriter(writerNumber);
        std::optional<db::Statement> update;
        for (const PackagedFile& file : packaged) {
            if (file.kind != category.kind || sameTime(file.fileTime, file.createTime)) continue;  // nothing to move
            if (!file.path.empty() && stamps.of(file.path) != file.stamp) {
                diag::report("markPackaged", "written while its package was made, it goes into the next one: " + file.path);
                continue;
            }
            // One statement for the table, inside the transaction that makes the marks move together;
            // the DirID guards against a row key given to another row since the writing.
            if (!update) update.emplace(ctx.connection, packagedFileMarkSql(category.table));
            bindDay(*update, 1, file.fileTime);
            update->bindInt64(2, file.rowKey);
            update->bindText(3, file.dirId);
            update->step();
            update->reset();
        }
    }
    transaction.commit();
}

void markPackaged(const Context& ctx, const std::string& code) {
    namespace col = schema::col;
    PackagedFiles files;
    for (int writerNumber : {1, 2, 3, 4}) {
        const schema::Category& category = categoryOfWriter(writerNumber);
        RowIndex rows;
        rows.load(ctx, category.kind, code);
        fs::CaseResolver cases;

        db::Query query(&ctx.connection);
        query.open("Select rowid As RowKey, DirID, FileName, CreateTime From " + std::string(category.table) +
                   " Where (FileTag = 1) and (KQTag =1 ) and (AuditedDeptCode = " + text::quoted(code) + ")");
        const auto cRow = static_cast<std::size_t>(query.fieldIndex("RowKey"));
        const auto cDirId = static_cast<std::size_t>(query.fieldIndex(col::DirID));
        const auto cFileName = static_cast<std::size_t>(query.fieldIndex(col::FileName));
        const auto cCreate = static_cast<std::size_t>(query.fieldIndex(col::CreateTime));
        for (std::size_t i = 0, n = query.recordCount(); i < n; ++i) {
            PackagedFile file{category.kind, db::valueInt(query.valueAt(i, cRow)),
                              db::valueText(query.valueAt(i, cDirId)), 0,
                              db::valueDouble(query.valueAt(i, cCreate))};
            const std::string fileName = db::valueText(query.valueAt(i, cFileName));
            const SourcePath source = sourcePath(ctx, rows, code, fileName, file.dirId, false, nullptr, &cases);
            // A stored file that cannot be named, or only through a link, is not the entity's to mark.
            if (source.stored && source.path.empty()) continue;
            file.fileTime = fileTime(source.path);
            files.push_back(std::move(file));
        }
    }
    markPackaged(ctx, code, files);
}

}  // namespace unitarc::package

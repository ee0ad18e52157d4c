#include "store/materials.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <variant>

#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/attributes.h"
#include "store/droprules.h"
#include "store/ids.h"
#include "store/lists.h"
#include "store/records.h"
#include "store/rowindex.h"
#include "store/rowwriter.h"

namespace unitarc::store {

namespace {

namespace stdfs = std::filesystem;
namespace col = schema::col;
using schema::Kind;

constexpr const char* kDataFileSuffix = ".xml";
// Another process may hold the entity database for a moment; a window should not wait long.
constexpr std::chrono::milliseconds kWriterPatience{30000};

std::string bracketed(const char* head, const std::string& name, const char* tail) {
    return std::string(head) + "[" + name + "]" + tail;
}
std::string writeFailed(const std::string& name) { return bracketed("写入资料", name, "失败！"); }

// Said on the line after a write's failure while another program held the entity database
// past our patience, in the previews' words for a file in use.
constexpr const char* kBusyHint = "文件正被其他程序使用，请稍后再试";

// The failure being handled, with the hint when the database was busy.
std::string withBusyHint(std::string message) {
    try {
        throw;
    } catch (const db::Error& e) {
        if (e.code() == SQLITE_BUSY || e.code() == SQLITE_LOCKED) message += std::string("\n") + kBusyHint;
    } catch (...) {
    }
    return message;
}
std::string copyFailed(const std::string& name) { return bracketed("复制文件", name, "失败！"); }
std::string dataFileFailed(const std::string& name) { return bracketed("保存财务数据文件", name, "失败！"); }
std::string deleteFailed(const std::string& name) { return bracketed("删除资料", name, "失败！"); }
std::string orderFailed(const std::string& name) { return bracketed("调整资料", name, "的顺序失败！"); }

std::string upper(std::string_view s) { return text::upperLatin(s); }

std::string errnoText(int error) { return std::strerror(error); }

// The CreateTime of a material written now. The package writer takes a row whose CreateTime
// equals its file's time for one that went out already: within the first millisecond of a
// 2-second step a file written just now would be, so that step is left.
double createTimeFor(const std::string& file) {
    const double sameWithin = 0.001 / 86400.0;
    double time = text::now();
    if (!file.empty() && fs::isFile(file) && std::fabs(fs::fileTime(file) - time) < sameWithin)
        time += 2 * sameWithin;
    return time;
}

// A name a stored file may have: one plain component that no work file can have.
bool storable(const std::string& name) { return fs::isPlainComponent(name) && !fs::isWorkFileName(name); }

// The rows of one category of the entity with the folder paths their files lie in.
class EntityRows {
public:
    // Every row of the category, or (with a folder) only what an operation in that folder needs.
    EntityRows(const Context& ctx, Kind kind, std::string code, const std::string& folder = {})
        : m_code(std::move(code)) {
        if (folder.empty())
            m_rows.load(ctx, kind, m_code);
        else
            m_rows.loadFolder(ctx, kind, m_code, folder);
    }

    const RowIndex& rows() const { return m_rows; }
    const MaterialRow* find(const std::string& dirId) const { return m_rows.find(dirId); }

    // The folder below the entity data folder where the files of the row's children lie, as
    // the rows name it ("CODE/所有文件/审计资料/2025年度/"); nullopt when a name on the way is
    // no plain component.
    std::optional<std::string> folderOf(const MaterialRow& folder) const {
        const std::optional<std::string> ancestors = m_rows.ancestorPath(folder.dirId);
        if (!ancestors || !fs::isPlainComponent(m_code) || !fs::isPlainComponent(folder.name)) return std::nullopt;
        return m_code + "/" + std::string(schema::kAllFilesFolder) + "/" + *ancestors + folder.name + "/";
    }
    // Where a file row's file lies, as the rows name it; nullopt for a folder, a reference or a
    // name that is no plain component.
    std::optional<std::string> fileOf(const MaterialRow& row) const {
        if (row.fileTag != 1 || isResourceReference(row.fileName) || !fs::isPlainComponent(row.fileName))
            return std::nullopt;
        const std::optional<std::string> ancestors = m_rows.ancestorPath(row.dirId);
        if (!ancestors || !fs::isPlainComponent(m_code)) return std::nullopt;
        return m_code + "/" + std::string(schema::kAllFilesFolder) + "/" + *ancestors + row.fileName;
    }

    // The rows whose files lie in that folder (compared as the file system of the packages'
    // origin does, without regard to letter case), by their file name in upper case: the
    // files of every folder row that leads to the same place on disk.
    std::multimap<std::string, const MaterialRow*> ownersIn(const std::string& folder) const {
        std::multimap<std::string, const MaterialRow*> owners;
        const std::string wanted = upper(folder);
        for (const MaterialRow& f : m_rows.rows()) {
            if (f.fileTag != 0) continue;
            const std::optional<std::string> path = folderOf(f);
            if (!path || upper(*path) != wanted) continue;
            for (const MaterialRow* row : m_rows.children(f.dirId))
                if (fileOf(*row)) owners.emplace(upper(row->fileName), row);
        }
        return owners;
    }

    const MaterialRow* companion(const MaterialRow& row) const {
        return m_rows.companion(row.pDirId, row.dirId, row.name);
    }

private:
    std::string m_code;
    RowIndex m_rows;
};

// The entries of a folder on disk by their names in upper case; empty when it does not exist.
std::map<std::string, std::string> entriesOf(const std::string& folder) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.emplace(upper(it->path().filename().string()), it->path().filename().string());
    return entries;
}

bool existsAsEntry(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A file put at its place in steps, so that a failure anywhere before the commit can be
// undone: staged beside the place, the file already there moved aside, the staged one moved
// in; undone, the place holds what it held before.
class FileSwap {
public:
    FileSwap(std::string folder, std::string target) : m_folder(std::move(folder)), m_target(std::move(target)) {
        m_staged = m_folder + fs::workFileName();
    }
    FileSwap(const FileSwap&) = delete;
    FileSwap& operator=(const FileSwap&) = delete;
    FileSwap(FileSwap&& other) noexcept
        : m_folder(std::move(other.m_folder)), m_target(std::move(other.m_target)), m_staged(std::move(other.m_staged)),
          m_aside(std::move(other.m_aside)), m_placed(other.m_placed), m_committed(other.m_committed) {
        other.m_committed = true;  // what it held is this one's to undo
    }
    ~FileSwap() { undo(); }

    const std::string& staged() const { return m_staged; }
    const std::string& target() const { return m_target; }
    void retarget(std::string target) { m_target = std::move(target); }

    // Throws with the cause when a move fails.
    void swapIn() {
        if (existsAsEntry(m_target)) {
            m_aside = m_folder + fs::workFileName();
            if (::rename(m_target.c_str(), m_aside.c_str()) != 0) {
                const int error = errno;
                m_aside.clear();
                throw std::runtime_error("cannot move " + m_target + " aside: " + errnoText(error));
            }
        }
        if (::rename(m_staged.c_str(), m_target.c_str()) != 0) {
            const int error = errno;
            throw std::runtime_error("cannot move " + m_staged + " to " + m_target + ": " + errnoText(error));
        }
        m_placed = true;
    }
    // After the commit: what was moved aside goes. False, with the cause reported, when it stays.
    bool commit() {
        m_committed = true;
        if (m_aside.empty()) return true;
        if (::unlink(m_aside.c_str()) == 0) return true;
        diag::report("FileSwap", "cannot remove " + m_aside + ": " + errnoText(errno));
        return false;
    }
    const std::string& aside() const { return m_aside; }

private:
    void undo() {
        if (m_committed) return;
        if (m_placed) {
            if (!m_aside.empty()) {
                if (::rename(m_aside.c_str(), m_target.c_str()) != 0)
                    diag::report("FileSwap", "cannot put " + m_aside + " back as " + m_target + ": " + errnoText(errno));
            } else {
                ::unlink(m_target.c_str());
            }
        } else {
            if (!m_aside.empty() && ::rename(m_aside.c_str(), m_target.c_str()) != 0)
                diag::report("FileSwap", "cannot put " + m_aside + " back: " + errnoText(errno));
            ::unlink(m_staged.c_str());
        }
    }

    std::string m_folder, m_target, m_staged, m_aside;
    bool m_placed = false, m_committed = false;
};

// Copies the source into the staged file; throws with the cause.
void stageCopy(const std::string& staged, const std::string& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) throw std::runtime_error("cannot read " + source + ": " + errnoText(errno));
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(source + " is not a regular file");
    std::error_code ec;
    stdfs::copy_file(source, staged, stdfs::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error("cannot copy " + source + " to " + staged + ": " + ec.message());
}

void makeFolders(const std::string& folder) {
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (!fs::isDirectory(folder)) throw std::runtime_error("cannot make " + folder + (ec ? ": " + ec.message() : ""));
}

Outcome failure(std::string message, bool refused = false) {
    Outcome out;
    out.message = std::move(message);
    out.refused = refused;
    return out;
}

NameCheck refusedName(NameCheck::Verdict verdict, std::string message) {
    NameCheck check;
    check.verdict = verdict;
    check.message = std::move(message);
    return check;
}

// The name a material's stored files get: the material's own when that name is free in the
// folder, else the first free "name(2)", "name(3)"... A name is taken by a file that a row
// other than those being replaced names, or by an entry on disk that is not one of their files.
struct FreeName {
    std::string stem;
    bool tooLong = false;
};
FreeName freeStem(const std::string& name, const std::vector<std::string>& extensions,
                  const std::multimap<std::string, const MaterialRow*>& owners, const std::set<std::string>& replaced,
                  const std::map<std::string, std::string>& entries) {
    auto taken = [&](const std::string& fileName) {
        const std::string key = upper(fileName);
        for (auto [it, end] = owners.equal_range(key); it != end; ++it)
            if (!replaced.count(it->second->dirId)) return true;
        const auto entry = entries.find(key);
        if (entry == entries.end()) return false;
        // An entry of one of the replaced rows' own files is theirs to replace.
        for (auto [it, end] = owners.equal_range(key); it != end; ++it)
            if (replaced.count(it->second->dirId)) return false;
        return true;
    };
    for (int n = 1;; ++n) {
        const std::string stem = n == 1 ? name : name + "(" + std::to_string(n) + ")";
        bool free = true;
        for (const std::string& extension : extensions) {
            if (!storable(stem + extension)) return {stem, true};
            free = free && !taken(stem + extension);
        }
        if (free) return {stem, false};
    }
}

// Where a file goes in the folder: the entry of that name in any letter case when it is there.
std::string placeIn(const std::string& folder, const std::string& fileName,
                    const std::map<std::string, std::string>& entries) {
    const auto entry = entries.find(upper(fileName));
    return folder + (entry == entries.end() ? fileName : entry->second);
}

}  // namespace

std::string materialWord(schema::Kind kind) { return std::string(schema::categoryName(kind)); }

std::string suggestedName(const std::string& sourcePath) {
    const std::string x = fs::fileName(sourcePath);
    const std::string e = fs::extension(sourcePath);
    return e.empty() ? std::string() : x.substr(0, x.find(e));
}

bool isFinanceReportFile(const std::string& sourcePath) { return upper(fs::extension(sourcePath)) == ".XLS"; }

std::string overwriteQuestion(schema::Kind kind, const std::string& name) {
    return materialWord(kind) + " " + name + " 已经存在，是否覆盖？";
}

namespace {

// The verdicts that need no rows.
std::optional<NameCheck> checkNameAlone(schema::Kind kind, const std::string& name, const std::string& extension) {
    const std::string word = materialWord(kind);
    using V = NameCheck::Verdict;
    if (trimmed(name).empty()) return refusedName(V::Empty, word + "名称不能为空！");
    const std::string longest = extension.size() > std::strlen(kDataFileSuffix) ? extension : kDataFileSuffix;
    if ((name + longest).size() > fs::kMaxComponentBytes)
        return refusedName(V::TooLong, word + "名称太长，不能用作文件名！");
    if (!storable(name + extension) || !storable(name + kDataFileSuffix))
        return refusedName(V::NotAFileName, word + "名称不是有效的文件名！");
    return std::nullopt;
}

// A folder of the name wins over a material of it; of an item's two rows the visible one
// stands for it.
NameCheck checkNameIn(const RowIndex& rows, const MaterialFolder& folder, const std::string& name,
                      const std::string& extension) {
    if (std::optional<NameCheck> alone = checkNameAlone(folder.kind, name, extension)) return *alone;
    std::optional<NameCheck> material;
    for (const MaterialRow* row : rows.siblingsNamed(folder.dirId, name)) {
        NameCheck check;
        check.dirId = row->dirId;
        if (row->fileTag != 1) {
            check.verdict = NameCheck::Verdict::FolderClash;
            check.message = materialWord(folder.kind) + " " + name + " 与同一位置的文件夹同名，请换一个名称！";
            return check;
        }
        check.verdict = NameCheck::Verdict::Exists;
        if (!material || row->canVisible != 0) material = check;
    }
    return material ? *material : NameCheck{};
}

// What a name check that is not Free (or Exists with an overwrite) tells the caller.
std::optional<Outcome> nameRefusal(const NameCheck& check, schema::Kind kind, const std::string& name, bool overwrite) {
    using V = NameCheck::Verdict;
    if (check.verdict == V::Free || (check.verdict == V::Exists && overwrite)) return std::nullopt;
    return failure(check.verdict == V::Exists ? materialWord(kind) + " " + name + " 已经存在！" : check.message, true);
}

}  // namespace

NameCheck checkName(const Context& ctx, const MaterialFolder& folder, const std::string& name,
                    const std::string& extension) {
    if (std::optional<NameCheck> alone = checkNameAlone(folder.kind, name, extension)) return *alone;
    // Only the folder's rows are read: the check runs at every OK of a dialog.
    RowIndex rows;
    rows.loadFolder(ctx, folder.kind, folder.code, folder.dirId);
    return checkNameIn(rows, folder, name, extension);
}

Outcome placeMaterial(const Context& ctx, const Placement& p) {
    const Kind kind = p.folder.kind;
    const schema::Category* category = schema::category(kind);
    const std::string n = trimmed(p.fields.name);
    if (!category) return failure(writeFailed(n));
    const bool fromDisk = !p.sourceFile.empty();
    if (!fromDisk && !referencedResource(resourceReference(p.resId))) return failure(writeFailed(n));
    const bool finance = kind == Kind::FinanceData;
    if (finance && fromDisk && !isFinanceReportFile(p.sourceFile)) return failure(kNotAReport, true);
    if (finance && (!p.dataFile || !p.dataFile->isLoaded())) return failure(dataFileFailed(n + kDataFileSuffix));

    const std::string extension = fromDisk ? fs::extension(p.sourceFile) : std::string();
    std::vector<std::string> extensions;  // of the files the material stores
    if (finance) extensions.push_back(kDataFileSuffix);
    if (fromDisk) extensions.push_back(extension);

    const std::string checkedExtension = fromDisk ? extension : kDataFileSuffix;
    try {
        // Staged before the database is held: a large copy keeps no other writer waiting.
        EntityRows before(ctx, kind, p.folder.code, p.folder.dirId);
        if (auto refused = nameRefusal(checkNameIn(before.rows(), p.folder, n, checkedExtension), kind, n, p.overwrite))
            return *refused;
        const MaterialRow* folderRow = before.find(p.folder.dirId);
        const std::optional<std::string> relativeFolder =
            folderRow && folderRow->fileTag == 0 ? before.folderOf(*folderRow) : std::nullopt;
        if (!relativeFolder) throw std::runtime_error("no folder row " + p.folder.dirId + " to place into");
        const std::string folder = fs::resolveCase(ctx.folder + *relativeFolder);
        // Nothing is written through a link: it could lead out of the entity's folder.
        if (!fs::isInsideWithoutLinks(ctx.folder, folder))
            throw std::runtime_error(folder + " is reached through a symbolic link");
        std::vector<FileSwap> swaps;
        swaps.reserve(2);
        FileSwap* dataSwap = nullptr;
        FileSwap* copySwap = nullptr;
        try {
            makeFolders(folder);
        } catch (...) {
            diag::reportCurrent("placeMaterial");
            return failure(fromDisk ? copyFailed(n + extension) : dataFileFailed(n + kDataFileSuffix));
        }
        if (finance) {
            dataSwap = &swaps.emplace_back(folder, std::string());
            if (!p.dataFile->save(dataSwap->staged())) {
                diag::report("placeMaterial", "cannot write " + dataSwap->staged() + ": " + p.dataFile->error());
                return failure(dataFileFailed(n + kDataFileSuffix));
            }
        }
        if (fromDisk) {
            copySwap = &swaps.emplace_back(folder, std::string());
            try {
                stageCopy(copySwap->staged(), p.sourceFile);
            } catch (...) {
                diag::reportCurrent("placeMaterial");
                return failure(copyFailed(n + extension));
            }
        }

        Outcome out;
        out.name = n;
        std::vector<std::string> oldFiles;  // of the replaced rows, to go after the commit
        std::set<std::string> ownedByOthers;  // file names in upper case
        {
            db::Transaction transaction(ctx.connection, kWriterPatience);
            // Looked at again under the write lock: another writer may have come between.
            EntityRows rows(ctx, kind, p.folder.code, p.folder.dirId);
            const NameCheck now = checkNameIn(rows.rows(), p.folder, n, checkedExtension);
            if (auto refused = nameRefusal(now, kind, n, p.overwrite)) return *refused;
            const MaterialRow* found = now.verdict == NameCheck::Verdict::Exists ? rows.find(now.dirId) : nullptr;
            // The rows of an existing item keep their roles: the visible one holds the report.
            const MaterialRow* reportRow = found;
            const MaterialRow* dataRow = nullptr;
            if (finance && found) {
                const MaterialRow* other = rows.companion(*found);
                const bool foundIsData = found->canVisible == 0;
                reportRow = foundIsData ? other : found;
                dataRow = foundIsData ? found : other;
            }
            std::set<std::string> replaced;
            for (const MaterialRow* r : {reportRow, dataRow})
                if (r) {
                    replaced.insert(r->dirId);
                    if (const auto file = rows.fileOf(*r)) oldFiles.push_back(fs::resolveCase(ctx.folder + *file));
                }

            const auto owners = rows.ownersIn(*relativeFolder);
            // An old file that a row besides the replaced ones names stays for that row.
            for (auto [name, owner] : owners)
                if (!replaced.count(owner->dirId)) ownedByOthers.insert(name);
            const auto entries = entriesOf(folder);
            std::string stem = n;
            if (!extensions.empty()) {
                const FreeName free = freeStem(n, extensions, owners, replaced, entries);
                if (free.tooLong) return failure(materialWord(kind) + "名称太长，不能用作文件名！", true);
                stem = free.stem;
                if (stem != n)
                    out.notes.push_back("资料[" + n + "]的文件保存为[" + stem + extensions.back() +
                                        "]：同一位置已有这个名称的其他文件。");
            }
            if (dataSwap) dataSwap->retarget(placeIn(folder, stem + kDataFileSuffix, entries));
            if (copySwap) copySwap->retarget(placeIn(folder, stem + extension, entries));

            const std::string reference = resourceReference(p.resId);
            const std::string fileName = fromDisk ? fs::fileName(copySwap->target()) : reference;
            const std::string source = fromDisk ? copySwap->staged() : resourceFilePath(ctx, p.resId);

            MaterialRow row;
            row.code = p.folder.code;
            row.pDirId = p.folder.dirId;
            row.name = n;
            row.fileName = fileName;
            row.fileTag = 1;
            row.canVisible = 1;
            row.imageIndex = p.image;
            row.type = std::string(category->code);
            row.createTime = createTimeFor(source);
            switch (kind) {
            case Kind::FinanceResource:
            case Kind::TransResource:
                row.materialName = n;
                row.materialDate = p.fields.date;
                break;
            case Kind::AuditResource:
                row.title = n;
                row.docType = p.fields.docType;
                row.docNo = p.fields.docNo;
                row.issuer = p.fields.issuer;
                row.copyTo = p.fields.copyTo;
                row.subject = p.fields.subject;
                row.written = p.fields.written;
                row.filed = p.fields.filed;
                row.prjSerial = ctx.serial;
                break;
            default:
                break;
            }
            completeForWrite(ctx, row);
            RowWriter writer(ctx.connection, kind);
            // An item's two rows share one new NodeID when they are overwritten.
            const std::string nodeId = newNodeId();
            auto write = [&](MaterialRow& r, const MaterialRow* existing, bool keepIds) {
                if (!existing) {
                    r.dirId = r.nodeId = newNodeId();
                    writer.insert(r, nextDirIndex(ctx.connection, kind));
                    return;
                }
                r.dirId = existing->dirId;
                r.pDirId = existing->pDirId;
                r.nodeId = finance ? nodeId : newNodeId();
                if (!writer.update(r, keepIds)) throw std::runtime_error("row " + r.dirId + " is gone");
            };
            write(row, reportRow, p.keepAuditIds && kind == Kind::AuditResource);
            if (finance) {
                MaterialRow data = row;
                data.fileName = fs::fileName(dataSwap->target());
                data.canVisible = 0;
                data.createTime = createTimeFor(dataSwap->staged());
                data.fileId = newFileId(row.code);
                write(data, dataRow, false);
            }
            for (FileSwap& swap : swaps) swap.swapIn();
            transaction.commit();
            out.ok = true;
            out.added = reportRow == nullptr;
            out.dirId = row.dirId;
            out.fileName = row.fileName;
        }
        std::set<std::string> kept;
        for (FileSwap& swap : swaps) {
            kept.insert(upper(swap.target()));
            if (!swap.commit()) out.notes.push_back("没有删除被替换的文件[" + swap.aside() + "]。");
        }
        // An overwrite that stores under another name leaves the old file to nobody.
        for (const std::string& old : oldFiles) {
            if (kept.count(upper(old)) || ownedByOthers.count(upper(fs::fileName(old))) || !existsAsEntry(old)) continue;
            if (::unlink(old.c_str()) != 0) {
                diag::report("placeMaterial", "cannot remove the replaced " + old + ": " + errnoText(errno));
                out.notes.push_back("没有删除被替换的文件[" + old + "]。");
            }
        }
        return out;
    } catch (...) {
        diag::reportCurrent("placeMaterial");
        return failure(withBusyHint(writeFailed(n)));
    }
}

Outcome removeMaterial(const Context& ctx, schema::Kind kind, const std::string& code, const std::string& dirId) {
    std::string shown = dirId;
    try {
        if (!schema::category(kind)) return failure(deleteFailed(shown));
        db::Transaction transaction(ctx.connection, kWriterPatience);
        std::string parent;
        {
            db::Statement of(ctx.connection, "Select PDirID From " + std::string(schema::category(kind)->table) +
                                                 " Where +AuditedDeptCode = ? and DirID = ?");
            of.bindText(1, code);
            of.bindText(2, dirId);
            if (!of.step()) return failure(deleteFailed(shown));
            parent = of.text(0);
        }
        // The row's folder, which holds it, its companion and whatever shares its file.
        EntityRows rows(ctx, kind, code, parent.empty() ? dirId : parent);
        const MaterialRow* row = rows.find(dirId);
        if (!row) return failure(deleteFailed(shown));
        shown = row->name;
        if (row->fileTag != 1) return failure(deleteFailed(shown) + "\n只能删除资料，不能删除文件夹。", true);

        std::vector<const MaterialRow*> victims{row};
        if (kind == Kind::FinanceData)
            if (const MaterialRow* other = rows.companion(*row)) victims.push_back(other);
        std::set<std::string> going;
        for (const MaterialRow* v : victims) going.insert(v->dirId);

        // Files are moved aside before the rows go and put back when anything fails; a file
        // that another row names too stays for that row.
        struct Aside {
            std::string place, aside;
        };
        std::vector<Aside> moved;
        auto putBack = [&] {
            for (const Aside& a : moved)
                if (::rename(a.aside.c_str(), a.place.c_str()) != 0)
                    diag::report("removeMaterial", "cannot put " + a.aside + " back as " + a.place + ": " +
                                                       errnoText(errno));
            moved.clear();
        };
        try {
            for (const MaterialRow* v : victims) {
                const std::optional<std::string> file = rows.fileOf(*v);
                if (!file) continue;
                bool shared = false;
                const auto owners = rows.ownersIn(fs::folderOf(*file));
                for (auto [it, end] = owners.equal_range(upper(v->fileName)); it != end; ++it)
                    shared = shared || !going.count(it->second->dirId);
                const std::string place = fs::resolveCase(ctx.folder + *file);
                if (shared || !existsAsEntry(place)) continue;
                // A link goes with its row; what it points to is not ours to move.
                if (!fs::isInsideWithoutLinks(ctx.folder, fs::folderOf(place)))
                    throw std::runtime_error(place + " is reached through a symbolic link");
                const std::string aside = fs::folderOf(place) + fs::workFileName();
                if (::rename(place.c_str(), aside.c_str()) != 0)
                    throw std::runtime_error("cannot move " + place + " aside: " + errnoText(errno));
                moved.push_back({place, aside});
            }
            for (const MaterialRow* v : victims)
                if (deleteMaterialRow(ctx, schema::number(kind), v->dirId) != 1)
                    throw std::runtime_error("the row " + v->dirId + " was not deleted");
            transaction.commit();
        } catch (...) {
            putBack();
            throw;
        }
        Outcome out;
        out.ok = true;
        out.name = shown;
        out.dirId = dirId;
        for (const Aside& a : moved)
            if (::unlink(a.aside.c_str()) != 0) {
                diag::report("removeMaterial", "cannot remove " + a.aside + " (was " + a.place + "): " + errnoText(errno));
                out.notes.push_back("资料[" + shown + "]的文件没有删除：" + a.aside);
            }
        return out;
    } catch (...) {
        diag::reportCurrent("removeMaterial");
        return failure(withBusyHint(deleteFailed(shown)));
    }
}

Outcome swapOrder(const Context& ctx, schema::Kind kind, const std::string& code, const std::string& first,
                  const std::string& second) {
    std::string shown = first;
    try {
        const schema::Category* category = schema::category(kind);
        if (!category) return failure(orderFailed(shown));
        db::Transaction transaction(ctx.connection, kWriterPatience);
        db::Statement read(ctx.connection, "Select DirIndex, Name From " + std::string(category->table) +
                                               " Where +AuditedDeptCode = ? and DirID = ?");
        auto indexOf = [&](const std::string& dirId, std::string* name) -> long long {
            read.reset();
            read.bindText(1, code);
            read.bindText(2, dirId);
            if (!read.step()) throw std::runtime_error("no row " + dirId);
            if (name) *name = read.text(1);
            return read.int64(0);
        };
        const long long a = indexOf(first, &shown);
        const long long b = indexOf(second, nullptr);
        if (setDirIndex(ctx, schema::number(kind), first, b) != 1 || setDirIndex(ctx, schema::number(kind), second, a) != 1)
            throw std::runtime_error("DirIndex was not written");
        transaction.commit();
        Outcome out;
        out.ok = true;
        out.name = shown;
        out.dirId = first;
        return out;
    } catch (...) {
        diag::reportCurrent("swapOrder");
        return failure(withBusyHint(orderFailed(shown)));
    }
}

AutoImported importHostMaterial(const Context& ctx, const MaterialFolder& folder, const AutoImportItem& item) {
    AutoImported result;
    const Kind kind = Kind::AuditResource;
    const std::string caption = resField(ctx.host, item.resId, col::ResCaption);
    const std::string keyWord = resField(ctx.host, item.resId, col::ResKeyWord);
    const std::string imageText = resField(ctx.host, item.resId, col::ResImgIndex);
    const HostMaterial host = item.diary ? HostMaterial::Diary : HostMaterial::WorkingPaper;
    const std::string name = std::string(titlePrefix(host)) + caption;
    result.outcome.name = name;
    // Also what a resource that is gone gives: the import ends here, keeping what came before.
    long long image = 0;
    try {
        std::size_t used = 0;
        image = std::stoll(imageText, &used);
        if (used != imageText.size()) throw std::invalid_argument(imageText);
    } catch (const std::logic_error&) {
        result.outcome.message = "引入资料[" + item.resId + "]失败：图标序号[" + imageText + "]不是有效的整数！";
        return result;
    }
    // The name becomes a file name in every package, as the attribute dialog requires of a title.
    if (!storable(name + kDataFileSuffix) || !referencedResource(resourceReference(item.resId))) {
        result.status = AutoImported::Status::UnusableName;
        return result;
    }
    const std::string reference = resourceReference(item.resId);
    try {
        db::Transaction transaction(ctx.connection, kWriterPatience);
        RowIndex rows;
        rows.loadFolder(ctx, kind, folder.code, folder.dirId);
        const MaterialRow* folderRow = rows.find(folder.dirId);
        if (!folderRow || folderRow->fileTag != 0) throw std::runtime_error("no folder row " + folder.dirId);
        // The material that refers to this resource, whatever it is called now.
        const MaterialRow* existing = nullptr;
        for (const MaterialRow* r : rows.children(folder.dirId))
            if (r->fileTag == 1 && referencedResource(r->fileName) == item.resId) {
                existing = r;
                break;
            }
        // Another material or a folder may have the caption: then the next free "name(n)".
        std::string chosen = name;
        for (int n = 2;; ++n) {
            bool taken = false;
            for (const MaterialRow* r : rows.siblingsNamed(folder.dirId, chosen)) taken = taken || r != existing;
            if (!taken) break;
            chosen = name + "(" + std::to_string(n) + ")";
            if (!storable(chosen + kDataFileSuffix)) {
                result.status = AutoImported::Status::UnusableName;
                return result;
            }
        }
        MaterialRow row;
        row.code = folder.code;
        row.pDirId = folder.dirId;
        row.fileTag = 1;
        row.name = row.title = chosen;
        row.type = std::string(schema::category(kind)->code);
        row.prjSerial = ctx.serial;
        row.docType = std::string(documentType(host));
        row.written = row.filed = text::now();
        row.subject = keyWord;
        row.fileName = reference;
        row.imageIndex = static_cast<int>(image) + kHostImageOffset;
        row.canVisible = 1;
        row.createTime = createTimeFor(resourceFilePath(ctx, item.resId));
        completeForWrite(ctx, row);
        RowWriter writer(ctx.connection, kind);
        row.nodeId = newNodeId();
        if (existing) {
            row.dirId = existing->dirId;
            row.pDirId = existing->pDirId;
            if (!writer.update(row, true)) throw std::runtime_error("row " + row.dirId + " is gone");
        } else {
            row.dirId = row.nodeId;
            writer.insert(row, nextDirIndex(ctx.connection, kind));
        }
        transaction.commit();
        result.status = AutoImported::Status::Written;
        result.outcome.ok = true;
        result.outcome.added = existing == nullptr;
        result.outcome.dirId = row.dirId;
        result.outcome.name = chosen;
        result.outcome.fileName = reference;
        return result;
    } catch (...) {
        diag::reportCurrent("importHostMaterial");
        result.outcome.message = withBusyHint(writeFailed(name));
        return result;
    }
}

std::vector<std::string> editableColumns(schema::Kind kind) {
    const schema::Category* category = schema::category(kind);
    const schema::Table* table = category ? schema::entityTable(category->table) : nullptr;
    std::vector<std::string> columns;
    if (!table) return columns;
    for (const std::string& title : visibleListColumns(schema::number(kind))) {
        // The title and type of an audit material come from its placement and stay.
        if (title == col::Title || title == col::DocType) continue;
        for (const schema::Column& c : table->columns)
            if (c.name == title) columns.push_back(title);
    }
    return columns;
}

Outcome saveMaterialFields(const Context& ctx, schema::Kind kind, const std::string& code, const std::string& dirId,
                           const std::vector<std::pair<std::string, db::Value>>& values) {
    const char* kSaveFailed = "保存资料属性失败！";
    const schema::Category* category = schema::category(kind);
    if (!category) return failure(kSaveFailed);
    const schema::Table* table = schema::entityTable(category->table);
    const std::vector<std::string> editable = editableColumns(kind);
    std::string set;
    for (const auto& [column, value] : values) {
        if (std::find(editable.begin(), editable.end(), column) == editable.end())
            return failure(std::string(kSaveFailed) + "\n[" + column + "]不能修改。", true);
        for (const schema::Column& c : table->columns)
            if (c.name == column && c.type == schema::ColumnType::DateTime &&
                !std::holds_alternative<double>(value) && !std::holds_alternative<std::monostate>(value))
                return failure(std::string(kSaveFailed) + "\n[" + column + "]不是有效的日期。", true);
        set += (set.empty() ? "" : ", ") + column + " = ?";
    }
    if (values.empty()) {
        Outcome out;
        out.ok = true;
        out.dirId = dirId;
        return out;
    }
    try {
        db::Transaction transaction(ctx.connection, kWriterPatience);
        db::Statement tag(ctx.connection, "Select KQTag From " + std::string(category->table) +
                                              " Where +AuditedDeptCode = ? and DirID = ?");
        tag.bindText(1, code);
        tag.bindText(2, dirId);
        if (!tag.step()) return failure(kSaveFailed);
        // The attributes of an imported material are the package's; only ours are edited.
        if (tag.int64(0) == 0) return failure(std::string(kSaveFailed) + "\n导入的资料不能修改属性。", true);
        tag.reset();
        db::Statement update(ctx.connection, "Update " + std::string(category->table) + " Set " + set +
                                                 " Where +AuditedDeptCode = ? and DirID = ?");
        int index = 0;
        for (const auto& [column, value] : values) {
            ++index;
            if (const auto* s = std::get_if<std::string>(&value))
                update.bindText(index, *s);
            else if (const auto* i = std::get_if<long long>(&value))
                update.bindInt64(index, *i);
            else if (const auto* d = std::get_if<double>(&value))
                update.bindText(index, text::sqlNumber(*d));
            else
                update.bindNull(index);
        }
        update.bindText(++index, code);
        update.bindText(++index, dirId);
        update.step();
        transaction.commit();
        Outcome out;
        out.ok = true;
        out.dirId = dirId;
        return out;
    } catch (...) {
        diag::reportCurrent("saveMaterialFields");
        return failure(withBusyHint(kSaveFailed));
    }
}

std::vector<MaterialEntry> listMaterials(const Context& ctx, const std::string& code) {
    std::vector<MaterialEntry> entries;
    for (const schema::Category& category : schema::categories) {
        EntityRows rows(ctx, category.kind, code);
        for (const MaterialRow& row : rows.rows().rows()) {
            if (row.fileTag != 1) continue;
            MaterialEntry entry{category.kind, row.dirId, {}, {}, row.fileName};
            const std::optional<std::string> ancestors = rows.rows().ancestorPath(row.dirId);
            entry.treePath = (ancestors ? *ancestors : std::string()) + row.name;
            if (const auto file = rows.fileOf(row)) {
                const std::string resolved = fs::resolveCase(ctx.folder + *file);
                entry.storedFile = resolved.substr(std::min(resolved.size(), ctx.folder.size()));
            }
            entries.push_back(std::move(entry));
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const MaterialEntry& a, const MaterialEntry& b) { return a.treePath < b.treePath; });
    return entries;
}

namespace {

// The names of a tree path, without empty ones ("审计资料//2025年度/" is two names).
std::vector<std::string> namesOf(const std::string& treePath) {
    std::vector<std::string> names;
    std::string name;
    for (char c : treePath + "/") {
        if (c == '/' || c == '\\') {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    return names;
}

// The row at the path's end, climbing down from the category's root by names in any case.
const MaterialRow* rowAtPath(const RowIndex& rows, const std::vector<std::string>& names, bool file) {
    const MaterialRow* at = rows.root();
    if (!at || names.empty() || upper(at->name) != upper(names.front())) return nullptr;
    for (std::size_t i = 1; i < names.size() && at; ++i) {
        const bool last = i + 1 == names.size();
        const MaterialRow* next = nullptr;
        for (const MaterialRow* r : rows.siblingsNamed(at->dirId, names[i]))
            if ((last && file) ? r->fileTag == 1 : r->fileTag != 1) {
                next = r;
                break;
            }
        at = next;
    }
    return at && (at->fileTag == 1) == file ? at : nullptr;
}

const schema::Category* categoryOfPath(const std::vector<std::string>& names) {
    if (names.empty()) return nullptr;
    for (const schema::Category& c : schema::categories)
        if (upper(c.name) == upper(names.front())) return &c;
    return nullptr;
}

}  // namespace

std::optional<MaterialFolder> folderAtPath(const Context& ctx, const std::string& code, const std::string& treePath) {
    const std::vector<std::string> names = namesOf(treePath);
    const schema::Category* category = categoryOfPath(names);
    if (!category) return std::nullopt;
    RowIndex rows;
    rows.load(ctx, category->kind, code);
    const MaterialRow* row = rowAtPath(rows, names, false);
    if (!row) return std::nullopt;
    return MaterialFolder{category->kind, code, row->dirId};
}

std::optional<MaterialEntry> materialAtPath(const Context& ctx, const std::string& code, const std::string& treePath) {
    const std::vector<std::string> names = namesOf(treePath);
    const schema::Category* category = categoryOfPath(names);
    if (!category || names.size() < 2) return std::nullopt;
    RowIndex rows;
    rows.load(ctx, category->kind, code);
    const MaterialRow* row = rowAtPath(rows, names, true);
    // The visible row of a financial-data item stands for the item.
    if (row && row->canVisible == 0)
        if (const MaterialRow* other = rows.companion(row->pDirId, row->dirId, row->name); other && other->fileTag == 1)
            row = other;
    if (!row) return std::nullopt;
    return MaterialEntry{category->kind, row->dirId, treePath, {}, row->fileName};
}

}  // namespace unitarc::store

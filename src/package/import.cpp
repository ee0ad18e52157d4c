#include "package/import.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>

#include "package/binding.h"
#include "package/format.h"
#include "package/reading.h"
#include "package/writing.h"
#include "platform/db.h"
#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/xml.h"
#include "shell/hostapi.h"
#include "store/records.h"
#include "store/schema.h"

namespace unitarc::package {

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kUnpackFolder = "BSJDWUnZip/";
constexpr const char* kLockSuffix = ".lock";
constexpr const char* kNewLockSuffix = ".lock.new";

// How long an import waits for another import, a delete or a package run to finish writing
// the entity database before it gives up on its package.
constexpr std::chrono::minutes kWriterPatience{5};

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Locks the file at path without waiting; -1 when another process holds it or it is gone.
int lockHeldByNobody(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes what killed imports left in the unpack folder. An import's folder is held by the
// lock file beside it for as long as the import runs; the lock file appears before the
// folder and goes after it, so a folder without one, or one whose lock nobody holds, is
// left over. Anything else there is from an older layout that shared one folder.
void sweepUnpackFolder(const std::string& base) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(base, ec)) names.push_back(entry.path().filename().string());
    for (const std::string& name : names) {
        const std::string path = base + name;
        if (endsWith(name, kNewLockSuffix)) {
            // A lock being made is locked within microseconds of its creation.
            const int fd = lockHeldByNobody(path);
            if (fd < 0) continue;
            const auto age = stdfs::file_time_type::clock::now() - stdfs::last_write_time(path, ec);
            if (!ec && age > std::chrono::minutes(1)) ::unlink(path.c_str());
            ::close(fd);
        } else if (endsWith(name, kLockSuffix)) {
            const int fd = lockHeldByNobody(path);
            if (fd < 0) continue;
            fs::removeTree(base + name.substr(0, name.size() - std::string_view(kLockSuffix).size()));
            ::unlink(path.c_str());
            ::close(fd);
        } else if (!fs::exists(path + kLockSuffix)) {
            // Looked up now, not in the listing, which may have passed the lock's name
            // before a new import renamed its lock into place.
            fs::removeTree(path);
        }
    }
}

std::string uniqueName() {
    static std::mt19937_64 generator{std::random_device{}()};
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = std::to_string(::getpid()) + "-";
    for (int i = 0; i < 12; ++i) name += digits[generator() % 36];
    return name;
}

}  // namespace

UnpackArea::UnpackArea(const Context& ctx) {
    std::string base, why;  // why: the step that failed, for the cause in the log
    try {
        base = ctx.host.tempPath() + kUnpackFolder;
        if (!fs::isDirectory(base) && !fs::createFolder(base)) why = "cannot make " + base;
        else sweepUnpackFolder(base);
        for (int attempt = 0; attempt < 8 && m_lockFd < 0 && why.empty(); ++attempt) {
            const std::string name = uniqueName();
            const std::string fresh = base + name + kNewLockSuffix;
            const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                // A read-only or full disk: another name will not help.
                if (errno != EEXIST) why = "cannot make " + fresh + ": " + std::strerror(errno);
                continue;
            }
            // Locked before it takes the name others look for; a sweep may still remove it
            // in between, and then the rename fails and another name is tried.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.c_str(), (base + name + kLockSuffix).c_str()) != 0) {
                ::unlink(fresh.c_str());
                ::close(fd);
                continue;
            }
            m_lockFd = fd;
            m_lock = base + name + kLockSuffix;
            m_own = base + name + "/";
        }
        // The extractor works in a sibling of its destination: that sibling must be ours too.
        if (m_lockFd >= 0 && fs::createFolder(m_own) && fs::createFolder(m_own + "package/"))
            m_folder = m_own + "package/";
        else if (m_lockFd >= 0)
            why = "cannot make " + m_own + "package/";
    } catch (...) {
        diag::reportCurrent("UnpackArea");
        m_folder.clear();
        return;
    }
    if (m_folder.empty())
        diag::report("UnpackArea", "no folder of its own to unpack into under " + base + (why.empty() ? "" : ": " + why));
}

UnpackArea::~UnpackArea() {
    if (m_lockFd < 0) return;
    fs::removeTree(m_own);
    ::unlink(m_lock.c_str());
    ::close(m_lockFd);
}

namespace {

std::string fileNameOf(const std::string& archive) { return stdfs::path(archive).filename().string(); }

// The entity package root: entity data folder + code, without a trailing separator.
std::string entityRoot(const Context& ctx, const std::string& code) {
    return fs::addSeparator(ctx.folder) + code;
}

std::string extractInto(host::Host& host, const std::string& archive, const std::string& destination) {
    try {
        return host.extractFile(archive, destination);
    } catch (...) {
        diag::reportCurrent("extractInto");
        return {};
    }
}

// The unpacked package root becomes the entity package root by a rename: the same files as
// extracting the archive a second time, without writing them again. "" when the two lie on
// different file systems or the rename fails otherwise; the caller then extracts.
std::string moveUnpacked(const std::string& unpacked, const std::string& root) {
    std::error_code ec;
    const stdfs::path from = stdfs::path(unpacked).lexically_normal();
    const stdfs::path source = from.has_filename() ? from : from.parent_path();
    if (!fs::isDirectory(source.string()) || fs::exists(root)) return {};
    stdfs::create_directories(stdfs::path(root).parent_path(), ec);
    stdfs::rename(source, root, ec);
    if (ec) return {};
    return root;
}

// A folder of the entity data folder that no row names is what a killed import left. Only
// while this process holds the write lock: an import in progress holds it from before its
// folder appears until its rows are committed.
void removeFoldersWithoutRows(const Context& ctx) {
    std::set<std::string> codes;
    namespace table = schema::table;
    for (std::string_view t : {table::AuditedDeptInfo, table::AuditResourceInfo, table::FinanceDataInfo,
                               table::FinanceResourceInfo, table::TransResourceInfo}) {
        db::Statement codesOf(ctx.connection, "Select Distinct AuditedDeptCode From " + std::string(t));
        while (codesOf.step()) codes.insert(text::upperLatin(codesOf.text(0)));
    }
    std::error_code ec;
    std::vector<std::string> orphans;
    for (const auto& entry : stdfs::directory_iterator(ctx.folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory(ec) && !entry.is_symlink(ec) && fs::isPlainComponent(name) &&
            !codes.count(text::upperLatin(name)))
            orphans.push_back(entry.path().string());
    }
    for (const std::string& orphan : orphans) {
        diag::report("import", "removing " + orphan + ", which no entity's rows name (an interrupted import's)");
        fs::removeTree(orphan);
    }
}

// One package's steps after the entity code is known, inside one write transaction taken
// before the check that the entity is new: a second import of the same package waits and
// then finds it, and what a failure removes is only what this import made.
void importOne(const Context& ctx, const std::string& archive, const std::string& unpacked, const std::string& fileName,
               const std::string& code, const std::string& serial, ImportOutcome& outcome) {
    auto refuse = [&outcome](std::string message) { outcome.add(ImportOutcome::Kind::Refused, std::move(message)); };

    const std::string target = entityRoot(ctx, code);
    try {
        db::Transaction transaction(ctx.connection, kWriterPatience);
        std::string root;
        try {
            if (entityExists(ctx, code)) {
                refuse("被审计单位数据包[" + fileName + "]的资料已经存在！");
                return;
            }
            // Row-less folders, this code's among them, are what interrupted imports left.
            removeFoldersWithoutRows(ctx);
            fs::removeTree(target);

            root = moveUnpacked(unpacked, target);
            if (root.empty()) root = extractPackage(ctx, archive, code);
            if (root.empty()) {
                refuse("解压缩被审计单位数据包[" + fileName + "]失败！");
                fs::removeTree(target);
                return;
            }

            xml::Document description;
            if (const int read = importDescription(ctx, root, &description); read < 0) {
                diag::report("import", "the description of " + fileName + " could not be read (result " +
                                           std::to_string(read) + ")");
                refuse("导入被审计单位数据包[" + fileName + "]中的数据失败！");
                fs::removeTree(target);
                return;
            }
            const int bound = bindEntityToProject(ctx, code, serial, &description);
            // A package generated in this project brings the project's folder along, and the
            // binding refreshes it (-200): the structure is there, for an extended entity too.
            const bool bindingFailed = bound < 0 && bound != -200;
            if (bindingFailed) bindingCleanup(ctx, code, serial);
            transaction.commit();
            if (bindingFailed)
                outcome.add(ImportOutcome::Kind::Note, "被审计单位（延伸审计单位）资料中创建当前项目的审计资料结构失败！");
            outcome.add(ImportOutcome::Kind::Imported, "导入被审计单位（延伸审计单位）数据包[" + fileName + "]成功！");
            if (bindingFailed) ++outcome.bindingFailures;
        } catch (...) {
            diag::reportCurrent("importOne");
            refuse("导入被审计单位数据包[" + fileName + "]中的数据失败！");
            // Before the rollback lets other writers in: the folder is this import's alone.
            if (!root.empty()) fs::removeTree(target);
        }
    } catch (...) {
        // The write lock was not had: nothing was made.
        diag::reportCurrent("importOne");
        refuse("导入被审计单位数据包[" + fileName + "]中的数据失败！");
    }
}

}  // namespace

std::string unpackPackage(const Context& ctx, const std::string& archive, const UnpackArea& area) {
    try {
        if (area.folder().empty()) return {};
        return extractInto(ctx.host, archive, area.folder());
    } catch (...) {
        diag::reportCurrent("unpackPackage");
        return {};
    }
}

std::string baseInfoPath(const std::string& packageRoot) {
    try {
        if (packageRoot.empty()) return {};
        const std::string path = fs::resolveCase(baseInfoFilePath(packageRoot));
        return fs::isFile(path) ? path : std::string();
    } catch (...) {
        diag::reportCurrent("baseInfoPath");
        return {};
    }
}

int projectEntityCheck(const Context& ctx, const std::string& code) {
    try {
        const std::string& serial = ctx.serial;
        auto base = hostBaseConnection(ctx.host);
        if (!base) return -1;
        db::Query query(base.get());
        query.open("Select * From KQ_PrjInfo Where PrjID = " + text::quoted(serial));
        const std::string corp = query.isEmpty() ? std::string() : text::upperLatin(query.text("AuditedCorpID"));
        if (corp.empty()) return -1;
        return text::upperLatin(code) == corp ? 1 : 0;
    } catch (...) {
        diag::reportCurrent("projectEntityCheck");
        return -1;
    }
}

bool entityExists(const Context& ctx, const std::string& code) {
    db::Query query(&ctx.connection);
    query.open("Select * From AuditedDeptInfo Where AuditedDeptCode = " + text::quoted(code));
    return !query.isEmpty();
}

std::string extractPackage(const Context& ctx, const std::string& archive, const std::string& code) {
    try {
        if (!isUsableEntityCode(code)) return {};
        const std::string root = entityRoot(ctx, code);
        std::error_code ec;
        if (!fs::isDirectory(root) && !stdfs::create_directories(root, ec)) return {};
        return extractInto(ctx.host, archive, root);
    } catch (...) {
        diag::reportCurrent("extractPackage");
        return {};
    }
}

std::string entityRowsDeleteSql(std::string_view table, const std::string& code) {
    return "Delete From " + std::string(table) + " Where AuditedDeptCode = " + text::quoted(code);
}

bool deleteEntity(const Context& ctx, const std::string& code, std::vector<std::string>* leftovers) {
    if (code.empty()) return false;
    std::string root, aside;  // the entity's folder, and where it waits for the commit
    try {
        // Under the write lock: an import of the same code waits until the rows are gone too,
        // and no sweep of row-less folders sees the folder while it lies aside.
        db::Transaction transaction(ctx.connection, kWriterPatience);
        try {
            // Never the entity data folder itself, nor anything beside it.
            if (fs::isPlainComponent(code)) {
                root = fs::resolveCase(entityRoot(ctx, code));
                struct stat st {};
                if (::lstat(root.c_str(), &st) == 0) {
                    // One rename takes the whole folder or nothing: a removal that stops half way
                    // would leave an entity with rows and without some of its files.
                    const std::string target = fs::addSeparator(ctx.folder) + fs::workFileName();
                    if (::rename(root.c_str(), target.c_str()) != 0) {
                        diag::report("deleteEntity", "cannot move " + root + " aside: " + std::strerror(errno));
                        return false;
                    }
                    aside = target;
                }
            }
            namespace table = schema::table;
            for (std::string_view t : {table::AuditedDeptInfo, table::AuditResourceInfo, table::FinanceDataInfo,
                                       table::FinanceResourceInfo, table::TransResourceInfo})
                ctx.connection.execute(entityRowsDeleteSql(t, code));
            transaction.commit();
        } catch (...) {
            diag::reportCurrent("deleteEntity");
            // Back before the rollback lets other writers in: the rows and the folder stay together.
            if (!aside.empty() && ::rename(aside.c_str(), root.c_str()) != 0)
                diag::report("deleteEntity", "the folder of " + code + " stays at " + aside + ", not moved back to " +
                                                 root + ": " + std::strerror(errno));
            return false;
        }
    } catch (...) {
        // The write lock was not had: nothing was touched.
        diag::reportCurrent("deleteEntity");
        return false;
    }
    // The entity is gone with its rows; what its folder keeps now is only left over.
    if (!aside.empty() && (fs::removeTree(aside) != 0 || fs::exists(aside))) {
        diag::report("deleteEntity", "the deleted entity " + code + " left files in " + aside);
        if (leftovers) leftovers->push_back(aside);
    }
    return true;
}

void bindingCleanup(const Context& ctx, const std::string& code, const std::string& serial) {
    try {
        // Imported rows carry no FileID; the binding's rows always get one. So the current
        // project's folders with a FileID, and everything below them, are the binding's.
        db::Query folders(&ctx.connection);
        folders.open("Select * From AuditResourceInfo Where (Name like " + text::quoted("%（项目编号：" + serial + "）") +
                     ") and (AuditedDeptCode = " + text::quoted(code) + ") and (filetag = 0) and (FileID <> '')");
        std::vector<std::string> pending;
        for (; !folders.eof(); folders.next()) {
            pending.push_back(folders.text("DirID"));
            // A folder of the same place that the package brought keeps its files.
            db::Query imported(&ctx.connection);
            imported.open("Select DirID From AuditResourceInfo Where (AuditedDeptCode = " + text::quoted(code) +
                          ") and (FileID = '') and (Name = " + text::quoted(folders.text("Name")) + ") and (PDirID = " +
                          text::quoted(folders.text("PDirID")) + ")");
            const std::string path = store::materialPath(ctx, 6, code, pending.back(), true);
            const std::string folder = path.empty() ? std::string() : fs::resolveCase(ctx.folder + path);
            // A removal through a folder link would empty a folder elsewhere.
            if (imported.isEmpty() && !folder.empty() && fs::isPlainComponent(folders.text("Name")) &&
                fs::isInsideWithoutLinks(ctx.folder, folder))
                fs::removeTree(folder);
        }
        while (!pending.empty()) {
            const std::string dirId = pending.back();
            pending.pop_back();
            db::Query children(&ctx.connection);
            children.open("Select DirID From AuditResourceInfo Where (AuditedDeptCode = " + text::quoted(code) +
                          ") and (PDirID = " + text::quoted(dirId) + ") and (FileID <> '')");
            for (; !children.eof(); children.next()) pending.push_back(children.text("DirID"));
            ctx.connection.execute("Delete From AuditResourceInfo Where (AuditedDeptCode = " + text::quoted(code) +
                                  ") and (DirID = " + text::quoted(dirId) + ")");
        }
    } catch (...) {
        diag::reportCurrent("bindingCleanup");
    }
}

ImportOutcome importPackages(const Context& ctx, const std::vector<std::string>& archives) {
    ImportOutcome outcome;
    const std::string& serial = ctx.serial;
    if (const int repeated = store::ensureUniqueDirIds(ctx); repeated > 0)
        outcome.add(ImportOutcome::Kind::Note, "被审计单位数据库中有" + std::to_string(repeated) +
                                                   "个资料编号重复，这些资料可能显示不全或互相覆盖，请联系技术支持检查数据库！");
    for (const std::string& archive : archives) {
        const std::string fileName = fileNameOf(archive);
        auto refuse = [&outcome](std::string message) { outcome.add(ImportOutcome::Kind::Refused, std::move(message)); };

        const UnpackArea area(ctx);
        const std::string unpacked = unpackPackage(ctx, archive, area);
        if (unpacked.empty()) {
            refuse("解压缩被审计单位数据包[" + fileName + "]失败！");
            continue;
        }
        const std::string baseInfo = baseInfoPath(unpacked);
        if (baseInfo.empty()) {
            refuse("获得被审计单位数据包[" + fileName + "]中的[基本信息.xml]失败！");
            continue;
        }
        const std::string code = readEntityCode(baseInfo);
        if (!isUsableEntityCode(code)) {
            refuse("获得被审计单位数据包[" + fileName + "]中的被审计单位编码失败！");
            continue;
        }
        const int check = projectEntityCheck(ctx, code);
        if (check == -1) {
            refuse("没有引入被审计单位数据包[" + fileName + "]，\r\n" +
                   "原因：当前项目信息中没有填写[被审计单位编码]，请您填写后再重新引入！");
            continue;
        }
        try {
            importOne(ctx, archive, unpacked, fileName, code, serial, outcome);
        } catch (...) {
            diag::reportCurrent("importPackages");
            refuse("导入被审计单位数据包[" + fileName + "]中的数据失败！");
        }
    }
    return outcome;
}

std::string importSummary(const ImportOutcome& outcome) {
    if (outcome.messages.empty()) return "导入被审计单位资料树成功！";
    return text::joinLines(outcome.messages);
}

DeleteOutcome deleteEntityAction(const Context& ctx, const std::string& code, const std::string& name) {
    DeleteOutcome outcome;
    outcome.deleted = deleteEntity(ctx, code, &outcome.leftovers);
    outcome.message = "删除被审计单位[" + name + (outcome.deleted ? "]的数据包成功！" : "]的数据包失败！");
    return outcome;
}

std::string leftoverNote(const DeleteOutcome& outcome) {
    if (outcome.leftovers.empty()) return {};
    std::vector<std::string> lines{"被审计单位的数据已删除，但下列文件夹中还有未能删除的文件，请手工删除："};
    lines.insert(lines.end(), outcome.leftovers.begin(), outcome.leftovers.end());
    return text::joinLines(lines);
}

}  // namespace unitarc::package

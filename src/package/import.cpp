#include "package/import.h"

#include <filesystem>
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
    stdfs::create_directories(source, ec);  // the unpack folder stays in place, empty
    return root;
}

// One package's steps after the entity code is known, inside one transaction: reading and
// binding rows land together, or not at all.
void importOne(const Context& ctx, const std::string& archive, const std::string& unpacked, const std::string& fileName,
               const std::string& code, int check, const std::string& serial, ImportOutcome& outcome) {
    auto refuse = [&outcome](std::string message) {
        outcome.messages.push_back(std::move(message));
        ++outcome.refused;
    };

    if (entityExists(ctx, code)) {
        refuse("被审计单位数据包[" + fileName + "]的资料已经存在！");
        return;
    }
    // A folder without rows is what an interrupted import leaves: it is no entity.
    fs::removeTree(entityRoot(ctx, code));

    std::string root = moveUnpacked(unpacked, entityRoot(ctx, code));
    if (root.empty()) root = extractPackage(ctx, archive, code);
    if (root.empty()) {
        refuse("解压缩被审计单位数据包[" + fileName + "]失败！");
        deleteEntity(ctx, code);
        return;
    }

    bool bindingFailed = false;
    try {
        db::Transaction transaction(ctx.connection);
        xml::Document description;
        if (const int read = importDescription(ctx, root, &description); read < 0) {
            diag::report("import", "the description of " + fileName + " could not be read (result " +
                                       std::to_string(read) + ")");
            refuse("导入被审计单位数据包[" + fileName + "]中的数据失败！");
        } else {
            const int bound = bindEntityToProject(ctx, code, serial, &description);
            bindingFailed = (check == 0 && bound < 0) || (check == 1 && bound < 0 && bound != -200);
            if (bindingFailed) bindingCleanup(ctx, code, serial);
            transaction.commit();
            if (bindingFailed) outcome.messages.push_back("被审计单位（延伸审计单位）资料中创建当前项目的审计资料结构失败！");
            outcome.messages.push_back("导入被审计单位（延伸审计单位）数据包[" + fileName + "]成功！");
            ++outcome.imported;
            if (bindingFailed) ++outcome.bindingFailures;
            return;
        }
    } catch (...) {
        diag::reportCurrent("importOne");
        refuse("导入被审计单位数据包[" + fileName + "]中的数据失败！");
    }
    // The transaction is rolled back: only the files are left to remove.
    deleteEntity(ctx, code);
}

}  // namespace

std::string unpackPackage(const Context& ctx, const std::string& archive) {
    try {
        const std::string folder = ctx.host.tempPath() + kUnpackFolder;
        if (recreateFolder(folder) != 1) return {};
        return extractInto(ctx.host, archive, folder);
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

bool deleteEntity(const Context& ctx, const std::string& code) {
    if (code.empty()) return false;
    try {
        // Never the entity data folder itself, nor anything beside it.
        if (fs::isPlainComponent(code)) {
            const std::string root = fs::resolveCase(entityRoot(ctx, code));
            // The removal goes as far as it can; what it left means the entity stays whole.
            if (fs::exists(root) && (fs::removeTree(root) != 0 || fs::exists(root))) return false;
        }
        namespace table = schema::table;
        for (std::string_view t : {table::AuditedDeptInfo, table::AuditResourceInfo, table::FinanceDataInfo,
                                   table::FinanceResourceInfo, table::TransResourceInfo})
            ctx.connection.execute("Delete From " + std::string(t) + " Where AuditedDeptCode = " + text::quoted(code));
        return true;
    } catch (...) {
        diag::reportCurrent("deleteEntity");
        return false;
    }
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
            if (imported.isEmpty() && !path.empty() && fs::isPlainComponent(folders.text("Name")))
                fs::removeTree(fs::resolveCase(ctx.folder + path));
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
    store::ensureUniqueDirIds(ctx);
    for (const std::string& archive : archives) {
        const std::string fileName = fileNameOf(archive);
        auto refuse = [&outcome](std::string message) {
            outcome.messages.push_back(std::move(message));
            ++outcome.refused;
        };

        const std::string unpacked = unpackPackage(ctx, archive);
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
            importOne(ctx, archive, unpacked, fileName, code, check, serial, outcome);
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
    const bool deleted = deleteEntity(ctx, code);
    return {deleted, "删除被审计单位[" + name + (deleted ? "]的数据包成功！" : "]的数据包失败！")};
}

}  // namespace unitarc::package

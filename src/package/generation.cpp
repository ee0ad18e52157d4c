#include "package/generation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "package/binding.h"
#include "package/writing.h"
#include "platform/db.h"
#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/xml.h"
#include "shell/hostapi.h"
#include "store/records.h"

namespace unitarc::package {

namespace {

namespace stdfs = std::filesystem;

// A host whose zip library raises is a host whose archive was not made.
std::string compress(host::Host& host, const std::string& packageRoot, const std::string& archive) {
    try {
        return host.compressFile(packageRoot, archive);
    } catch (...) {
        diag::reportCurrent("compress " + archive);
        return {};
    }
}

// A copy beside the target, renamed over it: whoever reads the folder finds the earlier archive
// or this one, whole, also when another run delivers the same name at the same time.
std::string deliver(const std::string& archive, const std::string& folder, const std::string& name) {
    std::error_code ec;
    const stdfs::path target = stdfs::absolute(stdfs::path(folder), ec).lexically_normal() / name;
    if (ec) {
        diag::report("deliver", folder + ": " + ec.message());
        return {};
    }
    const stdfs::path partial = target.parent_path() / ("." + name + "." + std::to_string(::getpid()) + ".part");
    stdfs::copy_file(archive, partial, stdfs::copy_options::overwrite_existing, ec);
    if (!ec) stdfs::rename(partial, target, ec);
    if (ec) {
        diag::report("deliver", archive + " -> " + target.string() + ": " + ec.message());
        std::error_code ignored;
        stdfs::remove(partial, ignored);
        return {};
    }
    return target.string();
}

// What an earlier run left in the staging folder is renamed aside at once, beside it under its
// name and this mark, and removed while the run writes: thousands of unlinks need not come first.
constexpr std::string_view kAsideMark = ".~";

// The staging folder's path without the trailing separator.
stdfs::path stagingPath(const std::string& staging) { return stdfs::path(staging).parent_path(); }

// The staging folder emptied, as recreateFolder answers: its content set aside when it is a
// folder (or a link to one: the link goes aside, never what it points to), removed in place
// when it cannot be renamed. Only the holder of the staging lock calls this.
int renewStaging(const std::string& staging) {
    if (fs::isDirectory(staging)) {
        const stdfs::path folder = stagingPath(staging);
        const std::string aside = folder.filename().string() + std::string(kAsideMark) +
                                  std::to_string(::getpid()) + "-" +
                                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        std::error_code ec;
        stdfs::rename(folder, folder.parent_path() / aside, ec);
        if (ec) diag::report("renewStaging", folder.string() + ": " + ec.message());
    }
    return recreateFolder(staging);
}

// Removes every folder set aside beside the staging folder (by this run, the dialog before it,
// or a run that ended before it could) on a thread of its own, and waits for it when
// destroyed: the process still ends with nothing left to clean. Held only with the staging
// lock, so no one sets a folder aside meanwhile; links are removed, never followed.
class AsideRemoval {
public:
    explicit AsideRemoval(const std::string& staging) {
        const stdfs::path folder = stagingPath(staging);
        const std::string prefix = folder.filename().string() + std::string(kAsideMark);
        try {
            m_thread = std::thread([temp = folder.parent_path(), prefix] { removeAside(temp, prefix); });
        } catch (...) {
            diag::reportCurrent("AsideRemoval");
            removeAside(folder.parent_path(), prefix);  // no thread to be had: the run waits for it instead
        }
    }
    ~AsideRemoval() {
        if (m_thread.joinable()) m_thread.join();
    }
    AsideRemoval(const AsideRemoval&) = delete;
    AsideRemoval& operator=(const AsideRemoval&) = delete;

private:
    static void removeAside(const stdfs::path& temp, const std::string& prefix) {
        try {
            std::error_code ec;
            std::vector<stdfs::path> aside;
            for (stdfs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename().string().starts_with(prefix)) aside.push_back(it->path());
            for (const stdfs::path& path : aside) {
                if (stdfs::is_symlink(stdfs::symlink_status(path, ec)))
                    stdfs::remove(path, ec);
                else
                    fs::removeTree(path.string());
            }
        } catch (...) {
            diag::reportCurrent("AsideRemoval");
        }
    }

    std::thread m_thread;
};

}  // namespace

std::string stagingLockPath(host::Host& host) { return fs::addSeparator(host.appFolder()) + "~KQ~temp/BSJDWPck.lock"; }

StagingLock StagingLock::take(host::Host& host, std::chrono::milliseconds wait, const std::function<void()>& onWait) {
    StagingLock lock;
    const std::string path = stagingLockPath(host);
    std::error_code ec;
    stdfs::create_directories(stdfs::path(path).parent_path(), ec);
    // Not inherited by programs the host starts: a viewer left open must not keep the lock.
    lock.m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock.m_fd < 0) {
        diag::report("StagingLock", path + ": " + std::strerror(errno));
        return lock;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool told = false;
    for (;;) {
        if (::flock(lock.m_fd, LOCK_EX | LOCK_NB) == 0) {
            lock.m_state = State::Held;
            return lock;
        }
        if (errno == EINTR) continue;
        const int error = errno;
        const auto now = std::chrono::steady_clock::now();
        if (error != EWOULDBLOCK || now >= deadline) {
            diag::report("StagingLock",
                         path + ": " + (error == EWOULDBLOCK ? "held by another package run" : std::strerror(error)));
            ::close(lock.m_fd);
            lock.m_fd = -1;
            lock.m_state = error == EWOULDBLOCK ? State::Busy : State::Unavailable;
            return lock;
        }
        if (!told) {
            told = true;
            if (onWait) onWait();
        }
        const std::chrono::steady_clock::duration pause = std::chrono::milliseconds(50);
        std::this_thread::sleep_for(std::min(pause, deadline - now));
    }
}

StagingLock::StagingLock(StagingLock&& other) noexcept : m_fd(other.m_fd), m_state(other.m_state) {
    other.m_fd = -1;
    other.m_state = State::Unavailable;
}

StagingLock& StagingLock::operator=(StagingLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        m_state = other.m_state;
        other.m_fd = -1;
        other.m_state = State::Unavailable;
    }
    return *this;
}

// Closing the file is what releases the lock.
StagingLock::~StagingLock() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string entityLabel(const EntityChoice& entity) {
    return (entity.principal ? "[" : "（延伸单位）[") + entity.name + "]";
}

EntityList listEntities(const Context& ctx) {
    EntityList list;
    db::Query query(&ctx.connection);
    query.open("Select * From AuditedDeptInfo Order By DeptIndex");
    const std::string& serial = ctx.serial;
    list.projectName = store::prjInfoField(ctx.host, serial, "PrjName");
    const std::string corpId = store::prjInfoField(ctx.host, serial, "AuditedCorpID");
    for (; !query.eof(); query.next()) {
        EntityChoice entity;
        entity.code = query.text("AuditedDeptCode");
        entity.name = query.text("AuditedDeptName");
        entity.principal = entity.code == corpId;
        list.entities.push_back(std::move(entity));
    }
    return list;
}

std::string stagingFolder(host::Host& host) { return fs::addSeparator(host.appFolder()) + "~KQ~temp/BSJDWPck/"; }

std::string archiveFolder(const Context& ctx) {
    const std::string project = ctx.host.prjFolder(ctx.serial);
    if (project.empty()) return {};
    const std::string folder = fs::addSeparator(project) + "被审计单位数据包/";
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec) diag::report("archiveFolder", folder + ": " + ec.message());
    return folder;
}

std::string archiveFolderLine(const std::string& folder) {
    std::string shown = folder;
    if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    return "数据包保存在：" + shown;
}

void prepareGeneration(const Context& ctx) {
    refreshCurrentProject(ctx);
    // While another run holds the folder its archives stay; this run empties it when its turn comes.
    if (const StagingLock lock = StagingLock::take(ctx.host, std::chrono::milliseconds(0)); lock.held())
        renewStaging(stagingFolder(ctx.host));  // a missing folder shows as each entity's failure
}

void registerPackage(host::Host& host, const std::string& label, const std::string& archive) {
    try {
        void* entry = host.appInterface("XMGL", "ReferenceDataPackage_Show", 1);
        if (!entry) return;
        const auto show = reinterpret_cast<host::ReferenceDataPackageShowFn>(entry);
        show(("被审计单位数据包：" + label).c_str(), archive.c_str(), "XMGL_PACKAGE_BSDW", 13);
    } catch (...) {
        // What the host does with the package is the host's business: the run goes on.
        diag::reportCurrent("registerPackage");
    }
}

GenerationOutcome generatePackages(const Context& ctx, const std::vector<EntityChoice>& entities, void* owner,
                                   const GenerationSettings& settings) {
    GenerationOutcome outcome;
    host::BusyWindow busy(ctx.host, owner, "被审计单位数据包", "开始生成被审计单位数据包，请稍候．．．");
    auto fail = [&](const std::string& label) {
        busy.hide();
        outcome.lines.push_back("生成被审计单位" + label + "的数据包失败！");
        outcome.failed = true;
    };
    if (entities.empty()) return outcome;

    // Every workspace run from this installation stages here: without the lock, two runs
    // write into each other's package roots and archives, and both move their marks.
    const StagingLock lock = StagingLock::take(ctx.host, settings.lockWait, [&] {
        busy.say(kWaitingForStaging);
        if (settings.onWait) settings.onWait();
    });
    if (!lock.held()) {
        if (lock.state() == StagingLock::State::Busy) outcome.warnings.emplace_back(kStagingBusy);
        fail(entityLabel(entities.front()));
        return outcome;
    }
    const std::string staging = stagingFolder(ctx.host);
    renewStaging(staging);  // what an earlier run left is not this run's; a missing folder fails the entity
    const AsideRemoval removal(staging);

    xml::Document description;
    PackagedFiles packaged;
    for (const EntityChoice& entity : entities) {
        const std::string label = entityLabel(entity);
        busy.say("正在生成被审计单位" + label + "的数据包，请稍候．．．");

        const int written = writePackage(ctx, entity.code, staging, description, &outcome.warnings, &packaged);
        // The archive is made (and delivered) before the marks move: a package that did not
        // come into being must not make the next one leave its files out.
        const std::string requested = staging + entity.code + ".zip";
        std::string archive;
        if (written >= 0) archive = compress(ctx.host, staging + entity.code + "/", requested);
        std::string delivered = archive;
        if (!archive.empty() && !settings.outputFolder.empty())
            delivered = deliver(fs::isFile(requested) ? requested : archive, settings.outputFolder, entity.code + ".zip");
        if (written < 0 || delivered.empty()) {
            fail(label);
            break;
        }
        // The marks record the file times of what went into the archive, not what lies there now.
        markPackaged(ctx, entity.code, packaged);
        busy.hide();
        outcome.lines.push_back("生成被审计单位" + label + "的数据包成功！");
        outcome.archives.push_back(delivered);
        registerPackage(ctx.host, label, archive);
    }
    return outcome;
}

std::string generationSummary(const GenerationOutcome& outcome) {
    const std::string joined = text::joinLines(outcome.lines);
    return joined.empty() ? std::string(kGenerationDone) : joined;
}

}  // namespace unitarc::package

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

void prepareGeneration(const Context& ctx) {
    refreshCurrentProject(ctx);
    // While another run holds the folder its archives stay; this run empties it when its turn comes.
    if (const StagingLock lock = StagingLock::take(ctx.host, std::chrono::milliseconds(0)); lock.held())
        recreateFolder(stagingFolder(ctx.host));  // a missing folder shows as each entity's failure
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
    recreateFolder(staging);  // what an earlier run left is not this run's; a missing folder fails the entity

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

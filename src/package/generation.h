#pragma once
// Package generation for chosen entities: write, compress, mark, register.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "shell/context.h"

namespace unitarc::package {

struct EntityChoice {
    std::string code;
    std::string name;       // the caption shown for it
    bool principal = false; // the project's own audited entity (image 1); else extended (image 2)
};

// "[" + name + "]" or "（延伸单位）[" + name + "]".
std::string entityLabel(const EntityChoice& entity);

// Every entity in DeptIndex order, with principal set when its code equals the project's
// AuditedCorpID exactly; and the project's name for the list's root.
struct EntityList {
    std::string projectName;
    std::vector<EntityChoice> entities;
};
EntityList listEntities(const Context& ctx);

// host program's folder + "~KQ~temp/BSJDWPck/".
std::string stagingFolder(host::Host& host);
// The lock file beside the staging folder (not inside: emptying the folder must not take it away).
std::string stagingLockPath(host::Host& host);

// An exclusive hold on the staging folder of one installation, shared by every workspace and
// process that runs from it: one package run at a time empties it, writes, compresses and
// hands the archives on. Released when destroyed, or by the system when the process ends.
class StagingLock {
public:
    enum class State { Held, Busy, Unavailable };  // Busy: another run kept it past the wait

    // Waits at most wait for the lock; onWait is called once, when the first try finds it held.
    static StagingLock take(host::Host& host, std::chrono::milliseconds wait,
                            const std::function<void()>& onWait = {});

    StagingLock() = default;
    StagingLock(StagingLock&& other) noexcept;
    StagingLock& operator=(StagingLock&& other) noexcept;
    ~StagingLock();

    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }

private:
    int m_fd = -1;
    State m_state = State::Unavailable;
};

// How long a run waits for another run's staging folder before it fails.
inline constexpr std::chrono::milliseconds kStagingLockWait = std::chrono::minutes(5);

// Where the package dialog leaves the archives: a folder of the current project, so that each
// workspace keeps its own and they outlive the next run, which empties the staging folder.
// Made when missing (a failure is reported, and shows when an archive is delivered there).
// Ends in "/"; "" when the host names no folder for the project.
std::string archiveFolder(const Context& ctx);
// The line after the summary that says where the archives are: "数据包保存在：" + the folder.
std::string archiveFolderLine(const std::string& folder);

// What creating the dialog does: refresh the current project everywhere, recreate the staging
// folder when no run holds it (a run empties it itself, under the lock).
void prepareGeneration(const Context& ctx);

// Shown when a run has no entity to package, and at the end of a run that collected no line.
inline constexpr const char* kNoEntityChosen = "请选择被审计单位！";
inline constexpr const char* kGenerationDone = "生成被审计单位数据包完成！";
// The busy text while another run holds the staging folder, and the warning when it held it too long.
inline constexpr const char* kWaitingForStaging = "另一个被审计单位数据包正在生成，等待其结束，请稍候．．．";
inline constexpr const char* kStagingBusy = "另一个被审计单位数据包正在生成，请稍后再试！";

struct GenerationOutcome {
    std::vector<std::string> lines;   // one per entity: success lines, then at most one failure
    bool failed = false;
    std::vector<std::string> archives;  // the archive of each packaged entity (its copy when
                                        // delivered to an output folder), in order
    std::vector<std::string> warnings;  // failed Word exports of working papers, a staging folder
                                        // held too long by another run: to be shown
};

struct GenerationSettings {
    std::chrono::milliseconds lockWait = kStagingLockWait;
    std::function<void()> onWait;  // once, when another run holds the staging folder
    // When set, each archive is copied here (an existing file of its name replaced whole)
    // before the entity's marks move, while the run still holds the staging folder.
    std::string outputFolder;
};

// The run over the chosen entities, in order; a failing entity stops it. owner goes to BeginProcess.
// The run holds the staging folder's lock throughout and empties the folder first; when it
// cannot get the lock within settings.lockWait, the first entity fails and nothing is written.
// An entity fails when its package root cannot be written, CompressFile returns no archive or
// the archive cannot be delivered; its marks stay where they were. Errors of the database
// propagate, after EndProcess.
GenerationOutcome generatePackages(const Context& ctx, const std::vector<EntityChoice>& entities,
                                   void* owner = nullptr, const GenerationSettings& settings = {});
// Hands an archive to the host's "XMGL"/"ReferenceDataPackage_Show"; whatever the host does is swallowed.
void registerPackage(host::Host& host, const std::string& label, const std::string& archive);
// The text shown at the end: the joined lines (CR LF), or "生成被审计单位数据包完成！".
std::string generationSummary(const GenerationOutcome& outcome);

}  // namespace unitarc::package

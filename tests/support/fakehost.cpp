/*
 * Implements the fake host. The constructor builds a temporary workspace holding a base.db with
 * KQ_PrjInfo and KQ_TypeInfo, a copy of the built template under the app folder, and one default
 * project whose project.db holds KQ_ResTrv. The test helpers add rows and files through the same
 * exec path. Each host::Host override appends its name and its arguments as text to calls, then
 * answers from the fields the setters fill. Project databases are opened on first use and kept
 * open per serial in m_projects. The two app-interface entries are free functions that reach the
 * fake through host::host(), so they act only while a FakeHost is the installed host.
 */
#include "tests/support/fakehost.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "host/bundler/bundler.h"
#include "tests/paths.h"

namespace unitarc::test {

namespace stdfs = std::filesystem;

namespace {

// Quotes a value as an SQL literal by doubling each single quote. For example, O'Neil becomes
// 'O''Neil', so a test value cannot end the literal early.
std::string sqlText(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// Runs one or more statements. On failure it frees SQLite's message and throws with the statement
// text, so a broken fixture fails the test and shows the SQL that caused it.
void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error("fake host SQL failed: " + text + " in: " + sql);
    }
}

// Without create, a missing file makes the open fail instead of producing an empty database, and
// projectHandle relies on that to report an unknown serial as null. The handle is closed on
// failure because sqlite3_open_v2 can return one even when the open fails.
sqlite3* openFile(const std::string& path, bool create) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    // The 5000 ms busy timeout lets the code under test hold its own connection to the same file
    // without getting SQLITE_BUSY at once.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// Creates the parent folders first, so a path such as File/DGGL/a.doc works in a project that has
// no such folder yet.
void writeText(const std::string& path, const std::string& text) {
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Null when the installed host is some other Host, and then the entries below do nothing.
FakeHost* installedFake() { return dynamic_cast<FakeHost*>(&host::host()); }

// Stands in for the DGGL exportDataToWord entry. It records the call, throws when set to throw,
// writes a small RTF file at path holding the type name and parameter, and returns the configured
// result, which is 1 by default.
int fakeExportDataToWord(const char* resTypeName, const char* resParam, const char* path) {
    FakeHost* fake = installedFake();
    if (!fake) return 0;
    fake->record("exportDataToWord", {resTypeName, resParam, path});
    if (fake->appEntriesThrow()) throw std::runtime_error("exportDataToWord failed");
    writeText(path, std::string("{\\rtf1 ") + resTypeName + " " + resParam + "}");
    return fake->exportResult();
}

// Stands in for the XMGL entry. It only records the call, with n as text, and throws when set to
// throw.
void fakeReferenceDataPackageShow(const char* title, const char* archive, const char* kind, int n) {
    FakeHost* fake = installedFake();
    if (!fake) return;
    fake->record("ReferenceDataPackage_Show", {title, archive, kind, std::to_string(n)});
    if (fake->appEntriesThrow()) throw std::runtime_error("ReferenceDataPackage_Show failed");
}

}  // namespace

void FakeHost::SqliteCloser::operator()(sqlite3* db) const { sqlite3_close(db); }

FakeHost::FakeHost() {
    m_tempPath = workspace() + "temp/";
    m_appFolder = workspace() + "app/";
    stdfs::create_directories(m_tempPath);
    stdfs::create_directories(workspace() + "projects");

    // The template must be built before the tests run: if the copy fails, the constructor throws
    // and no fake exists.
    const stdfs::path templateCopy = templateFile();
    stdfs::create_directories(templateCopy.parent_path());
    std::error_code ec;
    stdfs::copy_file(UNITARC_TEMPLATE, templateCopy, ec);
    if (ec) throw std::runtime_error(std::string("the template database is not built: ") + UNITARC_TEMPLATE);

    m_base.reset(openFile(baseDbPath(), true));
    if (!m_base) throw std::runtime_error("cannot create " + baseDbPath());
    // Creates only the columns the fake fills. Code that reads other columns of these tables finds
    // none.
    exec(m_base.get(),
         "Create Table KQ_PrjInfo (PrjID TEXT PRIMARY KEY, PrjName TEXT, AuditedCorpID TEXT, "
         "PrjExecuteOrganID TEXT);"
         "Create Table KQ_TypeInfo (TypeName TEXT, TypeCaption TEXT, IsDisplay TEXT);");

    // Uses the constants directly because m_serial is still empty at this point. serialOr must not
    // be relied on before the next line runs.
    addProject(kSerial, kProjectName, kAuditedCorpId, kOrganId);
    m_serial = kSerial;
}

FakeHost::~FakeHost() {
    // Uninstalls only while this fake is still the installed host, so destroying it leaves any
    // other installed host in place.
    if (&host::host() == this) host::install(nullptr);
}

std::string FakeHost::addProject(const std::string& serial, const std::string& name,
                                 const std::string& auditedCorpId, const std::string& organId) {
    exec(m_base.get(), "Insert Into KQ_PrjInfo (PrjID, PrjName, AuditedCorpID, PrjExecuteOrganID) Values (" +
                           sqlText(serial) + ", " + sqlText(name) + ", " + sqlText(auditedCorpId) + ", " +
                           sqlText(organId) + ")");
    // The serial goes into the path as it stands, while in SQL it is quoted.
    const std::string folder = workspace() + "projects/" + serial + "/";
    stdfs::create_directories(folder + "File");
    // The handle closes this connection when the function returns. projectHandle reopens the file
    // later when it is needed.
    Handle project(openFile(folder + "project.db", true));
    if (!project) throw std::runtime_error("cannot create the project database of " + serial);
    exec(project.get(),
         "Create Table KQ_ResTrv (ResID INTEGER PRIMARY KEY, ResParentID INTEGER, ResIndex INTEGER, "
         "ResCaption TEXT, ResImgIndex INTEGER, ResTypeName TEXT, ResNodeType INTEGER, ResKeyWord TEXT, "
         "ResFileFlag TEXT, ResCreateAppID TEXT, ResFileName TEXT, ResParam TEXT)");
    return folder;
}

std::string FakeHost::projectFolder(const std::string& serial) const {
    return workspace() + "projects/" + serialOr(serial) + "/";
}

std::string FakeHost::entityFolder(const std::string& serial) const { return projectFolder(serial) + "File/BSJDW/"; }

long long FakeHost::addResource(Resource r, const std::string& serial) {
    sqlite3* db = projectHandle(serialOr(serial));
    if (!db) throw std::runtime_error("no project database for " + serialOr(serial));
    // A resId of 0 inserts Null, so SQLite's INTEGER PRIMARY KEY picks the next rowid.
    // sqlite3_last_insert_rowid then returns it. For example, the first row added with resId 0
    // gets 1.
    const std::string id = r.resId ? std::to_string(r.resId) : "Null";
    exec(db, "Insert Into KQ_ResTrv (ResID, ResParentID, ResIndex, ResCaption, ResImgIndex, ResTypeName, "
             "ResNodeType, ResKeyWord, ResFileFlag, ResCreateAppID, ResFileName, ResParam) Values (" +
                 id + ", " + std::to_string(r.parentId) + ", " + std::to_string(r.index) + ", " +
                 sqlText(r.caption) + ", " + std::to_string(r.imgIndex) + ", " + sqlText(r.typeName) + ", " +
                 std::to_string(r.nodeType) + ", " + sqlText(r.keyWord) + ", " + sqlText(r.fileFlag) + ", " +
                 sqlText(r.createAppId) + ", " + sqlText(r.fileName) + ", " + sqlText(r.param) + ")");
    // projectFolder applies the same current-serial default, so the file goes into the project
    // whose database got the row.
    if (r.content) writeText(projectFolder(serial) + "File/" + r.createAppId + "/" + r.fileName, *r.content);
    return sqlite3_last_insert_rowid(db);
}

void FakeHost::addType(const std::string& typeName, const std::string& caption, const std::string& isDisplay) {
    exec(m_base.get(), "Insert Into KQ_TypeInfo (TypeName, TypeCaption, IsDisplay) Values (" + sqlText(typeName) +
                           ", " + sqlText(caption) + ", " + sqlText(isDisplay) + ")");
}

void FakeHost::execBase(const std::string& sql) { exec(m_base.get(), sql); }

void FakeHost::execProject(const std::string& sql, const std::string& serial) {
    sqlite3* db = projectHandle(serialOr(serial));
    if (!db) throw std::runtime_error("no project database for " + serialOr(serial));
    exec(db, sql);
}

std::string FakeHost::templateFile() const { return m_appFolder + "System/API/BSJDW/UNITARC.mdb"; }

void FakeHost::removeTemplate() { stdfs::remove(templateFile()); }

std::vector<FakeHost::Call> FakeHost::callsOf(const std::string& what) const {
    std::vector<Call> found;
    for (const auto& call : calls)
        if (call.what == what) found.push_back(call);
    return found;
}

// Empties the three recorded lists. busyOpen and every value set through the setters stay as they
// are.
void FakeHost::clearCalls() {
    calls.clear();
    registered.clear();
    busyTexts.clear();
}

void FakeHost::record(std::string what, std::vector<std::string> args) {
    calls.push_back({std::move(what), std::move(args)});
}

std::unique_ptr<TKQDM_BSJDW> FakeHost::openDataModule() {
    // Throws before opening, so the module is never opened while a different host answers its
    // calls.
    if (&host::host() != this) throw std::logic_error("openDataModule needs the fake host installed");
    auto module = std::make_unique<TKQDM_BSJDW>();
    const int result = module->Open(m_serial);
    if (result != 1) throw std::runtime_error("the data module did not open: " + std::to_string(result));
    return module;
}

// Only successful opens are cached. A serial that fails now is tried again on the next call, so a
// project added later with addProject is still found.
sqlite3* FakeHost::projectHandle(const std::string& serial) {
    auto found = m_projects.find(serial);
    if (found != m_projects.end()) return found->second.get();
    Handle db(openFile(workspace() + "projects/" + serial + "/project.db", false));
    if (!db) return nullptr;
    return m_projects.emplace(serial, std::move(db)).first->second.get();
}

// --- host::Host

std::string FakeHost::curPrjSerial() {
    record("KQGetCurPrjSerial", {});
    return m_serial;
}

std::string FakeHost::prjFolder(const std::string& serial) {
    record("KQGetPrjFolder", {serial});
    auto found = m_folderOverride.find(serial);
    // An override for the serial wins, even a folder that does not exist.
    return found != m_folderOverride.end() ? found->second : projectFolder(serial);
}

std::string FakeHost::curUUID() {
    record("KQGetCurUUID", {});
    return m_uuid;
}

void* FakeHost::imageList(int flag) {
    record("KQGetKQImageList", {std::to_string(flag)});
    return m_imageList;
}

std::string FakeHost::tempPath() {
    record("GetKQTempPathY", {});
    return m_tempPath;
}

int FakeHost::userDoResRight(int resId, const std::string& uuid) {
    record("GetUserDoResRight", {std::to_string(resId), uuid});
    auto found = m_rights.find(resId);
    // A resource with no right set gets 0.
    return found != m_rights.end() ? found->second : 0;
}

void FakeHost::registerDataN(const host::RegisterDataArgs& a) {
    record("RegisterDataN", {a.kind, a.name, a.uuid, a.title, a.group, a.site, a.empty, a.path, a.module,
                             std::to_string(a.a), std::to_string(a.b), std::to_string(a.c)});
    registered.push_back(a);
}

void FakeHost::viewFileEx(const std::string& path, int flag, const std::string& caption, bool readOnly) {
    record("ViewFileEx", {path, std::to_string(flag), caption, readOnly ? "1" : "0"});
}

std::string FakeHost::extractFile(const std::string& archive, const std::string& destination) {
    record("ExtractFile", {archive, destination});
    // Throw fails after the call is recorded. Empty returns an empty string and touches no files.
    // Normal does a real extraction.
    if (m_extractOutcome == Outcome::Throw) throw std::runtime_error("ExtractFile failed");
    if (m_extractOutcome == Outcome::Empty) return {};
    return hostwork::extractArchive(archive, destination);
}

std::string FakeHost::compressFile(const std::string& sourceFolder, const std::string& archive) {
    record("CompressFile", {sourceFolder, archive});
    if (m_compressOutcome == Outcome::Throw) throw std::runtime_error("CompressFile failed");
    if (m_compressOutcome == Outcome::Empty) return {};
    // The hook runs before the archive is written, so a test can change or remove source files and
    // see what the code under test archives.
    if (m_compressHook) m_compressHook(sourceFolder);
    return hostwork::compressFolder(sourceFolder, archive);
}

int FakeHost::getPrjInfo(std::string& path) {
    record("GetPrjInfo", {});
    // Always writes the same XML, with the current serial as PrjID, into the temp path. It then
    // returns the configured result (1 by default), even when a test sets a failing value.
    path = m_tempPath + "prjinfo/项目基本信息.xml";
    writeText(path, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<项目基本信息>"
                                "<PrjID name=\"项目编号\">") +
                        m_serial + "</PrjID></项目基本信息>\n");
    return m_prjInfoResult;
}

void FakeHost::beginProcess(void*, const std::string& title, const std::string& text) {
    record("BeginProcess", {title, text});
    busyTexts.push_back(title);
    busyTexts.push_back(text);
    // busyOpen counts BeginProcess calls not yet matched by EndProcess. HideProcess leaves it
    // unchanged.
    ++busyOpen;
}

void FakeHost::changeTransInfo(const std::string& text) {
    record("ChangeTransInfo", {text});
    busyTexts.push_back(text);
}

void FakeHost::hideProcess() { record("HideProcess", {}); }

void FakeHost::endProcess() {
    record("EndProcess", {});
    --busyOpen;
}

void* FakeHost::appInterface(const std::string& module, const std::string& function, int flag) {
    record("KQGetAppInterface", {module, function, std::to_string(flag)});
    // With entries turned off, every lookup gets null. Otherwise only the two exact module and
    // function pairs give a pointer. The static_cast checks each function against the host's
    // function type before it is turned into void*.
    if (!m_appEntries) return nullptr;
    if (module == "DGGL" && function == "exportDataToWord")
        return reinterpret_cast<void*>(static_cast<host::ExportDataToWordFn>(&fakeExportDataToWord));
    if (module == "XMGL" && function == "ReferenceDataPackage_Show")
        return reinterpret_cast<void*>(static_cast<host::ReferenceDataPackageShowFn>(&fakeReferenceDataPackageShow));
    return nullptr;
}

sqlite3* FakeHost::baseConnection() {
    record("GetBaseDBConnection", {});
    // With connections turned off, both connection calls return null after being recorded.
    return m_connections ? m_base.get() : nullptr;
}

sqlite3* FakeHost::curPrjConnection() {
    record("GetCurPrjDBConnection", {});
    return m_connections ? projectHandle(m_serial) : nullptr;
}

std::string FakeHost::appFolder() {
    record("KQGetAppExeName", {});
    return m_appFolder;
}

}  // namespace unitarc::test

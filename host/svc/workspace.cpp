// The workspace: base.db, the projects and their databases, the cached connections.
#include "svc/state.h"

#include "platform/diag.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <utility>

namespace stdfs = std::filesystem;

namespace hostwork {
namespace detail {
namespace {

// The name and the type text are spliced unquoted into CREATE and ALTER statements, so each must
// already be valid SQL.
struct Column {
    const char* name;
    const char* type;
};

// Columns of the host tables; a hand-made database gets the missing ones added.
constexpr std::array<Column, 5> kPrjInfoColumns = {{{"PrjID", "TEXT COLLATE NOCASE"},
                                                    {"PrjName", "TEXT"},
                                                    {"AuditedCorpID", "TEXT COLLATE NOCASE"},
                                                    {"PrjExecuteOrganID", "TEXT COLLATE NOCASE"},
                                                    {"PrjFolder", "TEXT"}}};
constexpr std::array<Column, 3> kTypeInfoColumns = {
    {{"TypeName", "TEXT COLLATE NOCASE"}, {"TypeCaption", "TEXT"}, {"IsDisplay", "TEXT"}}};
constexpr std::array<Column, 13> kResTrvColumns = {{{"ResID", "INTEGER PRIMARY KEY"},
                                                    {"ResParentID", "INTEGER"},
                                                    {"ResIndex", "INTEGER"},
                                                    {"ResCaption", "TEXT"},
                                                    {"ResImgIndex", "INTEGER"},
                                                    {"ResTypeName", "TEXT COLLATE NOCASE"},
                                                    {"ResNodeType", "INTEGER"},
                                                    {"ResKeyWord", "TEXT"},
                                                    {"ResFileFlag", "TEXT"},
                                                    {"ResCreateAppID", "TEXT"},
                                                    {"ResFileName", "TEXT"},
                                                    {"ResParam", "TEXT"},
                                                    {"ResReadOnly", "INTEGER DEFAULT 0"}}};

// A missing table is created with every column. An existing table only gains the columns it lacks;
// nothing is renamed, retyped or dropped. For example, a KQ_TypeInfo without IsDisplay gets "ALTER
// TABLE KQ_TypeInfo ADD COLUMN IsDisplay TEXT".
template <std::size_t N>
void ensureTable(sqlite3* db, const std::string& table, const std::array<Column, N>& columns) {
    if (!sql::hasTable(db, table)) {
        std::string ddl = "CREATE TABLE " + table + " (";
        for (std::size_t i = 0; i < N; ++i) {
            if (i) ddl += ", ";
            ddl += std::string(columns[i].name) + " " + columns[i].type;
        }
        sql::exec(db, ddl + ")");
        return;
    }
    for (const Column& c : columns) {
        if (sql::hasColumn(db, table, c.name)) continue;
        std::string type = c.type;
        // The column added here is a plain INTEGER and not the rowid alias.
        if (type.starts_with("INTEGER PRIMARY KEY")) type = "INTEGER";  // cannot be added later
        sql::exec(db, "ALTER TABLE " + table + " ADD COLUMN " + c.name + " " + type);
    }
}

// Adds a slash only when one is missing: "/a" becomes "/a/", "/a/" stays as it is, and "" becomes
// "/".
std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

void makeFolder(const stdfs::path& p) {
    std::error_code ec;
    stdfs::create_directories(p, ec);
    // Also throws when the path exists but is a file, because is_directory is checked after
    // creation.
    if (ec || !stdfs::is_directory(p)) throw std::runtime_error("cannot create folder " + p.string());
}

}  // namespace

// A function-local static: built on first use, with thread-safe initialisation, and shared by
// every service in this library.
State& state() {
    static State s;
    return s;
}

// Rejects anything that could not be a single folder name: empty, "." and "..", control bytes, DEL
// and both kinds of slash. Bytes from 0x80 up pass, so UTF-8 serials are accepted.
bool isPlainComponent(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

std::string workspaceFolder() {
    std::lock_guard lock(state().mutex);
    // Until openWorkspace runs, defaultWorkspace is used, and it reads the environment again on
    // each call.
    return state().workspace.empty() ? defaultWorkspace() : state().workspace;
}

sqlite3* baseDb() {
    State& s = state();
    // The mutex is recursive because workspaceFolder locks it again inside this lock.
    std::lock_guard lock(s.mutex);
    // The file must already exist: this path never creates base.db. After a missing file or a
    // failed open, s.base stays empty and the next call tries again.
    if (!s.base) {
        const std::string path = workspaceFolder() + "base.db";
        if (!stdfs::is_regular_file(path)) return nullptr;
        s.base = sql::open(path, false);
    }
    return s.base.get();
}

sqlite3* projectDb() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.project.empty()) return nullptr;
    // The cached connection is reused only while it belongs to the current project.
    if (s.projectDb && s.projectDbSerial == s.project) return s.projectDb.get();
    // The old connection is dropped first, so a failed lookup below never leaves a connection of
    // another project behind.
    s.projectDb.reset();
    const std::string folder = projectFolder(s.project);
    if (folder.empty()) return nullptr;
    const std::string path = folder + "project.db";
    if (!stdfs::is_regular_file(path)) return nullptr;
    s.projectDb = sql::open(path, false);
    // The serial is stored even when open failed. s.projectDb is then null, so the check above
    // misses and the next call tries again.
    s.projectDbSerial = s.project;
    return s.projectDb.get();
}

// Uses PrjFolder from base.db. An empty or missing value gives workspace/projects/serial/. A
// relative value is placed under the workspace: with workspace /w/, "archive/p1" becomes
// /w/archive/p1/. An absolute value is kept, with a slash added.
std::string projectFolder(const std::string& serial) {
    if (!isPlainComponent(serial)) return {};
    std::string own;
    if (sqlite3* db = baseDb()) {
        try {
            sql::Statement st(db, "SELECT PrjFolder FROM KQ_PrjInfo WHERE PrjID = ?1");
            st.bind(1, serial);
            if (st.step()) own = st.text(0);
        } catch (const std::exception&) {
            own.clear();  // a hand-made base.db the host has not completed yet
        }
    }
    // createProject stores an empty PrjFolder, so new projects always land here.
    if (own.empty()) return workspaceFolder() + "projects/" + serial + "/";
    if (own.front() != '/') own = workspaceFolder() + own;
    return withSlash(own);
}

std::string tempFolder() {
    const std::string folder = workspaceFolder() + "temp/";
    std::error_code ec;
    // Creation errors are ignored: the path is returned whether or not the folder exists.
    stdfs::create_directories(folder, ec);
    return folder;
}

// A random (version 4) UUID in braces and capitals, made once per session.
std::string uuid() {
    // The lambda runs once per process under thread-safe static initialisation, so every call
    // returns the same text.
    static const std::string made = [] {
        std::random_device random;
        unsigned char bytes[16];
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random() & 0xFF);
        // Sets the version nibble to 4 in byte 6 and the variant bits to binary 10 in byte 8, as
        // RFC 4122 requires for random UUIDs.
        bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string text = "{";
        for (int i = 0; i < 16; ++i) {
            // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex groups, 38 characters
            // with the braces.
            if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
            text += kHex[bytes[i] >> 4];
            text += kHex[bytes[i] & 0x0F];
        }
        return text + "}";
    }();
    return made;
}

namespace {

// What the plug-in reads from the host program's folder, linked from the user's folder.
constexpr std::array<const char*, 2> kReadFromProgramFolder = {"libconnsrc.so", "System"};

// Makes `mirror` link each entry to the installed folder; false when a link cannot be made.
// A real file or folder of the user's in its place is left alone: it is used instead.
bool linkInstalledEntries(const stdfs::path& installed, const stdfs::path& mirror) {
    std::error_code ec;
    stdfs::create_directories(mirror, ec);
    if (!stdfs::is_directory(mirror, ec)) return false;
    for (const char* name : kReadFromProgramFolder) {
        const stdfs::path link = mirror / name, target = installed / name;
        // A link that already points at the installed entry is kept. A link pointing elsewhere is
        // replaced. The comparison is on the path text as stored in the link.
        if (stdfs::is_symlink(link, ec)) {
            if (stdfs::read_symlink(link, ec) == target) continue;
            stdfs::remove(link, ec);  // left by an installation elsewhere
        } else if (stdfs::exists(link, ec)) {
            continue;
        }
        stdfs::create_symlink(target, link, ec);
        if (ec) {
            unitarc::diag::report("hostsvc", "cannot link " + link.string() + " to " + target.string() + ": " +
                                                 ec.message());
            return false;
        }
    }
    return true;
}

}  // namespace

// The name is chosen in this order: one set by setAppExeName, a mirrored name made earlier, then
// the running executable from /proc/self/exe. When the program runs from the installed folder, the
// name under the user's program folder is returned once its entries are linked. An empty string
// means /proc/self/exe could not be read.
std::string appExeName() {
    std::error_code ec;
    std::string installed;
    {
        std::lock_guard lock(state().mutex);
        // The lock is released before the filesystem work and taken again only to store the
        // result.
        if (!state().appExe.empty()) return state().appExe;
        if (!state().mirroredExe.empty()) return state().mirroredExe;
        installed = state().installedFolder;
    }
    const stdfs::path exe = stdfs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // installedFolder ends in "/", so parent_path strips only that slash: "/opt/x/" becomes
    // "/opt/x".
    const stdfs::path folder = stdfs::path(installed).parent_path();  // without its last "/"
    // weakly_canonical resolves links in the configured folder, so it can match the resolved path
    // that /proc/self/exe reports.
    if (installed.empty() || exe.parent_path() != stdfs::weakly_canonical(folder, ec)) return exe;
    // Started from the installed folder: the plug-in's work folders go to the user's folder.
    const std::string mirror = userProgramFolder();
    if (!linkInstalledEntries(folder, mirror)) return exe;
    std::lock_guard lock(state().mutex);
    // This names the executable's file under the user folder. Only the entries in
    // kReadFromProgramFolder are linked there.
    state().mirroredExe = mirror + exe.filename().string();
    return state().mirroredExe;
}

// The entry is appended under the lock, but the listener is copied and called after unlocking, so
// the callback runs without holding the state mutex.
void record(std::string what, std::vector<std::string> args) {
    std::function<void()> listener;
    {
        std::lock_guard lock(state().mutex);
        state().received.push_back({std::move(what), std::move(args)});
        listener = state().listener;
    }
    if (listener) listener();
}

// Example: "abcdef" with cap 4 copies "abc", terminates it and returns 6. A return of cap or more
// signals truncation. With a null out or a cap of 0, only the length is returned.
std::size_t putText(const std::string& text, char* out, std::size_t cap) {
    if (out && cap > 0) {
        const std::size_t n = std::min(text.size(), cap - 1);
        text.copy(out, n);
        out[n] = '\0';
    }
    return text.size();
}

}  // namespace detail

using namespace detail;

// Folders and base.db are made and completed before the state is touched, so any throw leaves the
// previous workspace in place. After that, the connections are swapped and the current project is
// cleared.
void openWorkspace(const std::string& dir) {
    if (dir.empty()) throw std::runtime_error("no workspace folder given");
    const std::string root = withSlash(stdfs::absolute(dir).lexically_normal().string());
    makeFolder(root);
    makeFolder(root + "projects");
    makeFolder(root + "temp");
    // An existing base.db is reused, and ensureTable only adds what it lacks.
    sql::Db db = sql::open(root + "base.db", true);
    if (!db) throw std::runtime_error("cannot open " + root + "base.db");
    ensureTable(db.get(), "KQ_PrjInfo", kPrjInfoColumns);
    ensureTable(db.get(), "KQ_TypeInfo", kTypeInfoColumns);

    State& s = state();
    std::lock_guard lock(s.mutex);
    s.projectDb.reset();
    s.projectDbSerial.clear();
    s.base = std::move(db);
    s.workspace = root;
    s.project.clear();
}

std::string workspace() { return workspaceFolder(); }

std::string defaultWorkspace() {
    // HOSTWORK_WORKSPACE is used as given. Otherwise XDG_DATA_HOME is used, then HOME, and /tmp
    // when HOME is unset or empty.
    if (const char* env = std::getenv("HOSTWORK_WORKSPACE"); env && *env) return withSlash(env);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return withSlash(xdg) + "hostwork/";
    const char* home = std::getenv("HOME");
    return withSlash(home && *home ? home : "/tmp") + ".local/share/hostwork/";
}

void setCurrentProject(const std::string& serial) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Selecting the same project again keeps its cached connection.
    if (s.project == serial) return;
    s.project = serial;
    s.projectDb.reset();
    s.projectDbSerial.clear();
}

std::string currentProject() {
    std::lock_guard lock(state().mutex);
    return state().project;
}

// Creates the file when missing and completes KQ_ResTrv. The connection closes on return, so
// projectDb opens its own.
void ensureProjectDatabase(const std::string& projectDbPath) {
    sql::Db db = sql::open(projectDbPath, true);
    if (!db) throw std::runtime_error("cannot open " + projectDbPath);
    ensureTable(db.get(), "KQ_ResTrv", kResTrvColumns);
}

std::string createProject(const std::string& serial, const std::string& name, const std::string& auditedCorpId,
                          const std::string& organId) {
    // The serial is checked before locking because it becomes a folder name.
    if (!isPlainComponent(serial)) throw std::invalid_argument("project serial unfit for a folder name: " + serial);
    // The lock is held across the duplicate check and the insert, so two calls in this process
    // cannot both create the same serial.
    std::lock_guard lock(state().mutex);
    sqlite3* db = baseDb();
    if (!db) throw std::runtime_error("no workspace database");
    {
        sql::Statement st(db, "SELECT 1 FROM KQ_PrjInfo WHERE PrjID = ?1");
        st.bind(1, serial);
        if (st.step()) throw std::invalid_argument("project exists: " + serial);
    }
    const std::string folder = projectFolder(serial);
    makeFolder(folder + "File");
    ensureProjectDatabase(folder + "project.db");
    sql::Statement st(db,
                      "INSERT INTO KQ_PrjInfo (PrjID, PrjName, AuditedCorpID, PrjExecuteOrganID, PrjFolder) "
                      "VALUES (?1, ?2, ?3, ?4, '')");
    st.bind(1, serial).bind(2, name).bind(3, auditedCorpId).bind(4, organId).run();
    return folder;
}

void updateProject(const std::string& serial, const std::string& name, const std::string& auditedCorpId,
                   const std::string& organId) {
    std::lock_guard lock(state().mutex);
    sqlite3* db = baseDb();
    if (!db) throw std::runtime_error("no workspace database");
    sql::Statement st(db,
                      "UPDATE KQ_PrjInfo SET PrjName = ?2, AuditedCorpID = ?3, PrjExecuteOrganID = ?4 "
                      "WHERE PrjID = ?1");
    st.bind(1, serial).bind(2, name).bind(3, auditedCorpId).bind(4, organId).run();
    // sqlite3_changes counts the rows the last statement matched on this connection, even when the
    // values did not change. Zero therefore means no row has this PrjID.
    if (sqlite3_changes(db) == 0) throw std::runtime_error("no such project: " + serial);
}

std::vector<std::string> projects() {
    std::lock_guard lock(state().mutex);
    std::vector<std::string> serials;
    sqlite3* db = baseDb();
    if (!db) return serials;
    // ensureTable declares PrjID with COLLATE NOCASE, so this order ignores ASCII case for tables
    // it created.
    sql::Statement st(db, "SELECT PrjID FROM KQ_PrjInfo ORDER BY PrjID");
    while (st.step()) serials.push_back(st.text(0));
    return serials;
}

// Returns an empty ProjectInfo when there is no base.db, no matching row, or a query error.
// Callers test info.serial to tell these cases apart from a found project.
ProjectInfo projectInfo(const std::string& serial) {
    std::lock_guard lock(state().mutex);
    ProjectInfo info;
    sqlite3* db = baseDb();
    if (!db) return info;
    try {
        sql::Statement st(db,
                          "SELECT PrjID, PrjName, AuditedCorpID, PrjExecuteOrganID FROM KQ_PrjInfo WHERE PrjID = ?1");
        st.bind(1, serial);
        if (st.step()) info = {st.text(0), st.text(1), st.text(2), st.text(3)};
    } catch (const std::exception&) {
        info = {};
    }
    return info;
}

void setAppExeName(const std::string& path) {
    std::lock_guard lock(state().mutex);
    state().appExe = path;
}

void setInstalledFolder(const std::string& folder) {
    std::lock_guard lock(state().mutex);
    state().installedFolder = folder.empty() ? std::string() : withSlash(folder);
    // The cached mirror name is cleared so that the next appExeName checks against the new folder.
    state().mirroredExe.clear();
}

std::string userProgramFolder() {
    // Unlike defaultWorkspace, this accepts XDG_DATA_HOME only when it is an absolute path.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') return withSlash(xdg) + "unitarc/";
    const char* home = std::getenv("HOME");
    return withSlash(home && *home ? home : "/tmp") + ".local/share/unitarc/";
}

std::vector<Received> received() {
    std::lock_guard lock(state().mutex);
    // A copy is returned so the caller can read it without holding the lock.
    return state().received;
}

void clearReceived() {
    std::lock_guard lock(state().mutex);
    state().received.clear();
}

void onReceived(std::function<void()> cb) {
    std::lock_guard lock(state().mutex);
    state().listener = std::move(cb);
}

// Both connections are reopened lazily by the next baseDb or projectDb call.
void closeConnections() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.base.reset();
    s.projectDb.reset();
    s.projectDbSerial.clear();
}

}  // namespace hostwork

extern "C" {
// The handles are lent and still owned by the state. They become invalid after closeConnections or
// openWorkspace, and the project handle also after a project switch.
sqlite3* hostsvc_baseConnection(void) { return hostwork::detail::baseDb(); }
sqlite3* hostsvc_projectConnection(void) { return hostwork::detail::projectDb(); }
}

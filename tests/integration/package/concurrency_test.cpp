// Imports run at once by separate processes of the tool on one project, as two windows or a
// script beside a window do: every success leaves a whole entity, nothing doubles, and what
// killed runs left behind is swept by the next import.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hostwork/hostsvc.h"
#include "platform/fs.h"
#include "tests/paths.h"
#include "tests/support/builder/package_builder.h"
#include "tests/support/tempdir.h"

// posix_spawn is given this table, so the tool runs with the test's own environment.
extern char** environ;

namespace unitarc::test {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// The project serial that SetUp creates and that every command line and folder path uses.
const std::string kSerial = "P1";
// The tables rowsOf counts, each filtered by AuditedDeptCode; any table whose count cannot be read
// shows up as -1.
const char* const kTables[] = {"AuditedDeptInfo", "FinanceDataInfo", "FinanceResourceInfo", "TransResourceInfo",
                               "AuditResourceInfo"};

struct ToolRun {
    // -1 unless the process exited normally, so a killed run reads as -1.
    int status = -1;
    std::string out, err;
};

class ConcurrentImportTest : public ::testing::Test {
protected:
    // The workspace and project are made through the hostwork services in this process.
    // closeConnections then ensures the test holds no connection while the spawned tools write.
    void SetUp() override {
        hostwork::openWorkspace(m_workspace.path());
        hostwork::createProject(kSerial, "示例项目", "CZJ001", "SJJ001");
        hostwork::closeConnections();
        // A program folder of the test's own, as the tool's folder is the host program's.
        for (const char* file : {"unitarc", "libconnsrc.so"})
            stdfs::copy_file(std::string(UNITARC_HOST_DIR) + "/" + file, m_app / file);
        // The tool looks for the template under its own folder, so the template is copied next to
        // the copied tool.
        stdfs::create_directories(m_app / "System/API/BSJDW");
        stdfs::copy_file(UNITARC_TEMPLATE, m_app / "System/API/BSJDW/UNITARC.mdb");
    }

    // Enough files that two imports overlap in time.
    std::string package(const std::string& code) {
        // Sixty voucher files, one contract and an audit template folder, written to m_files as
        // code.zip; the returned path is what the import command takes.
        PackageBuilder p(code, "单位" + code);
        std::vector<Material> files;
        for (int i = 0; i < 60; ++i)
            files.push_back(file("凭证" + std::to_string(i), "凭证" + std::to_string(i) + ".TXT"));
        p.add(Category::FinanceRes, folder("凭证", std::move(files)));
        p.add(Category::TransRes, folder("合同", {file("合同一", "合同一.DOC")}));
        p.add(Category::AuditRes, projectTemplate({folder("实施阶段")}));
        return p.write(m_files / (code + ".zip"));
    }

    std::vector<std::string> command(const std::vector<std::string>& args) const {
        // Every command names the copied tool, the test workspace and project kSerial, and the
        // caller's arguments follow these.
        std::vector<std::string> argv{m_app / "unitarc", "--workspace", m_workspace.path(), "--project", kSerial};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // Starts the tool with its output in files named after tag; returns its process id.
    pid_t start(const std::vector<std::string>& args, const std::string& tag) const {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const int flags = O_WRONLY | O_CREAT | O_TRUNC;
        // Standard output and error go to tag.out and tag.err. O_TRUNC empties them, so a tag
        // reused in a loop never shows an earlier run's text.
        posix_spawn_file_actions_addopen(&actions, 1, (m_files / (tag + ".out")).c_str(), flags, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (m_files / (tag + ".err")).c_str(), flags, 0644);
        std::vector<std::string> argv = command(args);
        std::vector<char*> raw;
        // The pointers point into argv's strings, which live until this function returns, after
        // posix_spawn has copied them.
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid_t pid = -1;
        // raw[0] is the tool's full path, so no PATH search is needed.
        posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    ToolRun finish(pid_t pid, const std::string& tag) const {
        int raw = 0;
        // Blocks until the process ends; the output files are complete only after that.
        waitpid(pid, &raw, 0);
        ToolRun run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        fs::readFile(m_files / (tag + ".out"), run.out);
        fs::readFile(m_files / (tag + ".err"), run.err);
        return run;
    }

    // A single blocking run, always with tag "one".
    ToolRun tool(const std::vector<std::string>& args) const { return finish(start(args, "one"), "one"); }

    // The project's File/BSJDW folder, holding UNITARC.mdb and one folder per imported entity
    // code.
    std::string entityFolder() const { return m_workspace / ("projects/" + kSerial + "/File/BSJDW/"); }
    // Each import unpacks into its own folder here, with a lock file of the same name beside it.
    std::string unpackFolder() const { return m_workspace / "temp/BSJDWUnZip/"; }

    // Rows per table of one entity, read by a connection of the test's own.
    std::map<std::string, int> rowsOf(const std::string& code) const {
        sqlite3* db = nullptr;
        // Read-only, so counting takes no write lock and cannot block a running import.
        sqlite3_open_v2((entityFolder() + "UNITARC.mdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::map<std::string, int> counts;
        for (const char* table : kTables) {
            sqlite3_stmt* st = nullptr;
            const std::string sql = std::string("select count(*) from ") + table + " where AuditedDeptCode = ?";
            sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
            // SQLITE_TRANSIENT makes sqlite copy the code, so the statement does not depend on
            // code's buffer.
            sqlite3_bind_text(st, 1, code.c_str(), -1, SQLITE_TRANSIENT);
            counts[table] = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return counts;
    }

    std::size_t filesOf(const std::string& code) const {
        std::size_t n = 0;
        std::error_code ec;
        // A missing folder sets ec and ends the loop, so an entity with no folder counts 0.
        for (stdfs::recursive_directory_iterator it(entityFolder() + code, ec), end; !ec && it != end; ++it)
            if (it->is_regular_file()) ++n;
        return n;
    }

    std::vector<std::string> entriesOf(const std::string& folder) const {
        std::vector<std::string> names;
        std::error_code ec;
        // A missing folder gives an empty list; the names are sorted so comparisons with literal
        // vectors do not depend on directory order.
        for (const auto& e : stdfs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir m_workspace, m_files, m_app;
};

TEST_F(ConcurrentImportTest, twoProcessesImportingAtOnceLeaveWholeEntitiesAndOneSuccessPerPackage) {
    // The reference: one package imported alone.
    ASSERT_EQ(tool({"import", package("REF001")}).status, 0);
    // The reference counts that every entity imported under contention must match exactly.
    const std::map<std::string, int> rows = rowsOf("REF001");
    const std::size_t files = filesOf("REF001");
    // More than 60 files, because the package has 60 vouchers plus a contract.
    ASSERT_GT(files, 60u);

    // Three rounds, each with fresh codes, to give the race more chances to show.
    for (int round = 0; round < 3; ++round) {
        const std::string a = "A00" + std::to_string(round), b = "B00" + std::to_string(round),
                          same = "S00" + std::to_string(round);
        const std::string pa = package(a), pb = package(b), ps = package(same);
        // Both processes import the shared package ps, one as its second package and one as its
        // first, so they contend for it.
        const pid_t first = start({"import", pa, ps}, "first");
        const pid_t second = start({"import", ps, pb}, "second");
        // Both processes are started before either is awaited, so they run at the same time.
        const ToolRun one = finish(first, "first"), two = finish(second, "second");

        // Counted over both processes and both streams, since either process may be the one that
        // wins the shared package.
        const std::string all = one.out + two.out + one.err + two.err;
        const std::string ok = "导入被审计单位（延伸审计单位）数据包[" + same + ".zip]成功！";
        const std::string there = "被审计单位数据包[" + same + ".zip]的资料已经存在！";
        auto occurrences = [&all](const std::string& text) {
            int n = 0;
            // The search resumes one character after each match, so every start position is
            // counted.
            for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
            return n;
        };
        // Exactly one success and exactly one already-exists report for the shared package: the
        // loser must see the winner's entity and not write a second one.
        EXPECT_EQ(occurrences(ok), 1) << all;
        EXPECT_EQ(occurrences(there), 1) << all;
        EXPECT_EQ(occurrences("[" + a + ".zip]成功"), 1) << all;
        EXPECT_EQ(occurrences("[" + b + ".zip]成功"), 1) << all;
        for (const std::string& code : {a, b, same}) {
            // Each entity, the contested one included, has exactly the reference's rows and files:
            // nothing half-written and nothing doubled.
            EXPECT_EQ(rowsOf(code), rows) << code << " in round " << round;
            EXPECT_EQ(filesOf(code), files) << code << " in round " << round;
        }
        // Once both processes end, neither unpack folder may remain.
        EXPECT_EQ(entriesOf(unpackFolder()), std::vector<std::string>{}) << "each import removes its own folder";
    }
}

TEST_F(ConcurrentImportTest, anImportWaitsForAnotherWriterInsteadOfFailing) {
    ASSERT_EQ(tool({"import", package("REF001")}).status, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((entityFolder() + "UNITARC.mdb").c_str(), &db), SQLITE_OK);
    // BEGIN IMMEDIATE takes the database's write lock on the test's own connection and holds it
    // for 1.5 s while the import runs.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const pid_t importing = start({"import", package("E001")}, "waiting");
    std::this_thread::sleep_for(1500ms);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Awaited only after the commit; the import must have waited out the lock and succeeded.
    const ToolRun run = finish(importing, "waiting");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(rowsOf("E001"), rowsOf("REF001"));
}

TEST_F(ConcurrentImportTest, whatKilledImportsLeftIsSweptByTheNextImportButNotWhatARunningOneHolds) {
    ASSERT_EQ(tool({"import", package("REF001")}).status, 0);
    const std::string big = package("KILLED1");
    // A killed import, stopped at whatever step it had reached.
    for (auto delay : {20ms, 60ms, 150ms}) {
        const pid_t pid = start({"import", big}, "killed");
        std::this_thread::sleep_for(delay);
        // SIGKILL gives the tool no chance to clean up; finish then reaps it.
        kill(pid, SIGKILL);
        finish(pid, "killed");
        // If the killed run had already written the entity row, the entity is deleted through the
        // tool, so KILLED1 is absent before the next round.
        if (rowsOf("KILLED1").at("AuditedDeptInfo") > 0) {
            ASSERT_EQ(tool({"delete", "KILLED1"}).status, 0);
        }
    }
    // What an older layout or a crash leaves: a folder without a lock, a lock nobody holds,
    // and an entity folder without rows.
    stdfs::create_directories(unpackFolder() + "old/所有文件");
    // A lock file that no process holds, with its folder.
    fs::writeFile(unpackFolder() + "1-stale.lock", "");
    stdfs::create_directories(unpackFolder() + "1-stale/x");
    // An entity folder with a file in it but no rows in the database.
    stdfs::create_directories(entityFolder() + "GHOST01/所有文件");
    fs::writeFile(entityFolder() + "GHOST01/所有文件/a.txt", "x");
    // A running import's folder, held by its lock.
    fs::writeFile(unpackFolder() + "2-running.lock", "");
    stdfs::create_directories(unpackFolder() + "2-running/y");
    // While this descriptor holds the exclusive flock, 2-running must count as in use and be left
    // alone.
    const int held = ::open((unpackFolder() + "2-running.lock").c_str(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // The import has to succeed among all these leftovers.
    ASSERT_EQ(tool({"import", package("E001")}).status, 0);
    ::close(held);

    // Only the held pair remains; the unlocked folders and the killed runs' folders are gone.
    EXPECT_EQ(entriesOf(unpackFolder()), (std::vector<std::string>{"2-running", "2-running.lock"}));
    std::vector<std::string> folders = entriesOf(entityFolder());
    // Drops the database file and any other file whose name starts with UNITARC.mdb, leaving only
    // entity folders.
    std::erase_if(folders, [](const std::string& name) { return name.starts_with("UNITARC.mdb"); });
    // GHOST01 and KILLED1 are swept, so only the entities with rows remain.
    EXPECT_EQ(folders, (std::vector<std::string>{"E001", "REF001"}));
    EXPECT_EQ(rowsOf("E001"), rowsOf("REF001"));
}

}  // namespace
}  // namespace unitarc::test

// The arrangement window's first paint (offscreen): both trees loaded and shown, with 10,000
// project resources and 100 entities of 1,000 materials made in this project, against a
// plain select of the same rows in the same run. Prints the best of a few rounds and the ratio.
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/reload_data.h"
#include "hostwork/hostsvc.h"
#include "shell/untKQDM_BSJDW.h"
#include "ui/prompt_scripted.h"
#include "ui/untKQFrm_BSJDWResDrag.h"

namespace stdfs = std::filesystem;
using namespace unitarc;
using unitarc::bench::timed;

namespace {

int kRounds = 5;
constexpr int kEntities = 100;
constexpr int kResources = 10000;

// On any failure this prints the statement and message and ends the process with status 1, so a
// broken setup never yields figures.
void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "?");
        std::exit(1);
    }
}

// 100 folders of 99 documents each, all of a displayed type.
void fillResources(sqlite3* base, sqlite3* project) {
    // The type row goes into the base connection, and the resources into the project connection.
    exec(base, "INSERT INTO KQ_TypeInfo (TypeName, TypeCaption, IsDisplay) VALUES ('WORD', '文档', '01')");
    exec(project, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(project,
                       "INSERT INTO KQ_ResTrv (ResID, ResParentID, ResIndex, ResCaption, ResImgIndex, ResTypeName, "
                       "ResNodeType, ResFileFlag) VALUES (?, ?, ?, ?, 1, 'WORD', ?, '0')",
                       -1, &insert, nullptr);
    // Each id with id % 100 == 1 (1, 101, …, 9901) is a folder under 0 with node type 10. Every
    // other id goes under the folder that opens its hundred with node type 20; for example, 250 -
    // (249 % 100) = 201. ResIndex repeats the id.
    for (int id = 1; id <= kResources; ++id) {
        const bool folder = id % 100 == 1;
        const int parent = folder ? 0 : id - (id - 1) % 100;
        const std::string caption = (folder ? "文件夹" : "资料") + std::to_string(id);
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_int(insert, 2, parent);
        sqlite3_bind_int(insert, 3, id);
        sqlite3_bind_text(insert, 4, caption.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, folder ? 10 : 20);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(project, "COMMIT");
}

// The rows the two trees show, each column read.
std::size_t plainSelect(sqlite3* entities, sqlite3* project) {
    // main discards the count; only the time matters. Every material row passes the filter here,
    // because main sets KQTag to 1 on all of them.
    std::size_t cells = 0;
    auto select = [&](sqlite3* db, const std::string& sql) { cells += bench::readAll(db, sql); };
    select(project, "select * from KQ_ResTrv where ResTypeName in ('WORD') order by ResParentID, ResIndex");
    select(entities, "select * from AuditedDeptInfo order by DeptIndex");
    for (const char* table : bench::kTables)
        select(entities, std::string("select * from ") + table +
                             " where CanVisible = 1 and (KQTag = 1 or FileTag = 0) order by AuditedDeptCode, DirIndex");
    return cells;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, since Qt chooses the platform plugin at
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1) kRounds = std::max(1, std::atoi(argv[1]));
    const stdfs::path work = stdfs::temp_directory_path() / ("unitarc-arrangement-bench-" + std::to_string(getpid()));
    hostwork::setAppExeName(std::string(UNITARC_HOST_DIR) + "/hostwork");
    hostwork::openWorkspace(work.string());
    const std::string serial = "P100";
    hostwork::createProject(serial, "性能测试项目", "ENT0", "ORG1");
    hostwork::setCurrentProject(serial);
    // Run after the project is made current, through the host's base and project connections.
    fillResources(::hostsvc_baseConnection(), ::hostsvc_projectConnection());
    int status = 0;
    {
        // Scoped so dm is closed and destroyed before the work directory is removed.
        TKQDM_BSJDW dm;
        if (dm.Open(serial) != 1) {
            std::fprintf(stderr, "cannot open the entity database of %s\n", serial.c_str());
            return 1;
        }
        bench::fillEntities(dm, kEntities);
        // Materials made in this project: the arrangement shows them.
        for (const char* table : bench::kTables) dm.conUNITARC.execute(std::string("update ") + table + " set KQTag = 1");
        // Any prompt the window raises during the rounds lands in prompt.shown. It is checked
        // afterwards, and a non-empty list makes the exit status 1.
        ui::ScriptedPrompt prompt;
        ui::ScopedPrompt installed(prompt);
        const Context ctx(dm, host::host());
        double window = 1e9, plain = 1e9;
        for (int round = 0; round < kRounds; ++round) {
            // The timing covers construction, show, one pass of events and the window's
            // destruction, because the window lives inside the lambda.
            window = std::min(window, timed([&] {
                                  ui::TKQFrm_BSJDWResDrag arrangement(ctx);
                                  arrangement.show();
                                  QApplication::processEvents();  // the first paint
                              }));
            plain = std::min(plain, timed([&] { plainSelect(dm.conUNITARC.handle(), ::hostsvc_projectConnection()); }));
        }
        if (!prompt.shown.empty()) {
            std::fprintf(stderr, "the window reported: %s\n", qPrintable(prompt.shown.front().text));
            status = 1;
        }
        std::printf("arrangement window first paint, %d project resources, %d entities of 1,000 materials, best of %d\n",
                    kResources, kEntities, kRounds);
        std::printf("  window          %8.3f s\n", window);
        std::printf("  plain select    %8.3f s  (the rows both trees show)\n", plain);
        // The target is only printed; the exit status depends on the prompts alone.
        std::printf("  ratio           %8.2f    (target at most 2)\n", window / plain);
        dm.Close();
    }
    stdfs::remove_all(work);
    return status;
}

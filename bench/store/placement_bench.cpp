// Adding files from disk as materials, and deleting them, through the material core on an
// entity that already holds 10,000 materials, against the least the same work needs: a copy
// of the file plus one prepared insert in a transaction of its own (and an unlink plus one
// delete). Prints the best of a few rounds and the ratios.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/reload_data.h"
#include "hostwork/hostsvc.h"
#include "shell/context.h"
#include "shell/hostapi.h"
#include "shell/untKQDM_BSJDW.h"
#include "store/materials.h"

namespace stdfs = std::filesystem;
using namespace unitarc;
using unitarc::bench::timed;

namespace {

// Overwritten by the first argument, clamped to at least 1.
int kRounds = 3;
constexpr int kMaterials = 10000;  // already in the entity, in 100 folders
constexpr int kFolders = 100;
// Files added per round by each path, then deleted again in the same round.
constexpr int kAdds = 200;

// One entity whose business materials are kMaterials files in kFolders folders.
void fillEntity(TKQDM_BSJDW& dm) {
    // Writes straight through SQLite in one transaction: one AuditedDeptInfo row, then ROOT,
    // folders F0..F99 under it and 100 files in each, for 10,101 TransResourceInfo rows in all.
    sqlite3* db = dm.conUNITARC.handle();
    dm.conUNITARC.execute("BEGIN");
    dm.conUNITARC.execute("insert into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName, DeptIndex, KQTag, Type, Name, "
                          "ImageIndex) values ('ENT0', '单位', 1, 0, 'JBXX', '基本信息', 0)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into TransResourceInfo (AuditedDeptCode, DirID, PDirID, DirIndex, KQTag, FileTag, Name, "
                       "NodeID, FileID, FileName, ImageIndex, CanVisible) values ('ENT0', ?, ?, ?, 0, ?, ?, ?, '', ?, 0, 1)",
                       -1, &insert, nullptr);
    long long index = 0;
    // DirIndex counts up from 1 over every row, so ROOT is 1 and the last file 10,101. Files get
    // FileTag 1 and their name plus ".DOC" as FileName, folders get FileTag 0 and an empty
    // FileName, and NodeID repeats the DirID.
    auto row = [&](const std::string& id, const std::string& parent, int fileTag, const std::string& name) {
        const std::string fileName = fileTag ? name + ".DOC" : std::string();
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, parent.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, ++index);
        sqlite3_bind_int(insert, 4, fileTag);
        sqlite3_bind_text(insert, 5, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, fileName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // Resetting lets one prepared statement serve every row, and each call rebinds all seven
        // parameters, so nothing carries over between rows.
        sqlite3_reset(insert);
    };
    row("ROOT", "", 0, "业务资料");
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = "F" + std::to_string(f);
        row(folder, "ROOT", 0, "文件夹" + std::to_string(f));
        for (int i = 0; i < kMaterials / kFolders; ++i)
            row(folder + "M" + std::to_string(i), folder, 1, "资料" + std::to_string(i));
    }
    sqlite3_finalize(insert);
    dm.conUNITARC.execute("COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) kRounds = std::max(1, std::atoi(argv[1]));
    // The process id in the directory name keeps concurrent runs apart. The directory is removed
    // at the end.
    const stdfs::path work = stdfs::temp_directory_path() / ("unitarc-placement-bench-" + std::to_string(getpid()));
    hostwork::setAppExeName(std::string(UNITARC_HOST_DIR) + "/hostwork");
    hostwork::openWorkspace(work.string());
    hostwork::createProject("P1", "性能测试项目", "ENT0", "ORG1");
    hostwork::setCurrentProject("P1");
    TKQDM_BSJDW dm;
    // The project is created and made current before dm.Open("P1"). Any answer but 1 ends the run.
    if (dm.Open("P1") != 1) {
        std::fprintf(stderr, "cannot open the entity database\n");
        return 1;
    }
    fillEntity(dm);
    const Context ctx(dm, host::host());
    const std::string source = (work / "source.docx").string();
    // Writes 2,048 bytes. The temporary stream closes at the end of this statement, so the file is
    // complete before any copy.
    std::ofstream(source) << std::string(2048, 'x');
    const stdfs::path plainFolder = work / "plain";
    stdfs::create_directories(plainFolder);

    // Best times across rounds, starting at 1e9 so the first round sets them.
    double core = 1e9, plain = 1e9, coreRemove = 1e9, plainRemove = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> added;
        // Spreads 200 placements round-robin over F0..F99, two per folder. Names carry the round
        // number, so they never repeat. A failed placement is printed but still timed, and its
        // dirId is still kept for deletion.
        core = std::min(core, timed([&] {
                            for (int i = 0; i < kAdds; ++i) {
                                store::Placement p;
                                p.folder = {schema::Kind::TransResource, "ENT0", "F" + std::to_string(i % kFolders)};
                                p.fields.name = "新资料" + std::to_string(round) + "-" + std::to_string(i);
                                p.sourceFile = source;
                                const store::Outcome out = store::placeMaterial(ctx, p);
                                if (!out.ok) std::fprintf(stderr, "%s\n", out.message.c_str());
                                added.push_back(out.dirId);
                            }
                        }));
        // Deletes exactly what this round added, so every round starts from the same 10,000
        // materials.
        coreRemove = std::min(coreRemove, timed([&] {
                                  for (const std::string& dirId : added)
                                      store::removeMaterial(ctx, schema::Kind::TransResource, "ENT0", dirId);
                              }));
        sqlite3* db = dm.conUNITARC.handle();
        // The baseline prepares inside the timing, takes DirIndex from a max + 1 subquery, sets
        // KQTag 1 and uses the bare name as both DirID and Name.
        plain = std::min(plain, timed([&] {
                             sqlite3_stmt* insert = nullptr;
                             sqlite3_prepare_v2(db,
                                                "insert into TransResourceInfo (AuditedDeptCode, DirID, PDirID, "
                                                "DirIndex, KQTag, FileTag, Name, FileName) values ('ENT0', ?, ?, "
                                                "(select max(DirIndex) + 1 from TransResourceInfo), 1, 1, ?, ?)",
                                                -1, &insert, nullptr);
                             for (int i = 0; i < kAdds; ++i) {
                                 const std::string name = "直接" + std::to_string(round) + "-" + std::to_string(i);
                                 // With default options copy_file throws when the target exists.
                                 // Names are unique per round, and plainRemove unlinks them before
                                 // the next round starts.
                                 stdfs::copy_file(source, plainFolder / (name + ".docx"));
                                 // Each insert gets its own immediate transaction, matching one
                                 // commit per file.
                                 sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                                 sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                                 sqlite3_bind_text(insert, 2, ("F" + std::to_string(i % kFolders)).c_str(), -1,
                                                   SQLITE_TRANSIENT);
                                 sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
                                 sqlite3_bind_text(insert, 4, (name + ".docx").c_str(), -1, SQLITE_TRANSIENT);
                                 sqlite3_step(insert);
                                 sqlite3_reset(insert);
                                 sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
                             }
                             sqlite3_finalize(insert);
                         }));
        // Deletes the same 200 rows by DirID and unlinks their copies, returning the table and the
        // folder to their earlier state.
        plainRemove = std::min(plainRemove, timed([&] {
                                   sqlite3_stmt* remove = nullptr;
                                   sqlite3_prepare_v2(db, "delete from TransResourceInfo where DirID = ?", -1, &remove,
                                                      nullptr);
                                   for (int i = 0; i < kAdds; ++i) {
                                       const std::string name = "直接" + std::to_string(round) + "-" + std::to_string(i);
                                       stdfs::remove(plainFolder / (name + ".docx"));
                                       sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                                       sqlite3_bind_text(remove, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                                       sqlite3_step(remove);
                                       sqlite3_reset(remove);
                                       sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
                                   }
                                   sqlite3_finalize(remove);
                               }));
    }
    // The database is closed before its directory is removed.
    dm.Close();
    stdfs::remove_all(work);

    std::printf("%d files of 2 KB added from disk, then deleted, into an entity of %d materials; best of %d\n", kAdds,
                kMaterials, kRounds);
    // Per-file cost is total * 1000 / 200; for example, 0.6 s prints 3.0 ms.
    std::printf("  add: core      %8.3f s  (%.1f ms each)\n", core, core * 1000 / kAdds);
    std::printf("  add: plain     %8.3f s  (copy + one insert per transaction)\n", plain);
    // A ratio above 1 means the material core is slower than the bare copy and insert.
    std::printf("  ratio          %8.2f\n", core / plain);
    std::printf("  delete: core   %8.3f s  (%.1f ms each)\n", coreRemove, coreRemove * 1000 / kAdds);
    std::printf("  delete: plain  %8.3f s  (unlink + one delete per transaction)\n", plainRemove);
    std::printf("  ratio          %8.2f\n", coreRemove / plainRemove);
    return 0;
}

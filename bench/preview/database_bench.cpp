// The database browser against the command-line programs of the same libraries, in one run:
//  - a generated SQLite database of about 230 MB whose first table has 95,000 rows: the page
//    opened, the tables listed and the first table shown (FilePreview, offscreen), against
//    `sqlite3 FILE "select * from T limit 1000"` as a process;
//  - a Jet database's table list (preview::openDatabase) against `mdb-tables FILE`.
// Prints the best of a few rounds, the ratios and the memory the rows take.
//
//   database_bench [rounds] [jet-file]
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "preview/database.h"
#include "previews/previewdatabase.h"
#include "previews/previews.h"

namespace stdfs = std::filesystem;
using namespace unitarc;

// posix_spawnp takes the environment as an argument, so runProgram passes this process's own and
// the child finds sqlite3 and mdb-tables on the same PATH.
extern char** environ;

namespace {

// The first command-line argument replaces this default, and is never allowed below 1.
int kRounds = 5;
constexpr int kRows = 95'000;
// The memo loop appends whole words until the memo reaches at least this size, so each memo ends a
// little past it.
constexpr int kMemoBytes = 2'300;  // a row of about 2.4 KB: 230 MB in all
// The core timings open this table by name, while the window path activates entry 0 of the
// browser's table list and then checks the grid's row count.
constexpr const char* kFirstTable = "a_ledger";

// Wall time on the steady clock, so changes to the system clock during a run do not skew it.
double timed(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program with its output thrown away; the wall time from start to exit.
double runProgram(const std::vector<std::string>& args) {
    // The pointers come from the strings in args, which outlive the spawn and the wait;
    // posix_spawnp does not write through them, hence the const_cast.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is thrown away; standard error stays, so a tool's complaint still shows
    // before the bench exits.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so process creation counts against the baseline, as a
    // user running the tool would see it.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    // A tool that fails or dies on a signal ends the whole bench, so a quick failure is never
    // counted as a fast baseline.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return seconds;
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
        std::exit(1);
    }
}

// The same bytes every run: a fixed generator, no clock.
void makeDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Large pages, so that rows of 2.4 KB fill them: about 230 MB in all.
    exec(db, "PRAGMA page_size=65536; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    // The view gives the list an entry that is not a table.
    exec(db, "CREATE TABLE a_ledger (id INTEGER PRIMARY KEY, booked TEXT, account TEXT, amount REAL, memo TEXT);"
             "CREATE TABLE b_accounts (code TEXT PRIMARY KEY, name TEXT);"
             "CREATE VIEW c_totals AS SELECT account, sum(amount) AS total FROM a_ledger GROUP BY account;");
    // One transaction around all 95,000 inserts, so rows are not committed one at a time.
    exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO a_ledger VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    // A 64-bit linear congruential generator with a fixed seed; next returns the state's upper 31
    // bits, because the low bits of such a generator repeat with short periods.
    std::uint64_t state = 20240601;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    };
    static const char* const kWords[] = {"收入", "支出", "转账", "借方", "贷方", "现金", "银行", "应收", "应付", "费用"};
    std::string memo;
    for (int id = 1; id <= kRows; ++id) {
        char booked[16];
        // Month 1 to 12 and day 1 to 28, so every date exists: next() % 12 == 4 gives month 05.
        std::snprintf(booked, sizeof booked, "2024-%02u-%02u", next() % 12 + 1, next() % 28 + 1);
        // Account codes run from 6100 to 6999, so b_accounts gets at most 900 rows.
        const std::string account = std::to_string(6100 + next() % 900);
        memo.clear();
        while (memo.size() < kMemoBytes) {
            memo += kWords[next() % 10];
            memo += std::to_string(next() % 100000);
            memo += ' ';
        }
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_text(insert, 2, booked, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, account.c_str(), -1, SQLITE_TRANSIENT);
        // A whole number of cents below 10,000,000, stored as 0.00 to 99,999.99.
        sqlite3_bind_double(insert, 4, (next() % 10'000'000) / 100.0);
        // SQLITE_TRANSIENT makes SQLite copy the text, since memo is cleared and rebuilt in the
        // next pass.
        sqlite3_bind_text(insert, 5, memo.c_str(), static_cast<int>(memo.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // Reset lets the one prepared statement serve every row; all five bindings are overwritten
        // before each step.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // Runs inside the same transaction, after every ledger row is in.
    exec(db, "INSERT INTO b_accounts SELECT DISTINCT account, '科目' || account FROM a_ledger");
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// The process's peak resident size so far, in MB.
double peakMb() {
    // VmHWM is the peak resident size in kB; atof skips the blanks after the label and stops at
    // "kB". A system without this line yields 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

struct JetFigures {
    // Both times start high so the first round's figures always win the minimum.
    double ours = 1e9, tool = 1e9;
    std::size_t listed = 0;
};

// The table list of a Jet database against mdb-tables, in turns.
JetFigures jetList(const std::string& jet) {
    JetFigures f;
    // Our open and mdb-tables alternate within every round; listed keeps the table count of the
    // last round.
    for (int round = 0; round < kRounds; ++round) {
        f.ours = std::min(f.ours, timed([&] {
                              auto db = preview::openDatabase(jet);
                              if (!db) {
                                  std::fprintf(stderr, "%s: %s\n", jet.c_str(), db.cause().c_str());
                                  std::exit(1);
                              }
                              f.listed = (*db)->tables().size();
                          }));
        f.tool = std::min(f.tool, runProgram({"mdb-tables", jet}));
    }
    return f;
}

void printJet(const std::string& jet, const JetFigures& f, const char* when) {
    std::printf("Jet table list of %s (%zu tables and views), best of %d, %s\n", stdfs::path(jet).filename().c_str(),
                f.listed, kRounds, when);
    std::printf("  ours            %8.3f s\n", f.ours);
    std::printf("  mdb-tables      %8.3f s\n", f.tool);
    std::printf("  ratio           %8.2f    (target at most 1.2)\n", f.ours / f.tool);
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the QApplication is built, since the platform plugin is chosen then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1) kRounds = std::max(1, std::atoi(argv[1]));
    const std::string jet = argc > 2 ? argv[2] : UNITARC_SHARED_FIXTURES "/jet/nwind.mdb";
    if (!stdfs::is_regular_file(jet)) {
        std::fprintf(stderr, "no Jet database at %s\n", jet.c_str());
        return 1;
    }
    // Measured before the large database exists and before the browser is created, to compare with
    // the later run below.
    const JetFigures early = jetList(jet);
    const stdfs::path work = stdfs::temp_directory_path() / ("unitarc-database-bench-" + std::to_string(getpid()));
    stdfs::create_directories(work);
    const std::string big = (work / "ledger.mdb").string();
    const double made = timed([&] { makeDatabase(big); });
    std::printf("generated %s: %.1f MB, %d rows in the first table (%.1f s)\n", big.c_str(),
                stdfs::file_size(big) / 1048576.0, kRows, made);

    int status = 0;
    {
        // The inner scope destroys the preview before the second Jet measurement.
        ui::FilePreview preview;
        preview.resize(1000, 700);
        preview.show();
        QApplication::processEvents();
        QTableView* grid = preview.tableGrid();

        // SQLite: the page with its list and the first table's first batch shown.
        double ours = 1e9, plain = 1e9, whole = 1e9, core = 1e9, batch = 1e9;
        const double peakBefore = peakMb();
        {
            double o = 1e9, t = 1e9;
            for (int round = 0; round < kRounds; ++round) {
                std::unique_ptr<preview::Database> db;
                // Each assignment destroys the previous round's database; the table timing below
                // reuses the one just opened.
                o = std::min(o, timed([&] { db = std::move(*preview::openDatabase(big)); }));
                t = std::min(t, timed([&] {
                                 // One batch of 1000 rows into a store sized by the table's column
                                 // count, with no window involved.
                                 auto c = db->openTable(kFirstTable);
                                 preview::RowStore rows((*c)->columns().size());
                                 (*c)->fetch(1000, rows);
                             }));
            }
            core = o;
            batch = t;
        }
        for (int round = 0; round < kRounds; ++round) {
            ours = std::min(ours, timed([&] {
                                if (preview.openDatabase(QString::fromStdString(big)) != 1) {
                                    std::fprintf(stderr, "the database does not open\n");
                                    std::exit(1);
                                }
                                // Emitting the signal stands in for a user choosing the first
                                // table; processEvents lets the grid load and paint.
                                emit preview.tableList()->itemActivated(0);
                                QApplication::processEvents();  // painted
                            }));
            // The grid must hold exactly one batch; a wrong count marks the run failed but the
            // timings go on.
            if (grid->model()->rowCount() != static_cast<int>(ui::TableModel::kBatchRows)) {
                std::fprintf(stderr, "the first table shows %d rows\n", grid->model()->rowCount());
                status = 1;
            }
            plain = std::min(plain, runProgram({"sqlite3", big, std::string("select * from ") + kFirstTable + " limit 1000"}));
        }
        const double peakFirst = peakMb();
        // The whole table, as the browser read it before it fetched in batches, and as it is
        // held once the user has scrolled to its end.
        for (int round = 0; round < std::min(kRounds, 2); ++round) {
            whole = std::min(whole, timed([&] {
                                 auto db = preview::openDatabase(big);
                                 auto data = (*db)->readTable(kFirstTable);
                                 if (!data || data->rows.size() != static_cast<std::size_t>(kRows)) std::exit(1);
                             }));
        }
        // Asks the model for batches until it reports nothing more, as scrolling to the end would;
        // timed once.
        const double scrolled = timed([&] {
            while (grid->model()->canFetchMore({})) grid->model()->fetchMore({});
        });
        const int held = grid->model()->rowCount();
        const double peakAll = peakMb();

        std::printf("SQLite, first table shown (open, list, first %zu rows), best of %d\n", ui::TableModel::kBatchRows,
                    kRounds);
        std::printf("  ours            %8.3f s\n", ours);
        std::printf("  sqlite3 process %8.3f s  (select * ... limit 1000)\n", plain);
        std::printf("  ratio           %8.2f    (target at most 2)\n", ours / plain);
        std::printf("  of which        %8.3f s  opening and listing, %.3f s the first batch (no window)\n", core, batch);
        std::printf("  whole table     %8.3f s  (all %d rows read at once, as before)\n", whole, kRows);
        std::printf("  all rows fetched by scrolling: %d rows in %.3f s\n", held, scrolled);
        std::printf("  peak resident   %8.1f MB before, %.1f MB with the first batch, %.1f MB with all rows\n",
                    peakBefore, peakFirst, peakAll);
        if (!preview.tableNote().isEmpty()) std::printf("  note: %s\n", qPrintable(preview.tableNote()));
    }

    // Measured after the browser engine has loaded and the large table has been read, to show
    // their effect on the Jet list.
    const JetFigures late = jetList(jet);
    printJet(jet, early, "in this process, first");
    printJet(jet, late, "again, the browser engine loaded and the large table read");
    std::printf("peak resident      %8.1f MB (whole process, browser engine included)\n", peakMb());

    stdfs::remove_all(work);
    // Nonzero only when the grid's row check failed; other failures have already exited.
    return status;
}

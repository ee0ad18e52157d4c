// The spreadsheet preview on ledgers of real size, offscreen: time to the first screen (the
// grid painted with its first rows), time to the last row, and peak memory above the
// window's own, each input against a peer reading the same file whole in the same run.
//
//   sheet_bench [DIR] [rounds]   inputs are made once in DIR (default /tmp/unitarc-sheet-bench)
//
// Inputs, deterministic: a journal of 500,000 rows as XLSX, a 100 MB CSV, and a BIFF8
// workbook of 2.6 million cells in five sheets. Peers: `unzip -p | xmllint --stream` of the
// XLSX sheet, Python's csv module over the CSV, freexl reading every cell of the XLS.
#include <QApplication>
#include <QTableView>

#include <freexl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "previews/previewsheet.h"
#include "tools/packagekit/office_samples.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Wall seconds since `from` on the steady clock, so a change of the system clock during a reading
// does not skew the figures.
double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Reads one field of /proc/self/status, such as VmRSS or VmHWM, whose values the kernel gives in
// kB. The first line that starts with the field name and a colon wins, and 0 comes back when no
// such line exists.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return 0;
}

// A pseudo-random sequence that is the same on every machine.
struct Lcg {
    // The fixed starting state means every Lcg draws the same sequence, which is what lets
    // makeInputs build the same rows on each run.
    std::uint64_t state = 20261213;
    // Each call advances the 64-bit state and returns its top 31 bits (state >> 33), so results
    // stay below 2^31.
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

const char* const kSummaries[] = {"收到货款", "支付采购款", "计提本月工资", "报销差旅费", "结转销售成本", "缴纳增值税",
                                  "银行手续费", "收回应收账款", "预付设备款", "计提折旧"};
const char* const kAccounts[] = {"银行存款", "应收账款", "应付职工薪酬", "管理费用", "主营业务成本", "应交税费",
                                 "财务费用", "固定资产", "预付账款", "累计折旧"};

// Builds one ledger row of eight cells from five draws. k picks a matching summary, account name
// and account code 1001 + k*101 (k = 3 gives 1304). The amount goes in the debit column when k is
// odd and in the credit column when k is even, and the other is left empty. The first cell changes
// every 1,500 rows and the voucher number every 3, so i = 4,500 gives 45295 and 记-101500.
std::vector<std::string> ledgerRow(Lcg& random, int i) {
    const std::uint32_t k = random.next() % 10;
    char amount[32];
    std::snprintf(amount, sizeof amount, "%u.%02u", random.next() % 1000000, random.next() % 100);
    return {std::to_string(45292 + i / 1500), "记-" + std::to_string(100000 + i / 3),
            std::string(kSummaries[k]) + "（" + std::to_string(random.next() % 5000) + "）",
            std::to_string(1001 + k * 101), kAccounts[k], k % 2 ? amount : "", k % 2 ? "" : amount,
            "某某公司" + std::to_string(random.next() % 800)};
}

// Replaces any existing file and writes in binary mode, so the bytes land untranslated.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds each input only when its file is missing, so later runs reuse what is in DIR. A changed
// generator takes effect only after the old file is deleted.
void makeInputs(const fs::path& dir) {
    fs::create_directories(dir);
    if (!fs::exists(dir / "journal.xlsx")) {
        std::fprintf(stderr, "making journal.xlsx\n");
        Lcg random;
        unitarc::packagekit::SampleSheet sheet{"序时账", {}};
        sheet.rows.push_back({"日期", "凭证号", "摘要", "科目编码", "科目名称", "借方", "贷方", "往来单位"});
        for (int i = 0; i < 500'000; ++i) sheet.rows.push_back(ledgerRow(random, i));
        // Every data row's first cell becomes text such as "date:45292" while the header keeps 日期,
        // so the XLSX date column holds strings rather than numbers.
        for (auto& row : sheet.rows) row[0] = row[0] == "日期" ? row[0] : "date:" + row[0];
        writeFile(dir / "journal.xlsx", unitarc::packagekit::sampleWorkbook({sheet}));
    }
    if (!fs::exists(dir / "journal.csv")) {
        std::fprintf(stderr, "making journal.csv\n");
        Lcg random;
        std::ofstream out(dir / "journal.csv", std::ios::binary);
        // The header names nine columns: the eight from ledgerRow plus a note column. Each row
        // fills the note with a quoted field and ends with CRLF.
        out << "日期,凭证号,摘要,科目编码,科目名称,借方,贷方,往来单位,备注\r\n";
        std::size_t written = 0;
        // Writes whole lines until at least 100 << 20 = 104,857,600 bytes of rows are out. The
        // header is not counted, and the last line may go past the limit.
        for (int i = 0; written < 100u << 20; ++i) {
            std::string line;
            for (const std::string& cell : ledgerRow(random, i)) line += cell + ",";
            line += "\"备注，含逗号 " + std::to_string(i) + "\"\r\n";
            written += line.size();
            out << line;
        }
    }
    if (!fs::exists(dir / "ledger.xls")) {
        std::fprintf(stderr, "making ledger.xls\n");
        Lcg random;
        std::vector<unitarc::packagekit::SampleSheet> sheets;
        // Five sheets of 65,000 rows and eight cells each give the 2.6 million cells. Row indices
        // continue across sheets (s * 65,000 + i), and the sheets have no header row. 65,000 stays
        // under the 65,536 rows a BIFF8 sheet can hold.
        for (int s = 0; s < 5; ++s) {
            unitarc::packagekit::SampleSheet sheet{"明细账" + std::to_string(s + 1), {}};
            for (int i = 0; i < 65'000; ++i) sheet.rows.push_back(ledgerRow(random, s * 65'000 + i));
            sheets.push_back(std::move(sheet));
        }
        writeFile(dir / "ledger.xls", unitarc::packagekit::sampleBinaryWorkbook(sheets));
    }
}

// ---- one reading in this process (run as a child, so that its peak is its own)

int readOne(int argc, char** argv, const char* file) {
    QApplication app(argc, argv);
    unitarc::ui::SheetBook book;
    book.resize(1200, 800);
    book.show();
    QApplication::processEvents();
    // The baseline is taken after the window has been shown and its first events handled, so the
    // reported peak counts only what the reading adds over the window itself.
    const long baseline = statusKb("VmRSS");
    const auto start = Clock::now();
    book.loadFile(QString::fromLocal8Bit(file));
    double first = -1;
    // The loop runs until loading has ended and the first screen has been timed.
    while (book.isLoading() || first < 0) {
        // Blocks until the reading posts something: the window's thread costs what it would.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The first screen counts as reached once sheet 0 holds at least one row block. The
        // synchronous repaint makes painting those rows part of the figure.
        if (first < 0 && book.sheetCount() > 0 && !book.sheetModel(0)->sheet().blocks.empty()) {
            book.sheetView(0)->viewport()->repaint();
            first = seconds(start);
        }
        // A reading that ends without giving sheet 0 any block leaves first at -1, and that value
        // is printed as is.
        if (!book.isLoading() && first < 0) break;
    }
    const double all = seconds(start);
    int rows = 0;
    for (int i = 0; i < book.sheetCount(); ++i) rows += book.sheetModel(i)->sheet().rows;
    // Prints four values that the parent parses with sscanf: first seconds, all seconds, peak MB
    // (VmHWM minus the baseline, in kB divided by 1024) and rows summed over all sheets.
    std::printf("%.4f %.4f %.1f %d\n", first, all, (statusKb("VmHWM") - baseline) / 1024.0, rows);
    return 0;
}

// The reader alone, its rows dropped: where the time goes when the window is not counted.
int readCore(const char* file) {
    // This sink keeps no rows. It times the first non-null block from its own construction, just
    // before streamWorkbook, and keeps the row count of the latest call.
    struct Drop : unitarc::preview::SheetSink {
        void sheetBegun(const std::string&) override {}
        void rowsRead(std::shared_ptr<const unitarc::preview::RowBlock> block, int rows, int) override {
            last = rows;
            if (block && first < 0) first = seconds(start);
        }
        Clock::time_point start = Clock::now();
        double first = -1;
        int last = 0;
    } sink;
    // Reached only through --core, never from the parent loop. A failure cause is appended to the
    // line when the stream reports one.
    const auto end = unitarc::preview::streamWorkbook(file, sink);
    std::printf("first %.4f all %.4f rows %d %s\n", sink.first, seconds(sink.start), sink.last,
                end.failure ? end.failure->cause.c_str() : "");
    return 0;
}

// The XLS peer asks freexl for every cell within each sheet's dimensions and counts the non-null
// ones. It returns 1 with no output if the file does not open.
int freexlEveryCell(const char* file) {
    const void* handle = nullptr;
    if (freexl_open(file, &handle) != FREEXL_OK) return 1;
    unsigned int sheets = 0;
    // If this call fails, sheets stays 0 and no sheet is read.
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    std::size_t cells = 0;
    for (unsigned short s = 0; s < sheets; ++s) {
        unsigned int rows = 0;
        unsigned short columns = 0;
        freexl_select_active_worksheet(handle, s);
        freexl_worksheet_dimensions(handle, &rows, &columns);
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                if (freexl_get_cell_value(handle, r, c, &value) == FREEXL_OK && value.type != FREEXL_CELL_NULL) ++cells;
            }
    }
    freexl_close(handle);
    std::printf("%zu\n", cells);
    return 0;
}

// ---- the parent

std::string run(const std::string& command, double& elapsed) {
    // Runs the command through the shell and collects all of its stdout. elapsed covers the start,
    // run and exit of the process. If popen fails the string comes back empty, which main's sscanf
    // treats as no answer.
    const auto start = Clock::now();
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    elapsed = seconds(start);
    return out;
}

struct Ours {
    // Times start at 1e9 so the first round's min replaces them, and peak starts at 0 for max.
    double first = 1e9, all = 1e9, peak = 0;
    int rows = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Child modes are checked first, so a child never rebuilds inputs or prints the table.
    if (argc >= 3 && std::string(argv[1]) == "--one") return readOne(argc, argv, argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--freexl") return freexlEveryCell(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--core") return readCore(argv[2]);
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/unitarc-sheet-bench");
    // rounds is at least 1: a non-number gives 0 from atoi and becomes 1.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    makeInputs(dir);
    // Children run this same binary, found through /proc/self/exe, with --one or --freexl.
    const std::string self = fs::canonical("/proc/self/exe").string();
    // Single quotes keep a path containing spaces as one shell word.
    const auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };

    // The XLSX peer streams only xl/worksheets/sheet1.xml through xmllint without keeping output.
    // The CSV peer counts rows with Python's csv reader, and the XLS peer is this binary in
    // --freexl mode.
    struct Input {
        const char* name;
        fs::path file;
        std::string peer;
    } inputs[] = {
        {"XLSX", dir / "journal.xlsx",
         "unzip -p " + quoted(dir / "journal.xlsx") + " xl/worksheets/sheet1.xml | xmllint --stream --noout -"},
        {"CSV", dir / "journal.csv",
         "python3 -c 'import csv,sys; print(sum(1 for _ in csv.reader(open(sys.argv[1], encoding=\"utf-8\", newline=\"\"))))' " +
             quoted(dir / "journal.csv")},
        {"XLS", dir / "ledger.xls", self + " --freexl " + quoted(dir / "ledger.xls")},
    };
    std::printf("%-5s %8s %8s %10s %9s %9s %8s %9s %9s\n", "input", "MB", "rows", "first s", "all s", "peer s",
                "first/p", "all/peer", "peak MB");
    for (const Input& input : inputs) {
        Ours best;
        double peer = 1e9;
        for (int r = 0; r < rounds; ++r) {
            double elapsed = 0;
            // Each round reads in a fresh offscreen child, so VmHWM belongs to that reading alone.
            // The peer is timed right after it, under the same machine conditions.
            const std::string out = run("QT_QPA_PLATFORM=offscreen " + self + " --one " + quoted(input.file), elapsed);
            Ours one;
            if (std::sscanf(out.c_str(), "%lf %lf %lf %d", &one.first, &one.all, &one.peak, &one.rows) != 4) {
                std::fprintf(stderr, "%s: no answer from the reading: %s\n", input.name, out.c_str());
                return 1;
            }
            best.first = std::min(best.first, one.first);
            best.all = std::min(best.all, one.all);
            // Times keep the best round and memory keeps the worst.
            best.peak = std::max(best.peak, one.peak);
            // Every round reads the same file, so the last round's row count stands for all of
            // them.
            best.rows = one.rows;
            run(input.peer + " >/dev/null", elapsed);
            peer = std::min(peer, elapsed);
        }
        // Ratios divide by the best peer time. For example, a first screen of 0.2 s against a 1.0
        // s peer prints 0.20, and a value above 1 means slower than the peer.
        std::printf("%-5s %8.1f %8d %10.3f %9.3f %9.3f %8.2f %9.2f %9.1f\n", input.name,
                    fs::file_size(input.file) / 1048576.0, best.rows, best.first, best.all, peer, best.first / peer,
                    best.all / peer, best.peak);
    }
    // The targets are only printed; the exit status stays 0 whatever the figures.
    std::printf("targets: first/peer <= 0.25 and first < 1 s; all/peer <= 1.2; peak <= 150 MB\n");
    return 0;
}

// CompressFile and ExtractFile on 10,000 files of 2 KB in 100 folders, against `zip -qr`
// and `unzip -q` of the same folder in the same run. Prints the best of a few rounds and
// the ratios (ours / baseline).
#include "unitarc/host_abi.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <unistd.h>

namespace stdfs = std::filesystem;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr std::size_t kFileSize = 2048;

double seconds(const std::function<bool()>& work, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

void makeSource(const stdfs::path& source) {
    // Text-like content: compressible, but not trivially so.
    std::mt19937 random(20260301);
    const std::string words[] = {"审计", "预算", "收入", "支出", "科目", "余额", "凭证", "ledger", "amount", "2026"};
    for (int f = 0; f < kFolders; ++f) {
        const stdfs::path folder = source / ("目录" + std::to_string(f));
        stdfs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            std::string text;
            while (text.size() < kFileSize) text += words[random() % 10] + std::to_string(random() % 1000) + " ";
            text.resize(kFileSize);
            std::ofstream(folder / ("文件" + std::to_string(i) + ".txt"), std::ios::binary) << text;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!run("command -v zip >/dev/null && command -v unzip >/dev/null")) {
        std::fprintf(stderr, "zip_bench: zip and unzip are needed for the baseline\n");
        return 1;
    }
    std::string pattern = (stdfs::temp_directory_path() / "zip_bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const stdfs::path root = pattern;
    const stdfs::path source = root / "SRC";
    makeSource(source);
    const std::string ours = (root / "ours.zip").string();
    const std::string theirs = (root / "theirs.zip").string();
    const stdfs::path oursOut = root / "ours-out";
    const stdfs::path theirsOut = root / "theirs-out";
    char buffer[4096];
    bool ok = true;

    // Ours and the baseline alternate within each round, the one going first changing from
    // round to round, so that load from elsewhere on the machine falls on both alike; the
    // best round of each counts. Each output is removed right before its own run.
    double compressOurs = 1e9, compressZip = 1e9, extractOurs = 1e9, extractUnzip = 1e9;
    const auto compressWithOurs = [&] {
        stdfs::remove(ours);
        compressOurs = std::min(compressOurs, seconds([&] {
            return CompressFile((source.string() + "/").c_str(), ours.c_str(), buffer, sizeof buffer) > 0;
        }, ok));
    };
    const auto compressWithZip = [&] {
        stdfs::remove(theirs);
        compressZip = std::min(compressZip, seconds([&] {
            return run("cd " + shellQuoted(root.string()) + " && zip -qr " + shellQuoted(theirs) + " SRC");
        }, ok));
    };
    // Both extract the same archive, so only the extractors differ.
    const auto extractWithOurs = [&] {
        stdfs::remove_all(oursOut);
        ::sync();
        extractOurs = std::min(extractOurs, seconds([&] {
            return ExtractFile(ours.c_str(), oursOut.c_str(), buffer, sizeof buffer) > 0;
        }, ok));
    };
    const auto extractWithUnzip = [&] {
        stdfs::remove_all(theirsOut);
        ::sync();
        extractUnzip = std::min(extractUnzip, seconds([&] {
            return run("unzip -q " + shellQuoted(ours) + " -d " + shellQuoted(theirsOut.string()));
        }, ok));
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            compressWithOurs();
            compressWithZip();
        } else {
            compressWithZip();
            compressWithOurs();
        }
        if (round % 2 == 0) {
            extractWithOurs();
            extractWithUnzip();
        } else {
            extractWithUnzip();
            extractWithOurs();
        }
    }

    const auto files = kFolders * kFilesPerFolder;
    std::printf("zip_bench: %d files of %zu bytes in %d folders, best of %d\n", files, kFileSize, kFolders, rounds);
    std::printf("  compress  CompressFile %7.3f s   zip -qr  %7.3f s   ratio %.2f (target <= 1.2)\n", compressOurs,
                compressZip, compressOurs / compressZip);
    std::printf("  extract   ExtractFile  %7.3f s   unzip -q %7.3f s   ratio %.2f (target <= 1.2)\n", extractOurs,
                extractUnzip, extractOurs / extractUnzip);
    std::printf("  archive   ours %ju bytes, zip %ju bytes\n", static_cast<std::uintmax_t>(stdfs::file_size(ours)),
                static_cast<std::uintmax_t>(stdfs::file_size(theirs)));

    std::error_code ec;
    stdfs::remove_all(root, ec);
    if (!ok) {
        std::fprintf(stderr, "zip_bench: a step failed\n");
        return 1;
    }
    return 0;
}

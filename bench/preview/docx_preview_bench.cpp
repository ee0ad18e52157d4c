// The text page reading large word documents (offscreen, the page shown): the time until its
// first screen shows text, until the whole text is in the box, and the peak memory above
// what the process held before, against `xmllint --stream` of the same main part, unpacked,
// run as a process in the same run. Two documents made here, the same every run: one of
// 21 MB packed with many paragraphs, one of 60 MB of XML. Prints the best of a few rounds (default 5).
// Usage: docx_preview_bench [rounds [folder]]: with a folder, the documents stay there.
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "preview/codepage.h"
#include "previews/previews.h"

extern char** environ;

namespace stdfs = std::filesystem;

namespace {

int kRounds = 5;

// A linear congruential generator: the same document every run.
struct Random {
    std::uint64_t state = 20240601;
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// Text as a working paper has it: Chinese from a few thousand characters, figures, marks.
std::string words(Random& random, int chars) {
    std::string text;
    for (int i = 0; i < chars; ++i) {
        const std::uint32_t kind = random.below(20);
        if (kind == 0) unitarc::preview::appendUtf8(text, U'，');
        else if (kind == 1) text += static_cast<char>('0' + random.below(10));
        else unitarc::preview::appendUtf8(text, 0x4E00 + random.below(3500));
    }
    return text;
}

// The main part as a word processor writes it: paragraph and run properties around every
// piece of text, a table now and then; about `xmlBytes` long.
std::string documentXml(std::size_t xmlBytes) {
    Random random;
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      "\r\n"
                      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
                      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>)";
    const std::string runProperties =
        R"(<w:rPr><w:rFonts w:ascii="宋体" w:hAnsi="宋体" w:hint="eastAsia"/><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr>)";
    char rsid[16];
    int paragraphs = 0;
    while (xml.size() < xmlBytes) {
        if (++paragraphs % 50 == 0) {
            xml += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>";
            for (int row = 0; row < 5; ++row) {
                xml += "<w:tr>";
                for (int cell = 0; cell < 4; ++cell)
                    xml += "<w:tc><w:tcPr><w:tcW w:w=\"2130\" w:type=\"dxa\"/></w:tcPr><w:p><w:r>" + runProperties +
                           "<w:t>" + std::to_string(random.below(1000000)) + ".00</w:t></w:r></w:p></w:tc>";
                xml += "</w:tr>";
            }
            xml += "</w:tbl>";
        }
        std::snprintf(rsid, sizeof rsid, "00%06X", random.below(0x1000000));
        xml += std::string("<w:p w:rsidR=\"") + rsid + "\" w:rsidRDefault=\"" + rsid +
               "\"><w:pPr><w:spacing w:line=\"360\" w:lineRule=\"auto\"/><w:ind w:firstLineChars=\"200\" "
               "w:firstLine=\"480\"/>" + runProperties + "</w:pPr>";
        const int runs = 1 + static_cast<int>(random.below(4));
        for (int r = 0; r < runs; ++r)
            xml += "<w:r>" + runProperties + "<w:t>" + words(random, 20 + static_cast<int>(random.below(60))) +
                   "</w:t></w:r>";
        xml += "</w:p>";
    }
    xml += "</w:body></w:document>";
    return xml;
}

void writeDocx(const std::string& path, const std::string& xml) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_source_t* source = zip ? zip_source_buffer(zip, xml.data(), xml.size(), 0) : nullptr;
    if (!source || zip_file_add(zip, "word/document.xml", source, ZIP_FL_OVERWRITE) < 0 || zip_close(zip) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

long statusKb(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long value = 0;
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, std::strlen(field)) == 0) value = std::atol(line + std::strlen(field));
    if (status) std::fclose(status);
    return value;
}

// The peak of the resident set starts again from here.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Peer {
    double seconds = 0;
    long peakKb = 0;
};

Peer xmllintStream(const std::string& xmlPath) {
    const char* argv[] = {"xmllint", "--stream", "--noout", xmlPath.c_str(), nullptr};
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "xmllint does not run (libxml2-utils)\n");
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Peer peer{clock.nsecsElapsed() / 1e9, usage.ru_maxrss};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "xmllint failed on %s\n", xmlPath.c_str());
        std::exit(1);
    }
    return peer;
}

struct Ours {
    double firstScreen = 0;
    double whole = 0;
    long peakAboveKb = 0;
    qsizetype characters = 0;
};

Ours readOnPage(unitarc::ui::FilePreview& preview, const std::string& docx) {
    preview.previewFile(QString());  // the page emptied before the baseline
    QCoreApplication::processEvents();
    malloc_trim(0);
    const long baseKb = statusKb("VmRSS:");
    resetPeak();
    QTextDocument* text = preview.plainTextBox()->document();
    Ours ours;
    bool ended = false;
    const auto connection =
        QObject::connect(&preview, &unitarc::ui::FilePreview::loadFinished, [&] { ended = true; });
    QElapsedTimer clock;
    clock.start();
    preview.previewFile(QString::fromStdString(docx));
    while (text->isEmpty() && !ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Shown: the screen painted with it.
    preview.plainTextBox()->viewport()->repaint();
    ours.firstScreen = clock.nsecsElapsed() / 1e9;
    while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ours.whole = clock.nsecsElapsed() / 1e9;
    ours.peakAboveKb = statusKb("VmHWM:") - baseKb;
    ours.characters = text->characterCount();
    QObject::disconnect(connection);
    return ours;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1) kRounds = std::max(1, std::atoi(argv[1]));

    const bool keep = argc > 2;
    const stdfs::path folder =
        keep ? stdfs::path(argv[2]) : stdfs::temp_directory_path() / ("docx_preview_bench-" + std::to_string(getpid()));
    stdfs::create_directories(folder);
    struct Document {
        const char* name;
        std::size_t xmlBytes;
    };
    // 85 MB of XML packs to about 21 MB with this text.
    const Document documents[] = {{"packed 21 MB", 85u << 20}, {"60 MB of XML", 60u << 20}};

    unitarc::ui::FilePreview preview;
    preview.resize(1000, 700);
    preview.show();
    QCoreApplication::processEvents();

    int index = 0;
    for (const Document& d : documents) {
        const std::string docx = (folder / ("document" + std::to_string(index) + ".docx")).string();
        const std::string xmlPath = (folder / ("document" + std::to_string(index++) + ".xml")).string();
        {
            const std::string xml = documentXml(d.xmlBytes);
            writeDocx(docx, xml);
            std::ofstream(xmlPath, std::ios::binary) << xml;
        }
        malloc_trim(0);
        std::printf("%s: %.1f MB packed, %.1f MB of XML\n", d.name, stdfs::file_size(docx) / 1048576.0,
                    stdfs::file_size(xmlPath) / 1048576.0);

        Peer peer{1e9, 0};
        Ours ours{1e9, 1e9, 0, 0};
        for (int round = 0; round < kRounds; ++round) {
            const Peer p = xmllintStream(xmlPath);
            if (p.seconds < peer.seconds) peer = p;
            const Ours o = readOnPage(preview, docx);
            ours.firstScreen = std::min(ours.firstScreen, o.firstScreen);
            ours.whole = std::min(ours.whole, o.whole);
            ours.peakAboveKb = std::max(ours.peakAboveKb, o.peakAboveKb);
            ours.characters = o.characters;
        }
        std::printf("  xmllint --stream      %.3f s, peak %.1f MB\n", peer.seconds, peer.peakKb / 1024.0);
        std::printf("  first screen          %.3f s  ratio %.3f (target <= 0.25 and under 1 s)\n", ours.firstScreen,
                    ours.firstScreen / peer.seconds);
        std::printf("  whole text in the box %.3f s  ratio %.2f (target <= 1.2), %lld characters\n", ours.whole,
                    ours.whole / peer.seconds, static_cast<long long>(ours.characters));
        std::printf("  peak above the page's own %.1f MB (target <= 150)\n", ours.peakAboveKb / 1024.0);
    }
    preview.previewFile(QString());
    if (!keep) stdfs::remove_all(folder);
    return 0;
}

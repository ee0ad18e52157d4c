/*
 * Builds a demo workspace on disk. initDemo opens the workspace, registers the resource types in
 * base.db and creates two projects. For each project, fillProject writes a sample file for every
 * kResources entry that names one and adds one KQ_ResTrv row per entry. Last, it gathers sample
 * payloads into DemoFiles and writes the packages under packages/. Charts, JPEGs and PDF pages are
 * painted through Qt, so a DrawingApplication must exist before any drawing helper runs, and
 * initDemo keeps one alive for its whole length.
 */
#include "demo.h"

#include "hostwork/hostsvc.h"
#include "tools/packagekit/demo_packages.h"
#include "tools/packagekit/office_samples.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QImage>
#include <QPainter>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace stdfs = std::filesystem;

namespace hostwork {
namespace {

// The deleter lets a Db close its handle on every way out of a scope, including when exec throws
// halfway through.
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

Db openDb(const std::string& path) {
    sqlite3* raw = nullptr;
    // The raw handle is wrapped before rc is checked, because SQLite can hand back a handle even
    // when opening fails; the throw then unwinds through Db and closes it.
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    return db;
}

// Runs one or more SQL statements with no result callback. On failure the message is copied before
// sqlite3_free releases it; a null message becomes the generic text.
void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "SQLite error";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

// Makes an SQL string literal by doubling each single quote, so O'Brien becomes 'O''Brien'.
// fillProject pastes these straight into its INSERT text.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (const char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// The stream is tested after close(), so a failed open, write or final flush all end in the same
// exception.
void writeText(const stdfs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string rtfEscaped(const std::string& utf8) {
    std::string out;
    for (const QChar ch : QString::fromStdString(utf8)) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
        }
    }
    return out;
}

std::string rtfDocument(const std::string& title, const std::vector<std::string>& lines) {
    std::string rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 WenQuanYi Micro Hei;}}\n";
    rtf += "\\uc1\\pard\\qc\\b\\fs32 " + rtfEscaped(title) + "\\b0\\par\n\\pard\\fs22 ";
    for (const auto& line : lines) rtf += rtfEscaped(line) + "\\par\n";
    return rtf + "}\n";
}

// Draws axes meeting at (30,170) and five bars 30 wide at x = 50 + 50·i, standing on y = 170. Bar
// 3, for instance, is at x 200 with its top at 170 − 140 = 30. Each bar is lightened 12% more than
// the last: lighter(100) for bar 0 up to lighter(148) for bar 4.
QImage chart(const QColor& accent) {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 2));
    p.drawLine(30, 170, 300, 170);
    p.drawLine(30, 20, 30, 170);
    const int heights[] = {60, 110, 85, 140, 120};
    for (int i = 0; i < 5; ++i) {
        p.fillRect(50 + i * 50, 170 - heights[i], 30, heights[i], accent.lighter(100 + i * 12));
    }
    p.end();
    return image;
}

// Throws when the PNG cannot be saved.
void drawChart(const stdfs::path& file, const QColor& accent) {
    if (!chart(accent).save(QString::fromStdString(file.string()), "PNG")) throw std::runtime_error("cannot write " + file.string());
}

// Encodes into memory; unlike drawChart, a failed encode gives an empty string rather than an
// exception.
std::string jpegBytes(const QColor& accent) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!chart(accent).save(&buffer, "JPG")) return {};
    return bytes.toStdString();
}

// A document of a few A4 pages with a heading and numbered lines, in a Chinese font.
std::string pdfBytes(const std::string& title, int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(96);
    writer.setTitle(QString::fromStdString(title));
    QPainter p(&writer);
    for (int page = 1; page <= pages; ++page) {
        // The painter stays open across pages; newPage is called before every page but the first.
        if (page > 1) writer.newPage();
        p.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 18, QFont::Bold));
        p.drawText(QRect(0, 40, writer.width(), 50), Qt::AlignHCenter, QString::fromStdString(title));
        p.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 11));
        // Item numbers run on across pages (page 2 starts at item 13), while the amounts line·1980
        // repeat on each page.
        for (int line = 1; line <= 12; ++line)
            p.drawText(60, 130 + line * 36,
                       QStringLiteral("第%1条  甲方向乙方采购办公设备一批，合同金额人民币%2元。").arg((page - 1) * 12 + line).arg(line * 1980));
        p.drawText(QRect(0, writer.height() - 60, writer.width(), 30), Qt::AlignHCenter,
                   QStringLiteral("第 %1 页 共 %2 页").arg(page).arg(pages));
    }
    p.end();
    return bytes.toStdString();
}

// A file that cannot be opened gives an empty string, not an error, so a missing sample leaves its
// payload empty.
std::string readBytes(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

void writeDatabase(const stdfs::path& file) {
    std::error_code ec;
    // Any older file is removed first, with errors ignored, because CREATE TABLE would fail on a
    // table that already exists.
    stdfs::remove(file, ec);
    Db db = openDb(file.string());
    exec(db.get(),
         "CREATE TABLE 科目余额 (科目编码 TEXT, 科目名称 TEXT, 期初余额 REAL, 期末余额 REAL);"
         "INSERT INTO 科目余额 VALUES ('1001', '库存现金', 12000.5, 8650.25);"
         "INSERT INTO 科目余额 VALUES ('1002', '银行存款', 3560000, 4210500.8);"
         "INSERT INTO 科目余额 VALUES ('1101', '短期投资', 0, 500000);"
         "INSERT INTO 科目余额 VALUES ('2001', '短期借款', 1000000, 800000);"
         "INSERT INTO 科目余额 VALUES ('4001', '实收资本', 5000000, 5000000);");
}

// One row of KQ_ResTrv. Parent 0 puts a node at the top of the project tree, and an empty app or
// fileName means no file is written.
struct Resource {
    int id;
    int parent;
    const char* caption;
    int image;
    const char* type;
    int nodeType;  // below 20: a folder of the project tree
    const char* keyword;
    const char* app;       // ResCreateAppID: the subfolder of File/
    const char* fileName;  // "" when the resource has no file
    const char* param;
    int readOnly;
};

// One project's resources; the files are written by fillProject.
const std::vector<Resource> kResources = {
    {1, 0, "审计实施", ImgFolder, "XMGL_FOLDER", 1, "", "", "", "", 0},
    {2, 1, "审计日记", ImgFolder, "XMGL_FOLDER", 10, "", "", "", "", 0},
    {3, 2, "审计日记（2026-03-02）", ImgDiary, "DGGL_SJRJ", 20, "进点会议", "DGGL", "SJRJ0001.rtf", "SJRJ-0001", 0},
    {4, 2, "审计日记（2026-03-03）", ImgDiary, "DGGL_SJRJ", 20, "资金检查", "DGGL", "SJRJ0002.rtf", "SJRJ-0002", 0},
    {5, 2, "当日记（2026-03-04）", ImgDailyDiary, "DGGL_DRJ", 20, "现场访谈", "DGGL", "DRJ0001.rtf", "DRJ-0001", 0},
    {6, 1, "审计底稿", ImgFolder, "XMGL_FOLDER", 10, "", "", "", "", 0},
    {7, 6, "货币资金审计底稿", ImgWorkingPaper, "DGGL_SJDG", 20, "货币资金", "DGGL", "SJDG0001.rtf", "SJDG-0001", 0},
    {8, 6, "预算收入审计底稿", ImgWorkingPaper, "DGGL_SJDG", 20, "预算收入", "DGGL", "", "SJDG-0002", 0},
    {9, 0, "项目资料", ImgFolder, "XMGL_FOLDER", 10, "", "", "", "", 0},
    {10, 9, "审计实施方案", ImgProjectFile, "XMGL_FILE", 20, "实施方案", "XMGL", "审计实施方案.rtf", "", 0},
    {11, 9, "审计通知书", ImgText, "TXT", 20, "通知书", "TXT", "审计通知书.txt", "", 1},
    {12, 9, "科目余额表", ImgSpreadsheet, "EXCEL", 20, "科目余额", "EXCEL", "科目余额表.xls", "", 0},
    {13, 9, "被审计单位简介", ImgWebPage, "HTML", 20, "单位简介", "HTML", "被审计单位简介.html", "", 0},
    {14, 9, "现场照片", ImgPicture, "PICTURE", 20, "现场", "PICTURE", "现场照片.png", "", 0},
    {15, 9, "财务数据库", ImgDatabase, "DATABASE", 20, "财务数据", "DATABASE", "财务数据.mdb", "", 0},
    {16, 9, "辅助账数据", ImgDatabase, "DATABASE", 20, "辅助账", "DATABASE", "辅助账.db", "", 0},
    {17, 9, "临时记录", ImgText, "XMGL_TEMP", 20, "", "TXT", "临时记录.txt", "", 0},
    {18, 9, "审计工作方案", ImgProjectFile, "PDF", 20, "工作方案", "XMGL", "审计工作方案.pdf", "", 0},
    {19, 9, "资金拨付明细", ImgSpreadsheet, "EXCEL", 20, "资金拨付", "EXCEL", "资金拨付明细.xlsx", "", 0},
    {20, 9, "审计报告征求意见稿", ImgProjectFile, "WORD", 20, "审计报告", "WORD", "审计报告征求意见稿.docx", "", 0},
};

// The account balances of the demo: the spreadsheet resource and the reports of the sample
// packages, written here in the older binary format so that the demo needs no file from outside.
std::string balanceWorkbook() {
    return unitarc::packagekit::sampleBinaryWorkbook(
        {{"科目余额表", {{"科目编码", "科目名称", "期初余额", "本期借方", "本期贷方", "期末余额", "结账日期"},
                         {"1001", "库存现金", "12000.5", "36500", "39850.25", "8650.25", "date:46022"},
                         {"1002", "银行存款", "3560000", "2150000", "1499499.2", "4210500.8", "date:46022"},
                         {"1101", "短期投资", "0", "500000", "0", "500000", "date:46022"},
                         {"2001", "短期借款", "1000000", "200000", "0", "800000", "date:46022"},
                         {"4001", "实收资本", "5000000", "0", "0", "5000000", "date:46022"}}}});
}

// Picks the content by the file name's extension. A name matching none of the branches gets no
// file, even though its row still says it has one.
void writeResourceFile(const Resource& r, const stdfs::path& file, const std::string& projectName) {
    const std::string name = r.fileName;
    if (name.ends_with(".xlsx")) {
        writeText(file, unitarc::packagekit::sampleWorkbook(
                            {{"拨付明细", {{"拨付日期", "项目", "金额（元）"},
                                           {"date:46037", "办公设备更新", "235000"},
                                           {"date:46068", "信息系统运维", "118500.5"}}}}));
        return;
    }
    if (name.ends_with(".docx")) {
        writeText(file, unitarc::packagekit::sampleDocument({std::string(r.caption), "", "项目：" + projectName,
                                                             "一、审计发现的主要问题", "二、审计意见和建议"}));
        return;
    }
    if (name.ends_with(".pdf")) {
        writeText(file, pdfBytes(r.caption, 2));
        return;
    }
    if (name.ends_with(".xls")) {
        writeText(file, balanceWorkbook());
        return;
    }
    if (name.ends_with(".rtf")) {
        writeText(file, rtfDocument(r.caption, {"项目：" + projectName, std::string("关键词：") + r.keyword,
                                                "本文件由演示工作区生成。"}));
    } else if (name.ends_with(".txt")) {
        writeText(file, std::string(r.caption) + "\n\n项目：" + projectName +
                            "\n根据审计工作安排，审计组将于2026年3月2日进驻，请予以配合。\n");
    } else if (name.ends_with(".html")) {
        writeText(file, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(r.caption) +
                            "</title></head>\n<body><h1>" + r.caption + "</h1><p>项目：" + projectName +
                            "</p><table border=\"1\"><tr><th>科目</th><th>金额</th></tr>"
                            "<tr><td>预算收入</td><td>1,250,000.00</td></tr></table></body></html>\n");
    } else if (name.ends_with(".png")) {
        drawChart(file, QColor(40, 110, 190));
    } else if (name.ends_with(".mdb") && stdfs::is_regular_file(HOSTWORK_SAMPLE_MDB)) {
        // The project's finance database is a real Jet file, as an accounting program leaves it.
        stdfs::copy_file(HOSTWORK_SAMPLE_MDB, file, stdfs::copy_options::overwrite_existing);
        // The copy may keep the source's read-only mode; owner write is added so the project file
        // can be changed later.
        stdfs::permissions(file, stdfs::perms::owner_write, stdfs::perm_options::add);
    } else if (name.ends_with(".mdb") || name.ends_with(".db")) {
        writeDatabase(file);
    }
}

// Every row is inserted inside one transaction. If a file write or an INSERT throws, Db closes
// without COMMIT and SQLite discards the partial rows. KQ_ResTrv must already exist in project.db,
// because nothing here creates it.
void fillProject(const std::string& folder, const std::string& projectName) {
    Db db = openDb(folder + "project.db");
    exec(db.get(), "BEGIN");
    int index = 0;
    for (const Resource& r : kResources) {
        // Resource 8 has an empty fileName, so no file is written for it and its ResFileFlag is
        // '0'.
        const bool hasFile = *r.fileName != '\0';
        if (hasFile) {
            const stdfs::path dir = stdfs::path(folder) / "File" / r.app;
            stdfs::create_directories(dir);
            writeResourceFile(r, dir / r.fileName, projectName);
        }
        exec(db.get(),
             "INSERT INTO KQ_ResTrv (ResID, ResParentID, ResIndex, ResCaption, ResImgIndex, ResTypeName, "
             "ResNodeType, ResKeyWord, ResFileFlag, ResCreateAppID, ResFileName, ResParam, ResReadOnly) VALUES (" +
                 std::to_string(r.id) + ", " + std::to_string(r.parent) + ", " + std::to_string(++index) + ", " +
                 quoted(r.caption) + ", " + std::to_string(r.image) + ", " + quoted(r.type) + ", " +
                 std::to_string(r.nodeType) + ", " + quoted(r.keyword) + ", " + quoted(hasFile ? "1" : "0") + ", " +
                 quoted(r.app) + ", " + quoted(r.fileName) + ", " + quoted(r.param) + ", " +
                 std::to_string(r.readOnly) + ")");
    }
    exec(db.get(), "COMMIT");
}

// Fonts, pictures and PDF pages are drawn through Qt's GUI layer, which needs a GUI
// application. A caller without one gets one for the length of the call, without a display.
class DrawingApplication {
public:
    // Handles three cases. If a GUI application already exists, nothing is done. If only a core
    // application exists, a second one cannot be made, so it throws. Otherwise the offscreen
    // platform is set, after saving the old value, and a GUI application is created.
    DrawingApplication() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
        if (QCoreApplication::instance())
            throw std::runtime_error("the demo workspace draws its samples and needs a GUI application");
        previousPlatform_ = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    // Runs only when this object made the application. An empty saved value is taken as unset, so
    // the variable is removed rather than set to an empty value.
    ~DrawingApplication() {
        if (!app_) return;
        app_.reset();
        if (previousPlatform_.isEmpty()) qunsetenv("QT_QPA_PLATFORM");
        else qputenv("QT_QPA_PLATFORM", previousPlatform_);
    }
    DrawingApplication(const DrawingApplication&) = delete;
    DrawingApplication& operator=(const DrawingApplication&) = delete;

private:
    // argc and argv are members because QGuiApplication keeps references to them for its lifetime.
    // They are declared before app_, so they are destroyed after it. name_ holds the eight letters
    // and the terminating NUL.
    int argc_ = 1;
    char name_[9] = "hostwork";
    char* argv_[2] = {name_, nullptr};
    QByteArray previousPlatform_;
    std::unique_ptr<QGuiApplication> app_;
};

}  // namespace

void initDemo(const std::string& dir) {
    std::error_code ec;
    // The error_code overload means a path that cannot be examined counts as holding no workspace,
    // instead of throwing.
    if (stdfs::exists(stdfs::path(dir) / "base.db", ec))
        throw std::runtime_error("a workspace exists already in " + dir);
    // Constructed before anything is drawn and kept to the end of the function, so every chart,
    // JPEG and PDF below has a GUI application.
    const DrawingApplication drawing;
    openWorkspace(dir);

    {
        // The block closes base.db before the projects are created.
        Db base = openDb(workspace() + "base.db");
        // IsDisplay: a type is shown in the project tree when the last character is "1".
        exec(base.get(),
             "INSERT INTO KQ_TypeInfo (TypeName, TypeCaption, IsDisplay) VALUES "
             "('XMGL_FOLDER', '项目目录', '01'), ('DGGL_SJRJ', '审计日记', '01'), ('DGGL_DRJ', '当日记', '01'), "
             "('DGGL_SJDG', '审计底稿', '11'), ('XMGL_FILE', '项目文件', '01'), ('EXCEL', '电子表格', '01'), "
             "('TXT', '文本文件', '01'), ('HTML', '网页', '01'), ('PICTURE', '图片', '01'), "
             "('DATABASE', '数据库', '01'), ('SJFX_DZSJ', '电子数据', '01'), ('XMGL_TEMP', '临时文件', '10'), "
             "('PDF', 'PDF文档', '01'), ('WORD', '文字文档', '01')");
    }

    struct DemoProject {
        const char* serial;
        const char* name;
        const char* corp;
        const char* organ;
    };
    const DemoProject demo[] = {
        {"P2026001", "2026年度某市财政局预算执行审计", "CZJ001", "SJJ001"},
        {"P2026002", "2026年度某县教育局专项资金审计", "", "SJJ001"},
    };
    for (const auto& p : demo) {
        // fillProject appends "project.db" directly to the returned folder, so that folder must
        // already end with a separator.
        const std::string folder = createProject(p.serial, p.name, p.corp, p.organ);
        fillProject(folder, p.name);
    }

    // Sample packages to import: the principal entity of P2026001 and two extended ones.
    unitarc::packagekit::DemoFiles files;
    files.report = balanceWorkbook();
    files.jet = readBytes(HOSTWORK_SAMPLE_MDB);
    files.pdf = pdfBytes("设备采购合同", 3);
    files.jpeg = jpegBytes(QColor(200, 120, 40));
    files.rtf = rtfDocument("党组会议纪要", {"时间：2025年6月18日", "地点：三楼会议室",
                                            "议题：研究2025年度预算调整事项。", "会议同意将结余资金用于办公设备更新。"});
    // writeDatabase works on a path, so the auxiliary database is written to a scratch file, read
    // back into memory and then removed.
    const stdfs::path scratch = stdfs::path(workspace()) / "packages" / "辅助账.db";
    stdfs::create_directories(scratch.parent_path());
    writeDatabase(scratch);
    files.sqlite = readBytes(scratch);
    stdfs::remove(scratch, ec);
    unitarc::packagekit::writeDemoPackages(workspace() + "packages/", files);
    // The last createProject call may leave a project current; clearing it leaves the workspace
    // with none, as demo.h promises.
    setCurrentProject("");
}

}  // namespace hostwork

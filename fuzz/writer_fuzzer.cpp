// The package writer over a small table of rows made from the input: names, parent keys,
// flags and stored files, so that the climb to ancestors, the names that become paths and the
// selection of what travels meet any shape of data. Whatever the rows, the writer puts
// nothing outside the package root, and what it reports written has a description that
// reads again.
//
// The input, read field by field (see the entry point and rows() below):
//   byte   entity: bit 0 basic information written (KQTag <> NodeID), bit 1 the code from
//          the input, bit 2 the whole package (else the one category of the rows, which
//          spares three reads of empty categories per input)
//   text   the code (only with bit 1, at most 12 bytes), the basic information (at most 96)
//   byte   the rows' category: 3 + b % 4 (financial data, financial, business, audit materials)
//   then per row, at most kMaxRows:
//   byte   flags: bit 0 file row, bit 1 KQTag 1, bit 2 its stored file made, bit 3 CreateTime
//          the file's time, bits 4-5 the parent (none, "0", an earlier row, any key),
//          bit 6 the row belongs to another entity, bit 7 the name written 7 times (past
//          the 255 bytes a file name may have)
//   byte   the parent's number (parents 2 and 3)
//   text   Name, text FileName (at most 40 bytes each)
// A text is a length byte (taken modulo its maximum + 1) and that many bytes, made UTF-8.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/support.h"
#include "package/format.h"
#include "package/writing.h"
#include "platform/db.h"
#include "platform/fs.h"
#include "platform/xml.h"
#include "shell/context.h"
#include "store/rowindex.h"
#include "store/schema.h"

namespace {

namespace stdfs = std::filesystem;
using namespace unitarc;

constexpr std::size_t kMaxRows = 24;

struct Row {
    std::string dirId, pDirId, name, fileName;
    bool file = false, kqTag = false, stored = false, sameTime = false, otherEntity = false;
    long long rowKey = 0;
};

constexpr const char* kOtherEntity = "X999";

// What lives as long as the process: the host, the database with its prepared inserts, and
// the staging folder. The entity data folder is made only when an input stores files.
struct Setup {
    fuzz::MemoryHost host;
    fuzz::EntityDatabase database;
    std::string entityFolder = fuzz::scratch() + "entity/";
    std::string staging = fuzz::scratch() + "staging/";
    db::Statement entityInsert{database.connection,
                               "INSERT INTO AuditedDeptInfo (AuditedDeptCode, AuditedDeptName, DeptIndex, KQTag, "
                               "NodeID, BaseInfo) VALUES (?, '单位', 1, 1, ?, ?)"};
    std::map<schema::Kind, db::Statement> inserts;

    Setup() {
        std::error_code ec;
        stdfs::create_directories(staging, ec);
        for (const schema::Category& c : schema::categories)
            inserts.try_emplace(c.kind, database.connection,
                                "INSERT INTO " + std::string(c.table) +
                                    " (AuditedDeptCode, DirID, PDirID, DirIndex, KQTag, FileTag, Name, NodeID, Type, "
                                    "FileName, ImageIndex, CanVisible) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 1)");
    }
};

// Text in memory is UTF-8 by design: bytes that are not are replaced by "?". NUL too, which
// no text column holds.
std::string utf8(std::string s) {
    auto at = [&s](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) { return at(i) >= lo && at(i) <= hi; };
    for (std::size_t i = 0; i < s.size();) {
        const unsigned c = at(i);
        std::size_t n = 0;
        if (c >= 0x01 && c < 0x80) n = 1;
        else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) n = 2;
        else if (c == 0xE0 && cont(i + 1, 0xA0) && cont(i + 2)) n = 3;
        else if (c >= 0xE1 && c <= 0xEF && c != 0xED && cont(i + 1) && cont(i + 2)) n = 3;
        else if (c == 0xED && cont(i + 1, 0x80, 0x9F) && cont(i + 2)) n = 3;
        else if (c == 0xF0 && cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3)) n = 4;
        else if (c >= 0xF1 && c <= 0xF3 && cont(i + 1) && cont(i + 2) && cont(i + 3)) n = 4;
        else if (c == 0xF4 && cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3)) n = 4;
        if (n == 0) {
            s[i] = '?';
            n = 1;
        }
        i += n;
    }
    return s;
}

// Characters an XML document can carry: no control character but tab, LF and CR, no U+FFFE
// or U+FFFF. Only rows of such names can come from a package or a window.
bool xmlCharacters(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            static_cast<unsigned char>(s[i + 2]) >= 0xBE)
            return false;
    }
    return true;
}

std::vector<Row> rows(fuzz::Bytes& in) {
    std::vector<Row> out;
    while (!in.empty() && out.size() < kMaxRows) {
        Row r;
        const std::uint8_t flags = in.byte();
        r.file = flags & 1;
        r.kqTag = flags & 2;
        r.stored = flags & 4;
        r.sameTime = flags & 8;
        r.otherEntity = flags & 64;
        const std::size_t i = out.size();
        r.dirId = "D" + std::to_string(i);
        switch ((flags >> 4) & 3) {
        case 0: break;
        case 1: r.pDirId = "0"; break;
        case 2: {
            const std::uint8_t n = in.byte();
            r.pDirId = i ? "D" + std::to_string(n % i) : "";
            break;
        }
        default: r.pDirId = "D" + std::to_string(in.byte()); break;
        }
        r.name = utf8(in.text(40));
        if (flags & 128) {
            const std::string once = r.name;
            for (int k = 1; k < 7; ++k) r.name += once;
        }
        r.fileName = utf8(in.text(40));
        out.push_back(std::move(r));
    }
    return out;
}

void insert(Setup& s, const std::string& code, std::uint8_t entity, const std::string& baseInfo, schema::Kind kind,
            std::vector<Row>& rows) {
    s.entityInsert.bindText(1, code);
    s.entityInsert.bindText(2, (entity & 1) ? "0" : "1");
    s.entityInsert.bindText(3, baseInfo);
    s.entityInsert.step();
    s.entityInsert.reset();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Row& r = rows[i];
        db::Statement& insert = s.inserts.at(kind);
        insert.bindText(1, r.otherEntity ? std::string(kOtherEntity) : code);
        insert.bindText(2, r.dirId);
        insert.bindText(3, r.pDirId);
        insert.bindInt64(4, static_cast<long long>(i) + 1);
        insert.bindInt64(5, r.kqTag ? 1 : 0);
        insert.bindInt64(6, r.file ? 1 : 0);
        insert.bindText(7, r.name);
        insert.bindText(8, "N" + std::to_string(i));
        insert.bindText(9, std::string(schema::category(kind)->code));
        insert.bindText(10, r.fileName);
        insert.step();
        insert.reset();
        r.rowKey = static_cast<long long>(sqlite3_last_insert_rowid(s.database.connection.handle()));
    }
}

// Makes the stored files the rows ask for where the climb puts them, which must be inside the
// entity's package folder; CreateTime takes the file's time when the row asks.
void storeFiles(const Context& ctx, const std::string& code, schema::Kind kind, const std::vector<Row>& rows) {
    std::optional<store::RowIndex> index;
    const std::string inside = ctx.folder + code + "/所有文件/";
    for (const Row& r : rows) {
        if (!r.file || !r.stored || r.otherEntity) continue;
        if (!index) index.emplace().load(ctx, kind, code);
        const std::string path = package::sourcePath(ctx, *index, code, r.fileName, r.dirId, false).path;
        if (path.empty() || r.fileName.find('|') != std::string::npos) continue;
        if (path.compare(0, inside.size(), inside) != 0 || path.find("/../") != std::string::npos ||
            path.find("/./") != std::string::npos)
            fuzz::fail("a stored file's path leaves the entity's folder", path);
        std::error_code ec;
        stdfs::create_directories(stdfs::path(path).parent_path(), ec);
        if (ec || stdfs::exists(path, ec)) continue;
        fs::writeFile(path, r.name);
        if (!r.sameTime) continue;
        db::Statement update(ctx.connection, "UPDATE " + std::string(schema::category(kind)->table) +
                                                 " SET CreateTime = ? WHERE rowid = ?");
        update.bindReal(1, fs::fileTime(path));
        update.bindInt64(2, r.rowKey);
        update.step();
    }
}

// The names in a folder, each followed by "|", in the order the folder lists them.
std::string onlyEntry(const std::string& folder) {
    std::string names;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(folder, ec)) names += e.path().filename().string() + "|";
    return names;
}

// The same as a set, less the entity data folder, which the inputs make and remove.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(folder, ec))
        if (e.path().filename() != "entity") names.insert(e.path().filename().string());
    return names;
}

// The one category of the rows written as the package writer writes it, into the package
// root's folder of that category. The writer's code, or a failure code.
int writeOneCategory(const Context& ctx, const std::string& code, schema::Kind kind, const std::string& root,
                     xml::Document& description, package::PackagedFiles& packaged,
                     std::vector<std::string>& warnings) {
    const schema::Category& category = *schema::category(kind);
    const std::string folder = root + std::string(package::kAllFiles) + "/" + std::string(category.name) + "/";
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec || !description.loadText(package::descriptionStart("FUZZ0001"))) fuzz::fail("cannot start a package");
    package::WriteContext context{&ctx, code, root, ctx.serial, &warnings, {}, &packaged};
    return package::writeCategory(context, description.documentElement(), category.writerNumber, folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup s;
    fuzz::Bytes in(data, size);
    const std::uint8_t entity = in.byte();
    const std::string code = (entity & 2) ? utf8(in.text(12)) : std::string("W001");
    const std::string baseInfo = utf8(in.text(96));
    const auto kind = static_cast<schema::Kind>(3 + in.byte() % 4);
    std::vector<Row> table = rows(in);
    const bool whole = (entity & 4) || !package::isUsableEntityCode(code);

    s.database.clear();
    const Context ctx(s.database.connection, s.entityFolder, fuzz::kSerial, s.host);
    try {
        insert(s, code, entity, baseInfo, kind, table);
        if (package::isUsableEntityCode(code)) storeFiles(ctx, code, kind, table);
    } catch (const std::exception& e) {
        fuzz::fail("the rows could not be made", e.what());
    }

    xml::Document description;
    package::PackagedFiles packaged;
    std::vector<std::string> warnings;
    int result = 0;
    try {
        if (whole) {
            result = package::writePackage(ctx, code, s.staging, description, &warnings, &packaged);
            if (result == package::kPackageWritten) package::markPackaged(ctx, code, packaged);
        } else {
            result = writeOneCategory(ctx, code, kind, s.staging + code + "/", description, packaged, warnings);
        }
    } catch (const std::exception& e) {
        fuzz::fail("the writer threw", e.what());
    }

    switch (result) {
    case package::kPackageWritten: {
        bool readable = xmlCharacters(code) && xmlCharacters(baseInfo);
        for (const Row& r : table) readable = readable && xmlCharacters(r.name) && xmlCharacters(r.fileName);
        if (!readable) break;
        xml::Document reread;
        const bool loaded = whole ? reread.loadFile(package::descriptionPath(s.staging + code))
                                  : reread.loadText(description.xmlText());
        if (!loaded) fuzz::fail("the written description does not read again", reread.error());
        break;
    }
    case package::kDeleteFailed:
    case package::kCreateFailed:
    case package::kFileNotWritten:
    case package::kBadEntityCode:
        break;
    default:
        fuzz::fail("the writer answered an unknown code", std::to_string(result));
    }
    // Nothing lands beside the package root, in the staging folder or above it.
    const std::string left = onlyEntry(s.staging);
    if (left != (result == package::kBadEntityCode ? "" : code + "|"))
        fuzz::fail("the writer wrote outside the package root", left);
    for (const std::string& name : entries(fuzz::scratch()))
        if (name != "staging" && name != "project" && name != "app")
            fuzz::fail("the writer wrote into the scratch folder", name);
    if (!left.empty()) fuzz::removeOrDie(s.staging + code);
    fuzz::removeOrDie(s.entityFolder);
    return 0;
}

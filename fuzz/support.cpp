/*
 * Gives the fuzz targets their shared helpers: a scratch folder made once per process through a
 * function-local static, folders and files below it, a UTF-8 check that checkSheet reuses, and
 * in-memory host and entity databases. A helper that cannot do its work calls fail, which prints
 * and aborts, so callers never go on with a half-made state. MemoryHost's constructor goes through
 * scratch() for the project folder and its files. EntityDatabase prepares its delete statements on
 * the first clear() and reuses them after that.
 */
#include "fuzz/support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace unitarc::fuzz {

namespace stdfs = std::filesystem;

namespace {

// Made on first use; removed by the destructor, which runs when the process exits normally.
struct Scratch {
    std::string path;
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why pattern.data()
        // is passed; on success pattern holds the path that was made.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/unitarc-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) fail("cannot make the scratch folder", pattern);
        path = pattern + "/";
    }
    ~Scratch() {
        std::error_code ec;
        stdfs::remove_all(path, ec);
    }
};

}  // namespace

const std::string& scratch() {
    // Made on the first call and destroyed at normal exit, which removes the folder; an abort
    // through fail skips the destructor and leaves it behind.
    static const Scratch s;
    return s.path;
}

Folder::Folder(const std::string& name) : m_path(scratch() + name + "/") {
    std::error_code ec;
    // Clears what an earlier input with the same name left. create_directories returns false when
    // the folder already exists, and that would fail here.
    stdfs::remove_all(m_path, ec);
    if (!stdfs::create_directories(m_path, ec)) fail("cannot make a folder", m_path);
}

Folder::~Folder() { removeOrDie(m_path); }

void removeOrDie(const std::string& path) {
    std::error_code ec;
    stdfs::remove_all(path, ec);
    // A plain removal is tried first; permissions are changed only when it fails.
    if (!ec) return;
    // An archive may have made read-only folders: removal needs them writable.
    for (auto it = stdfs::recursive_directory_iterator(path, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    ec.clear();
    stdfs::remove_all(path, ec);
    // symlink_status, unlike status, also counts a dangling link left at path as still present.
    if (ec || stdfs::exists(stdfs::symlink_status(path, ec))) fail("cannot remove", path);
}

void writeOrDie(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream before its state is checked, so a write that fails on the flush
    // is also caught.
    out.close();
    if (!out) fail("cannot write", path);
}

void fail(const char* what, std::string_view detail) {
    // The precision argument prints detail by its length, because the view need not end in a NUL.
    std::fprintf(stderr, "fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

bool isUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned c = *p++;
        if (c < 0x80) continue;
        int more = 0;
        unsigned cp = 0, min = 0;
        // The lead byte sets the number of continuation bytes and the smallest code point that
        // length may encode. For example, C0 80 decodes to 0, which is below 0x80, so it is
        // rejected as overlong. Stray continuation bytes and bytes F8 to FF reach the final else.
        if ((c & 0xE0) == 0xC0) more = 1, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) more = 2, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) more = 3, cp = c & 0x07, min = 0x10000;
        else return false;
        // A sequence cut off by the end of the bytes.
        if (end - p < more) return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i] & 0x3F);
        }
        p += more;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

std::size_t checkSheet(const preview::Sheet& sheet, const preview::SheetLimits& limits) {
    if (sheet.rows < 0 || sheet.columns < 0) fail("a sheet of negative extent");
    std::size_t cells = 0, bytes = 0;
    int next = 0;
    for (const auto& block : sheet.blocks) {
        // Blocks must come in row order without overlap. For example, [0,3) followed by [2,5)
        // fails, because 2 is below next, which is 3.
        if (block->firstRow() < next || block->endRow() > sheet.rows) fail("blocks overlapping or past the sheet");
        next = block->endRow();
        bytes += block->bytes();
        for (int r = block->firstRow(); r < block->endRow(); ++r) {
            if (block->width(r) > sheet.columns) fail("a row longer than the sheet is wide");
            for (int c = 0; c < block->width(r); ++c) {
                const std::string_view text = block->text(r, c);
                if (!isUtf8(std::string(text))) fail("a cell that is not UTF-8", std::string(text));
                // A cut cell may carry kCutMark beyond cellBytes.
                if (text.size() > limits.cellBytes + preview::kCutMark.size()) fail("a cell past its bound");
                ++cells;
            }
        }
    }
    // One MiB of slack is allowed over memoryBytes for what the blocks report.
    if (bytes > limits.memoryBytes + (std::size_t{1} << 20)) fail("a sheet past its memory bound", std::to_string(bytes));
    return cells;
}

MemoryHost::MemoryHost() {
    if (sqlite3_open(":memory:", &m_base) != SQLITE_OK) fail("cannot open the base database");
    // The base database holds one KQ_PrjInfo row made from the project constants, and an empty
    // KQ_TypeInfo.
    const std::string sql = std::string("CREATE TABLE KQ_PrjInfo (PrjID TEXT, PrjName TEXT, AuditedCorpID TEXT, "
                                        "PrjExecuteOrganID TEXT, PrjFolder TEXT);"
                                        "INSERT INTO KQ_PrjInfo VALUES ('") +
                            kSerial + "', '" + kProjectName + "', '" + kPrincipal + "', 'ORGAN001', '');"
                            "CREATE TABLE KQ_TypeInfo (TypeName TEXT, TypeCaption TEXT, IsDisplay TEXT);";
    if (sqlite3_exec(m_base, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot fill the base database", sqlite3_errmsg(m_base));

    if (sqlite3_open(":memory:", &m_project) != SQLITE_OK) fail("cannot open the project database");
    const std::string resources = std::string("CREATE TABLE KQ_ResTrv (ResID INTEGER, ResFileFlag TEXT, ResCreateAppID TEXT, "
                                              "ResFileName TEXT, ResTypeName TEXT, ResParam TEXT);"
                                              "INSERT INTO KQ_ResTrv VALUES ") + kResources + ";";
    if (sqlite3_exec(m_project, resources.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot fill the project database", sqlite3_errmsg(m_project));
    std::error_code ec;
    // Makes the folders for the files of resources 1 and 2; writeOrDie then aborts if a folder is
    // missing.
    for (const char* app : {"DGGL", "XMGL"}) stdfs::create_directories(prjFolder(kSerial) + "File/" + app, ec);
    writeOrDie(prjFolder(kSerial) + "File/DGGL/paper.doc", "paper");
    writeOrDie(prjFolder(kSerial) + "File/XMGL/notes.txt", "notes");
}

MemoryHost::~MemoryHost() {
    sqlite3_close_v2(m_project);
    sqlite3_close_v2(m_base);
}

EntityDatabase::EntityDatabase() {
    std::ifstream in(UNITARC_FUZZ_SCHEMA, std::ios::binary);
    std::ostringstream schema;
    schema << in.rdbuf();
    // A missing or empty schema file aborts the run.
    if (!in || schema.str().empty()) fail("cannot read the schema", UNITARC_FUZZ_SCHEMA);
    connection.connectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=:memory:";
    try {
        connection.open();
        connection.execute(schema.str());
    } catch (const std::exception& e) {
        fail("cannot make the entity database", e.what());
    }
}

void EntityDatabase::clear() {
    // The statements are prepared only on the first call; each is reset after its step so that the
    // next clear() can run it again.
    if (m_deletes.empty())
        for (const char* table :
             {"AuditedDeptInfo", "FinanceDataInfo", "FinanceResourceInfo", "TransResourceInfo", "AuditResourceInfo"})
            m_deletes.emplace_back(connection, std::string("DELETE FROM ") + table);
    for (db::Statement& statement : m_deletes) {
        statement.step();
        statement.reset();
    }
}

std::string Bytes::text(std::size_t max) {
    // With max 40, a length byte of 200 gives 200 % 41 = 36, which is then cut to the bytes that
    // remain. Past the end, byte() gives 0, so the text is empty.
    std::size_t n = byte() % (max + 1);
    n = std::min(n, m_size - std::min(m_pos, m_size));
    std::string out(reinterpret_cast<const char*>(m_data) + m_pos, n);
    m_pos += n;
    return out;
}

}  // namespace unitarc::fuzz

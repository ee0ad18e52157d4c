#pragma once
// What the fuzz targets share: a scratch folder of the process, a host that answers from
// memory, and the entity database in memory, made from the schema.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db.h"
#include "preview/sheet.h"
#include "shell/hostapi.h"

namespace unitarc::fuzz {

// The process's own folder under $TMPDIR (or /tmp), ending in "/"; made on first use and
// removed with everything in it when the process exits normally.
const std::string& scratch();

// A fresh folder below scratch() for one input, removed with its content by the destructor.
class Folder {
public:
    explicit Folder(const std::string& name);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return m_path; }  // ends in "/"

private:
    std::string m_path;
};

// Removes a file or folder with everything in it (nothing when it does not exist); aborts when
// it cannot, since later inputs would meet what this one left.
void removeOrDie(const std::string& path);

// Writes bytes to a file; aborts when it cannot, since the target would test nothing.
void writeOrDie(const std::string& path, std::string_view bytes);

// Stops the run with a message: a property of the code under test does not hold.
[[noreturn]] void fail(const char* what, std::string_view detail = {});

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF): what the readers hand to the windows must be.
bool isUtf8(std::string_view bytes);

// Checks what the windows rely on in a sheet a reader gave: no more rows or cells than it
// says, every text UTF-8, the cells and their text within the bounds. Gives its cell count.
std::size_t checkSheet(const preview::Sheet& sheet, const preview::SheetLimits& limits);

// The project the host reports and its row in the host's base database.
inline constexpr const char* kSerial = "P2026001";
inline constexpr const char* kProjectName = "2026年度项目";
inline constexpr const char* kPrincipal = "F001";

// The project's resources as KQ_ResTrv rows (ResID, ResFileFlag, ResCreateAppID, ResFileName,
// ResTypeName, ResParam): a working paper, a text, one naming a folder outside, one without a
// file. The files of the first two exist.
inline constexpr const char* kResources =
    "(1, '1', 'DGGL', 'paper.doc', 'DGGL_SJRJ', 'p=1'), (2, '1', 'XMGL', 'notes.txt', 'XMGL_TXT', ''), "
    "(3, '1', '..', 'x.txt', 'XMGL_TXT', ''), (4, '0', 'XMGL', 'none.txt', 'XMGL_TXT', '')";

// A host without windows: no busy window, no app interface. Its databases live in memory for
// the life of the process: the base database with the one project, and the project's
// resources, whose files lie in prjFolder() + "File/".
class MemoryHost final : public host::Host {
public:
    MemoryHost();
    ~MemoryHost() override;
    MemoryHost(const MemoryHost&) = delete;
    MemoryHost& operator=(const MemoryHost&) = delete;

    std::string curPrjSerial() override { return kSerial; }
    std::string prjFolder(const std::string&) override { return scratch() + "project/"; }
    std::string curUUID() override { return "FUZZ-UUID"; }
    void* imageList(int) override { return nullptr; }
    std::string tempPath() override { return scratch() + "temp/"; }
    int userDoResRight(int, const std::string&) override { return 1; }
    void registerDataN(const host::RegisterDataArgs&) override {}
    void viewFileEx(const std::string&, int, const std::string&, bool) override {}
    std::string extractFile(const std::string&, const std::string&) override { return {}; }
    std::string compressFile(const std::string&, const std::string&) override { return {}; }
    int getPrjInfo(std::string& path) override {
        path.clear();
        return 0;
    }
    void beginProcess(void*, const std::string&, const std::string&) override {}
    void changeTransInfo(const std::string&) override {}
    void hideProcess() override {}
    void endProcess() override {}
    void* appInterface(const std::string&, const std::string&, int) override { return nullptr; }
    sqlite3* baseConnection() override { return m_base; }
    sqlite3* curPrjConnection() override { return m_project; }
    std::string appFolder() override { return scratch() + "app/"; }
    void log(const std::string&) override {}

private:
    sqlite3* m_base = nullptr;
    sqlite3* m_project = nullptr;
};

// The entity database in memory, made once from schema.sql; clear() empties its tables
// between inputs, which leaves it as made (row ids start again from 1).
class EntityDatabase {
public:
    EntityDatabase();
    db::Connection connection;
    void clear();

private:
    std::vector<db::Statement> m_deletes;  // one per table, prepared once
};

// Reads the input as a stream of small fields; past its end every read gives zero/empty.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // A length byte, taken modulo max + 1, and then that many bytes (fewer at the end).
    std::string text(std::size_t max);

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

}  // namespace unitarc::fuzz

#include "host/bundler/bundler.h"

#include "host/bundler/zip_layout.h"
#include "platform/diag.h"
#include "platform/text.h"

#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace hostwork {
namespace {

namespace stdfs = std::filesystem;

const std::string kDescriptionFile = "数据包描述.xml";

// Archives made on a platform whose file names ignore letter case name files in any case.
bool sameIgnoringLatinCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool close() {
        if (m_fd < 0) return true;
        const bool ok = ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

// Removes a staging folder with everything left in it, whatever way the extraction ends.
class StagingFolder {
public:
    explicit StagingFolder(stdfs::path path) : m_path(std::move(path)) {}
    ~StagingFolder() {
        std::error_code ec;
        stdfs::remove_all(m_path, ec);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const stdfs::path& path() const { return m_path; }

private:
    stdfs::path m_path;
};

// Folders created on the way to a destination, removed again (when empty) unless kept.
class FoldersMade {
public:
    FoldersMade() = default;
    ~FoldersMade() {
        std::error_code ec;
        for (const auto& p : m_made) stdfs::remove(p, ec);  // deepest first; never a full folder
    }
    FoldersMade(const FoldersMade&) = delete;
    FoldersMade& operator=(const FoldersMade&) = delete;

    bool create(const stdfs::path& folder) {
        std::error_code ec;
        std::vector<stdfs::path> missing;
        for (stdfs::path p = folder; !p.empty() && !stdfs::exists(p, ec); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        stdfs::create_directories(folder, ec);
        m_made = std::move(missing);
        return !ec && stdfs::is_directory(folder, ec);
    }
    void keep() { m_made.clear(); }

private:
    std::vector<stdfs::path> m_made;
};

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Well-formed UTF-8; when threeByteOnly, every non-ASCII character must take three bytes
// (CJK text does, while CP936 pairs almost never line up that way).
bool isUtf8(std::string_view s, bool threeByteOnly) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3;
        else if (c >= 0xF0 && c <= 0xF4) len = 4;
        else return false;
        if (threeByteOnly && len != 1 && len != 3) return false;
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if (!isContinuation(static_cast<unsigned char>(s[i + k]))) return false;
        if (len == 3) {
            const auto c1 = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return false;
        } else if (len == 4) {
            const auto c1 = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return false;
        }
        i += len;
    }
    return true;
}

// The entry's name as UTF-8. libzip does not expose the UTF-8 flag, but the strict name
// equals the raw bytes exactly when the name is ASCII or flagged UTF-8.
std::optional<std::string> entryName(zip_t* za, zip_uint64_t index) {
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (!raw) return std::nullopt;
    std::string name(raw);
    const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    if (strict && name == strict) {
        if (isUtf8(name, false)) return name;
        return std::nullopt;
    }
    if (isUtf8(name, true)) return name;
    return unitarc::text::fromGbk(name);
}

struct Entry {
    zip_uint64_t index = 0;
    std::vector<std::string> parts;
    bool folder = false;
    zip_uint64_t size = 0;
    time_t mtime = 0;
    bool hasMtime = false;
};

// Splits an entry name into plain components; nullopt for a name that would leave the
// destination (absolute, drive letter, "..") or carries control characters.
std::optional<std::vector<std::string>> safeParts(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.front() == '/') return std::nullopt;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        std::string part = name.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        for (const char ch : part) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == 0x7F) return std::nullopt;
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

bool endsWithSeparator(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// libzip must read the very directory the layout was checked on: it looks for the end record
// its own way, and an archive may hold a second one.
bool sameDirectory(zip_t* za, const ZipLayout& layout) {
    if (zip_get_num_entries(za, 0) != static_cast<zip_int64_t>(layout.entries.size())) return false;
    for (zip_uint64_t i = 0; i < layout.entries.size(); ++i) {
        const ZipLayoutEntry& e = layout.entries[i];
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0) return false;
        const zip_uint64_t needed =
            ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
        if ((st.valid & needed) != needed || e.name != st.name || e.size != st.size ||
            e.compressedSize != st.comp_size || e.crc != st.crc || e.method != st.comp_method)
            return false;
    }
    return true;
}

// Reads and checks the whole directory before anything is written.
std::optional<std::vector<Entry>> readDirectory(zip_t* za) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0) return std::nullopt;
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    // Two entries for one path: which one wins would depend on the order of extraction.
    std::unordered_set<std::string> paths;
    paths.reserve(static_cast<std::size_t>(count));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const auto name = entryName(za, i);
        if (!name) return std::nullopt;
        auto parts = safeParts(*name);
        if (!parts) return std::nullopt;
        std::string path;
        for (const std::string& part : *parts) path += part + '/';
        if (!path.empty() && !paths.insert(std::move(path)).second) return std::nullopt;

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) != 0) return std::nullopt;
        // Unix modes sit in the high half whatever system wrote the entry.
        const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
        if (type == S_IFLNK || type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK)
            return std::nullopt;

        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0) return std::nullopt;
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return std::nullopt;

        Entry e;
        e.index = i;
        e.folder = endsWithSeparator(*name) || type == S_IFDIR;
        e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        if (st.valid & ZIP_STAT_MTIME) {
            e.mtime = st.mtime;
            e.hasMtime = true;
        }
        if (parts->empty()) {
            if (!e.folder) return std::nullopt;
            continue;  // "./": the destination itself
        }
        e.parts = std::move(*parts);
        entries.push_back(std::move(e));
    }
    return entries;
}

// A package archive made from its root folder: the folder's content goes straight into the
// destination.
void stripPackageFolder(std::vector<Entry>& entries) {
    if (entries.empty()) return;
    const std::string& top = entries.front().parts.front();
    bool hasDescription = false;
    for (const Entry& e : entries) {
        if (e.parts.front() != top) return;
        if (e.parts.size() == 1 && !e.folder) return;
        if (e.parts.size() == 2 && !e.folder && sameIgnoringLatinCase(e.parts[1], kDescriptionFile)) hasDescription = true;
    }
    if (!hasDescription) return;
    std::vector<Entry> inner;
    inner.reserve(entries.size());
    for (Entry& e : entries) {
        if (e.parts.size() == 1) continue;
        e.parts.erase(e.parts.begin());
        inner.push_back(std::move(e));
    }
    entries = std::move(inner);
}

stdfs::path joined(const stdfs::path& base, const std::vector<std::string>& parts) {
    stdfs::path p = base;
    for (const auto& part : parts) p /= part;
    return p;
}

mode_t currentUmask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

bool writeEntry(zip_t* za, const Entry& e, const stdfs::path& target) {
    ZipFile in(zip_fopen_index(za, e.index, 0));
    if (!in) return false;
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0) return false;
    std::array<char, 1 << 16> buffer;
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) return false;  // corrupt data or a bad checksum
        if (n == 0) break;
        // Data past the declared size is refused before any of it is written.
        if (static_cast<zip_uint64_t>(n) > e.size - total) return false;
        total += static_cast<zip_uint64_t>(n);
        const char* p = buffer.data();
        auto left = static_cast<std::size_t>(n);
        while (left > 0) {
            const ssize_t w = ::write(out.get(), p, left);
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
    if (total != e.size) return false;
    if (e.hasMtime) {
        const struct timespec times[2] = {{e.mtime, 0}, {e.mtime, 0}};
        ::futimens(out.get(), times);
    }
    return out.close();
}

bool isRealFolder(const stdfs::path& p) {
    std::error_code ec;
    return stdfs::symlink_status(p, ec).type() == stdfs::file_type::directory;
}

// Moves what the staging folder holds into the destination, replacing what is in the way.
// An existing link is replaced, never followed.
bool mergeInto(const stdfs::path& from, const stdfs::path& to) {
    std::error_code ec;
    std::vector<stdfs::path> children;
    for (stdfs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
    if (ec) return false;
    for (const auto& child : children) {
        const stdfs::path target = to / child.filename();
        const auto targetType = stdfs::symlink_status(target, ec).type();
        if (targetType == stdfs::file_type::not_found) {
            ec.clear();
        } else if (targetType == stdfs::file_type::directory && isRealFolder(child)) {
            if (!mergeInto(child, target)) return false;
            continue;
        } else {
            stdfs::remove_all(target, ec);
            if (ec) return false;
        }
        stdfs::rename(child, target, ec);
        if (ec) return false;
    }
    return true;
}

bool isEmptyFolder(const stdfs::path& p) {
    std::error_code ec;
    stdfs::directory_iterator it(p, ec);
    return !ec && it == stdfs::directory_iterator();
}

std::string trimmedFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Already-compressed formats are stored: deflating them again costs time and gains nothing.
bool isCompressedFormat(const std::string& fileName) {
    static const std::array<std::string_view, 24> kinds = {
        ".zip", ".rar", ".7z",   ".gz",   ".bz2", ".xz",   ".zst", ".tgz",
        ".jpg", ".jpeg", ".png", ".gif", ".webp", ".mp3", ".mp4", ".avi",
        ".mkv", ".mov", ".docx", ".xlsx", ".pptx", ".odt", ".ods", ".pdf"};
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = fileName.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::find(kinds.begin(), kinds.end(), ext) != kinds.end();
}

zip_flags_t nameFlags(const std::string& name) {
    return isUtf8(name, false) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
}

void setMtime(zip_t* za, zip_int64_t index, const stdfs::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), st.st_mtime, 0);
}

// libzip deflates at its best (slowest) level unless told; 6 is what archivers use.
constexpr int kDeflateLevel = 6;
// The memory level libzip gives zlib: a file deflated here has the bytes libzip would write.
constexpr int kDeflateMemLevel = 9;
// Larger files are deflated by libzip as it writes them, without a buffer of their own.
constexpr off_t kPrecompressLimit = 1 << 20;
constexpr zip_uint64_t kGrownLimit = 64u << 20;
// How far the workers may run ahead of the writing, in files and in bytes of input.
constexpr std::size_t kAheadFiles = 256;
constexpr std::size_t kAheadBytes = 32u << 20;

// A file deflated ahead of the writing: the bytes of the entry, the CRC and size of the file.
struct Deflated {
    std::vector<Bytef> data;
    uLong crc = 0;
    zip_uint64_t size = 0;
    int error = 0;  // errno of a failed open or read, or -1 when zlib failed
};

class DeflateStream {
public:
    DeflateStream() {
        m_ready = deflateInit2(&m_stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, kDeflateMemLevel,
                               Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~DeflateStream() {
        if (m_ready) deflateEnd(&m_stream);
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    Deflated deflateFile(const std::string& path) {
        Deflated out;
        out.crc = crc32(0L, Z_NULL, 0);
        if (!m_ready || deflateReset(&m_stream) != Z_OK) {
            out.error = -1;
            return out;
        }
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() < 0) {
            out.error = errno;
            return out;
        }
        bool end = false;
        while (!end) {
            ssize_t n;
            do n = ::read(fd.get(), m_input.data(), m_input.size());
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                out.error = errno;
                return out;
            }
            out.crc = crc32(out.crc, m_input.data(), static_cast<uInt>(n));
            out.size += static_cast<zip_uint64_t>(n);
            // A file that grew far past its listed size is no longer one to hold in memory.
            if (out.size > kGrownLimit) {
                out.error = EFBIG;
                return out;
            }
            m_stream.next_in = m_input.data();
            m_stream.avail_in = static_cast<uInt>(n);
            const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            do {
                const std::size_t used = out.data.size();
                out.data.resize(used + std::max<std::size_t>(static_cast<std::size_t>(n), 4096));
                m_stream.next_out = out.data.data() + used;
                m_stream.avail_out = static_cast<uInt>(out.data.size() - used);
                const int rc = deflate(&m_stream, flush);
                out.data.resize(out.data.size() - m_stream.avail_out);
                if (rc == Z_STREAM_END) end = true;
                else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                    out.error = -1;
                    return out;
                }
            } while (!end && (m_stream.avail_in > 0 || (flush == Z_FINISH)));
        }
        return out;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
    std::array<Bytef, 1 << 16> m_input{};
};

// Deflates the small files of an archive on worker threads, in the order zip_close asks for
// them and a bounded way ahead, so that writing the archive waits on neither one core nor the
// disk alone. A file asked for before a worker reached it is deflated by the asking thread.
class Precompressor {
public:
    Precompressor() = default;
    ~Precompressor() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    Precompressor(const Precompressor&) = delete;
    Precompressor& operator=(const Precompressor&) = delete;

    // Before start(): a file to deflate, and its slot.
    std::size_t add(std::string path, std::size_t size) {
        m_slots.push_back(Slot{std::move(path), size, State::Pending, {}});
        return m_slots.size() - 1;
    }

    void start() {
        const unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
        try {
            for (unsigned i = 0; i < cores && m_slots.size() > 1; ++i) m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // No thread to be had: every file is deflated when it is asked for.
        }
    }

    // A file deflated on the asking thread, for a source opened a second time.
    Deflated deflateNow(const std::string& path) { return m_own.deflateFile(path); }

    Deflated take(std::size_t slot) {
        std::unique_lock lock(m_mutex);
        Slot& s = m_slots[slot];
        if (s.state == State::Pending) {
            s.state = State::Running;
            lock.unlock();
            Deflated result = m_own.deflateFile(s.path);
            lock.lock();
            s.state = State::Taken;
            advance();
            m_wake.notify_all();
            return result;
        }
        // While a worker deflates the file asked for, this thread deflates one further on instead
        // of sleeping: the writing waits less, and the threads hand over far less often.
        while (s.state != State::Done) {
            const std::size_t other = claimable();
            if (other >= m_slots.size()) {
                m_done.wait(lock, [&] { return s.state == State::Done; });
                break;
            }
            Slot& o = m_slots[other];
            o.state = State::Running;
            m_buffered += o.size;
            lock.unlock();
            Deflated result = m_own.deflateFile(o.path);
            lock.lock();
            o.result = std::move(result);
            o.state = State::Done;
        }
        s.state = State::Taken;
        m_buffered -= s.size;
        advance();
        m_wake.notify_all();
        return std::move(s.result);
    }

private:
    enum class State { Pending, Running, Done, Taken };
    struct Slot {
        std::string path;
        std::size_t size;
        State state;
        Deflated result;
    };

    // The first slot not yet taken moves on past the taken ones.
    void advance() {
        while (m_low < m_slots.size() && m_slots[m_low].state == State::Taken) ++m_low;
    }

    // Under the lock: the next file to deflate ahead when there is room for it; the slot count
    // when there is none (or nothing is left).
    std::size_t claimable() {
        while (m_next < m_slots.size() && m_slots[m_next].state != State::Pending) ++m_next;
        if (m_next >= m_slots.size()) return m_slots.size();
        const bool room = m_next < m_low + kAheadFiles &&
                          (m_buffered == 0 || m_buffered + m_slots[m_next].size <= kAheadBytes);
        return room ? m_next : m_slots.size();
    }

    void work() {
        DeflateStream stream;
        std::unique_lock lock(m_mutex);
        for (;;) {
            std::size_t next = m_slots.size();
            m_wake.wait(lock, [&] {
                if (m_stop) return true;
                next = claimable();
                // Nothing left at all ends the worker; no room yet keeps it waiting.
                return next < m_slots.size() || m_next >= m_slots.size();
            });
            if (m_stop || next >= m_slots.size()) return;
            Slot& s = m_slots[next];
            s.state = State::Running;
            m_buffered += s.size;
            lock.unlock();
            Deflated result = stream.deflateFile(s.path);
            lock.lock();
            s.result = std::move(result);
            s.state = State::Done;
            m_done.notify_all();
        }
    }

    std::vector<Slot> m_slots;  // fixed once started
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::size_t m_next = 0, m_low = 0, m_buffered = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
    DeflateStream m_own;
};

// What a source of ours tells libzip when a command fails: the error it then asks for.
class SourceError {
public:
    SourceError() { zip_error_init(&m_error); }
    ~SourceError() { zip_error_fini(&m_error); }
    SourceError(const SourceError&) = delete;
    SourceError& operator=(const SourceError&) = delete;

protected:
    zip_int64_t fail(int code, int system) {
        zip_error_set(&m_error, code, system);
        return -1;
    }
    zip_int64_t errorData(void* data, zip_uint64_t length) { return zip_error_to_data(&m_error, data, length); }

    zip_error_t m_error;
};

// A file of the folder as libzip reads it at zip_close: opened and read with plain calls, its
// size, time and mode taken from the one lstat of the listing, as libzip's own file source
// would report them. A file given a precompressor slot hands libzip its entry deflated, with
// its CRC, which libzip then copies as it stands.
class FileSource : public SourceError {
public:
    FileSource(std::string path, const struct stat& st, Precompressor* precompressor = nullptr, std::size_t slot = 0)
        : m_path(std::move(path)), m_st(st), m_precompressor(precompressor), m_slot(slot) {}
    ~FileSource() { closeFile(); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<FileSource*>(userdata);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            return self->open();
        case ZIP_SOURCE_READ:
            return self->read(data, length);
        case ZIP_SOURCE_CLOSE:
            self->closeFile();
            return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) return self->fail(ZIP_ER_INVAL, 0);
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            st->size = static_cast<zip_uint64_t>(self->m_st.st_size);
            st->mtime = self->m_st.st_mtime;
            if (self->m_precompressor) {
                st->valid |= ZIP_STAT_COMP_METHOD;
                st->comp_method = ZIP_CM_DEFLATE;
                if (self->m_taken) {
                    st->valid |= ZIP_STAT_CRC;
                    st->crc = static_cast<zip_uint32_t>(self->m_deflated.crc);
                    st->size = self->m_deflated.size;
                }
            }
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
            if (length < sizeof(zip_file_attributes_t)) return self->fail(ZIP_ER_INVAL, 0);
            auto* attributes = static_cast<zip_file_attributes_t*>(data);
            // Unix mode in the high half, and the DOS read-only bit for a file its owner cannot write.
            attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
            attributes->host_system = ZIP_OPSYS_UNIX;
            attributes->external_file_attributes =
                (static_cast<zip_uint32_t>(self->m_st.st_mode) << 16) | ((self->m_st.st_mode & S_IWUSR) ? 0u : 1u);
            return 0;
        }
        case ZIP_SOURCE_ERROR:
            return self->errorData(data, length);
        case ZIP_SOURCE_FREE:
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
                                                  ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
        default:
            return self->fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

private:
    zip_int64_t open() {
        if (m_precompressor) {
            if (!m_taken) {
                m_deflated = m_precompressor->take(m_slot);
                m_taken = true;
            } else if (m_released) {
                m_deflated = m_precompressor->deflateNow(m_path);
                m_released = false;
            }
            m_offset = 0;
            if (m_deflated.error > 0) return fail(ZIP_ER_READ, m_deflated.error);
            if (m_deflated.error < 0) return fail(ZIP_ER_ZLIB, 0);
            return 0;
        }
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        return m_fd < 0 ? fail(ZIP_ER_OPEN, errno) : 0;
    }

    zip_int64_t read(void* data, zip_uint64_t length) {
        if (m_precompressor) {
            const std::size_t n = std::min<std::size_t>(length, m_deflated.data.size() - m_offset);
            std::memcpy(data, m_deflated.data.data() + m_offset, n);
            m_offset += n;
            return static_cast<zip_int64_t>(n);
        }
        ssize_t n;
        do n = ::read(m_fd, data, length);
        while (n < 0 && errno == EINTR);
        return n < 0 ? fail(ZIP_ER_READ, errno) : n;
    }

    void closeFile() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        // The deflated bytes are written: only the CRC and size are asked for again.
        if (m_taken && !m_released) {
            std::vector<Bytef>().swap(m_deflated.data);
            m_released = true;
        }
    }

    std::string m_path;
    struct stat m_st;
    Precompressor* m_precompressor;
    std::size_t m_slot;
    int m_fd = -1;
    bool m_taken = false;
    bool m_released = false;
    Deflated m_deflated;
    std::size_t m_offset = 0;
};

// The archive as zip_close writes it: into a new file beside it, renamed over it when whole, as
// libzip's own file source does (with the mode of the archive it replaces, else 0666 less the
// umask), through a buffer of our own. libzip goes back to each entry's local header once the
// entry's data is written; in the buffer that is a copy in memory, where the standard file stream
// moved the file position and read a block back for every entry.
class ArchiveOutput : public SourceError {
public:
    explicit ArchiveOutput(std::string path) : m_path(std::move(path)) {}
    ~ArchiveOutput() { discard(); }
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<ArchiveOutput*>(userdata);
        switch (command) {
        case ZIP_SOURCE_STAT:
            // Always made anew: there is no archive to read.
            return self->fail(ZIP_ER_READ, ENOENT);
        case ZIP_SOURCE_BEGIN_WRITE:
            return self->begin();
        case ZIP_SOURCE_WRITE:
            return self->write(static_cast<const unsigned char*>(data), length);
        case ZIP_SOURCE_SEEK_WRITE: {
            const auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &self->m_error);
            return args ? self->seek(args->offset, args->whence) : -1;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(self->m_position);
        case ZIP_SOURCE_COMMIT_WRITE:
            return self->commit();
        case ZIP_SOURCE_ROLLBACK_WRITE:
            self->discard();
            return 0;
        case ZIP_SOURCE_REMOVE:
            return ::unlink(self->m_path.c_str()) == 0 ? 0 : self->fail(ZIP_ER_REMOVE, errno);
        case ZIP_SOURCE_ACCEPT_EMPTY:
            return 0;  // no file for an archive without entries
        case ZIP_SOURCE_ERROR:
            return self->errorData(data, length);
        case ZIP_SOURCE_FREE:
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // The reading commands only answer that there is nothing to read; libzip asks for them.
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                ZIP_SOURCE_REMOVE, ZIP_SOURCE_ACCEPT_EMPTY, -1);
        default:
            return self->fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

private:
    static constexpr std::size_t kBuffer = 1 << 20;

    zip_int64_t begin() {
        discard();
        mode_t mode = 0666;
        struct stat st {};
        const bool replaces = ::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (replaces) mode = st.st_mode & 07777;
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_temp = m_path + ".";
            for (int i = 0; i < 6; ++i) m_temp += kLetters[random() % (sizeof kLetters - 1)];
            m_fd = ::open(m_temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd < 0 && errno != EEXIST) break;
        }
        if (m_fd < 0) {
            const int error = errno;
            m_temp.clear();
            return fail(ZIP_ER_TMPOPEN, error);
        }
        if (replaces) ::fchmod(m_fd, mode);
        m_buffer.reserve(kBuffer);
        return 0;
    }

    // The buffer holds the file from m_flushed on; what lies before it is written in place.
    zip_int64_t write(const unsigned char* bytes, zip_uint64_t length) {
        zip_uint64_t left = length;
        if (m_position < m_flushed) {
            const zip_uint64_t direct = std::min(left, m_flushed - m_position);
            if (!writeAt(bytes, direct, m_position)) return fail(ZIP_ER_WRITE, errno);
            bytes += direct;
            left -= direct;
            m_position += direct;
        }
        if (left > 0) {
            const std::size_t at = static_cast<std::size_t>(m_position - m_flushed);
            if (m_buffer.size() < at + left) m_buffer.resize(at + left);
            std::memcpy(m_buffer.data() + at, bytes, left);
            m_position += left;
        }
        if (m_buffer.size() >= kBuffer && !flush()) return fail(ZIP_ER_WRITE, errno);
        return static_cast<zip_int64_t>(length);
    }

    zip_int64_t seek(zip_int64_t offset, int whence) {
        const zip_uint64_t size = m_flushed + m_buffer.size();
        zip_int64_t base = -1;
        if (whence == SEEK_SET) base = 0;
        else if (whence == SEEK_CUR) base = static_cast<zip_int64_t>(m_position);
        else if (whence == SEEK_END) base = static_cast<zip_int64_t>(size);
        const zip_int64_t target = base + offset;
        // libzip goes back to what it wrote, never past the end.
        if (base < 0 || target < 0 || static_cast<zip_uint64_t>(target) > size) return fail(ZIP_ER_INVAL, 0);
        m_position = static_cast<zip_uint64_t>(target);
        return 0;
    }

    zip_int64_t commit() {
        if (m_fd < 0) return fail(ZIP_ER_INTERNAL, 0);
        if (!flush()) return fail(ZIP_ER_WRITE, errno);
        const int closed = ::close(m_fd);
        m_fd = -1;
        if (closed != 0) return fail(ZIP_ER_WRITE, errno);
        if (::rename(m_temp.c_str(), m_path.c_str()) != 0) return fail(ZIP_ER_RENAME, errno);
        m_temp.clear();
        return 0;
    }

    bool writeAt(const unsigned char* bytes, zip_uint64_t length, zip_uint64_t offset) {
        while (length > 0) {
            const ssize_t n = ::pwrite(m_fd, bytes, length, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO;
                return false;
            }
            bytes += n;
            length -= static_cast<zip_uint64_t>(n);
            offset += static_cast<zip_uint64_t>(n);
        }
        return true;
    }

    bool flush() {
        if (!writeAt(m_buffer.data(), m_buffer.size(), m_flushed)) return false;
        m_flushed += m_buffer.size();
        m_buffer.clear();
        return true;
    }

    // The new file goes; the archive it was to replace stays as it was.
    void discard() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
        m_temp.clear();
        m_buffer.clear();
        m_flushed = m_position = 0;
    }

    std::string m_path, m_temp;
    int m_fd = -1;
    std::vector<unsigned char> m_buffer;
    zip_uint64_t m_flushed = 0, m_position = 0;
};

bool addFolder(zip_t* za, const stdfs::path& folder, const std::string& entryPrefix, const stdfs::path& archive,
               Precompressor& precompressor) {
    std::error_code ec;
    std::vector<stdfs::directory_entry> children;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(*it);
    if (ec) return false;
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& child : children) {
        const std::string name = child.path().filename().string();
        const std::string entry = entryPrefix + name;
        struct stat st {};
        if (::lstat(child.path().c_str(), &st) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            const zip_int64_t index = zip_dir_add(za, (entry + "/").c_str(), nameFlags(entry));
            if (index < 0) return false;
            setMtime(za, index, child.path());
            if (!addFolder(za, child.path(), entry + "/", archive, precompressor)) return false;
        } else if (S_ISREG(st.st_mode)) {
            if (name == archive.filename() && stdfs::equivalent(child.path(), archive, ec)) continue;
            const bool store = isCompressedFormat(name);
            std::string path = child.path().string();
            FileSource* file = nullptr;
            if (!store && st.st_size <= kPrecompressLimit) {
                const std::size_t slot = precompressor.add(path, static_cast<std::size_t>(st.st_size));
                file = new FileSource(std::move(path), st, &precompressor, slot);
            } else {
                file = new FileSource(std::move(path), st);
            }
            zip_source_t* source = zip_source_function(za, FileSource::callback, file);
            if (!source) {
                delete file;
                return false;
            }
            const zip_int64_t index = zip_file_add(za, entry.c_str(), source, nameFlags(entry));
            if (index < 0) {
                zip_source_free(source);
                return false;
            }
            if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                         store ? 0 : kDeflateLevel) != 0)
                return false;
        }
        // Links and special files are left out: a package holds plain files and folders.
    }
    return true;
}

// Without these, thousands of small allocations and frees of libzip's buffers crawl.
void tuneMalloc() {
    static std::once_flag tuned;
    std::call_once(tuned, [] {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
    });
}

}  // namespace

std::string extractArchive(const std::string& archive, const std::string& destination) {
    tuneMalloc();
    if (archive.empty() || destination.empty()) return {};
    stdfs::path dest = stdfs::absolute(destination).lexically_normal();
    if (!dest.has_filename()) dest = dest.parent_path();
    if (dest == dest.root_path() || !dest.has_filename()) return {};

    const auto refuse = [&archive](const std::string& why) {
        unitarc::diag::report("ExtractFile", archive + ": " + why);
        return std::string();
    };

    // The layout and the limits are checked on the archive's own bytes before anything is
    // written; libzip then reads the same open file. Its own consistency check would read every
    // local header a second time, for nothing the layout has not checked already.
    FileDescriptor file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return refuse(std::strerror(errno));
    std::string why;
    const auto layout = readZipLayout(file.get(), &why);
    if (!layout) return refuse(why);
    const auto room = roomFor(dest.string());
    if (!room) return refuse("no file system for the destination");
    if (!withinLimits(*layout, *room, &why)) return refuse(why);
    const int libzipFd = ::dup(file.get());
    if (libzipFd < 0) return refuse(std::strerror(errno));
    int error = 0;
    ZipArchive za(zip_fdopen(libzipFd, 0, &error));
    if (!za) {
        ::close(libzipFd);
        return refuse("libzip error " + std::to_string(error));
    }
    if (!sameDirectory(za.get(), *layout)) return refuse("libzip reads another central directory");
    auto entries = readDirectory(za.get());
    if (!entries) return refuse("an entry's name, type or path is refused");
    stripPackageFolder(*entries);

    // The destination's missing ancestors are made now and taken back on failure.
    std::error_code ec;
    FoldersMade made;
    if (!made.create(dest.parent_path())) return {};
    const auto destType = stdfs::symlink_status(dest, ec).type();
    if (destType != stdfs::file_type::not_found && destType != stdfs::file_type::directory) return {};

    // Everything goes into a fresh sibling first, so a failure half-way leaves the
    // destination as it was.
    std::string hidden = ".";
    hidden += dest.filename().string();
    hidden += ".unzip-XXXXXX";
    std::string pattern = (dest.parent_path() / hidden).string();
    if (!::mkdtemp(pattern.data())) return {};
    StagingFolder staging{stdfs::path(pattern)};
    ::chmod(staging.path().c_str(), 0777 & ~currentUmask());

    // Folders made so far: thousands of files share few folders, so check each once.
    std::unordered_set<std::string> folders;
    const auto makeFolder = [&](const stdfs::path& folder) {
        if (folders.count(folder.native())) return true;
        stdfs::create_directories(folder, ec);
        if (ec || !isRealFolder(folder)) return false;
        folders.insert(folder.native());
        return true;
    };
    for (const Entry& e : *entries) {
        const stdfs::path target = joined(staging.path(), e.parts);
        if (e.folder) {
            if (!makeFolder(target)) return {};
            continue;
        }
        // A file entry may take the place of a folder made before: then its open fails.
        if (!makeFolder(target.parent_path())) return {};
        if (!writeEntry(za.get(), e, target))
            return refuse("entry " + std::to_string(e.index) + ": data long, short or corrupt, or not written");
    }

    if (destType == stdfs::file_type::not_found || isEmptyFolder(dest)) {
        if (destType != stdfs::file_type::not_found) stdfs::remove(dest, ec);
        if (!ec) stdfs::rename(staging.path(), dest, ec);
        if (ec) {
            stdfs::create_directories(dest, ec);
            if (!mergeInto(staging.path(), dest)) return {};
        }
    } else if (!mergeInto(staging.path(), dest)) {
        return {};
    }
    made.keep();
    return destination;
}

std::string compressFolder(const std::string& sourceFolder, const std::string& archive) {
    tuneMalloc();

    if (sourceFolder.empty() || archive.empty()) return {};
    const stdfs::path source = trimmedFolder(sourceFolder);
    const std::string top = source.filename().string();
    std::error_code ec;
    if (top.empty() || top == "." || top == ".." || !stdfs::is_directory(source, ec)) return {};
    if (stdfs::is_directory(archive, ec)) return {};

    // Declared before the archive, whose sources use it until the archive is closed or discarded.
    Precompressor precompressor;
    zip_error_t error;
    zip_error_init(&error);
    auto* output = new ArchiveOutput(archive);
    zip_source_t* written = zip_source_function_create(ArchiveOutput::callback, output, &error);
    if (!written) delete output;
    ZipArchive za(written ? zip_open_from_source(written, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr);
    zip_error_fini(&error);
    if (!za) {
        if (written) zip_source_free(written);  // frees the output too
        return {};
    }
    // The top folder is an entry of its own, so an empty folder still makes an archive.
    const zip_int64_t topIndex = zip_dir_add(za.get(), (top + "/").c_str(), nameFlags(top));
    if (topIndex < 0) return {};
    setMtime(za.get(), topIndex, source);
    if (!addFolder(za.get(), source, top + "/", stdfs::path(archive), precompressor)) return {};
    precompressor.start();

    // libzip writes a temporary file and renames it at close; on failure the holder discards.
    if (zip_close(za.get()) != 0) return {};
    za.release();
    return archive;
}

}  // namespace hostwork

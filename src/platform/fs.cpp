#include "platform/fs.h"

#include "platform/diag.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <atomic>
#include <system_error>
#include <vector>

namespace unitarc::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr auto kAdd = stdfs::perm_options::add;

// Empties and removes a real folder (never a link). -1 only when the folder could not
// be listed; an entry that cannot be removed ends the listing and the folder stays.
int removeFolder(const stdfs::path& dir) {
    std::error_code ec;
    // A folder without write permission keeps its entries on this platform, as a
    // read-only file does elsewhere: lift it the same way.
    stdfs::permissions(dir, stdfs::perms::owner_all, kAdd, ec);

    // List first: removing entries while reading the folder leaves the order unspecified.
    std::vector<stdfs::directory_entry> entries;
    stdfs::directory_iterator it(dir, ec);
    if (ec) return -1;
    for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return -1;
        entries.push_back(*it);
    }
    if (ec) return -1;

    for (const auto& entry : entries) {
        const stdfs::file_status st = entry.symlink_status(ec);
        if (ec) break;
        if (stdfs::is_directory(st)) {
            if (removeFolder(entry.path()) == -1) break;
            continue;
        }
        // Unlinking needs only the folder's permission: a file's own mode is left alone, since
        // the file may have other names (a package root holds hard links to stored files).
        stdfs::remove(entry.path(), ec);  // a link goes, never what it points to
        if (ec) break;
    }
    stdfs::remove(dir, ec);  // fails, harmlessly, when something stayed behind
    return 0;
}

stdfs::path withoutTrailingSeparators(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return stdfs::path(p);
}

}  // namespace

std::string addSeparator(std::string_view path) {
    std::string out(path);
    // An empty path stays empty: "/" would turn a missing folder name into the root.
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return stdfs::exists(path, ec);
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

bool isFile(const std::string& path) {
    std::error_code ec;
    return stdfs::is_regular_file(path, ec);
}

bool createFolder(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    stdfs::create_directory(path, ec);
    return isDirectory(path);
}

int removeTree(const std::string& path) {
    try {
        const stdfs::path p = withoutTrailingSeparators(path);
        if (p.empty()) return 0;
        std::error_code ec;
        const stdfs::file_status st = stdfs::symlink_status(p, ec);
        if (ec || !stdfs::exists(st)) return 0;
        if (stdfs::is_symlink(st)) {
            // A link to a folder: the caller wants the folder gone from here, not its target emptied.
            if (stdfs::is_directory(p, ec)) stdfs::remove(p, ec);
            return 0;
        }
        if (!stdfs::is_directory(st)) return 0;
        if (stdfs::equivalent(p, "/", ec)) return -1;  // never the whole file system
        return removeFolder(p);
    } catch (...) {
        diag::reportCurrent("removeTree");
        return -1;
    }
}

bool copyOver(const std::string& target, const std::string& source) {
    try {
        std::error_code ec;
        const stdfs::file_status st = stdfs::symlink_status(target, ec);
        if (!ec && stdfs::exists(st)) {
            if (stdfs::is_directory(st)) return false;
            if (stdfs::is_symlink(st)) {
                // Replace the link itself; copying through it would overwrite its target.
                if (!stdfs::remove(target, ec) || ec) return false;
            } else {
                stdfs::permissions(target, stdfs::perms::owner_write, kAdd, ec);
            }
        }
        ec.clear();
        stdfs::copy_file(source, target, stdfs::copy_options::overwrite_existing, ec);
        return !ec;
    } catch (...) {
        diag::reportCurrent("copyOver");
        return false;
    }
}

namespace {

// A copy that takes only a regular file, not one a link points to, and writes only a new file.
bool copyWithoutLinks(const std::string& target, const std::string& source) {
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    const int out = ok ? ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644) : -1;
    ok = out >= 0;
    char buf[65536];
    while (ok) {
        const ssize_t got = ::read(in, buf, sizeof buf);
        if (got == 0) break;
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buf + done, static_cast<std::size_t>(got - done));
            if (put > 0)
                done += put;
            else
                ok = put < 0 && errno == EINTR;
        }
    }
    if (out >= 0 && ::close(out) != 0) ok = false;
    ::close(in);
    if (!ok && out >= 0) ::unlink(target.c_str());
    return ok;
}

}  // namespace

bool linkOrCopy(const std::string& target, const std::string& source) {
    try {
        struct stat st {};
        if (::lstat(source.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            diag::report("linkOrCopy", "not taken, a symbolic link: " + source);
            return false;
        }
        const auto link = [&] {
            if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), 0) != 0) return false;
            // Replaced by a link since the look above: the new name would share the link.
            struct stat made {};
            if (::lstat(target.c_str(), &made) == 0 && !S_ISLNK(made.st_mode)) return true;
            ::unlink(target.c_str());
            errno = ELOOP;
            return false;
        };
        if (link()) return true;
        if (errno == EEXIST) {
            struct stat old {};
            if (::lstat(target.c_str(), &old) != 0 || S_ISDIR(old.st_mode) || ::unlink(target.c_str()) != 0) return false;
            if (link()) return true;
        }
        if (errno == ELOOP) return false;
        // Another file system, a file system without links, or a file this user may not link.
        return copyWithoutLinks(target, source);
    } catch (...) {
        diag::reportCurrent("linkOrCopy");
        return false;
    }
}

bool isInsideWithoutLinks(const std::string& root, const std::string& path) {
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty() || path.compare(0, base.size(), base) != 0) return false;
    if (path.size() > base.size() && path[base.size()] != '/' && base != "/") return false;
    std::string walked = base == "/" ? std::string() : base;
    for (std::size_t pos = base.size(); pos < path.size();) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string_view name(path.data() + pos, end - pos);
        pos = end + 1;
        if (name.empty()) continue;
        if (name == "." || name == "..") return false;
        walked += '/';
        walked += name;
        struct stat st {};
        if (::lstat(walked.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
        if (S_ISLNK(st.st_mode)) return false;
    }
    return true;
}

double fileTime(const std::string& path) {
    std::error_code ec;
    const auto written = stdfs::last_write_time(path, ec);
    if (ec) return text::now();
    const auto sys = std::chrono::file_clock::to_sys(written);
    long long seconds = std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
    seconds -= ((seconds % 2) + 2) % 2;  // whole 2-second steps, also before 1970
    return text::fromUnixTime(seconds);
}

bool isPlainComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Names may come from file systems that count characters, not bytes: 100 CJK characters
    // are legal there and 300 bytes here, where nothing longer than NAME_MAX can be made.
    if (name.size() > kMaxComponentBytes) return false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

std::string fileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extension(std::string_view path) {
    const std::string name = fileName(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

namespace {

bool present(const std::string& path) {
    std::error_code ec;
    return stdfs::exists(stdfs::symlink_status(path, ec));
}

}  // namespace

const CaseResolver::Entries& CaseResolver::entriesOf(const std::string& folder) {
    const auto found = m_folders.find(folder);
    if (found != m_folders.end()) return found->second;
    Entries entries;
    std::error_code ec;
    for (stdfs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        auto [slot, added] = entries.try_emplace(text::upperLatin(name), name);
        if (!added && name < slot->second) slot->second = std::move(name);
    }
    return m_folders.emplace(folder, std::move(entries)).first->second;
}

std::string CaseResolver::resolve(const std::string& path) {
    if (path.empty() || present(path)) return path;
    // The deepest folder on the way that exists as given; below it, names are matched.
    std::size_t known = path.size();
    while (known > 0) {
        const std::size_t slash = path.rfind('/', known - 1);
        if (slash == std::string::npos) {
            known = 0;
            break;
        }
        known = slash;
        if (known == 0 || present(path.substr(0, known))) break;
    }
    std::string out = path.substr(0, known);
    std::size_t pos = known;
    if (pos < path.size() && path[pos] == '/') {
        out += '/';
        ++pos;
    }
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(pos, end - pos);
        if (!name.empty() && name != "." && name != "..") {
            const Entries& entries = entriesOf(out);
            const auto match = entries.find(text::upperLatin(name));
            if (match == entries.end()) return out + path.substr(pos);  // missing in any case
            out += match->second;
        } else {
            out += name;
        }
        if (end < path.size()) out += '/';
        pos = end + 1;
    }
    return out;
}

std::string resolveCase(const std::string& path) {
    CaseResolver resolver;
    return resolver.resolve(path);
}

bool readFile(const std::string& path, std::string& bytes) {
    try {
        if (!isFile(path)) return false;
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::string data;
        char buf[65536];
        while (in.read(buf, sizeof buf) || in.gcount() > 0) data.append(buf, static_cast<std::size_t>(in.gcount()));
        if (in.bad()) return false;
        bytes = std::move(data);
        return true;
    } catch (...) {
        diag::reportCurrent("readFile");
        return false;
    }
}

bool writeFile(const std::string& path, std::string_view bytes) {
    try {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        return !out.fail();
    } catch (...) {
        diag::reportCurrent("writeFile");
        return false;
    }
}

std::string workFileName() {
    static std::atomic<unsigned long long> counter{0};
    static const unsigned long long seed = [] {
        std::random_device device;
        return (static_cast<unsigned long long>(device()) << 32) ^ device();
    }();
    const unsigned long long n = seed ^ (static_cast<unsigned long long>(::getpid()) << 40) ^ counter.fetch_add(1);
    static constexpr char digits[] = "0123456789abcdef";
    std::string name(kWorkFilePrefix);
    for (int shift = 60; shift >= 0; shift -= 4) name += digits[(n >> shift) & 0xF];
    return name;
}

bool isWorkFileName(std::string_view name) {
    constexpr std::string_view older = ".~saving";
    return name.starts_with(kWorkFilePrefix) ||
           (name.size() > older.size() && name.substr(name.size() - older.size()) == older);
}

}  // namespace unitarc::fs

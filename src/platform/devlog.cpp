/*
 * Appends timestamped records to a per-user log file and rotates the file when a record would push
 * it past a size limit. path() places the file under XDG_STATE_HOME, or under HOME's .local/state,
 * and accepts only absolute values. write() creates the folder and hands the record to writeTo().
 * writeTo() formats the record and opens the file for append. When the file is full, it rotates it
 * under an exclusive flock and reopens it, then sends the record in one write. Any failure to open
 * simply drops the record.
 */
#include "platform/devlog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace unitarc::devlog {

namespace {

namespace stdfs = std::filesystem;

std::string absoluteFolder(const char* variable) {
    const char* value = std::getenv(variable);
    // An unset or relative value gives "", so path() falls back to HOME and then gives up.
    return value && value[0] == '/' ? std::string(value) : std::string();
}

// "2026-12-14 02:36:17.123 +0800 [4711] " before the text; the text's own line breaks are
// indented, so that a record stays one block and one write.
std::string record(std::string_view line) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[64];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char zone[16];
    std::strftime(zone, sizeof zone, "%z", &local);
    std::string out(stamp, n);
    out += '.';
    // The milliseconds are written as three digits: 7 becomes "007".
    out += static_cast<char>('0' + millis / 100);
    out += static_cast<char>('0' + millis / 10 % 10);
    out += static_cast<char>('0' + millis % 10);
    out += ' ';
    out += zone;
    out += " [" + std::to_string(::getpid()) + "] ";
    // For example, "a\r\nb" becomes "a\n    b". A trailing line break is dropped because the
    // record ends with its own newline.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r') {
            if (i + 1 < line.size()) out += "\n    ";
        } else {
            out += c;
        }
    }
    out += '\n';
    return out;
}

int openForAppend(const std::string& file) {
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// Moves the full file aside while holding its lock. Another process may have rotated it
// already (the name then holds another file, or none): then only reopening is needed.
bool full(std::uintmax_t size, std::size_t incoming, std::uintmax_t rotateAt) {
    // An empty file never counts as full, so a single record larger than the limit is still
    // written. With a limit of 1000, a size of 900 plus a 150-byte record is full.
    return size > 0 && size + incoming > rotateAt;
}

void rotate(int fd, const std::string& file, std::size_t incoming, std::uintmax_t rotateAt) {
    // The lock is retried after EINTR. Any other error skips the rotation.
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return;
    struct stat held {};
    struct stat named {};
    // Matching device and inode show that the name still refers to the open file. The size is
    // re-read under the lock, so a process that waited for the lock does not rotate a second time.
    if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino && full(static_cast<std::uintmax_t>(named.st_size), incoming, rotateAt)) {
        // Each .N-1 file is renamed to .N, starting from the oldest, which overwrites the oldest
        // kept file. The live file then becomes .1. Renames of missing files fail and are ignored.
        for (int i = kKeptFiles; i > 1; --i)
            std::rename((file + "." + std::to_string(i - 1)).c_str(), (file + "." + std::to_string(i)).c_str());
        std::rename(file.c_str(), (file + ".1").c_str());
    }
    ::flock(fd, LOCK_UN);
}

}  // namespace

std::string path() {
    std::string state = absoluteFolder("XDG_STATE_HOME");
    if (state.empty()) {
        const std::string home = absoluteFolder("HOME");
        if (home.empty()) return {};
        state = home + "/.local/state";
    }
    return state + "/unitarc/unitarc.log";
}

void write(std::string_view line) {
    const std::string file = path();
    if (file.empty()) return;
    std::error_code ec;
    // Errors are ignored here. If the folder is missing, writeTo cannot open the file and returns.
    stdfs::create_directories(stdfs::path(file).parent_path(), ec);
    writeTo(file, line);
}

void writeTo(const std::string& file, std::string_view line, std::uintmax_t rotateAt) {
    const std::string text = record(line);
    int fd = openForAppend(file);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && full(static_cast<std::uintmax_t>(st.st_size), text.size(), rotateAt)) {
        rotate(fd, file, text.size(), rotateAt);
        ::close(fd);
        fd = openForAppend(file);
        if (fd < 0) return;
    }
    // One write with O_APPEND: lines of processes writing at once never mix.
    ssize_t written;
    // The write is retried only when interrupted. A short or failed write is left as it is.
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
}

}  // namespace unitarc::devlog

/*
 * Runs one preview job in a separate reader program and brings its answer back over a pipe.
 * runIsolated finds the program beside this module, spawns it with the pipe's write end as
 * descriptor 3 and the standard streams on /dev/null. It then lets the caller's read function
 * decode the answer through a Reader bound by a deadline, a byte budget and an optional cancel
 * flag, and afterwards kills and reaps the child whatever the outcome. In the child, runJob sets
 * its limits and runs the JobEntry named by its first argument with a Writer on descriptor 3. Both
 * sides encode a number as four little-endian bytes and a text as its length followed by its
 * bytes.
 */
#include "preview/isolated.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>

namespace unitarc::preview::detail {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Decides whether runJob skips the address-space limit; an address-sanitized build reserves far
// more virtual memory than that limit would allow.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What a reader may map beyond what it maps as it starts.
constexpr std::size_t kChildMemory = std::size_t{1} << 30;

// Retries interrupted and partial writes; any other failure ends the child at once with code 2,
// without running destructors.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(2);  // the parent stopped listening
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The first field of /proc/self/statm is the total mapped size in pages; 0 when it cannot be read,
// leaving the limit at kChildMemory alone.
std::size_t mappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long pages = 0;
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The pipe's write end is placed here in the child, the first descriptor after the standard three.
constexpr int kAnswerFd = 3;

// The reader programs lie beside the module that holds this code (the plug-in, or a program
// linked with it); a build names its own folder as well.
std::string programPath(const std::string& program) {
    // dladdr on a function of this file gives the path of the loaded object that contains it; that
    // folder is searched first, and an empty result means no folder holds an executable by that
    // name.
    std::vector<std::filesystem::path> folders;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&programPath), &info) != 0 && info.dli_fname)
        folders.push_back(std::filesystem::path(info.dli_fname).parent_path());
#ifdef UNITARC_READER_DIR
    folders.emplace_back(UNITARC_READER_DIR);
#endif
    for (const auto& folder : folders) {
        const std::filesystem::path candidate = folder / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

const std::string& cachedProgramPath(const std::string& program) {
    static std::mutex lock;
    // Misses are cached too, so a program added later is found only in a new process; map nodes
    // never move, so the returned reference stays valid after the lock is released.
    static std::map<std::string, std::string> found;
    const std::lock_guard guard(lock);
    auto at = found.find(program);
    if (at == found.end()) at = found.emplace(program, programPath(program)).first;
    return at->second;
}

}  // namespace

void Writer::number(std::uint32_t value) {
    char bytes[4];
    // Least significant byte first: 258 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    m_buffer.append(bytes, 4);
    // Output leaves in writes of about 64 KiB; whatever is left waits for flush().
    if (m_buffer.size() >= 65536) flush();
}

void Writer::text(std::string_view value) {
    number(static_cast<std::uint32_t>(value.size()));
    m_buffer.append(value);
    if (m_buffer.size() >= 65536) flush();
}

void Writer::flush() {
    writeAll(m_fd, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

bool Reader::fill(std::size_t wanted) {
    // Consumed bytes are dropped once more than 64 KiB of them pile up, so the buffer does not
    // hold the whole answer.
    if (m_used > 65536) {
        m_buffer.erase(0, m_used);
        m_used = 0;
    }
    while (m_buffer.size() - m_used < wanted) {
        // m_budget is what the whole answer may still add; a request it cannot cover fails before
        // any waiting, so a huge length prefix never leads to a huge read.
        if (wanted - (m_buffer.size() - m_used) > m_budget) {
            m_cause = "the reader's answer is larger than allowed";
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            m_cause = "the reader ran out of time";
            m_timedOut = true;
            return false;
        }
        if (cancelled()) {
            m_cause = "the reader was no longer wanted";
            return false;
        }
        pollfd p{m_fd, POLLIN, 0};
        // With a cancel flag, the wait is cut into 50 ms slices so the flag is seen soon; without
        // one, only the deadline bounds it.
        const long long slice = m_cancel ? 50 : 1'000'000;
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), slice)));
        if (ready < 0 && errno == EINTR) continue;
        // A timed-out or failed poll goes round again to the deadline and cancel checks.
        if (ready <= 0) continue;  // the loop sees the deadline
        char chunk[65536];
        // One byte more than the budget is asked for, so an answer that passes it is caught: with
        // 10 bytes left, reading 11 fails.
        const ssize_t n = ::read(m_fd, chunk, std::min(sizeof chunk, m_budget + 1));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_cause = "the reader stopped before its answer was complete";
            return false;
        }
        if (static_cast<std::size_t>(n) > m_budget) {
            m_cause = "the reader's answer is larger than allowed";
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        m_budget -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Reader::number(std::uint32_t& value) {
    if (!fill(4)) return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_buffer[m_used + i])) << (8 * i);
    m_used += 4;
    return true;
}

bool Reader::text(std::string& value) {
    std::uint32_t size = 0;
    // fill(size) applies the budget to the length just read before anything is copied.
    if (!number(size) || !fill(size)) return false;
    value.assign(m_buffer, m_used, size);
    m_used += size;
    return true;
}

void writeFailure(Writer& writer, std::string_view cause) {
    writer.number(1);
    writer.text(cause);
}

void writeSuccess(Writer& writer) { writer.number(0); }

// Code 0 is success; any other code is followed by the cause text, and when that cannot be read,
// the reader's own cause is used instead.
bool readOutcome(Reader& reader, std::string& cause) {
    std::uint32_t code = 0;
    if (!reader.number(code)) {
        cause = reader.cause();
        return false;
    }
    if (code == 0) return true;
    if (!reader.text(cause)) cause = reader.cause();
    return false;
}

bool runIsolated(const Isolation& isolation, const Job& job,
                 const std::function<bool(Reader&, std::string& cause)>& read, std::string& cause) {
    const std::string& program = cachedProgramPath(job.program);
    if (program.empty()) {
        cause = "the reader program " + job.program + " is not installed beside this library";
        return false;
    }
    // The third word is the alarm runJob sets, in seconds, later than the parent's own deadline,
    // so the parent normally gives up first.
    std::vector<std::string> words{program, job.name,
                                   std::to_string(isolation.time.count() / 1000 + 2)};
    words.insert(words.end(), job.args.begin(), job.args.end());
    std::vector<char*> argv;
    // argv points into words, which must not be resized before the spawn.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both ends out of other programs this process starts; dup2 gives the
    // child a descriptor 3 without the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        cause = std::string("no pipe for the reader: ") + std::strerror(errno);
        return false;
    }
    // The libraries print their complaints to standard output and error.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kAnswerFd);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGALRM);
    // The child starts with no signal blocked and SIGPIPE and SIGALRM at their defaults, so its
    // alarm and a closed pipe end it whatever this process does with them.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Taken before the spawn, so the start-up counts against the time.
    const auto deadline = std::chrono::steady_clock::now() + isolation.time;
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    // With the write end closed above, the read end reports end of file when the child exits,
    // instead of waiting out the deadline.
    if (spawned != 0) {
        cause = "the reader " + program + " does not start: " + std::strerror(spawned);
        ::close(fds[0]);
        return false;
    }
    bool ok = false;
    {
        // The Reader lives only within this block, so it ends before its descriptor is closed.
        Reader reader(fds[0], deadline, isolation.answerBytes, isolation.cancel);
        ok = read(reader, cause);
    }
    ::close(fds[0]);
    // Done with it either way: a reader still running is stuck or no longer wanted.
    kill(child, SIGKILL);
    int status = 0;
    // Reaped so that no zombie remains, retrying when interrupted.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return ok;
}

int runJob(int argc, char** argv, std::span<const JobEntry> jobs) {
    // Dies with the parent (which may have gone before this line), and on its own after the
    // time the parent waits.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Needs the job name and the alarm seconds after the program's own name.
    if (getppid() != parent || argc < 3) return 2;
    // Not a descriptor this program could write its answer to by mistake.
    if (fcntl(kAnswerFd, F_GETFD) < 0) return 2;
    // Programs this job starts do not inherit the answer pipe.
    fcntl(kAnswerFd, F_SETFD, FD_CLOEXEC);
    // A word that is not a number gives 0, which sets no alarm.
    alarm(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    if (!kSanitized) {
        // The limit is relative to what is already mapped, allowing kChildMemory more.
        const rlim_t limit = mappedBytes() + kChildMemory;
        const rlimit memory{limit, limit};
        setrlimit(RLIMIT_AS, &memory);
    }
    const std::string_view name = argv[1];
    const std::vector<std::string> args(argv + 3, argv + argc);
    // Exit codes are 0 after the job and its flush, 1 when the job throws, and 2 for a bad start
    // or an unknown name; runIsolated goes by the answer and does not read the code.
    for (const JobEntry& job : jobs) {
        if (job.name != name) continue;
        try {
            Writer writer(kAnswerFd);
            job.work(writer, args);
            writer.flush();
        } catch (...) {
            return 1;
        }
        return 0;
    }
    return 2;
}

}  // namespace unitarc::preview::detail

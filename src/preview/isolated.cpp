#include "preview/isolated.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace unitarc::preview::detail {

namespace {

#if defined(__SANITIZE_ADDRESS__)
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

// What the child may map beyond what it inherits from the parent.
constexpr std::size_t kChildMemory = std::size_t{1} << 30;

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(2);  // the parent stopped listening
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::size_t mappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long pages = 0;
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

[[noreturn]] void runChild(int fd, const Isolation& isolation, const std::function<void(Writer&)>& work) {
    // Dies with the parent, and on its own after the time the parent waits.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    alarm(static_cast<unsigned>(isolation.time.count() / 1000 + 2));
    // The libraries print their complaints to standard output and error.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    if (!kSanitized) {
        const rlim_t limit = mappedBytes() + kChildMemory;
        const rlimit memory{limit, limit};
        setrlimit(RLIMIT_AS, &memory);
    }
    try {
        Writer writer(fd);
        work(writer);
        writer.flush();
    } catch (...) {
        _exit(1);
    }
    _exit(0);
}

}  // namespace

void Writer::number(std::uint32_t value) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    m_buffer.append(bytes, 4);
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
    if (m_used > 65536) {
        m_buffer.erase(0, m_used);
        m_used = 0;
    }
    while (m_buffer.size() - m_used < wanted) {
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
        const long long slice = m_cancel ? 50 : 1'000'000;
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), slice)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // the loop sees the deadline
        char chunk[65536];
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

bool runIsolated(const Isolation& isolation, const std::function<void(Writer&)>& work,
                 const std::function<bool(Reader&, std::string& cause)>& read, std::string& cause) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        cause = std::string("no pipe for the reader: ") + std::strerror(errno);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + isolation.time;
    const pid_t child = fork();
    if (child < 0) {
        cause = std::string("the reader does not start: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        runChild(fds[1], isolation, work);
    }
    ::close(fds[1]);
    bool ok = false;
    {
        Reader reader(fds[0], deadline, isolation.answerBytes, isolation.cancel);
        ok = read(reader, cause);
    }
    ::close(fds[0]);
    // Done with it either way: a child still running is stuck or no longer wanted.
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return ok;
}

}  // namespace unitarc::preview::detail

#pragma once
// The C libraries that read workbooks and Jet databases were not written for hostile files:
// a damaged one can crash them or send them into an endless loop. They run in a reader
// program of their own, bounded in time and memory, which hands its answer to the parent as
// a stream of numbers and texts; the parent only ever decodes that stream.
// A program started afresh, not a fork: a child forked from a process with threads inherits
// every lock another thread held at that moment, and the first allocation can wait forever.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace unitarc::preview::detail {

// The child's end of the stream.
class Writer {
public:
    explicit Writer(int fd) : m_fd(fd) {}
    void number(std::uint32_t value);
    void text(std::string_view value);
    void flush();

private:
    int m_fd;
    std::string m_buffer;
};

// The parent's end: every read waits at most until the deadline and stops past the budget.
class Reader {
public:
    Reader(int fd, std::chrono::steady_clock::time_point deadline, std::size_t budget,
           const std::atomic<bool>* cancel = nullptr)
        : m_fd(fd), m_deadline(deadline), m_budget(budget), m_cancel(cancel) {}
    bool number(std::uint32_t& value);
    bool text(std::string& value);
    // Why the last read failed.
    const std::string& cause() const { return m_cause; }
    bool timedOut() const { return m_timedOut; }
    bool cancelled() const { return m_cancel && m_cancel->load(); }

private:
    bool fill(std::size_t wanted);
    int m_fd;
    std::chrono::steady_clock::time_point m_deadline;
    std::size_t m_budget;  // bytes the child may still send
    const std::atomic<bool>* m_cancel;
    bool m_timedOut = false;
    std::string m_buffer;
    std::size_t m_used = 0;
    std::string m_cause;
};

struct Isolation {
    std::chrono::milliseconds time{30'000};
    std::size_t answerBytes = 0;  // the most the parent reads
    // Raised by the caller that no longer wants the answer: the wait stops within 50 ms.
    const std::atomic<bool>* cancel = nullptr;
};

// One piece of work for a reader program: its name there and its arguments.
struct Job {
    std::string name;
    std::vector<std::string> args;
    std::string program = "unitarc-reader";
};

// Runs `job` in its reader program and `read` on its answer. The job writes its own result
// code first: 0 and the value, or 1 and the cause of its failure; a reader that dies, runs
// out of time or memory, or stops halfway is a failure too.
bool runIsolated(const Isolation& isolation, const Job& job,
                 const std::function<bool(Reader&, std::string& cause)>& read, std::string& cause);

// The reader program's side: `argv` is the program, the job's name, its time in seconds and
// its arguments; the answer goes to descriptor 3.
using JobWork = void (*)(Writer&, const std::vector<std::string>& args);
struct JobEntry {
    std::string_view name;
    JobWork work;
};
int runJob(int argc, char** argv, std::span<const JobEntry> jobs);

// The jobs of unitarc-reader.
void biffJob(Writer& out, const std::vector<std::string>& args);       // file
void jetListJob(Writer& out, const std::vector<std::string>& args);    // file, limits
void jetTableJob(Writer& out, const std::vector<std::string>& args);   // file, limits, table, sort

// What `work` writes when it fails, and what `read` checks first.
void writeFailure(Writer& writer, std::string_view cause);
void writeSuccess(Writer& writer);
bool readOutcome(Reader& reader, std::string& cause);

}  // namespace unitarc::preview::detail

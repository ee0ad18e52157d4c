#pragma once
// What a reader gives back: the value, or why it failed. The window shows its own message
// ("资料的文件格式有误！") and, after it, what kind of failure it was in words a user can act on
// (faultText); the technical cause goes to the log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace unitarc::preview {

enum class Fault {
    Damaged,      // the file or one of its parts does not read as its format says
    Encrypted,    // protected by a password
    Memory,       // reading it would take more memory than a preview may
    Unsupported,  // a format or variant no reader of ours knows
    Busy,         // another program holds it (a database being written)
    TimedOut,     // the reader did not finish in its time
    Unreadable,   // the file system refused it (missing, no right, an I/O error)
    Cancelled,    // the caller stopped the reading; never shown
};

struct Failure {
    Failure() = default;
    Failure(std::string why, Fault kind = Fault::Damaged, std::string at = {})
        : cause(std::move(why)), fault(kind), part(std::move(at)) {}

    std::string cause;                // technical, for the log
    Fault fault = Fault::Damaged;
    std::string part;                 // the archive part or table at fault, when there is one
};

// The Chinese sentence for the user, with the file's size when it is known (a negative size
// leaves it out): "文件已损坏（部件 xl/worksheets/sheet1.xml）。文件大小：41.2 MB".
std::string faultText(Fault fault, std::string_view part = {}, std::intmax_t fileBytes = -1);
// "512 字节", "20.5 KB", "41.2 MB", "1.3 GB".
std::string sizeText(std::uintmax_t bytes);

template <class T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_failure(std::move(failure)) {}

    explicit operator bool() const { return m_value.has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }

    // Empty when the read succeeded.
    const std::string& cause() const { return m_failure.cause; }
    const Failure& failure() const { return m_failure; }

private:
    std::optional<T> m_value;
    Failure m_failure;
};

}  // namespace unitarc::preview

#pragma once
// What a reader gives back: the value, or the cause of its failure as text for the log. The
// window shows its own message ("资料的文件格式有误！"); the cause is what went wrong inside.
#include <optional>
#include <string>
#include <utility>

namespace unitarc::preview {

struct Failure {
    std::string cause;
};

template <class T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_cause(std::move(failure.cause)) {}

    explicit operator bool() const { return m_value.has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }

    // Empty when the read succeeded.
    const std::string& cause() const { return m_cause; }

private:
    std::optional<T> m_value;
    std::string m_cause;
};

}  // namespace unitarc::preview

#pragma once
// A file the file system refuses to remove, for as long as the guard lives: the one obstacle
// to removal that also holds for root. Where the attribute cannot be set, active() is false.
#include <string>

namespace unitarc::test {

class ImmutableFile {
public:
    explicit ImmutableFile(std::string path);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool active() const { return m_on; }

private:
    std::string m_path;
    bool m_on = false;
};

}  // namespace unitarc::test

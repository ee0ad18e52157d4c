#pragma once
// A folder made read-only for as long as the guard lives, by mounting it read-only over
// itself: file modes do not stop root, a read-only mount does. Where mounting is not
// permitted, active() is false and the folder stays as it was.
#include <string>

namespace unitarc::test {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool active() const { return m_on; }

private:
    std::string m_path;
    bool m_on = false;
};

}  // namespace unitarc::test

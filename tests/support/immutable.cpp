/*
 * Sets or clears the immutable inode flag by reading the flags with FS_IOC_GETFLAGS and writing
 * them back changed with FS_IOC_SETFLAGS; the guard sets the flag when built and clears it on
 * destruction only if setting it succeeded.
 */
#include "tests/support/immutable.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace unitarc::test {

namespace {

bool setImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

ImmutableFile::ImmutableFile(std::string path) : m_path(std::move(path)) { m_on = setImmutable(m_path, true); }

ImmutableFile::~ImmutableFile() {
    if (m_on) setImmutable(m_path, false);
}

}  // namespace unitarc::test

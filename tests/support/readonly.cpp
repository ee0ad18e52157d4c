/*
 * Bind-mounts the folder onto itself, then remounts that bind read-only; if the remount fails the
 * bind is detached again, and the destructor detaches only after both steps succeeded.
 */
#include "tests/support/readonly.h"

#include <sys/mount.h>

namespace unitarc::test {

ReadOnlyFolder::ReadOnlyFolder(std::string path) : m_path(std::move(path)) {
    if (::mount(m_path.c_str(), m_path.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
    if (::mount(nullptr, m_path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount2(m_path.c_str(), MNT_DETACH);
        return;
    }
    m_on = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (m_on) ::umount2(m_path.c_str(), MNT_DETACH);
}

}  // namespace unitarc::test

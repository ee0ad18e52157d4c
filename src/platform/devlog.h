#pragma once
// The developer log: why operations failed, for whoever helps a user afterwards. One line a
// record, with the local time and the writer's process id, appended to a file in the user's
// state folder and rotated as it grows. Writing never fails the caller: a folder that cannot
// be made or a file that cannot be written loses the line, silently.
#include <cstdint>
#include <string>
#include <string_view>

namespace unitarc::devlog {

// Past this size the next line first moves the file aside (.1, .2, .3; the oldest goes).
inline constexpr std::uintmax_t kRotateAt = 1024 * 1024;
inline constexpr int kKeptFiles = 3;

// $XDG_STATE_HOME/unitarc/unitarc.log, else ~/.local/state/unitarc/unitarc.log; "" when
// neither variable gives an absolute folder.
std::string path();

// Appends the line to path(), making its folder when missing.
void write(std::string_view line);

// The same into the given file, rotated at rotateAt bytes.
void writeTo(const std::string& file, std::string_view line, std::uintmax_t rotateAt = kRotateAt);

}  // namespace unitarc::devlog

#pragma once
// File services: the separator, recursive removal, copies and file times.
#include <string>
#include <string_view>
#include <unordered_map>

namespace unitarc::fs {

// The path with "/" appended when its last byte is not "/" (the path is never empty).
std::string addSeparator(std::string_view path);

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool isFile(const std::string& path);

// Creates one folder level; false when it could not be created (an existing folder is true).
bool createFolder(const std::string& path);

// Recursive folder removal: 0 done (also when an entry could not be removed and the
// folder stays, or when the folder does not exist); -1 when an error was raised.
// Read-only files are removed; symbolic links are removed, never followed.
int removeTree(const std::string& path);

// Clears the target's read-only bit when it exists, then copies source over it.
// True when the copy was made.
bool copyOver(const std::string& target, const std::string& source);

// Puts source's file at target without copying its bytes where the file system allows: a
// hard link, else a fresh copy. A symbolic link as source is refused, never followed: the
// link's target may lie anywhere. An existing target is unlinked
// first and never written through, since it may itself share its file with another name.
// True when target then holds the file.
bool linkOrCopy(const std::string& target, const std::string& source);

// Whether a look-up of path never leaves root's folder: path is root or lies below it by its
// names (no "." or ".." below root), and no entry from root down to path, path included, is a
// symbolic link. A missing entry ends the walk (nothing beyond it can lead elsewhere); an entry
// that cannot be examined gives false. Root itself may be a link: it is where the caller
// trusts the files to be. A trailing "/" on either is allowed.
bool isInsideWithoutLinks(const std::string& root, const std::string& path);

// Last-write time truncated to 2-second steps, as a day number; now when unreadable.
double fileTime(const std::string& path);

// The longest file or folder name this file system stores, in bytes.
inline constexpr std::size_t kMaxComponentBytes = 255;

// One plain path component: not empty, not "." or "..", no "/" or "\", no control
// character (so not absolute either), and short enough to be stored here.
bool isPlainComponent(std::string_view name);

// The file name of a path (after the last "/"), its extension (".ext", last dot of the
// file name, empty when none) and the folder part with its trailing "/".
std::string fileName(std::string_view path);
std::string extension(std::string_view path);
std::string folderOf(std::string_view path);

// Letter case, as the file names of the platform the packages come from ignore it: a name
// from a row, a description or the host finds the file whatever case either side uses.
// The path as it exists: unchanged when it exists; otherwise each missing component is
// matched without regard to the case of Latin letters against its folder's entries (the
// first in byte order when several match), and components past the first that matches
// nothing are kept as given, so that a write creates them under the given name.
std::string resolveCase(const std::string& path);

// The same for runs over many files: each folder is listed once for the life of the
// resolver, so a package of thousands of files costs one listing per folder, not one per
// file. A path that exists as given costs one stat and no listing.
class CaseResolver {
public:
    std::string resolve(const std::string& path);

private:
    // folder (ending in "/") -> folded name -> the entry's own name
    using Entries = std::unordered_map<std::string, std::string>;
    const Entries& entriesOf(const std::string& folder);
    std::unordered_map<std::string, Entries> m_folders;
};

// Work files of the material operations: a file staged beside its place before the rows that
// name it are committed, or a stored file or folder moved aside until a delete is committed.
// Their names are short and fixed in length (a long stored name never pushes them past the
// file system's limit), start with a dot (hidden) and cannot be a name the system stores,
// since no stored name starts with this prefix. An older version staged as "<name>.~saving".
inline constexpr std::string_view kWorkFilePrefix = ".~unitarc-";
// A fresh name of that kind, unique within the process and unlikely to repeat across processes.
std::string workFileName();
// True for a name made by workFileName() or by the older "<name>.~saving".
bool isWorkFileName(std::string_view name);

// Reads or writes a whole file as bytes; false when it fails.
bool readFile(const std::string& path, std::string& bytes);
bool writeFile(const std::string& path, std::string_view bytes);

}  // namespace unitarc::fs

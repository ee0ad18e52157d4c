#pragma once
// The layout of a zip archive read from its own bytes before any of it is extracted: the end
// records, the central directory and every local header, checked against each other. The
// extractor refuses what does not add up here, and what would expand beyond its limits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostwork {

struct ZipLayoutEntry {
    std::string name;  // the central directory's bytes
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t headerOffset = 0;  // of the local header
};

struct ZipLayout {
    std::vector<ZipLayoutEntry> entries;  // in central directory order
    std::uint64_t archiveBytes = 0;
    std::uint64_t totalSize = 0;  // declared, saturating
};

// Reads the layout of the archive open as fd. nullopt, with the cause in *why, for anything
// but one consistent archive: no end record or one that disagrees with its zip64 record,
// more entries than kMaxEntries, a central entry whose local header differs (name, method,
// flags that matter, and CRC and sizes unless a data descriptor carries them), entries whose
// headers or data overlap each other or the central directory or lie past it, encrypted or
// patched entries, methods libzip cannot expand, names holding a NUL byte.
std::optional<ZipLayout> readZipLayout(int fd, std::string* why);

// Room on the file system that receives the files.
struct ExtractRoom {
    std::uint64_t freeBytes = 0;
    std::optional<std::uint64_t> freeFiles;  // none when the file system does not count them
    std::uint64_t blockSize = 4096;
};

// Whether the archive may expand there: the entry count, the total declared size against the
// room and the ratio of expanded to compressed size, over the archive and per large entry.
bool withinLimits(const ZipLayout& layout, const ExtractRoom& room, std::string* why);

// The room of the file system holding path, or of its nearest existing ancestor.
std::optional<ExtractRoom> roomFor(const std::string& path);

// Real packages hold up to tens of thousands of files.
inline constexpr std::uint64_t kMaxEntries = 100'000;

}  // namespace hostwork

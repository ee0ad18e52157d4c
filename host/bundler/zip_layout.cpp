#include "host/bundler/zip_layout.h"

#include <zip.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>

namespace hostwork {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint64_t kLocalFixed = 30;
constexpr std::uint64_t kCentralFixed = 46;
constexpr std::uint64_t kEndFixed = 22;
constexpr std::uint64_t kZip64EndFixed = 56;
constexpr std::uint64_t kZip64LocatorSize = 20;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kSaturated16 = 0xFFFF;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;

constexpr std::uint16_t kEncrypted = 1u << 0;
constexpr std::uint16_t kDataDescriptor = 1u << 3;
constexpr std::uint16_t kPatchedData = 1u << 5;
constexpr std::uint16_t kStrongEncryption = 1u << 6;
constexpr std::uint16_t kMaskedHeaders = 1u << 13;
// Flags that change how an entry is read: both headers must agree. Others differ between the
// headers of some archivers: the deflate level, and the UTF-8 flag, which only the central
// header's reading uses (the name bytes themselves must still agree).
constexpr std::uint16_t kFlagsThatMatter = kEncrypted | kPatchedData | kStrongEncryption | kMaskedHeaders;
constexpr std::uint16_t kRefusedFlags = kEncrypted | kPatchedData | kStrongEncryption | kMaskedHeaders;
// A data descriptor holds at least a CRC and two 4-byte sizes after the data.
constexpr std::uint64_t kMinDescriptor = 12;

// Limits on what an archive may expand to. Text and office files compress 10 to 20 times, so
// 200 over the whole archive leaves real packages far inside; any archive may expand to
// 64 MiB whatever its ratio, so that a few blank templates or a 1 KB file of zeros are never
// refused. Only an entry of nearly one repeated byte expands past 500 times (deflate stops
// near 1,030); such an entry is refused when it is large.
constexpr std::uint64_t kMaxRatio = 200;
constexpr std::uint64_t kRatioAllowance = 64ull << 20;
constexpr std::uint64_t kLargeEntry = 32ull << 20;
constexpr std::uint64_t kMaxEntryRatio = 500;
// Left free after the extraction, for the database and the logs that follow it.
constexpr std::uint64_t kFreeMargin = 16ull << 20;

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char* p) { return u16(p) | static_cast<std::uint32_t>(u16(p + 2)) << 16; }
std::uint64_t u64(const unsigned char* p) { return u32(p) | static_cast<std::uint64_t>(u32(p + 4)) << 32; }

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                       : a * b;
}

// A window on the archive that reads ahead: the central directory's entries follow each other,
// and so do the local headers of small files, so a few reads cover many of them. Only
// headers are read, never a large file's data.
class Window {
public:
    Window(int fd, std::uint64_t size, std::uint64_t readAhead) : m_fd(fd), m_size(size), m_readAhead(readAhead) {}

    // Bytes [offset, offset + n) of the archive; nullptr past its end or when unreadable. Valid
    // until the next call.
    const unsigned char* at(std::uint64_t offset, std::uint64_t n) {
        if (offset > m_size || n > m_size - offset) return nullptr;
        if (offset >= m_start && offset + n <= m_start + m_filled) return m_bytes.data() + (offset - m_start);
        const auto want = static_cast<std::size_t>(std::min(std::max(n, m_readAhead), m_size - offset));
        if (m_bytes.size() < want) m_bytes.resize(want);
        std::size_t got = 0;
        while (got < want) {
            const ssize_t r = ::pread(m_fd, m_bytes.data() + got, want - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        m_start = offset;
        m_filled = got;
        return got >= n ? m_bytes.data() : nullptr;
    }

private:
    int m_fd;
    std::uint64_t m_size;
    std::uint64_t m_readAhead;
    std::vector<unsigned char> m_bytes;
    std::uint64_t m_start = 0;
    std::uint64_t m_filled = 0;
};

// Fills the values of the zip64 extra field that the fixed fields left saturated, in the order
// they are stored; false when one is needed and missing.
bool readZip64(const unsigned char* extra, std::uint64_t length, std::uint64_t* size, std::uint64_t* compressed,
               std::uint64_t* offset) {
    if (!size && !compressed && !offset) return true;
    for (std::uint64_t at = 0; at + 4 <= length;) {
        const std::uint16_t id = u16(extra + at);
        const std::uint16_t fieldLength = u16(extra + at + 2);
        if (at + 4 + fieldLength > length) return false;
        if (id == kZip64ExtraId) {
            const unsigned char* p = extra + at + 4;
            std::uint64_t left = fieldLength;
            for (std::uint64_t* value : {size, compressed, offset}) {
                if (!value) continue;
                if (left < 8) return false;
                *value = u64(p);
                p += 8;
                left -= 8;
            }
            return true;
        }
        at += 4 + fieldLength;
    }
    return false;
}

struct Span {
    std::uint64_t begin, end;
};

}  // namespace

std::optional<ZipLayout> readZipLayout(int fd, std::string* why) {
    const auto refuse = [why](std::string cause) {
        if (why) *why = std::move(cause);
        return std::optional<ZipLayout>();
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse("not a regular file");
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    Window bytes(fd, fileSize, 64 << 10);
    Window locals(fd, fileSize, 16 << 10);

    // The end record: the last one whose comment reaches exactly to the end of the file.
    if (fileSize < kEndFixed) return refuse("no end of central directory record");
    const std::uint64_t tailStart = fileSize - std::min<std::uint64_t>(fileSize, kEndFixed + 0xFFFF);
    const unsigned char* tail = bytes.at(tailStart, fileSize - tailStart);
    if (!tail) return refuse("unreadable");
    std::optional<std::uint64_t> endAt;
    for (std::uint64_t at = fileSize - kEndFixed + 1; at-- > tailStart;) {
        const unsigned char* p = tail + (at - tailStart);
        if (u32(p) == kEndSignature && at + kEndFixed + u16(p + 20) == fileSize) {
            endAt = at;
            break;
        }
    }
    if (!endAt) return refuse("no end of central directory record");
    const unsigned char* end = bytes.at(*endAt, kEndFixed);
    if (!end) return refuse("unreadable");
    std::uint64_t disk = u16(end + 4), directoryDisk = u16(end + 6), onThisDisk = u16(end + 8), count = u16(end + 10);
    std::uint64_t directorySize = u32(end + 12), directoryOffset = u32(end + 16);
    std::uint64_t directoryEnd = *endAt;  // where the central directory must end

    const unsigned char* locator = *endAt >= kZip64LocatorSize ? bytes.at(*endAt - kZip64LocatorSize, kZip64LocatorSize)
                                                               : nullptr;
    if (locator && u32(locator) == kZip64LocatorSignature) {
        const std::uint64_t locatorAt = *endAt - kZip64LocatorSize;
        const std::uint64_t recordAt = u64(locator + 8);
        if (u32(locator + 4) != 0 || u32(locator + 16) > 1) return refuse("spans several disks");
        if (recordAt > locatorAt || locatorAt - recordAt < kZip64EndFixed)
            return refuse("zip64 end record out of place");
        const unsigned char* record = bytes.at(recordAt, kZip64EndFixed);
        if (!record || u32(record) != kZip64EndSignature) return refuse("no zip64 end record where its locator points");
        if (u64(record + 4) < kZip64EndFixed - 12 || u64(record + 4) > locatorAt - recordAt - 12)
            return refuse("zip64 end record runs into its locator");
        // Values the end record does not leave to the zip64 record must be the same in both.
        const std::uint64_t values[6] = {u32(record + 16), u32(record + 20), u64(record + 24),
                                         u64(record + 32), u64(record + 40), u64(record + 48)};
        std::uint64_t* fields[6] = {&disk, &directoryDisk, &onThisDisk, &count, &directorySize, &directoryOffset};
        const std::uint64_t saturated[6] = {kSaturated16, kSaturated16, kSaturated16,
                                            kSaturated16, kSaturated32, kSaturated32};
        for (int i = 0; i < 6; ++i) {
            if (*fields[i] != saturated[i] && *fields[i] != values[i])
                return refuse("the end record and the zip64 end record disagree");
            *fields[i] = values[i];
        }
        directoryEnd = recordAt;
    }
    if (disk != 0 || directoryDisk != 0 || onThisDisk != count) return refuse("spans several disks");
    if (count > kMaxEntries) return refuse("more than " + std::to_string(kMaxEntries) + " entries");
    if (directoryOffset > directoryEnd || directorySize != directoryEnd - directoryOffset)
        return refuse("the central directory does not end where the end record begins");
    if (count > directorySize / kCentralFixed) return refuse("the central directory is too short for its entries");

    ZipLayout layout;
    layout.archiveBytes = fileSize;
    layout.entries.reserve(static_cast<std::size_t>(count));
    std::vector<Span> spans;
    spans.reserve(static_cast<std::size_t>(count));
    std::uint64_t at = directoryOffset;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string which = "entry " + std::to_string(i) + ": ";
        const unsigned char* c = bytes.at(at, kCentralFixed);
        if (!c || kCentralFixed > directoryEnd - at || u32(c) != kCentralSignature)
            return refuse(which + "no central directory entry");
        ZipLayoutEntry e;
        e.flags = u16(c + 8);
        e.method = u16(c + 10);
        e.crc = u32(c + 16);
        e.compressedSize = u32(c + 20);
        e.size = u32(c + 24);
        e.headerOffset = u32(c + 42);
        const std::uint64_t nameLength = u16(c + 28), extraLength = u16(c + 30);
        const std::uint64_t length = kCentralFixed + nameLength + extraLength + u16(c + 32);
        const std::uint16_t startDisk = u16(c + 34);
        if (length > directoryEnd - at || !(c = bytes.at(at, length))) return refuse(which + "runs past the directory");
        e.name.assign(reinterpret_cast<const char*>(c + kCentralFixed), nameLength);
        if (!readZip64(c + kCentralFixed + nameLength, extraLength, e.size == kSaturated32 ? &e.size : nullptr,
                       e.compressedSize == kSaturated32 ? &e.compressedSize : nullptr,
                       e.headerOffset == kSaturated32 ? &e.headerOffset : nullptr))
            return refuse(which + "zip64 extra field missing");
        at += length;

        if (startDisk != 0) return refuse(which + "on another disk");
        if (e.name.find('\0') != std::string::npos) return refuse(which + "name holds a NUL byte");
        if (e.flags & kRefusedFlags) return refuse(which + "encrypted or patched");
        if (e.method != ZIP_CM_STORE && !zip_compression_method_supported(e.method, 0))
            return refuse(which + "compression method " + std::to_string(e.method) + " not supported");
        if (e.method == ZIP_CM_STORE && e.compressedSize != e.size) return refuse(which + "stored with two sizes");

        // Its local header, which must lie before the central directory and say the same.
        if (e.headerOffset > directoryOffset || kLocalFixed > directoryOffset - e.headerOffset)
            return refuse(which + "local header past the entries");
        const unsigned char* l = locals.at(e.headerOffset, kLocalFixed);
        if (!l || u32(l) != kLocalSignature) return refuse(which + "no local header");
        const std::uint16_t localFlags = u16(l + 6);
        const std::uint16_t localMethod = u16(l + 8);
        const std::uint32_t localCrc = u32(l + 14);
        std::uint64_t localCompressed = u32(l + 18), localSize = u32(l + 22);
        const std::uint64_t localNameLength = u16(l + 26), localExtraLength = u16(l + 28);
        const std::uint64_t headerLength = kLocalFixed + localNameLength + localExtraLength;
        if (!(l = locals.at(e.headerOffset, headerLength))) return refuse(which + "local header unreadable");
        if (localNameLength != nameLength ||
            !std::equal(e.name.begin(), e.name.end(), reinterpret_cast<const char*>(l + kLocalFixed)))
            return refuse(which + "local name differs");
        if (localMethod != e.method) return refuse(which + "local compression method differs");
        if ((localFlags ^ e.flags) & kFlagsThatMatter) return refuse(which + "local flags differ");
        if (!(localFlags & kDataDescriptor)) {
            if (!readZip64(l + kLocalFixed + localNameLength, localExtraLength,
                           localSize == kSaturated32 ? &localSize : nullptr,
                           localCompressed == kSaturated32 ? &localCompressed : nullptr, nullptr))
                return refuse(which + "local zip64 extra field missing");
            if (localCrc != e.crc || localCompressed != e.compressedSize || localSize != e.size)
                return refuse(which + "local CRC or sizes differ");
        }

        const std::uint64_t dataBegin = e.headerOffset + headerLength;
        std::uint64_t dataEnd = saturatingAdd(dataBegin, e.compressedSize);
        if ((localFlags | e.flags) & kDataDescriptor) dataEnd = saturatingAdd(dataEnd, kMinDescriptor);
        if (dataEnd > directoryOffset) return refuse(which + "data runs into the central directory");
        spans.push_back({e.headerOffset, dataEnd});
        layout.totalSize = saturatingAdd(layout.totalSize, e.size);
        layout.entries.push_back(std::move(e));
    }
    if (at != directoryEnd) return refuse("the central directory holds more than its entries");

    // Entries sharing bytes are how a small archive expands without bound.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end) return refuse("entries overlap");
    return layout;
}

bool withinLimits(const ZipLayout& layout, const ExtractRoom& room, std::string* why) {
    const auto refuse = [why](std::string cause) {
        if (why) *why = std::move(cause);
        return false;
    };
    const std::uint64_t count = layout.entries.size();
    if (count > kMaxEntries) return refuse("more than " + std::to_string(kMaxEntries) + " entries");
    if (room.freeFiles && count > *room.freeFiles) return refuse("more entries than the file system has files left");
    // Every file may take one block more than its size.
    const std::uint64_t needed =
        saturatingAdd(saturatingAdd(layout.totalSize, saturatingMul(count, room.blockSize)), kFreeMargin);
    if (needed > room.freeBytes)
        return refuse("expands to " + std::to_string(layout.totalSize) + " bytes and needs " + std::to_string(needed) +
                      " bytes free with its margin; the destination has " + std::to_string(room.freeBytes));
    if (layout.totalSize > std::max(kRatioAllowance, saturatingMul(layout.archiveBytes, kMaxRatio)))
        return refuse("expands more than " + std::to_string(kMaxRatio) + " times its size");
    for (const ZipLayoutEntry& e : layout.entries)
        if (e.size > kLargeEntry && e.size / kMaxEntryRatio > e.compressedSize)
            return refuse(e.name + " expands more than " + std::to_string(kMaxEntryRatio) + " times its size");
    return true;
}

std::optional<ExtractRoom> roomFor(const std::string& path) {
    std::filesystem::path p = path;
    for (;;) {
        struct statvfs vfs {};
        if (::statvfs(p.c_str(), &vfs) == 0) {
            ExtractRoom room;
            const std::uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
            room.blockSize = block ? block : 4096;
            room.freeBytes = saturatingMul(vfs.f_bavail, room.blockSize);
            if (vfs.f_files != 0) room.freeFiles = vfs.f_favail;
            return room;
        }
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        if (!p.has_relative_path() || p == p.parent_path()) return std::nullopt;
        p = p.parent_path();
    }
}

}  // namespace hostwork

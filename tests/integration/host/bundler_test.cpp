// ExtractFile and CompressFile of the reference host, through its exported C functions.
#include "hosttest.h"

#include "host/bundler/zip_layout.h"
#include "src/tools/packagekit/zip_image.h"
#include "unitarc/host_abi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

using namespace hosttest;
using unitarc::packagekit::ZipImage;

namespace {

// Calls the exported ExtractFile with a 4096-byte buffer and returns the text it wrote. Tests
// expect the destination on success and an empty string on refusal. The returned length must stay
// below the buffer size, so the text fits whole with its terminator.
std::string extract(const std::string& archive, const std::string& destination) {
    char buffer[4096];
    const size_t n = ExtractFile(archive.c_str(), destination.c_str(), buffer, sizeof buffer);
    EXPECT_LT(n, sizeof buffer);
    return buffer;
}

// The same for CompressFile: the archive path on success, empty on failure. Its returned length is
// checked only in the TextResult test at the end.
std::string compress(const std::string& folder, const std::string& archive) {
    char buffer[4096];
    CompressFile(folder.c_str(), archive.c_str(), buffer, sizeof buffer);
    return buffer;
}

// GBK bytes of 数据包描述.xml, 所有文件 and 基本信息.xml.
const std::string kGbkDescription = "\xca\xfd\xbe\xdd\xb0\xfc\xc3\xe8\xca\xf6.xml";
// Kept as raw bytes rather than UTF-8 text. Entries named with them must come out under the UTF-8
// names read back below.
const std::string kGbkAllFiles = "\xcb\xf9\xd3\xd0\xce\xc4\xbc\xfe";
const std::string kGbkBasicInfo = "\xbb\xf9\xb1\xbe\xd0\xc5\xcf\xa2.xml";

// Each test gets a fresh Scratch holding the archive path and a destination folder. The folder
// does not exist until the test or the extraction creates it.
class Bundler : public ::testing::Test {
protected:
    Scratch scratch;
    std::string archive = scratch / "a.zip";
    std::string dest = scratch / "dest";
};

// The stored name is made of the raw bytes, while the check reads a UTF-8 path. Both the folder
// and the file names must therefore have been converted.
TEST_F(Bundler, extractsCp936NamesAsUtf8) {
    ZipWriter zip(archive);
    zip.file(kGbkAllFiles + "/" + kGbkBasicInfo, "<x/>");
    zip.close();
    EXPECT_EQ(extract(archive, dest), dest);
    EXPECT_EQ(readFile(dest + "/所有文件/基本信息.xml"), "<x/>");
}

TEST_F(Bundler, extractsCp936NamesOutsideGb2312) {
    ZipWriter zip(archive);
    zip.file("\x86\xaa.txt", "gbk only");  // 啰
    zip.close();
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_EQ(readFile(dest + "/啰.txt"), "gbk only");
}

// Skipped where the zip tool is missing. The description lies in the top folder CODE, so it is
// expected directly in dest, as in the package-folder test below.
TEST_F(Bundler, extractsStreamedArchivesWithDataDescriptors) {
    if (std::system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is not installed";
    writeFile(scratch / "CODE/数据包描述.xml", "<d/>");
    // Written to a pipe, zip cannot seek back: sizes follow each entry's data.
    ASSERT_EQ(std::system(("cd '" + scratch.root().string() + "' && zip -qr - CODE > a.zip").c_str()), 0);
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_EQ(readFile(dest + "/数据包描述.xml"), "<d/>");
}

// The third argument to file() is true here, so the name is stored with the UTF-8 flag the test
// name refers to.
TEST_F(Bundler, extractsFlaggedUtf8Names) {
    ZipWriter zip(archive);
    zip.file("审计资料/底稿.txt", "flagged", true);
    zip.close();
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_EQ(readFile(dest + "/审计资料/底稿.txt"), "flagged");
}

// Written with the flag, then the flag bits are cleared and storedNames confirms the name is no
// longer marked. The UTF-8 bytes must still come out as they are rather than be converted again.
TEST_F(Bundler, extractsUnflaggedUtf8NamesAsUtf8) {
    ZipWriter zip(archive);
    zip.file("业务资料/合同.txt", "unflagged", true);
    zip.close();
    clearUtf8Flags(archive);
    ASSERT_FALSE(storedNames(archive)[0].utf8OrAscii);
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_EQ(readFile(dest + "/业务资料/合同.txt"), "unflagged");
}

// A backslash in a stored name splits folders like a slash. The GBK top folder is converted as
// well.
TEST_F(Bundler, treatsBackslashAsSeparator) {
    ZipWriter zip(archive);
    zip.file(kGbkAllFiles + "\\sub\\a.txt", "a");
    zip.close();
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_EQ(readFile(dest + "/所有文件/sub/a.txt"), "a");
}

// The only top-level entry is the folder CODE, and it holds the description. So its content lands
// directly in dest and no CODE folder is made. The next two tests keep the folder when either
// condition fails.
TEST_F(Bundler, extractsPackageFolderContentStraightIntoDestination) {
    ZipWriter zip(archive);
    zip.folder("CODE/");
    zip.file("CODE/" + kGbkDescription, "<d/>");
    zip.file("CODE/" + kGbkAllFiles + "/" + kGbkBasicInfo, "<b/>");
    zip.close();
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_EQ(readFile(dest + "/数据包描述.xml"), "<d/>");
    EXPECT_EQ(readFile(dest + "/所有文件/基本信息.xml"), "<b/>");
    EXPECT_FALSE(stdfs::exists(dest + "/CODE"));
}

// Without a description inside, the top folder CODE is kept.
TEST_F(Bundler, keepsTopFolderWithoutDescription) {
    ZipWriter zip(archive);
    zip.file("CODE/other.xml", "o");
    zip.close();
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_TRUE(stdfs::is_regular_file(dest + "/CODE/other.xml"));
}

// An entry beside the top folder keeps it, even though it holds the description.
TEST_F(Bundler, keepsTopFolderWhenOtherEntriesLieBesideIt) {
    ZipWriter zip(archive);
    zip.file("CODE/数据包描述.xml", "d", true);
    zip.file("readme.txt", "r");
    zip.close();
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_TRUE(stdfs::is_regular_file(dest + "/CODE/数据包描述.xml"));
    EXPECT_TRUE(stdfs::is_regular_file(dest + "/readme.txt"));
}

// Extraction merges: files absent from the archive stay, the same path is overwritten, and new
// files are added.
TEST_F(Bundler, mergesIntoExistingDestinationKeepingOtherFiles) {
    writeFile(dest + "/keep.txt", "old");
    writeFile(dest + "/sub/replace.txt", "old");
    ZipWriter zip(archive);
    zip.file("sub/replace.txt", "new");
    zip.file("sub/added.txt", "added");
    zip.close();
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_EQ(readFile(dest + "/keep.txt"), "old");
    EXPECT_EQ(readFile(dest + "/sub/replace.txt"), "new");
    EXPECT_EQ(readFile(dest + "/sub/added.txt"), "added");
}

// dest/sub is a link to a folder outside dest. The entry under sub must not land in outside. The
// link gives way to a real folder holding the file.
TEST_F(Bundler, replacesLinkInDestinationInsteadOfFollowingIt) {
    const std::string outside = scratch / "outside";
    stdfs::create_directories(outside);
    stdfs::create_directories(dest);
    stdfs::create_directory_symlink(outside, dest + "/sub");
    ZipWriter zip(archive);
    zip.file("sub/x.txt", "x");
    zip.close();
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_TRUE(stdfs::is_empty(outside));
    EXPECT_FALSE(stdfs::is_symlink(dest + "/sub"));
    EXPECT_EQ(readFile(dest + "/sub/x.txt"), "x");
}

// std::chrono::abs accepts a time on either side of now. The file's time must lie within five
// minutes of the moment of the check.
TEST_F(Bundler, keepsEntryTimes) {
    ZipWriter zip(archive);
    zip.file("a.txt", "a");
    zip.close();
    ASSERT_EQ(extract(archive, dest), dest);
    const auto age = std::filesystem::file_time_type::clock::now() - stdfs::last_write_time(dest + "/a.txt");
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5));
}

// Bytes this process has handed to write() so far: what an extraction wrote, whatever it
// removed afterwards. nullopt where the kernel does not count them.
std::optional<std::uint64_t> bytesWritten() {
    // Reads /proc/self/io as pairs of key and number and returns the number after "wchar:". The
    // stream fails and the loop ends at once where the file cannot be opened, which gives nullopt.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return std::nullopt;
}

// What the extractor reads at a time: a refused entry may cost at most this much writing.
constexpr std::uint64_t kOneBuffer = 1 << 16;

// The fixed seed gives the same bytes in every run. Each byte keeps the low 8 bits of a 32-bit
// draw, so the data hardly compresses.
std::string randomBytes(std::size_t n) {
    std::mt19937 random(7);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Hostile or broken archives: each holds a harmless file first, so a refusal must be whole.
// Entries are added through libzip, or the archive is then rewritten record by record (bend),
// or its bytes are given outright.
struct HostileCase {
    // Also serves as the generated test name.
    const char* name;
    // Runs after good.txt is written, adding entries through the same writer.
    std::function<void(ZipWriter&, const Scratch&)> add = nullptr;
    // Applied after the archive is on disk: the archive is read into records, changed, and written
    // over the file.
    std::function<void(ZipImage&)> bend = nullptr;
    // When set, these bytes are the whole archive, and neither good.txt nor add is used.
    std::optional<std::string> bytes = std::nullopt;
};

class HostileArchive : public ::testing::TestWithParam<HostileCase> {};

// marker.txt exists in dest beforehand. The scratch tree must be identical after the refusal, so
// neither good.txt nor a created folder may remain, and the marker keeps its content.
TEST_P(HostileArchive, isRefusedWholeAndWritesNothing) {
    Scratch scratch;
    const std::string archive = scratch / "hostile.zip";
    const std::string dest = scratch / "dest";
    writeFile(dest + "/marker.txt", "m");
    if (GetParam().bytes) {
        writeFile(archive, *GetParam().bytes);
    } else {
        ZipWriter zip(archive);
        zip.file("good.txt", "good");
        if (GetParam().add) GetParam().add(zip, scratch);
        zip.close();
    }
    if (GetParam().bend) {
        ZipImage image = ZipImage::read(archive);
        GetParam().bend(image);
        image.write(archive);
    }
    // Taken after the archive is built, so the archive itself appears in both snapshots.
    const auto before = snapshot(scratch.root());
    const auto writtenBefore = bytesWritten();
    EXPECT_EQ(extract(archive, dest), "");
    const auto writtenAfter = bytesWritten();
    EXPECT_EQ(snapshot(scratch.root()), before);
    EXPECT_EQ(readFile(dest + "/marker.txt"), "m");
    EXPECT_FALSE(stdfs::exists(scratch / "escaped.txt"));
    // Checked only where the kernel counts written bytes. For example, a refused 5 GB entry
    // declared as 1024 bytes may cost at most one 64 KiB buffer of writing.
    if (writtenBefore && writtenAfter) {
        EXPECT_LE(*writtenAfter - *writtenBefore, kOneBuffer);
    }
}

const HostileCase kHostile[] = {
    {"parentFolder", [](ZipWriter& z, const Scratch&) { z.file("../escaped.txt", "x"); }},
    {"parentFolderInside", [](ZipWriter& z, const Scratch&) { z.file("a/../../escaped.txt", "x"); }},
    {"parentFolderWithBackslashes", [](ZipWriter& z, const Scratch&) { z.file("a\\..\\..\\escaped.txt", "x"); }},
    {"absolutePath", [](ZipWriter& z, const Scratch& s) { z.file(s / "escaped.txt", "x"); }},
    {"driveLetter", [](ZipWriter& z, const Scratch&) { z.file("C:\\escaped.txt", "x"); }},
    {"driveLetterRelative", [](ZipWriter& z, const Scratch&) { z.file("c:escaped.txt", "x"); }},
    {"controlCharacter", [](ZipWriter& z, const Scratch&) { z.file("a\x01.txt", "x"); }},
    {"symbolicLink", [](ZipWriter& z, const Scratch&) { z.special("link", "/etc/passwd", S_IFLNK | 0777); }},
    {"characterDevice", [](ZipWriter& z, const Scratch&) { z.special("dev", "", S_IFCHR | 0666); }},
    {"namedPipe", [](ZipWriter& z, const Scratch&) { z.special("fifo", "", S_IFIFO | 0666); }},
    {.name = "emptyFile", .bytes = ""},
    {.name = "notAnArchive", .bytes = "just text, no archive"},
    // Entries whose data ranges share bytes: 200 entries quote each other's headers and all
    // end in one deflated megabyte, so that each expands to it.
    {.name = "entriesQuotingEachOther", .bend = [](ZipImage& z) { z.addQuotingChain("bomb", 200, 1 << 20); }},
    {.name = "twoEntriesOneHeader",
     .bend =
         [](ZipImage& z) {
             // Copies good.txt's record and points the copy at record 0's local header. Two
             // directory entries then describe one header.
             z.records.push_back(z.record("good.txt"));
             z.records.back().sharesHeaderOf = 0;
         }},
    {.name = "localNameDiffers", .bend = [](ZipImage& z) { z.record("good.txt").local.name = "escaped.txt"; }},
    {.name = "localMethodDiffers", .bend = [](ZipImage& z) { z.add("m.txt", std::string(500, 'm')).local.method = 0; }},
    {.name = "localEncryptionFlagDiffers", .bend = [](ZipImage& z) { z.add("f.txt", "flag").local.flags |= 1; }},
    {.name = "localSizeDiffers", .bend = [](ZipImage& z) { z.add("s.txt", "sizes").local.size += 1; }},
    {.name = "localCrcDiffers", .bend = [](ZipImage& z) { z.add("c.txt", "crc").local.crc ^= 1; }},
    // 5 GB of zeros behind a declared kilobyte: stopped at the kilobyte.
    {.name = "sizeDeclaredSmallerThanData",
     .bend = [](ZipImage& z) { z.addZeros("bomb.bin", 5ull << 30).declare(1024); }},
    {.name = "sizeDeclaredLargerThanData",
     .bend = [](ZipImage& z) { z.add("short.txt", randomBytes(1000)).declare(1500); }},
    {.name = "storedWithTwoSizes", .bend = [](ZipImage& z) { z.add("s.txt", "stored bytes", false).declare(5); }},
    {.name = "crcOfOtherData", .bend = [](ZipImage& z) { z.add("c.txt", randomBytes(3000)).setCrc(0x12345678); }},
    {.name = "entryBeyondEndOfFile", .bend = [](ZipImage& z) { z.record("good.txt").headerOffset = 1 << 30; }},
    {.name = "dataRunningIntoCentralDirectory",
     .bend =
         [](ZipImage& z) {
             // Local and central headers agree on a compressed size 40 bytes beyond the real data.
             // The only fault is the data range reaching past its own bytes.
             unitarc::packagekit::ZipRecord& r = z.add("d.txt", "data");
             r.local.compressedSize = r.central.compressedSize = r.data.size() + 40;
         }},
    {.name = "directoryOffsetMisplaced", .bend = [](ZipImage& z) { z.declaredDirectoryOffset = 10; }},
    {.name = "entryCountLies", .bend = [](ZipImage& z) { z.declaredCount = z.records.size() + 1; }},
    {.name = "duplicateNames", .bend = [](ZipImage& z) { z.add("good.txt", "second"); }},
    {.name = "oneFileTwoSpellings", .add = [](ZipWriter& z, const Scratch&) {
         // Because backslash separates folders, both names resolve to sub/x.txt, which makes them
         // one file under two spellings.
         z.file("sub/x.txt", "slash");
         z.file("sub\\x.txt", "backslash");
     }},
    {.name = "nameWithNulByte", .bend = [](ZipImage& z) { z.add(std::string("escaped.txt\0.txt", 16), "x"); }},
    {.name = "encryptedEntry", .bend = [](ZipImage& z) { z.add("e.txt", "secret").setFlags(1); }},
    {.name = "unsupportedMethod", .bend = [](ZipImage& z) { z.add("u.txt", "imploded").setMethod(6); }},
    {.name = "zip64EndRecordDisagrees",
     .bend =
         [](ZipImage& z) {
             // The classic end record gives the true count, while the zip64 end record claims one
             // entry more.
             z.zip64End = true;
             z.declaredCount = z.records.size();
             z.declaredZip64Count = z.records.size() + 1;
         }},
    {.name = "zip64SizesDisagree",
     .bend = [](ZipImage& z) { z.add("z.txt", "zip64").setZip64(true).central.size = 1ull << 40; }},
    {.name = "tooManyEntries",
     .bend =
         [](ZipImage& z) {
             // Together with good.txt this makes kMaxEntries + 1 entries, one past the limit, as
             // in the ExtractLimits case of the same name.
             for (std::uint64_t i = 0; i < hostwork::kMaxEntries; ++i) z.addFolder("d" + std::to_string(i));
         }},
    {.name = "overRatio", .bend = [](ZipImage& z) { z.addZeros("zeros.bin", 256 << 20); }},
    // Beside a megabyte that does not compress, the archive as a whole stays under its ratio.
    {.name = "largeEntryOverRatio",
     .bend =
         [](ZipImage& z) {
             // The megabyte of random bytes keeps the archive's total ratio near 100 MiB to about
             // 1 MiB. The zeros entry alone still compresses far beyond that.
             z.add("noise.bin", randomBytes(1 << 20), false);
             z.addZeros("zeros.bin", 100 << 20);
         }},
    {.name = "overFreeSpace",
     .bend = [](ZipImage& z) { z.addZeros("huge.bin", 1 << 20).setZip64(true).declare(1ull << 50); }},
};

// Each generated test takes its case's name field.
INSTANTIATE_TEST_SUITE_P(Bundler, HostileArchive, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// Twenty 4000-byte entries, then the file is cut to half its size. The central directory and end
// record at the end of a zip are lost, and nothing may be created in the scratch tree.
TEST(BrokenArchive, truncatedArchiveIsRefused) {
    Scratch scratch;
    const std::string archive = scratch / "t.zip";
    {
        ZipWriter zip(archive);
        for (int i = 0; i < 20; ++i) zip.file("f" + std::to_string(i) + ".txt", std::string(4000, 'a' + i % 26));
        zip.close();
    }
    stdfs::resize_file(archive, stdfs::file_size(archive) / 2);
    const auto before = snapshot(scratch.root());
    EXPECT_EQ(extract(archive, scratch / "dest"), "");
    EXPECT_EQ(snapshot(scratch.root()), before);
}

TEST(BrokenArchive, corruptDataIsRefusedAndLeavesNothing) {
    Scratch scratch;
    const std::string archive = scratch / "c.zip";
    // find() succeeds only if these 5000 bytes lie in the archive as written. The ASSERT below
    // stops the test otherwise.
    const std::string payload(5000, 'Q');
    {
        ZipWriter zip(archive);
        zip.file("first.txt", "first");
        zip.file("second.txt", payload, false, true);
        zip.close();
    }
    std::string bytes = readFile(archive);
    const auto at = bytes.find(payload);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] = 'R';  // the checksum no longer matches
    writeFile(archive, bytes);
    const std::string dest = scratch / "new/deeper/dest";  // its missing folders go again too
    const auto before = snapshot(scratch.root());
    EXPECT_EQ(extract(archive, dest), "");
    EXPECT_EQ(snapshot(scratch.root()), before);
}

TEST(BrokenArchive, missingArchiveIsRefused) {
    Scratch scratch;
    EXPECT_EQ(extract(scratch / "none.zip", scratch / "dest"), "");
}

// Apart from their zip64 fields and end record, these entries are valid and must extract with
// their content.
TEST_F(Bundler, extractsZip64Records) {
    ZipImage z;
    z.add("a.txt", "zip64 sizes").setZip64(true);
    z.add("b.txt", std::string(3000, 'b'), false).setZip64(true);
    z.zip64End = true;
    z.write(archive);
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_EQ(readFile(dest + "/a.txt"), "zip64 sizes");
    EXPECT_EQ(readFile(dest + "/b.txt"), std::string(3000, 'b'));
}

// Blank files compress far beyond any ratio a bomb would be refused for; small ones pass.
TEST_F(Bundler, extractsSmallFilesOfZerosWhateverTheirRatio) {
    // 1 KiB and 10 MiB of zeros. The larger one is compared by size only.
    ZipImage z;
    z.addZeros("k.bin", 1024);
    z.addZeros("m.bin", 10 << 20);
    z.write(archive);
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_EQ(readFile(dest + "/k.bin"), std::string(1024, '\0'));
    EXPECT_EQ(stdfs::file_size(dest + "/m.bin"), 10u << 20);
}

// The limits on what an archive may expand to, against a file system of a given room.
struct LimitCase {
    const char* name;
    // Per entry: count, uncompressed size and compressed size, the same for every entry.
    std::uint64_t entries, entrySize, entryCompressed;
    std::uint64_t archiveBytes;  // 0: the entries' compressed data and headers
    std::uint64_t freeBytes;
    // nullopt leaves the room's free-file count unset.
    std::optional<std::uint64_t> freeFiles;
    bool allowed;
};

class ExtractLimits : public ::testing::TestWithParam<LimitCase> {};

// Builds c.entries identical entries, with the total as count times size. When archiveBytes is 0
// it is estimated as 100 header bytes per entry plus 22 for the end record. For textPackage:
// 10,000 × (2,000 + 100) + 22 = 21,000,022 bytes.
TEST_P(ExtractLimits, refuseWhatWouldNotFitOrExpandsTooFar) {
    const LimitCase& c = GetParam();
    hostwork::ZipLayout layout;
    layout.entries.resize(c.entries, {"f", 0, 8, 0, c.entryCompressed, c.entrySize, 0});
    layout.totalSize = c.entries * c.entrySize;
    layout.archiveBytes = c.archiveBytes ? c.archiveBytes : c.entries * (c.entryCompressed + 100) + 22;
    hostwork::ExtractRoom room;
    room.freeBytes = c.freeBytes;
    room.freeFiles = c.freeFiles;
    std::string why;
    // why receives the reason the limits give and is printed if the result differs.
    EXPECT_EQ(hostwork::withinLimits(layout, room, &why), c.allowed) << why;
}

constexpr std::uint64_t kGiB = 1ull << 30;

// moreThanTheFreeSpace needs 20 × 100 MiB against 1 GiB free. noRoomLeftBesideIt shows that 1000
// bytes against 16 MiB free is still refused. fewBlankTemplates and overRatio both expand 10 KiB
// to 10 MiB per entry, yet only the 100-entry total of 1000 MiB is refused. largeEntryOverRatio is
// refused at 100 KiB to 100 MiB, while largeEntryUnderItsRatio passes at 1 MiB to 100 MiB.
INSTANTIATE_TEST_SUITE_P(Bundler, ExtractLimits,
    ::testing::Values(
        LimitCase{"textPackage", 10'000, 20'000, 2'000, 0, 100 * kGiB, 1'000'000, true},
        LimitCase{"kilobyteOfZeros", 1, 1024, 10, 0, 100 * kGiB, std::nullopt, true},
        LimitCase{"fewBlankTemplates", 5, 10 << 20, 10 << 10, 0, 100 * kGiB, std::nullopt, true},
        LimitCase{"largeEntryUnderItsRatio", 1, 100 << 20, 1 << 20, 0, 100 * kGiB, std::nullopt, true},
        LimitCase{"moreThanTheFreeSpace", 20, 100 << 20, 10 << 20, 0, 1 * kGiB, std::nullopt, false},
        LimitCase{"noRoomLeftBesideIt", 1, 1000, 500, 0, 16 << 20, std::nullopt, false},
        LimitCase{"moreFilesThanTheFileSystemHasLeft", 2'000, 100, 50, 0, 100 * kGiB, 1'000, false},
        LimitCase{"tooManyEntries", hostwork::kMaxEntries + 1, 10, 10, 0, 100 * kGiB, std::nullopt, false},
        LimitCase{"overRatio", 100, 10 << 20, 10 << 10, 0, 100 * kGiB, std::nullopt, false},
        // Among incompressible data: the archive as a whole stays far under its ratio.
        LimitCase{"largeEntryOverRatio", 1, 100 << 20, 100 << 10, 10 << 20, 100 * kGiB, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Compressing a folder given with a trailing slash stores every name under "CODE/" as UTF-8 or
// ASCII. On extraction the description rule puts the content straight into dest, and the empty
// folder survives.
TEST(Compress, roundTripKeepsNamesContentAndEmptyFolders) {
    Scratch scratch;
    const std::string source = scratch / "CODE";
    writeFile(source + "/数据包描述.xml", "<d/>");
    writeFile(source + "/所有文件/基本信息/基本信息.xml", "<b/>");
    writeFile(source + "/所有文件/审计资料/照片.png", std::string(3000, '\x89'));
    stdfs::create_directories(source + "/所有文件/业务资料/空目录");
    const std::string archive = scratch / "CODE.zip";

    EXPECT_EQ(compress(source + "/", archive), archive);

    for (const auto& n : storedNames(archive)) {
        EXPECT_TRUE(n.raw.starts_with("CODE/")) << n.raw;
        EXPECT_TRUE(n.utf8OrAscii) << n.raw;
    }
    const std::string dest = scratch / "dest";
    ASSERT_EQ(extract(archive, dest), dest);
    EXPECT_EQ(readFile(dest + "/数据包描述.xml"), "<d/>");
    EXPECT_EQ(readFile(dest + "/所有文件/基本信息/基本信息.xml"), "<b/>");
    EXPECT_EQ(readFile(dest + "/所有文件/审计资料/照片.png"), std::string(3000, '\x89'));
    EXPECT_TRUE(stdfs::is_directory(dest + "/所有文件/业务资料/空目录"));
}

// Without the trailing slash the top folder has the same name. The archive holds exactly its
// folder entry, then its file, in that order.
TEST(Compress, folderWithoutTrailingSlashNamesTheTopFolderTheSame) {
    Scratch scratch;
    writeFile(scratch / "PKG/a.txt", "a");
    const std::string archive = scratch / "p.zip";
    ASSERT_EQ(compress(scratch / "PKG", archive), archive);
    const auto names = storedNames(archive);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].raw, "PKG/");
    EXPECT_EQ(names[1].raw, "PKG/a.txt");
}

// An empty folder still yields an archive with its folder entry. Having no description, EMPTY is
// kept on extraction.
TEST(Compress, emptyFolderStillMakesAnArchive) {
    Scratch scratch;
    stdfs::create_directories(scratch / "EMPTY");
    const std::string archive = scratch / "e.zip";
    ASSERT_EQ(compress(scratch / "EMPTY/", archive), archive);
    ASSERT_TRUE(stdfs::is_regular_file(archive));
    const std::string dest = scratch / "dest";
    EXPECT_EQ(extract(archive, dest), dest);
    EXPECT_TRUE(stdfs::is_directory(dest + "/EMPTY"));
}

// Failing on a missing source leaves no archive file behind.
TEST(Compress, missingFolderFailsWithoutArchive) {
    Scratch scratch;
    const std::string archive = scratch / "m.zip";
    EXPECT_EQ(compress(scratch / "missing/", archive), "");
    EXPECT_FALSE(stdfs::exists(archive));
}

// old.zip exists with group write before compression. Replacing it must keep that mode, while
// new.zip gets 0666 minus the umask. The folder listing then proves no temporary file stays beside
// them.
TEST(Compress, archiveTakesTheModeOfTheOneItReplacesAndLeavesNothingBesideIt) {
    Scratch scratch;
    writeFile(scratch / "SRC/a.txt", std::string(5000, 'a'));
    const std::string made = scratch / "out/new.zip", replaced = scratch / "out/old.zip";
    writeFile(replaced, "an older archive");
    // Group writing, which the usual umask takes away from a new file.
    const auto kept = stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read |
                      stdfs::perms::group_write;
    stdfs::permissions(replaced, kept);
    ASSERT_EQ(compress(scratch / "SRC", made), made);
    ASSERT_EQ(compress(scratch / "SRC", replaced), replaced);
    EXPECT_EQ(readFile(replaced), readFile(made));
    // umask can only be read by setting it, so it is set to 0 and put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(stdfs::status(made).permissions(), static_cast<stdfs::perms>(0666 & ~mask));
    EXPECT_EQ(stdfs::status(replaced).permissions(), kept);
    std::vector<std::string> beside;
    for (const auto& e : stdfs::directory_iterator(scratch / "out")) beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"new.zip", "old.zip"}));
    // Into a folder that is not there: no archive, and nothing made on the way.
    EXPECT_EQ(compress(scratch / "SRC", scratch / "nowhere/x.zip"), "");
    EXPECT_FALSE(stdfs::exists(scratch / "nowhere"));
}

// The link points to a file outside SRC, and no entry may be made for it.
TEST(Compress, leavesLinksOut) {
    Scratch scratch;
    writeFile(scratch / "secret.txt", "s");
    writeFile(scratch / "SRC/a.txt", "a");
    stdfs::create_symlink(scratch / "secret.txt", scratch / "SRC/link.txt");
    const std::string archive = scratch / "l.zip";
    ASSERT_EQ(compress(scratch / "SRC/", archive), archive);
    for (const auto& n : storedNames(archive)) EXPECT_NE(n.raw, "SRC/link.txt");
}

// utimensat takes access time first and modification time second. The modification time ends in an
// odd second, to show the 2-second rounding below.
TEST(Compress, entriesKeepTheFileTimeAndMode) {
    Scratch scratch;
    writeFile(scratch / "SRC/plain.txt", std::string(5000, 'p'));
    writeFile(scratch / "SRC/readonly.txt", "r");
    ::chmod((scratch / "SRC/readonly.txt").c_str(), 0444);
    const struct timespec times[2] = {{1580702706, 0}, {1580702707, 0}};  // written at an odd second
    ASSERT_EQ(::utimensat(AT_FDCWD, (scratch / "SRC/plain.txt").c_str(), times, 0), 0);
    const std::string archive = scratch / "t.zip";
    ASSERT_EQ(compress(scratch / "SRC/", archive), archive);

    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(za, nullptr);
    // Looks up an entry's external attributes. The host must be UNIX so that the high 16 bits hold
    // the file's mode.
    auto attributesOf = [&](const char* name) {
        const zip_int64_t index = zip_name_locate(za, name, 0);
        EXPECT_GE(index, 0) << name;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(index), 0, &opsys, &attributes);
        EXPECT_EQ(opsys, ZIP_OPSYS_UNIX) << name;
        return attributes;
    };
    struct stat plain {};
    ASSERT_EQ(::stat((scratch / "SRC/plain.txt").c_str(), &plain), 0);
    // For a writable file the attributes are its full st_mode shifted up 16 bits, with no low bits
    // set.
    EXPECT_EQ(attributesOf("SRC/plain.txt"), static_cast<zip_uint32_t>(plain.st_mode) << 16);
    // The owner cannot write it: the DOS read-only bit is set too.
    EXPECT_EQ(attributesOf("SRC/readonly.txt"), (static_cast<zip_uint32_t>(S_IFREG | 0444) << 16) | 1u);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(za, "SRC/plain.txt", 0, &st), 0);
    EXPECT_EQ(st.size, 5000u);
    // DOS times are local, so both times are compared as local time. An odd second such as 7 is
    // stored as 6.
    struct tm local {};
    const time_t written = 1580702707;
    localtime_r(&written, &local);
    struct tm stored {};
    localtime_r(&st.mtime, &stored);
    // DOS times keep whole 2-second steps.
    EXPECT_EQ(stored.tm_min, local.tm_min);
    EXPECT_EQ(stored.tm_sec, local.tm_sec - local.tm_sec % 2);
    zip_close(za);
}

// 300 small text files of 1 to 17 lines in 7 folders, a 3 MiB log, 70000 repeated bytes and one
// empty file. Every file must come back byte for byte.
TEST(Compress, filesOfEverySizeComeBackWhole) {
    Scratch scratch;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 300; ++i) {
        std::string text;
        for (int k = 0; k <= i % 17; ++k) text += "第" + std::to_string(i * 31 + k) + "行 ledger amount\n";
        files.emplace_back("SRC/目录" + std::to_string(i % 7) + "/资料" + std::to_string(i) + ".TXT", text);
    }
    std::string large;
    for (int i = 0; large.size() < (3u << 20); ++i) large += std::to_string(i * 7919 % 100003) + " 审计\n";
    files.emplace_back("SRC/large.log", large);
    files.emplace_back("SRC/photo.png", std::string(70000, '\x89'));
    files.emplace_back("SRC/empty.dat", "");
    for (const auto& [name, content] : files) writeFile(scratch / name, content);

    const std::string archive = scratch / "all.zip";
    ASSERT_EQ(compress(scratch / "SRC/", archive), archive);
    const std::string dest = scratch / "dest";
    ASSERT_EQ(extract(archive, dest), dest);
    for (const auto& [name, content] : files) EXPECT_EQ(readFile(dest + "/" + name), content) << name;
}

// Root can read a file of mode 0, so the test is skipped there. The mode is put back afterwards.
TEST(Compress, unreadableFileFailsWithoutArchive) {
    if (::geteuid() == 0) GTEST_SKIP() << "every file is readable here";
    Scratch scratch;
    writeFile(scratch / "SRC/a.txt", "a");
    writeFile(scratch / "SRC/locked.txt", "l");
    ::chmod((scratch / "SRC/locked.txt").c_str(), 0);
    const std::string archive = scratch / "u.zip";
    EXPECT_EQ(compress(scratch / "SRC/", archive), "");
    EXPECT_FALSE(stdfs::exists(archive));
    ::chmod((scratch / "SRC/locked.txt").c_str(), 0644);
}

// With a 4-byte buffer, CompressFile still returns the full length of the archive path. The buffer
// holds its first 3 bytes plus the terminator.
TEST(TextResult, tooSmallBufferGetsTheFullLengthAndATerminatedPrefix) {
    Scratch scratch;
    writeFile(scratch / "S/a.txt", "a");
    const std::string archive = scratch / "s.zip";
    char small[4];
    const size_t n = CompressFile((scratch / "S/").c_str(), archive.c_str(), small, sizeof small);
    EXPECT_EQ(n, archive.size());
    EXPECT_EQ(std::string(small), archive.substr(0, 3));
}

}  // namespace

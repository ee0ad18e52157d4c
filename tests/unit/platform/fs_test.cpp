/*
 * Tests for file-system helpers. They cover removing folder trees without following links, and
 * replacing a file by a copy or a hard link without writing through an existing link. They also
 * cover checking that a path stays below a root with no link on the way, file times rounded down
 * to two-second steps, validating single name components, splitting paths, whole-file reads and
 * writes, one-level folder creation, and resolving paths in any letter case. Each test works in
 * its own TempDir. makeReadOnly and ImmutableFile create entries that resist change or removal.
 */
#include "platform/fs.h"

#include "platform/text.h"
#include "tests/support/immutable.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <vector>

namespace unitarc::fs {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

// A fatal assertion in a void helper returns only from the helper; the calling test goes on but is
// already marked failed.
void makeFile(const std::string& path, std::string_view bytes = "x") { ASSERT_TRUE(writeFile(path, bytes)); }

// Clears every write bit. On a folder this stops its entries from being removed by an unprivileged
// user until the bit is restored.
void makeReadOnly(const std::string& path) {
    stdfs::permissions(path, stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write,
                       stdfs::perm_options::remove);
}

using test::ImmutableFile;

TEST(AddSeparator, AppendsOnlyWhenMissing) {
    EXPECT_EQ(addSeparator("/data/project"), "/data/project/");
    EXPECT_EQ(addSeparator("/data/project/"), "/data/project/");
    EXPECT_EQ(addSeparator("单位"), "单位/");
    EXPECT_EQ(addSeparator(""), "");  // never the root by accident
}

TEST(RemoveTree, MissingFolderGivesZero) {
    TempDir dir;
    // A path that does not exist counts as already removed and gives 0.
    EXPECT_EQ(removeTree(dir / "missing"), 0);
}

TEST(RemoveTree, AFileIsNotAFolderAndStays) {
    TempDir dir;
    makeFile(dir / "file");
    // A regular file is not a tree; removeTree returns 0 and leaves it in place.
    EXPECT_EQ(removeTree(dir / "file"), 0);
    EXPECT_TRUE(isFile(dir / "file"));
}

TEST(RemoveTree, RemovesNestedFoldersAndReadOnlyFiles) {
    TempDir dir;
    const std::string root = dir / "root";
    stdfs::create_directories(root + "/所有文件/基本信息/深");
    makeFile(root + "/数据包描述.xml");
    makeFile(root + "/所有文件/基本信息/基本信息.xml");
    makeFile(root + "/所有文件/.hidden");
    // Both a read-only file and a read-only innermost folder are in the tree, and removal must
    // still succeed.
    makeReadOnly(root + "/所有文件/基本信息/基本信息.xml");
    makeReadOnly(root + "/所有文件/基本信息/深");
    EXPECT_EQ(removeTree(root), 0);
    EXPECT_FALSE(exists(root));
}

TEST(RemoveTree, TrailingSeparatorIsAccepted) {
    TempDir dir;
    createFolder(dir / "root");
    makeFile(dir / "root/a");
    EXPECT_EQ(removeTree(dir / "root/"), 0);
    EXPECT_FALSE(exists(dir / "root"));
}

TEST(RemoveTree, LinksAreRemovedNeverFollowed) {
    TempDir dir;
    const std::string outside = dir / "outside";
    createFolder(outside);
    makeFile(outside + "/keep.txt", "precious");
    const std::string root = dir / "root";
    createFolder(root);
    stdfs::create_directory_symlink(outside, root + "/folderLink");
    stdfs::create_symlink(outside + "/keep.txt", root + "/fileLink");
    stdfs::create_symlink(dir / "nowhere", root + "/danglingLink");

    // The folder link, the file link and the dangling link are each deleted as entries; the intact
    // keep.txt shows that nothing was followed.
    EXPECT_EQ(removeTree(root), 0);
    EXPECT_FALSE(exists(root));
    std::string bytes;
    ASSERT_TRUE(readFile(outside + "/keep.txt", bytes));
    EXPECT_EQ(bytes, "precious");
}

TEST(RemoveTree, ALinkGivenAsTheFolderIsRemovedAndItsTargetKept) {
    TempDir dir;
    createFolder(dir / "target");
    makeFile(dir / "target/keep.txt");
    stdfs::create_directory_symlink(dir / "target", dir / "link");
    EXPECT_EQ(removeTree(dir / "link"), 0);
    EXPECT_FALSE(stdfs::is_symlink(dir / "link"));
    EXPECT_TRUE(isFile(dir / "target/keep.txt"));
}

TEST(RemoveTree, EntryThatCannotBeRemovedStopsTheListingAndStillGivesZero) {
    TempDir dir;
    const std::string root = dir / "root";
    createFolder(root);
    createFolder(root + "/sub");
    makeFile(root + "/sub/locked");
    ImmutableFile lock(root + "/sub/locked");
    if (!lock.active()) GTEST_SKIP() << "the file system cannot make a file immutable here";

    // The locked entry makes removal stop partway, yet 0 is still returned, and both the root and
    // the locked file remain.
    EXPECT_EQ(removeTree(root), 0);
    EXPECT_TRUE(isDirectory(root));
    EXPECT_TRUE(isFile(root + "/sub/locked"));
}

TEST(RemoveTree, ListingStopsAtTheFirstFileThatStays) {
    TempDir dir;
    const std::string root = dir / "root";
    createFolder(root);
    for (const char* name : {"a", "b", "c", "d", "e"}) makeFile(root + "/" + name);
    std::vector<std::string> order;
    // The order is read before locking and is the folder's own listing order, not sorted.
    for (const auto& e : stdfs::directory_iterator(root)) order.push_back(e.path().filename().string());
    ImmutableFile lock(root + "/c");
    if (!lock.active()) GTEST_SKIP() << "the file system cannot make a file immutable here";

    EXPECT_EQ(removeTree(root), 0);
    // The folder's own listing order: what came before "c" went, "c" and what followed stayed.
    bool reached = false;
    for (const auto& name : order) {
        // reached turns true at "c" and stays true. For the order b, c, a, e, d this expects b
        // gone and c, a, e and d still present.
        reached = reached || name == "c";
        EXPECT_EQ(exists(root + "/" + name), reached) << name;
    }
}

TEST(CopyOver, ReplacesAReadOnlyTarget) {
    TempDir dir;
    makeFile(dir / "source", "new");
    makeFile(dir / "target", "old");
    makeReadOnly(dir / "target");
    // Succeeds even though the target has no write bit.
    EXPECT_TRUE(copyOver(dir / "target", dir / "source"));
    std::string bytes;
    ASSERT_TRUE(readFile(dir / "target", bytes));
    EXPECT_EQ(bytes, "new");
}

TEST(CopyOver, CreatesAMissingTarget) {
    TempDir dir;
    makeFile(dir / "source", "data");
    EXPECT_TRUE(copyOver(dir / "target", dir / "source"));
    EXPECT_TRUE(isFile(dir / "target"));
}

TEST(CopyOver, MissingSourceIsReported) {
    TempDir dir;
    makeFile(dir / "target", "old");
    // On failure the existing target keeps its old content.
    EXPECT_FALSE(copyOver(dir / "target", dir / "missing"));
    std::string bytes;
    ASSERT_TRUE(readFile(dir / "target", bytes));
    EXPECT_EQ(bytes, "old");
}

TEST(CopyOver, ALinkAsTargetIsReplacedNotWrittenThrough) {
    TempDir dir;
    makeFile(dir / "source", "new");
    makeFile(dir / "elsewhere", "untouched");
    // The target name is a symlink; afterwards that name holds the new bytes while the file it
    // pointed to is unchanged.
    stdfs::create_symlink(dir / "elsewhere", dir / "target");
    EXPECT_TRUE(copyOver(dir / "target", dir / "source"));
    std::string bytes;
    ASSERT_TRUE(readFile(dir / "elsewhere", bytes));
    EXPECT_EQ(bytes, "untouched");
    ASSERT_TRUE(readFile(dir / "target", bytes));
    EXPECT_EQ(bytes, "new");
}

// On failure a zeroed stat is returned after a non-fatal failure, so the comparisons that follow
// still run.
struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(LinkOrCopy, TargetSharesTheSourceFile) {
    TempDir dir;
    makeFile(dir / "source", "stored");
    EXPECT_TRUE(linkOrCopy(dir / "target", dir / "source"));
    EXPECT_EQ(statOf(dir / "target").st_ino, statOf(dir / "source").st_ino);
    // The same inode and a link count of 2 show a hard link rather than a copy.
    EXPECT_EQ(statOf(dir / "source").st_nlink, 2u);
}

TEST(LinkOrCopy, ExistingTargetIsReplacedNotWrittenThrough) {
    TempDir dir;
    makeFile(dir / "source", "new");
    makeFile(dir / "other", "untouched");
    // target starts as a second hard link to other, so any write into target would also show up in
    // other.
    ASSERT_EQ(::link((dir / "other").c_str(), (dir / "target").c_str()), 0);
    EXPECT_TRUE(linkOrCopy(dir / "target", dir / "source"));
    std::string bytes;
    ASSERT_TRUE(readFile(dir / "other", bytes));
    EXPECT_EQ(bytes, "untouched");
    ASSERT_TRUE(readFile(dir / "target", bytes));
    EXPECT_EQ(bytes, "new");
}

TEST(LinkOrCopy, ALinkAsSourceIsRefused) {
    TempDir dir;
    makeFile(dir / "file", "content");
    stdfs::create_symlink(dir / "file", dir / "source");
    EXPECT_FALSE(linkOrCopy(dir / "target", dir / "source"));
    // symlink_status also sees a dangling link, so this proves that nothing was created under the
    // target name.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "target")));
    EXPECT_EQ(statOf(dir / "file").st_nlink, 1u) << "no second name for what the link points to";
}

TEST(LinkOrCopy, MissingSourceOrFolderAsTargetIsReported) {
    TempDir dir;
    EXPECT_FALSE(linkOrCopy(dir / "target", dir / "missing"));
    EXPECT_FALSE(exists(dir / "target"));
    makeFile(dir / "source", "x");
    createFolder(dir / "folder");
    // A folder as the target fails, and the folder is left as it was.
    EXPECT_FALSE(linkOrCopy(dir / "folder", dir / "source"));
    EXPECT_TRUE(isDirectory(dir / "folder"));
}

TEST(LinkOrCopy, SourceOnAnotherFileSystemIsCopied) {
    TempDir dir;
    const std::string shm = "/dev/shm";
    // Hard links cannot cross devices, so a source on a different device forces the copy path;
    // without such a device the test is skipped.
    if (!isDirectory(shm) || statOf(shm).st_dev == statOf(dir / "").st_dev)
        GTEST_SKIP() << "no second file system at hand";
    // The process id keeps the names of parallel runs apart.
    const std::string source = shm + "/unitarc-fs-test-" + std::to_string(::getpid());
    makeFile(source, "elsewhere");
    const bool made = linkOrCopy(dir / "target", source);
    // The source inode is read before the source is removed; the differing target inode then
    // proves a copy.
    const auto sourceIno = statOf(source).st_ino;
    stdfs::remove(source);
    EXPECT_TRUE(made);
    std::string bytes;
    ASSERT_TRUE(readFile(dir / "target", bytes));
    EXPECT_EQ(bytes, "elsewhere");
    EXPECT_NE(statOf(dir / "target").st_ino, sourceIno);
}

// --- look-ups that must stay inside a folder

struct InsideCase {
    const char* name;
    const char* root;  // relative to the test's folder
    const char* path;
    // Whether isInsideWithoutLinks should accept the path.
    bool inside;
};
// Makes gtest print a failing case by its name instead of a byte dump.
void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }

class InsideWithoutLinks : public ::testing::TestWithParam<InsideCase> {
protected:
    TempDir dir;
    // root/a/b/file, and beside it what links lead to: outside/secret.
    void SetUp() override {
        stdfs::create_directories(dir / "root/a/b");
        stdfs::create_directories(dir / "outside");
        makeFile(dir / "root/a/b/file");
        makeFile(dir / "outside/secret");
        // A sibling whose name begins with "root", so that a plain string-prefix check would
        // wrongly accept it.
        makeFile(dir / "rootx");
        stdfs::create_symlink(dir / "outside/secret", dir / "root/a/lf");
        stdfs::create_symlink(dir / "outside", dir / "root/out");
        // A relative link to b that resolves inside root, but is still a link.
        stdfs::create_symlink("b", dir / "root/a/inlink");
        stdfs::create_symlink(dir / "root", dir / "linkroot");
    }
};

TEST_P(InsideWithoutLinks, tellsWhetherALookUpStaysInside) {
    EXPECT_EQ(isInsideWithoutLinks(dir / GetParam().root, dir / GetParam().path), GetParam().inside);
}

// The root itself may be a link, and missing names below real folders count as inside. Any link
// below the root gives false, even one leading back inside; so does "..", even when it returns
// inside; and a plain string prefix is not enough.
INSTANTIATE_TEST_SUITE_P(
    Paths, InsideWithoutLinks,
    ::testing::Values(InsideCase{"TheRootItself", "root", "root", true},
                      InsideCase{"AFileBelow", "root/", "root/a/b/file", true},
                      InsideCase{"AFolderWithItsSeparator", "root", "root/a/b/", true},
                      InsideCase{"AMissingFile", "root", "root/a/b/missing", true},
                      InsideCase{"BelowAMissingFolder", "root", "root/x/y/z", true},
                      InsideCase{"ARootThatIsALink", "linkroot", "linkroot/a/b/file", true},
                      InsideCase{"AFileThatIsALink", "root", "root/a/lf", false},
                      InsideCase{"AFileBelowAFolderLink", "root", "root/out/secret", false},
                      InsideCase{"AMissingNameBelowAFolderLink", "root", "root/out/missing", false},
                      InsideCase{"AFolderLinkThatStaysInside", "root", "root/a/inlink/file", false},
                      InsideCase{"DotDotBelowTheRoot", "root", "root/a/../a/b/file", false},
                      InsideCase{"AFileBesideTheRoot", "root", "outside/secret", false},
                      InsideCase{"ANameThatOnlyStartsLikeTheRoot", "root", "rootx", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoveTree, AFileWithAnotherNameKeepsItsMode) {
    TempDir dir;
    makeFile(dir / "stored", "kept");
    makeReadOnly(dir / "stored");
    const auto mode = statOf(dir / "stored").st_mode;
    createFolder(dir / "root");
    // On the same device this makes root/link a second hard link to the read-only stored file.
    ASSERT_TRUE(linkOrCopy(dir / "root/link", dir / "stored"));
    EXPECT_EQ(removeTree(dir / "root"), 0);
    EXPECT_FALSE(exists(dir / "root"));
    // Removing that link left the shared inode's mode untouched and its link count back at 1.
    EXPECT_EQ(statOf(dir / "stored").st_mode, mode);
    EXPECT_EQ(statOf(dir / "stored").st_nlink, 1u);
}

TEST(FileTime, TruncatedToTwoSecondSteps) {
    TempDir dir;
    makeFile(dir / "f");
    const std::time_t odd = 1700000001;  // an odd second
    // The access time is a whole second; the modification time is the odd second plus 0.9 s.
    const timespec times[2] = {{odd, 0}, {odd, 900000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    // The 0.9 s fraction and the odd second are both dropped, giving odd - 1; both the formatted
    // stamp and the raw value must match.
    EXPECT_EQ(text::formatStamp(fileTime(dir / "f")), text::formatStamp(text::fromUnixTime(odd - 1)));
    EXPECT_DOUBLE_EQ(fileTime(dir / "f"), text::fromUnixTime(odd - 1));

    const timespec even[2] = {{odd + 1, 0}, {odd + 1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), even, 0), 0);
    // An even whole second comes back unchanged.
    EXPECT_DOUBLE_EQ(fileTime(dir / "f"), text::fromUnixTime(odd + 1));
}

TEST(FileTime, MissingFileGivesNow) {
    TempDir dir;
    // 5.0 / 86400 is five seconds expressed as a fraction of a day, the unit these values are
    // compared in.
    EXPECT_NEAR(fileTime(dir / "missing"), text::now(), 5.0 / 86400);
}

struct ComponentCase {
    const char* name;
    const char* text;
    bool plain;
};

class PlainComponent : public testing::TestWithParam<ComponentCase> {};

TEST_P(PlainComponent, IsRecognised) { EXPECT_EQ(isPlainComponent(GetParam().text), GetParam().plain); }

// Any single non-empty name other than "." and ".." is accepted, including a leading dot, "..."
// and spaces. Separators of either kind, drive-style names and control characters up to DEL are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Fs, PlainComponent,
    testing::Values(ComponentCase{"Chinese", "财务数据", true}, ComponentCase{"WithExtension", "REPORT.XLS", true},
                    ComponentCase{"LeadingDot", ".hidden", true}, ComponentCase{"ThreeDots", "...", true},
                    ComponentCase{"Spaces", "a b", true}, ComponentCase{"Empty", "", false},
                    ComponentCase{"Dot", ".", false}, ComponentCase{"DotDot", "..", false},
                    ComponentCase{"Slash", "a/b", false}, ComponentCase{"Backslash", "..\\evil", false},
                    ComponentCase{"Absolute", "/etc", false}, ComponentCase{"DriveBackslash", "C:\\x", false},
                    ComponentCase{"Newline", "a\nb", false}, ComponentCase{"Tab", "a\tb", false},
                    ComponentCase{"Delete", "a\x7F", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The explicit length keeps the NUL in the view; a plain C string would end at it.
TEST(PlainComponent, EmbeddedNulIsRefused) { EXPECT_FALSE(isPlainComponent(std::string_view("a\0b", 3))); }

TEST(PlainComponent, NamesLongerThanTheFileSystemStoresAreRefused) {
    std::string cjk;
    // 85 three-byte characters make 255 bytes; one more ASCII byte exceeds the limit, which is
    // counted in bytes, not characters.
    for (int i = 0; i < 85; ++i) cjk += "资";  // 255 bytes
    EXPECT_TRUE(isPlainComponent(cjk));
    EXPECT_FALSE(isPlainComponent(cjk + "a"));
    EXPECT_FALSE(isPlainComponent(std::string(256, 'a')));
}

TEST(PathParts, NameExtensionAndFolder) {
    EXPECT_EQ(fileName("/a/b/报表.xls"), "报表.xls");
    EXPECT_EQ(fileName("plain"), "plain");
    // A trailing separator leaves an empty name.
    EXPECT_EQ(fileName("/a/b/"), "");
    // A dot in a folder name is ignored, and the extension keeps its case.
    EXPECT_EQ(extension("/a.d/b/报表.XLS"), ".XLS");
    EXPECT_EQ(extension("/a.d/noext"), "");
    // Only the last dot counts.
    EXPECT_EQ(extension("archive.tar.gz"), ".gz");
    EXPECT_EQ(folderOf("/a/b/c.txt"), "/a/b/");
    EXPECT_EQ(folderOf("c.txt"), "");
}

TEST(Files, WriteThenReadKeepsEveryByte) {
    TempDir dir;
    // Seven bytes: NUL, 0xFF, CR, LF and one three-byte UTF-8 character, so nothing may be dropped
    // or translated.
    const std::string bytes("\0\xFF\r\n中", 7);
    ASSERT_TRUE(writeFile(dir / "f", bytes));
    std::string back;
    ASSERT_TRUE(readFile(dir / "f", back));
    EXPECT_EQ(back, bytes);
}

TEST(Files, EmptyFileReadsAsEmpty) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "f", ""));
    // The result replaces the old content rather than adding to it.
    std::string back = "stale";
    ASSERT_TRUE(readFile(dir / "f", back));
    EXPECT_EQ(back, "");
}

TEST(Files, FailuresAreReported) {
    TempDir dir;
    std::string bytes;
    EXPECT_FALSE(readFile(dir / "missing", bytes));
    // A folder cannot be read as a file.
    EXPECT_FALSE(readFile(dir.path(), bytes));
    EXPECT_FALSE(writeFile(dir / "no/such/folder/f", "x"));
}

TEST(Folders, CreateOneLevelOnly) {
    TempDir dir;
    EXPECT_TRUE(createFolder(dir / "one"));
    EXPECT_TRUE(createFolder(dir / "one"));  // already there
    // A missing intermediate folder makes creation fail; only one level is made at a time.
    EXPECT_FALSE(createFolder(dir / "two/three"));
    makeFile(dir / "file");
    // A file with that name is in the way, so creation fails.
    EXPECT_FALSE(createFolder(dir / "file"));
    EXPECT_TRUE(isDirectory(dir / "one"));
    EXPECT_FALSE(isFile(dir / "one"));
    EXPECT_TRUE(exists(dir / "file"));
}


// --- letter case

struct CaseCase {
    const char* name;
    std::vector<std::string> made;  // files (and their folders) below the temporary folder
    std::string asked;
    std::string found;              // what the path resolves to, relative to the folder
};

class ResolveCase : public ::testing::TestWithParam<CaseCase> {};

TEST_P(ResolveCase, findsTheEntryInAnyLetterCase) {
    TempDir dir;
    for (const std::string& f : GetParam().made) {
        stdfs::create_directories(stdfs::path(dir.path() + f).parent_path());
        makeFile(dir.path() + f);
    }
    EXPECT_EQ(resolveCase(dir.path() + GetParam().asked), dir.path() + GetParam().found);
    // The free function and a fresh resolver must give the same answer for each case.
    CaseResolver resolver;
    EXPECT_EQ(resolver.resolve(dir.path() + GetParam().asked), dir.path() + GetParam().found);
}

// Each component is matched in turn. The first one that matches nothing ends matching, and it and
// the rest are kept as asked. Only ASCII letters fold. Among several matches the first in byte
// order wins, and uppercase sorts before lowercase. A trailing separator is kept.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveCase,
    ::testing::Values(
        CaseCase{"ExactName", {"a/File.TXT"}, "a/File.TXT", "a/File.TXT"},
        CaseCase{"FileInAnotherCase", {"a/凭证.txt"}, "a/凭证.TXT", "a/凭证.txt"},
        CaseCase{"FoldersOnTheWay", {"BANK/Sub/x.Pdf"}, "bank/SUB/X.PDF", "BANK/Sub/x.Pdf"},
        // Nothing matches: the rest stays as asked, so that a write makes it under that name.
        CaseCase{"MissingFileKeepsItsName", {"BANK/x.pdf"}, "bank/y.PDF", "BANK/y.PDF"},
        CaseCase{"MissingFolderKeepsTheRest", {"a/x"}, "A/NEW/Y.TXT", "a/NEW/Y.TXT"},
        CaseCase{"OnlyLatinLettersFold", {"a/ä.txt"}, "a/Ä.txt", "a/Ä.txt"},
        CaseCase{"SeveralMatchesTakeTheFirstInByteOrder", {"d/readme", "d/README"}, "d/ReadMe", "d/README"},
        CaseCase{"TrailingSeparator", {"Dir/f"}, "DIR/", "Dir/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaseResolver, listsEachFolderOnceAndFindsEntriesMadeSinceByTheirExactName) {
    TempDir dir;
    makeFile(dir.path() + "A.txt");
    CaseResolver resolver;
    EXPECT_EQ(resolver.resolve(dir.path() + "a.TXT"), dir.path() + "A.txt");
    makeFile(dir.path() + "b.txt");
    EXPECT_EQ(resolver.resolve(dir.path() + "b.txt"), dir.path() + "b.txt");
    // The resolver lists each folder only once. b.txt, made after that listing, is found only by
    // its exact name, and "B.TXT" comes back as asked.
    EXPECT_EQ(resolver.resolve(dir.path() + "B.TXT"), dir.path() + "B.TXT") << "the listing is the one taken first";
}

}  // namespace
}  // namespace unitarc::fs

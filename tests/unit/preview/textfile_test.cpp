// Text files in the encodings offices write.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <vector>

#include "preview/textfile.h"
#include "tests/support/tempdir.h"

namespace unitarc::preview {
namespace {

// The bytes go in, and text is the UTF-8 expected back.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text;
};

class DecodeText : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeText, GivesUtf8) { EXPECT_EQ(decodeText(GetParam().bytes), GetParam().text); }

// Valid UTF-8 stays as it is, minus a leading byte-order mark. Overlong forms and encoded
// surrogates are not valid UTF-8, so those inputs are read as GBK. A byte that neither encoding
// accepts, or a GBK pair cut off at the end, becomes a replacement character while the rest is
// kept. decodeText leaves \r\n untouched.
INSTANTIATE_TEST_SUITE_P(
    Preview, DecodeText,
    testing::Values(DecodeCase{"Utf8", "审计\r\nabc", "审计\r\nabc"},
                    DecodeCase{"Utf8WithMark", "\xEF\xBB\xBF审计", "审计"},
                    DecodeCase{"Gbk", "\xC9\xF3\xBC\xC6", "审计"},
                    DecodeCase{"GbkOutsideGb2312", "\x86\xAA", "啰"},
                    DecodeCase{"OverlongUtf8ReadsAsGbk", "\xC0\xAF", "蜡"},
                    DecodeCase{"NeitherUtf8NorGbk", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
                    DecodeCase{"CutGbkKeepsTheRest", "\xC9\xF3\xBC", "审\xEF\xBF\xBD"},
                    DecodeCase{"SurrogateReadsAsGbk", "\xED\xA0\x80", "頎€"},
                    DecodeCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Files read in pieces: whatever the reads' boundaries, the text is the same.
struct StreamCase {
    const char* name;
    std::string bytes;
    std::string text;
    // The test replaces readBytes in these limits for each read size.
    TextLimits limits;
};

class ReadText : public testing::TestWithParam<StreamCase> {
protected:
    // Writes the bytes to the same file on each call and joins the pieces; nullptr passes no
    // cancel flag. Success is expected, and the failure's cause is printed if not.
    std::string read(const std::string& bytes, TextLimits limits) {
        const std::string path = m_dir / "file.txt";
        std::ofstream(path, std::ios::binary) << bytes;
        std::string text;
        Failure failure;
        EXPECT_TRUE(readText(path, [&](std::string_view piece) { text += piece; }, failure, nullptr, limits))
            << failure.cause;
        return text;
    }
    test::TempDir m_dir;
};

TEST_P(ReadText, GivesTheTextWhateverTheReadsBoundaries) {
    const StreamCase& c = GetParam();
    // Reads of 1, 2, 3 and 5 bytes split multi-byte characters and \r\n pairs at every offset;
    // 4096 takes each file in a single read.
    for (std::size_t readBytes : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{4096}}) {
        TextLimits limits = c.limits;
        limits.readBytes = readBytes;
        EXPECT_EQ(read(c.bytes, limits), c.text) << "reads of " << readBytes;
    }
}

// The marks readText appends where it cuts a line or the whole text.
const std::string kLineMark(kLongLineMark);
const std::string kTextMark(kTooMuchTextMark);

// readText turns both \r\n and a lone \r into \n. lineChars counts characters, not bytes: with 5,
// "审计123" (nine bytes) is kept before the mark. A textBytes of 12 would end inside the three-byte
// character at bytes 10 to 12, so the cut falls before it, at 10.
INSTANTIATE_TEST_SUITE_P(
    Preview, ReadText,
    testing::Values(StreamCase{"Utf8", "审计\r\nabc\rdef", "审计\nabc\ndef", {}},
                    StreamCase{"Utf8WithMark", "\xEF\xBB\xBF审计", "审计", {}},
                    StreamCase{"Gbk", "\xC9\xF3\xBC\xC6\r\n\x86\xAA", "审计\n啰", {}},
                    StreamCase{"GbkCutAtTheEnd", "\xC9\xF3\xBC", "审\xEF\xBF\xBD", {}},
                    StreamCase{"LongLineCut", "审计1234567\nab\n", "审计123" + kLineMark + "\nab\n", {.lineChars = 5}},
                    StreamCase{"LongTextCut", "0123456789abcdef", "0123456789" + kTextMark, {.textBytes = 10}},
                    StreamCase{"LongTextCutOnACharacter", "0123456789审计", "0123456789" + kTextMark,
                               {.textBytes = 12}},
                    StreamCase{"Empty", "", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 20,000 lines of 100 bytes make 2,000,000 bytes. The test expects more than ten pieces, the first
// at most 10 KiB and none over 300 KiB.
TEST(ReadTextPieces, TheFirstPieceComesEarlyAndNoneIsLarge) {
    test::TempDir dir;
    const std::string path = dir / "big.txt";
    std::string line(99, 'x');
    line += '\n';
    std::string all;
    for (int i = 0; i < 20'000; ++i) all += line;
    std::ofstream(path, std::ios::binary) << all;
    std::vector<std::size_t> sizes;
    std::string text;
    Failure failure;
    ASSERT_TRUE(readText(path, [&](std::string_view piece) {
        sizes.push_back(piece.size());
        text += piece;
    }, failure));
    EXPECT_EQ(text, all);
    ASSERT_GT(sizes.size(), 10u);
    EXPECT_LE(sizes.front(), 10u * 1024);
    for (std::size_t size : sizes) EXPECT_LE(size, 300u * 1024);
}

TEST(ReadTextPieces, FailuresSayTheirKind) {
    test::TempDir dir;
    Failure failure;
    // A file that does not exist gives Unreadable.
    EXPECT_FALSE(readText(dir / "none.txt", [](std::string_view) {}, failure));
    EXPECT_EQ(failure.fault, Fault::Unreadable);
    std::ofstream(dir / "some.txt") << "text";
    // A flag already set before the call ends the read as Cancelled before any piece reaches the
    // callback. The same Failure is reused, and this call overwrites its fault.
    std::atomic<bool> cancel{true};
    bool any = false;
    EXPECT_FALSE(readText(dir / "some.txt", [&](std::string_view) { any = true; }, failure, &cancel));
    EXPECT_EQ(failure.fault, Fault::Cancelled);
    EXPECT_FALSE(any);
}

}  // namespace
}  // namespace unitarc::preview

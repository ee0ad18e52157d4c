// Parts of zipped XML packages parsed as they inflate: never held whole, stopped by the
// caller's flag or by the handler, failures told by their kind and part.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "preview/zipxml.h"
#include "tests/support/tempdir.h"
#include "zipbuild.h"

namespace unitarc::preview::detail {
namespace {

// Counts the text and the elements; fails or finishes where told.
class Counter : public XmlHandler {
public:
    // Each start is counted before the name checks, so fail and enough elements are themselves
    // counted.
    void start(std::string_view name, std::string_view, const XmlAttributes&) override {
        ++elements;
        // handler.xml must fail with exactly this fault and cause, so the parse passes a handler's
        // failure on as the handler gave it.
        if (name == "fail") fail("told to fail", Fault::Memory);
        if (name == "enough") enough();
    }
    void end(std::string_view, std::string_view) override {}
    void text(std::string_view text) override { textBytes += text.size(); }

    std::size_t elements = 0;
    std::size_t textBytes = 0;
};

class ZipXml : public ::testing::Test {
protected:
    // Builds the archive in the fixture's temporary folder and opens the package from its bytes,
    // dropping the cause text. The view passed to open points into m_bytes, which lives as long as
    // the fixture.
    bool open(const test::ZipParts& parts) {
        m_bytes = test::buildZip(m_dir / "scratch.zip", parts);
        std::string cause;
        return m_package.open(std::string_view(m_bytes), cause);
    }
    test::TempDir m_dir;
    std::string m_bytes;
    ZipPackage m_package;
};

TEST_F(ZipXml, APartLargerThanAnyWholeReadIsParsedInPiecesOfBoundedSize) {
    // 72 MiB of x in all (75,497,472 bytes), more than read will return whole. stream and
    // parsePart must still handle it.
    const std::size_t size = (64u << 20) + (8u << 20);
    ASSERT_TRUE(open({{"word/document.xml", "<d>" + std::string(size, 'x') + "</d>"}}));
    std::string bytes, cause;
    EXPECT_FALSE(m_package.read("word/document.xml", bytes, cause)) << "read whole, the part is refused";

    std::size_t largest = 0;
    Failure failure;
    ASSERT_TRUE(m_package.stream("word/document.xml",
                                 [&](std::string_view piece) {
                                     largest = std::max(largest, piece.size());
                                     return true;
                                 },
                                 failure));
    // No piece handed to the callback exceeds 64 KiB, however large the part.
    EXPECT_LE(largest, 64u * 1024);

    Counter counter;
    // The name differs in letter case from the stored word/document.xml and is still found.
    ASSERT_TRUE(parsePart(m_package, "WORD/Document.xml", counter, failure)) << failure.cause;
    // Every one of the 75,497,472 x bytes reaches text, whatever the piece boundaries.
    EXPECT_EQ(counter.textBytes, size);
}

TEST_F(ZipXml, ARaisedFlagStopsTheParseAsCancelled) {
    ASSERT_TRUE(open({{"big.xml", "<d>" + std::string(4u << 20, 'x') + "</d>"}}));
    std::atomic<bool> cancel{false};
    class Cancelling : public Counter {
    public:
        explicit Cancelling(std::atomic<bool>& flag) : m_flag(flag) {}
        void text(std::string_view text) override {
            Counter::text(text);
            // The flag rises inside the first text callback. The parse then returns false with
            // Fault::Cancelled rather than finishing.
            m_flag = true;
        }
        std::atomic<bool>& m_flag;
    } handler(cancel);
    Failure failure;
    EXPECT_FALSE(parsePart(m_package, "big.xml", handler, failure, &cancel));
    EXPECT_EQ(failure.fault, Fault::Cancelled);
    EXPECT_LT(handler.textBytes, 1u << 20) << "stopped after the first piece";
}

TEST_F(ZipXml, AHandlerThatHasEnoughStopsTheParseWithoutFailing) {
    std::string many = "<d><enough/>";
    // 100,000 empty e elements follow enough; ignoring enough would count 100,002 elements.
    for (int i = 0; i < 100'000; ++i) many += "<e/>";
    ASSERT_TRUE(open({{"many.xml", many + "</d>"}}));
    Counter counter;
    Failure failure;
    EXPECT_TRUE(parsePart(m_package, "many.xml", counter, failure)) << failure.cause;
    // Only d and enough are counted, and the result is still true: stopping through enough is
    // success.
    EXPECT_EQ(counter.elements, 2u);
}

TEST_F(ZipXml, FailuresSayTheirKindAndPart) {
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "<e>";
    ASSERT_TRUE(open({{"malformed.xml", "<d><e></d>"},
                      {"doctype.xml", R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "b">]><d>&a;</d>)"},
                      {"deep.xml", deep},
                      {"empty.xml", ""},
                      {"handler.xml", "<d><fail/></d>"},
                      {"good.xml", "<d>text</d>"}}));
    const struct {
        const char* part;
        Fault fault;
        const char* cause;
    } cases[] = {
        {"missing.xml", Fault::Damaged, "part missing"},
        {"malformed.xml", Fault::Damaged, "line 1"},
        {"doctype.xml", Fault::Damaged, "document type"},
        {"deep.xml", Fault::Damaged, "nested too deep"},
        {"empty.xml", Fault::Damaged, "empty document"},
        {"handler.xml", Fault::Memory, "told to fail"},
    };
    for (const auto& c : cases) {
        Counter counter;
        Failure failure;
        // missing.xml is not in the archive and is reported as Damaged with "part missing".
        EXPECT_FALSE(parsePart(m_package, c.part, counter, failure)) << c.part;
        EXPECT_EQ(failure.fault, c.fault) << c.part;
        EXPECT_EQ(failure.part, c.part);
        EXPECT_NE(failure.cause.find(c.cause), std::string::npos) << c.part << ": " << failure.cause;
        std::string cause;
        // The string overload folds the same failure into one message led by the part name and a
        // colon, e.g. "deep.xml: …".
        EXPECT_FALSE(parsePart(m_package, c.part, counter, cause));
        EXPECT_EQ(cause.rfind(std::string(c.part) + ": ", 0), 0u) << cause;
    }
    Counter counter;
    std::string cause;
    EXPECT_TRUE(parsePart(m_package, "good.xml", counter, cause)) << cause;
    EXPECT_EQ(counter.textBytes, 4u);
}

TEST(ZipPackageOpen, AFileThatIsNoArchiveSaysWhatItIs) {
    // These eight bytes lead the first two cases. The expected fault then depends on whether the
    // name built below follows them.
    const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    std::string encryptionInfo;
    // Each character of EncryptionInfo followed by a zero byte, 28 bytes in all.
    for (char c : std::string("EncryptionInfo")) encryptionInfo += std::string{c, '\0'};
    const struct {
        const char* what;
        std::string bytes;
        Fault fault;
    } cases[] = {
        {"protected document", compound + std::string(3000, '\0') + encryptionInfo + std::string(100, '\0'),
         Fault::Encrypted},
        {"old binary document", compound + std::string(3000, '\0'), Fault::Unsupported},
        {"anything else", "{\\rtf1 not a zip}", Fault::Damaged},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        ZipPackage package;
        Failure failure;
        // Each case runs twice, from memory and from the same bytes written to a file, and both
        // must give the same fault.
        EXPECT_FALSE(package.open(std::string_view(c.bytes), failure)) << c.what;
        EXPECT_EQ(failure.fault, c.fault) << c.what;
        const std::string path = dir / "file.docx";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        Failure fromFile;
        EXPECT_FALSE(package.open(std::filesystem::path(path), fromFile)) << c.what;
        EXPECT_EQ(fromFile.fault, c.fault) << c.what;
    }
    ZipPackage package;
    Failure failure;
    // A file that does not exist is Unreadable, a kind apart from Damaged.
    EXPECT_FALSE(package.open(std::filesystem::path(dir / "none.docx"), failure));
    EXPECT_EQ(failure.fault, Fault::Unreadable);
}

}  // namespace
}  // namespace unitarc::preview::detail

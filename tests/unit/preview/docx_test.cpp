// Word-processing documents as text: real files, a document made here for runs, tabs, breaks,
// tables and text boxes, and damaged or hostile packages that must fail cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "preview/docx.h"
#include "tests/paths.h"
#include "tests/support/tempdir.h"
#include "zipbuild.h"

namespace unitarc::preview {
namespace {

// Fixture names are appended straight onto this, so the trailing slash is what separates directory
// and file.
const std::string kDocx = UNITARC_SHARED_FIXTURES "/docx/";

std::string documentXml(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
           R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><w:body>)" +
           body + "</w:body></w:document>";
}

// The main part found through the package's relationships, under a name of its own.
test::ZipParts documentParts(const std::string& body) {
    // The relationship target has a leading slash, so the reader must resolve it from the package
    // root. front() of this list is the relationships entry alone, and the missing-part case uses
    // it to point at a part that is absent.
    return {{"_rels/.rels",
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
             R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument")"
             R"( Target="/word/main.xml"/></Relationships>)"},
            {"word/main.xml", documentXml(body)}};
}

// Every archive goes to the same scratch.zip in the fixture's temporary directory. What zip
// returns is handed to readDocxBytes as the package content, so a later write does not disturb an
// earlier case.
class Docx : public ::testing::Test {
protected:
    std::string zip(const test::ZipParts& parts) { return test::buildZip(m_dir / "scratch.zip", parts); }
    test::TempDir m_dir;
};

// Paragraphs are joined by newlines, with none after the last. Cells in a row are separated by
// tabs, and each row ends in a newline. The images add no characters, leaving only the separators
// between paragraphs.
TEST(DocxFixtures, ParagraphsAndTables) {
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"par-known-paragraphs.docx", "Heading Paragraph\nNormal paragraph"},
        {"tbl-2x2-table.docx", "\t\n\t\n"},  // two empty rows and the paragraph after the table
        {"doc-default.docx", ""},
        {"having-images.docx", "\n\n\n\n"},
    };
    for (const auto& c : cases) {
        const auto text = readDocx(kDocx + c.file);
        // ASSERT ends the test before a failed result is dereferenced; cause() carries the
        // reader's reason.
        ASSERT_TRUE(text) << c.file << ": " << text.cause();
        EXPECT_EQ(*text, c.text) << c.file;
    }
}

// Traced against the expectation: run properties and tab-stop definitions give nothing and
// preserved spaces stay. A run tab gives \t, a break gives \n, &amp; decodes to &, a non-breaking
// hyphen gives '-', and deleted and field-instruction text are dropped. Inside a cell, paragraphs
// and breaks become spaces ("a b", "c d"). A nested table's cells merge into the outer row
// ("in\tner") before the outer tab and the empty cell. Only the Choice branch of the text box is
// read, and its paragraph sits between spaces in the surrounding line.
TEST_F(Docx, RunsTabsBreaksTablesAndTextBoxes) {
    const std::string body =
        R"(<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr>)"
        R"(<w:r><w:rPr><w:b/></w:rPr><w:t>粗体</w:t></w:r><w:r><w:t xml:space="preserve"> and </w:t></w:r>)"
        R"(<w:r><w:tab/><w:t>tabbed</w:t><w:br/><w:t>next&amp;line</w:t><w:noBreakHyphen/></w:r>)"
        R"(<w:r><w:delText>deleted</w:delText><w:instrText> PAGE </w:instrText></w:r></w:p>)"
        R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc>)"
        R"(<w:tc><w:p><w:r><w:t>c</w:t><w:br/><w:t>d</w:t></w:r></w:p></w:tc></w:tr>)"
        R"(<w:tr><w:tc><w:tbl><w:tr><w:tc><w:p><w:r><w:t>in</w:t></w:r></w:p></w:tc>)"
        R"(<w:tc><w:p><w:r><w:t>ner</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:tc>)"
        R"(<w:tc><w:p/></w:tc></w:tr></w:tbl>)"
        R"(<w:p><w:r><w:t>before</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires="wps">)"
        R"(<w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p></w:txbxContent></mc:Choice>)"
        R"(<mc:Fallback><w:txbxContent><w:p><w:r><w:t>boxed again</w:t></w:r></w:p></w:txbxContent>)"
        R"(</mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>after</w:t></w:r></w:p>)";
    const auto text = readDocxBytes(zip(documentParts(body)));
    ASSERT_TRUE(text) << text.cause();
    EXPECT_EQ(*text, "粗体 and \ttabbed\nnext&line-\n"
                     "a b\tc d\n"
                     "in\tner\t\n"
                     "before boxed after");
}

TEST_F(Docx, DamagedAndHostilePackagesFailCleanly) {
    // A hundred thousand unclosed paragraphs, which must be refused by a depth limit.
    std::string deep;
    for (int i = 0; i < 100'000; ++i) deep += "<w:p>";
    // Each level of entities multiplies by ten, so every &c; stands for 1000 characters and the
    // paragraph for 8000; the expected cause mentions the document type rather than a size.
    const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa">)"
                               R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>)"
                               R"(<d><p>&c;&c;&c;&c;&c;&c;&c;&c;</p></d>)";
    // With no relationships the reader looks for the default word/document.xml. With relationships
    // but no target part, the cause names the target without its leading slash.
    const struct {
        const char* what;
        std::string bytes;
        const char* cause;
    } cases[] = {
        {"not a zip", "{\\rtf1 not a zip}", "not a zip archive"},
        {"no document part", zip({{"[Content_Types].xml", "<Types/>"}}), "part missing: word/document.xml"},
        {"document part missing", zip({documentParts("").front()}), "part missing: word/main.xml"},
        {"malformed", zip({{"word/document.xml", documentXml("<w:p>")}}), "line 1"},
        {"deep nesting", zip({{"word/document.xml", documentXml(deep)}}), "nested too deep"},
        {"entity expansion", zip({{"word/document.xml", laughs}}), "document type"},
    };
    // Each case must fail, and its cause need only contain the expected fragment, so the wording
    // around it may vary.
    for (const auto& c : cases) {
        const auto text = readDocxBytes(c.bytes);
        EXPECT_FALSE(text) << c.what;
        EXPECT_NE(text.cause().find(c.cause), std::string::npos) << c.what << ": " << text.cause();
    }
}

// The reading behind the page: pieces as the part inflates, long paragraphs and long texts
// cut with a mark, a raised flag stopping it.
class DocxStream : public Docx {
protected:
    // Builds count identical paragraphs of one run each; text goes into w:t unescaped, so it must
    // not contain markup characters.
    std::string paragraphs(int count, const std::string& text) {
        std::string body;
        for (int i = 0; i < count; ++i) body += "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
        return body;
    }
    // The package holds only word/document.xml and no relationships, so these reads use the
    // default part name; every call overwrites doc.docx.
    std::string write(const std::string& body) {
        const std::string path = m_dir / "doc.docx";
        test::buildZip(path, {{"word/document.xml", documentXml(body)}});
        return path;
    }
    // Uses the streaming readDocx, collecting each delivered piece; pieces is cleared first so a
    // call sees only its own output.
    bool read(const std::string& path, const DocxLimits& limits = {}, const std::atomic<bool>* cancel = nullptr) {
        pieces.clear();
        return readDocx(path, [this](std::string_view piece) { pieces.emplace_back(piece); }, failure, cancel, limits);
    }
    // Pieces carry their own line separators, so plain concatenation rebuilds the whole text.
    std::string joined() const {
        std::string all;
        for (const auto& p : pieces) all += p;
        return all;
    }
    std::vector<std::string> pieces;
    Failure failure;
};

// A thousand lines of 1000 x's make about 1 MB. The first piece must fit in 10 KiB and every piece
// in 70 KiB, which means at least fifteen pieces. Each later piece starts with the newline that
// separates it from the previous line, so cuts fall only between lines.
TEST_F(DocxStream, TheTextArrivesInPiecesOfWholeLinesTheFirstOneEarly) {
    const std::string line(1000, 'x');
    ASSERT_TRUE(read(write(paragraphs(1000, line)))) << failure.cause;
    ASSERT_GT(pieces.size(), 10u);
    EXPECT_LE(pieces.front().size(), 10u * 1024) << "the first screen waits for no whole piece";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_LE(pieces[i].size(), 70u * 1024) << i;
        EXPECT_EQ(pieces[i].front() == '\n', i > 0) << i;
    }
    std::string expected = line;
    for (int i = 1; i < 1000; ++i) expected += "\n" + line;
    EXPECT_EQ(joined(), expected);
}

// With a limit of 31 characters, the 62-character first paragraph keeps 30 a's and 审: the count is
// in characters, and a multibyte one is not split. The table row counts as one paragraph. Its
// three cell paragraphs, joined by spaces, reach 31 at the tenth c of the second. The mark then
// ends the row, dropping the d cell and its tab.
TEST_F(DocxStream, AnOverlongParagraphOrRowIsCutWithAMark) {
    const std::string body = paragraphs(1, std::string(30, 'a') + "审计" + std::string(30, 'b')) +
                             paragraphs(1, "short") +
                             "<w:tbl><w:tr><w:tc>" + paragraphs(3, std::string(20, 'c')) + "</w:tc><w:tc>" +
                             paragraphs(1, std::string(30, 'd')) + "</w:tc></w:tr></w:tbl>";
    ASSERT_TRUE(read(write(body), {.paragraphChars = 31}));
    EXPECT_EQ(joined(), std::string(30, 'a') + "审" + std::string(kLongParagraphMark) + "\nshort\n" +
                            std::string(20, 'c') + " " + std::string(10, 'c') + std::string(kLongParagraphMark));
}

TEST_F(DocxStream, ALongTextStopsAtItsBoundWithAMark) {
    // Each line is 100 bytes (第 takes three), so nine lines with their separators take 908 bytes
    // and the 1000-byte bound falls among the tenth line's x's. The mark comes on top of the
    // bound, and the cut may stop up to ten bytes short of it.
    ASSERT_TRUE(read(write(paragraphs(100, "第" + std::string(97, 'x'))), {.textBytes = 1000}));
    const std::string all = joined();
    const std::string mark(kTooMuchTextMark);
    ASSERT_GT(all.size(), mark.size());
    EXPECT_EQ(all.substr(all.size() - mark.size()), mark);
    EXPECT_LE(all.size(), 1000 + mark.size());
    EXPECT_GE(all.size(), 990 + mark.size());
}

TEST_F(DocxStream, ARaisedFlagStopsTheReadingAsCancelled) {
    // The flag is up before reading starts, so no piece may be delivered and the fault is
    // Cancelled rather than a read error.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(read(write(paragraphs(10, "x")), {}, &cancel));
    EXPECT_EQ(failure.fault, Fault::Cancelled);
    EXPECT_TRUE(pieces.empty());
}

// A path that does not exist is Unreadable, while an archive lacking its main part is Damaged with
// part naming the default part sought. The same failure object is reused, so each check sees the
// latest read's result.
TEST_F(DocxStream, FailuresSayTheirKind) {
    EXPECT_FALSE(read(m_dir / "none.docx"));
    EXPECT_EQ(failure.fault, Fault::Unreadable);
    const std::string missing = m_dir / "missing.docx";
    test::buildZip(missing, {{"[Content_Types].xml", "<Types/>"}});
    EXPECT_FALSE(read(missing));
    EXPECT_EQ(failure.fault, Fault::Damaged);
    EXPECT_EQ(failure.part, "word/document.xml");
}

}  // namespace
}  // namespace unitarc::preview

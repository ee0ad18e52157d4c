// Word-processing documents as text: real files, a document made here for runs, tabs, breaks,
// tables and text boxes, and damaged or hostile packages that must fail cleanly.
#include <gtest/gtest.h>

#include <string>

#include "preview/docx.h"
#include "tests/paths.h"
#include "tests/support/tempdir.h"
#include "zipbuild.h"

namespace unitarc::preview {
namespace {

const std::string kDocx = UNITARC_SHARED_FIXTURES "/docx/";

std::string documentXml(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
           R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><w:body>)" +
           body + "</w:body></w:document>";
}

// The main part found through the package's relationships, under a name of its own.
test::ZipParts documentParts(const std::string& body) {
    return {{"_rels/.rels",
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
             R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument")"
             R"( Target="/word/main.xml"/></Relationships>)"},
            {"word/main.xml", documentXml(body)}};
}

class Docx : public ::testing::Test {
protected:
    std::string zip(const test::ZipParts& parts) { return test::buildZip(m_dir / "scratch.zip", parts); }
    test::TempDir m_dir;
};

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
        ASSERT_TRUE(text) << c.file << ": " << text.cause();
        EXPECT_EQ(*text, c.text) << c.file;
    }
}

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
    std::string deep;
    for (int i = 0; i < 100'000; ++i) deep += "<w:p>";
    const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa">)"
                               R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>)"
                               R"(<d><p>&c;&c;&c;&c;&c;&c;&c;&c;</p></d>)";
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
        {"part over the size bound", zip({{"word/document.xml", std::string((64u << 20) + 1, ' ')}}),
         "larger than a preview reads"},
    };
    for (const auto& c : cases) {
        const auto text = readDocxBytes(c.bytes);
        EXPECT_FALSE(text) << c.what;
        EXPECT_NE(text.cause().find(c.cause), std::string::npos) << c.what << ": " << text.cause();
    }
}

}  // namespace
}  // namespace unitarc::preview

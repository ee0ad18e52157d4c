// Office Open XML workbooks: real files of several writers, a workbook made here for the cell
// types and dates, and damaged or hostile packages that must fail cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "preview/sheet.h"
#include "preview/xlsx.h"
#include "tests/paths.h"
#include "tests/support/tempdir.h"
#include "zipbuild.h"

namespace unitarc::preview {
namespace {

// Fixture workbooks written by other programs, read by path.
const std::string kXlsx = UNITARC_SHARED_FIXTURES "/xlsx/";

// The default namespace plus the r prefix that the workbook's r:id attributes use.
constexpr const char* kNs = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
                            R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
// Joined with a short type such as "worksheet" to form a relationship's Type.
constexpr const char* kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Builds one Relationship element, e.g. relationship("rId1", "worksheet",
// "worksheets/sheet1.xml"); the id, type and target are inserted without escaping.
std::string relationship(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelType + type + "\" Target=\"" + target + "\"/>";
}

// Wraps Relationship elements in a package relationships part.
std::string relationships(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           body + "</Relationships>";
}

// Builds a worksheet part whose sheetData holds the given rows.
std::string worksheet(const std::string& rows) {
    return std::string("<worksheet") + kNs + "><sheetData>" + rows + "</sheetData></worksheet>";
}

// A workbook of two sheets, the second's part named by an absolute target with "..".
test::ZipParts workbookParts(const std::string& sheetRows, const std::string& workbookPr = "") {
    // The root rels lead to xl/workbook.xml, which lists "数据" as rId1 and "Second" as rId2. The
    // target of rId2 is absolute and resolves through ".." to xl/worksheets/sheet2.xml. Shared
    // string 0 keeps its leading space, and string 1 joins two runs and leaves out its rPh text. A
    // cell's s attribute indexes cellXfs: 0→format 0, 1→14, 2→164, 3→165, 4→166, 5→167, 6→22;
    // there is no index 7 or beyond.
    return {
        {"_rels/.rels", relationships(relationship("rId1", "officeDocument", "xl/workbook.xml"))},
        {"xl/workbook.xml", std::string("<workbook") + kNs + ">" + workbookPr +
                                R"(<sheets><sheet name="数据" sheetId="1" r:id="rId1"/>)"
                                R"(<sheet name="Second" sheetId="2" r:id="rId2"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         relationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                       relationship("rId2", "worksheet", "/xl/charts/../worksheets/sheet2.xml") +
                       relationship("rId3", "sharedStrings", "sharedStrings.xml") +
                       relationship("rId4", "styles", "styles.xml"))},
        {"xl/sharedStrings.xml", std::string("<sst") + kNs + R"(><si><t xml:space="preserve"> lead</t></si>)" +
                                     R"(<si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space="preserve"> and plain</t></r>)" +
                                     R"(<rPh sb="0" eb="1"><t>phonetic</t></rPh></si></sst>)"},
        {"xl/styles.xml", std::string("<styleSheet") + kNs + "><numFmts>" +
                              R"(<numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot; h:mm"/>)"
                              R"(<numFmt numFmtId="165" formatCode="0.00&quot; days&quot;"/>)"
                              R"(<numFmt numFmtId="166" formatCode="[Red]0.00;[Blue]\-0.00"/>)"
                              R"(<numFmt numFmtId="167" formatCode="hh:mm:ss"/></numFmts>)"
                              R"(<cellStyleXfs><xf numFmtId="14"/></cellStyleXfs><cellXfs><xf numFmtId="0"/>)"
                              R"(<xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/>)"
                              R"(<xf numFmtId="167"/><xf numFmtId="22"/></cellXfs></styleSheet>)"},
        {"xl/worksheets/sheet1.xml", worksheet(sheetRows)},
        {"xl/worksheets/sheet2.xml", worksheet("")},
    };
}

// Row 2 and rows 4 to 9 are absent and read as empty. AA is column 27 (index 26), so AB makes 28
// columns. The last row has no r and follows row 10 as row 11 (index 10), and its cells without r
// fill the columns from the first, so the sheet has 11 rows.
const std::string kCellTypes =
    R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
    R"(<c r="C1" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c></row>)"
    R"(<row r="3"><c r="A3" s="1"><v>45000</v></c><c r="B3" s="2"><v>45000.5</v></c>)"
    R"(<c r="C3" s="3"><v>2.5</v></c><c r="D3" s="4"><v>-3</v></c><c r="E3" s="5"><v>0.75</v></c>)"
    R"(<c r="F3" s="6"><v>59</v></c><c r="G3" s="0"><v>4.0</v></c><c r="H3" s="9"><v>1E+20</v></c></row>)"
    R"(<row r="10"><c r="AA10" t="b"><v>0</v></c><c r="AB10" t="b"><v>1</v></c></row>)"
    R"(<row><c t="str"><f>"te"&amp;"xt"</f><v>text</v></c><c t="e"><f>NA()</f><v>#N/A</v></c><c s="1"/></row>)";

class Xlsx : public ::testing::Test {
protected:
    // Writes the parts as a zip through scratch.zip in the test's temporary directory and returns
    // its bytes.
    std::string zip(const test::ZipParts& parts) { return test::buildZip(m_dir / "scratch.zip", parts); }
    test::TempDir m_dir;
};

TEST_F(Xlsx, ReadsTheCellTypesOfAWorkbookMadeHere) {
    const auto book = readXlsxBytes(zip(workbookParts(kCellTypes)));
    ASSERT_TRUE(book) << book.cause();
    ASSERT_EQ(book->sheets.size(), 2u);
    const Sheet& s = book->sheets[0];
    EXPECT_EQ(s.name, "数据");
    EXPECT_EQ(s.rows, 11);
    EXPECT_EQ(s.columns, 28);
    EXPECT_EQ(s.text(0, 0), " lead");
    EXPECT_EQ(s.text(0, 1), "Bold and plain");
    EXPECT_EQ(s.text(0, 2), "inline");
    EXPECT_EQ(s.text(1, 0), "");
    // Serial 45000 in the 1900 system, shown through format 14.
    EXPECT_EQ(s.text(2, 0), "2023-03-15");
    // 45000.5 through format 164: the half day shows as 12:00:00, in the reader's own
    // date-and-time layout rather than the custom code's.
    EXPECT_EQ(s.text(2, 1), "2023-03-15 12:00:00");
    // Format 165 holds no date or time code, so 2.5 stays a number; the colour sections of format
    // 166 leave -3 as -3.
    EXPECT_EQ(s.text(2, 2), "2.5");
    EXPECT_EQ(s.text(2, 3), "-3");
    // Under hh:mm:ss, 0.75 of a day is 18 hours.
    EXPECT_EQ(s.text(2, 4), "18:00:00");
    // Serial 1 is 1900-01-01, so 59 is 1900-02-28.
    EXPECT_EQ(s.text(2, 5), "1900-02-28");
    // The general format drops the trailing ".0".
    EXPECT_EQ(s.text(2, 6), "4");
    EXPECT_EQ(s.text(2, 7), "1E+20");  // a style the workbook lacks is no date
    // For t="b", 0 gives FALSE and 1 gives TRUE.
    EXPECT_EQ(s.text(9, 26), "FALSE");
    EXPECT_EQ(s.text(9, 27), "TRUE");
    // For t="str" and t="e", the cached v is shown rather than the formula in f; the style-only
    // cell C11 is empty.
    EXPECT_EQ(s.text(10, 0), "text");
    EXPECT_EQ(s.text(10, 1), "#N/A");
    EXPECT_EQ(s.text(10, 2), "");
    EXPECT_EQ(book->sheets[1].name, "Second");
    EXPECT_EQ(book->sheets[1].rows, 0);
}

TEST_F(Xlsx, DatesFollowThe1904SystemWhenTheWorkbookSaysSo) {
    const auto book = readXlsxBytes(zip(workbookParts(R"(<row r="1"><c r="A1" s="1"><v>0</v></c>)"
                                                      R"(<c r="B1" s="1"><v>45000</v></c><c r="C1" s="5"><v>0.5</v></c></row>)",
                                                      R"(<workbookPr date1904="1"/>)")));
    ASSERT_TRUE(book) << book.cause();
    // The 1904 system counts from 1904-01-01, so 45000 is 2027-03-16, 1462 days after the
    // 2023-03-15 that the 1900 system gives.
    EXPECT_EQ(book->sheets[0].text(0, 1), "2027-03-16");
    // The time of day does not depend on the date system.
    EXPECT_EQ(book->sheets[0].text(0, 2), "12:00:00");
}

TEST_F(Xlsx, StopsAtTheMemoryBoundAndCutsLongCells) {
    const std::string bytes = zip(workbookParts(kCellTypes));
    SheetLimits memory;
    // A bound of 100 bytes ends the read with Fault::Memory rather than a partial sheet.
    memory.memoryBytes = 100;
    const auto stopped = readXlsxBytes(bytes, memory);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.failure().fault, Fault::Memory);
    SheetLimits cut;
    cut.cellBytes = 3;
    const auto book = readXlsxBytes(bytes, cut);
    ASSERT_TRUE(book) << book.cause();
    // cellBytes counts bytes: "Bold and plain" keeps its first three, followed by kCutMark.
    EXPECT_EQ(book->sheets[0].text(0, 1), std::string("Bol") + std::string(kCutMark));
    // One cell at the sheet's last row and column is a sheet that large, not a refusal.
    const auto far = readXlsxBytes(zip(workbookParts(R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)")));
    ASSERT_TRUE(far) << far.cause();
    // XFD is column 16,384 and row 1,048,576 is the last row; this one cell gives the sheet its
    // full extent, at indices 1,048,575 and 16,383.
    EXPECT_EQ(far->sheets[0].rows, 1048576);
    EXPECT_EQ(far->sheets[0].text(1048575, 16383), "1");
}

// The table of shared strings is read beside the sheet: a cell may name an item the table
// has not reached yet, past the first chunks, and one the table never has.
TEST_F(Xlsx, CellsFindSharedStringsStillBeingReadAndMissOnesThatNeverCome) {
    std::string sst = std::string("<sst") + kNs + ">";
    // 20,000 items, with indices 0 to 19,999.
    for (int i = 0; i < 20'000; ++i) sst += "<si><t>项" + std::to_string(i) + "</t></si>";
    sst += "</sst>";
    // A1 names the last item, B1 item 4096 and A2 item 0.
    auto parts = workbookParts(R"(<row r="1"><c r="A1" t="s"><v>19999</v></c><c r="B1" t="s"><v>4096</v></c></row>)"
                               R"(<row r="2"><c r="A2" t="s"><v>0</v></c></row>)");
    // Swaps the short table from workbookParts for the long one under the same part name.
    for (auto& part : parts)
        if (part.first == "xl/sharedStrings.xml") part.second = sst;
    const auto book = readXlsxBytes(zip(parts));
    ASSERT_TRUE(book) << book.cause();
    EXPECT_EQ(book->sheets[0].text(0, 0), "项19999");
    EXPECT_EQ(book->sheets[0].text(0, 1), "项4096");
    EXPECT_EQ(book->sheets[0].text(1, 0), "项0");

    // Index 20,000 is one past the last item, so the read fails and the cause names the index.
    for (auto& part : parts)
        if (part.first == "xl/worksheets/sheet1.xml") part.second = worksheet(R"(<row><c t="s"><v>20000</v></c></row>)");
    const auto missing = readXlsxBytes(zip(parts));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.cause().find("shared string missing: 20000"), std::string::npos) << missing.cause();
}

TEST(XlsxFixtures, SharedStringsOverSeveralSheets) {
    // Read through readWorkbook, while the fixture tests below call readXlsx directly.
    const auto book = readWorkbook(kXlsx + "testfile.xlsx");
    ASSERT_TRUE(book) << book.cause();
    ASSERT_EQ(book->sheets.size(), 3u);
    const Sheet& s = book->sheets[0];
    EXPECT_EQ(s.name, "Tabelle1");
    EXPECT_EQ(s.rows, 2);
    EXPECT_EQ(s.columns, 2);
    EXPECT_EQ(s.text(0, 0), "Foo");
    EXPECT_EQ(s.text(0, 1), "Bar");
    EXPECT_EQ(s.text(1, 0), "Baz");
    EXPECT_EQ(s.text(1, 1), "Quuk");
    EXPECT_EQ(book->sheets[1].name, "Tabelle2");
    EXPECT_EQ(book->sheets[2].name, "Tabelle3");
    // An empty third sheet is still listed, with 0 rows.
    EXPECT_EQ(book->sheets[2].rows, 0);
}

TEST(XlsxFixtures, EveryCellTypeOfA1904Workbook) {
    const auto book = readXlsx(kXlsx + "testcelltypes.xlsx");
    ASSERT_TRUE(book) << book.cause();
    const Sheet& s = book->sheets.at(0);
    EXPECT_EQ(s.rows, 8);
    EXPECT_EQ(s.text(0, 0), "hello world");
    EXPECT_EQ(s.text(1, 0), "日本語");  // without its phonetic guide
    EXPECT_EQ(s.text(2, 0), "12345");
    EXPECT_EQ(s.text(3, 0), "1.024");
    // A date cell in a 1904 workbook, shown in the same layout as in a 1900 one.
    EXPECT_EQ(s.text(4, 0), "2015-01-01");
    EXPECT_EQ(s.text(5, 0), "TRUE");
    EXPECT_EQ(s.text(6, 0), "30");
    EXPECT_EQ(s.text(7, 0), "#DIV/0!");
    EXPECT_EQ(s.text(7, 1), "error");
}

TEST(XlsxFixtures, InlineRichTextWithAbsoluteTargets) {
    const auto book = readXlsx(kXlsx + "inlineStrings.xlsx");
    ASSERT_TRUE(book) << book.cause();
    ASSERT_EQ(book->sheets.size(), 1u);
    EXPECT_EQ(book->sheets[0].name, "Activity by Day");
    EXPECT_EQ(book->sheets[0].text(0, 1), "HL Retail - North America - Activity by Day - MTD");
}

TEST(XlsxFixtures, MergedCellsShowInTheirFirstCell) {
    const auto book = readXlsx(kXlsx + "merged_cells.xlsx");
    ASSERT_TRUE(book) << book.cause();
    const Sheet& s = book->sheets.at(0);
    EXPECT_EQ(s.rows, 7);
    EXPECT_EQ(s.columns, 3);
    // A merged range keeps its text in its first cell only; the other cells of the range read as
    // empty.
    EXPECT_EQ(s.text(1, 0), "01.01.2016");
    EXPECT_EQ(s.text(2, 0), "");
    EXPECT_EQ(s.text(2, 2), "23");
    EXPECT_EQ(s.text(6, 1), "Happy New Year!");
    EXPECT_EQ(s.text(6, 2), "");
}

TEST(XlsxFixtures, WorkbooksOfOtherWriters) {
    const auto online = readXlsx(kXlsx + "googleDocsTest.xlsx");
    ASSERT_TRUE(online) << online.cause();
    EXPECT_EQ(online->sheets.at(0).text(0, 0), "This is a test spreadsheet");
    EXPECT_EQ(online->sheets.at(0).text(1, 1), "hello hello");

    const auto wps = readXlsx(kXlsx + "wpsBlankLineTest.xlsx");
    ASSERT_TRUE(wps) << wps.cause();
    const Sheet& s = wps->sheets.at(0);
    EXPECT_EQ(s.rows, 5);
    EXPECT_EQ(s.columns, 3);
    EXPECT_EQ(s.text(0, 0), "编号");
    // A blank second row stays in place as an empty row rather than being dropped.
    EXPECT_EQ(s.text(1, 0), "");
    EXPECT_EQ(s.text(2, 0), "编号");
    EXPECT_EQ(s.text(4, 2), "编号");
}

TEST(XlsxFixtures, AWorkbookWithoutItsWorksheetsFails) {
    const auto book = readXlsx(kXlsx + "badfile_noWorksheets.xlsx");
    ASSERT_FALSE(book);
    // The workbook part is present but its sheet parts are absent, which gives "part missing".
    EXPECT_NE(book.cause().find("part missing"), std::string::npos) << book.cause();
}

TEST_F(Xlsx, ReadWorkbookTakesTheExtensionInAnyCase) {
    // A mixed-case extension that readWorkbook must still recognise.
    const std::string copy = m_dir / "Book.XlSx";
    std::filesystem::copy_file(kXlsx + "testfile.xlsx", copy);
    const auto book = readWorkbook(copy);
    ASSERT_TRUE(book) << book.cause();
    EXPECT_EQ(book->sheets.size(), 3u);
}

// The archive's sizes of every entry, local and central, overwritten with `size`.
std::string withDeclaredSizes(std::string zip, std::uint32_t size) {
    // In the ZIP format, the uncompressed size is four little-endian bytes at offset 22 of a local
    // header and at offset 24 of a central directory entry. Every match of each signature is
    // overwritten, except one too close to the end to hold the field.
    const auto patch = [&](const std::string& signature, std::size_t offset) {
        // The search resumes four bytes on, past the signature just found.
        for (auto at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4))
            if (at + offset + 4 <= zip.size())
                for (int i = 0; i < 4; ++i) zip[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    patch(std::string("PK\x03\x04", 4), 22);
    patch(std::string("PK\x01\x02", 4), 24);
    return zip;
}

TEST_F(Xlsx, DamagedAndHostilePackagesFailCleanly) {
    // Both helpers take the parts by value and return a changed copy, so base stays intact for
    // every case.
    const auto replaced = [](test::ZipParts parts, const std::string& name, const std::string& bytes) {
        for (auto& part : parts)
            if (part.first == name) part.second = bytes;
        return parts;
    };
    const auto without = [](test::ZipParts parts, const std::string& name) {
        std::erase_if(parts, [&](const auto& part) { return part.first == name; });
        return parts;
    };
    const auto base = workbookParts(kCellTypes);
    const std::string wb = "xl/workbook.xml";
    std::string deep;
    // 100,000 opening tags that are never closed.
    for (int i = 0; i < 100'000; ++i) deep += "<a>";
    // Each entity is ten of the one before: a is 10 characters, b 100, c 1,000, d 10,000 and e
    // 100,000, so the sheet name would reach 800,000 characters. This document and the next are
    // expected to fail with a cause naming the document type.
    const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE workbook [<!ENTITY a "aaaaaaaaaa">)"
                               R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">)"
                               R"(<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">)"
                               R"(]><workbook><sheets><sheet name="&e;&e;&e;&e;&e;&e;&e;&e;" r:id="rId1"/></sheets></workbook>)";
    const std::string external = R"(<?xml version="1.0"?><!DOCTYPE workbook [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
                                 R"(<workbook><sheets><sheet name="&x;" r:id="rId1"/></sheets></workbook>)";
    std::string huge = std::string("<worksheet") + kNs + "><sheetData>";
    // 65 << 20 = 68,157,440 spaces of whitespace inside sheetData, and the sheet is otherwise
    // empty.
    huge += std::string((65u << 20), ' ');
    huge += "</sheetData></worksheet>";
    const std::string good = zip(base);
    const auto withSheet = [&](const std::string& bytes) {
        return zip(replaced(base, "xl/worksheets/sheet1.xml", bytes));
    };
    // Built once and used after the table, both with its true sizes and with sizes declared as 10.
    const std::string hugeZip = withSheet(huge);

    // cause is a substring to look for in the failure's cause. Empty input fails as a missing part
    // rather than as a non-zip, and half an archive fails as no zip. XFE is one column past the
    // last, XFD, and rows are numbered from 1, so r="0" is out of range. A size of 0xFFFFFFF0
    // declared for every entry is refused as larger than a preview reads.
    const struct {
        const char* what;
        std::string bytes;
        const char* cause;  // a part of the failure's cause
    } cases[] = {
        {"not a zip", "PK\x03\x04 certainly not an archive", "not a zip archive"},
        {"empty", "", "part missing"},
        {"no workbook part", zip({{"[Content_Types].xml", "<Types/>"}}), "part missing"},
        {"no sheets", zip(replaced(base, wb, std::string("<workbook") + kNs + "><sheets/></workbook>")), "no sheets"},
        {"sheet part missing", zip(without(base, "xl/worksheets/sheet1.xml")), "part missing: xl/worksheets/sheet1.xml"},
        {"malformed sheet", withSheet("<worksheet><sheetData><row>"), "xl/worksheets/sheet1.xml: line 1"},
        {"deep nesting", zip(replaced(base, wb, deep)), "nested too deep"},
        {"entity expansion", zip(replaced(base, wb, laughs)), "document type"},
        {"external entity", zip(replaced(base, wb, external)), "document type"},
        {"shared string missing", withSheet(worksheet(R"(<row><c t="s"><v>7</v></c></row>)")), "shared string missing"},
        {"column past the last", withSheet(worksheet(R"(<row><c r="XFE1"><v>1</v></c></row>)")), "bad cell reference"},
        {"row zero", withSheet(worksheet(R"(<row r="0"><c><v>1</v></c></row>)")), "row number out of range"},
        {"sizes declared huge", withDeclaredSizes(good, 0xFFFFFFF0u), "larger than a preview reads"},
        {"truncated archive", good.substr(0, good.size() / 2), "not a zip archive"},
    };
    // Every case must fail, and its cause must contain the expected words.
    for (const auto& c : cases) {
        const auto book = readXlsxBytes(c.bytes);
        EXPECT_FALSE(book) << c.what;
        EXPECT_NE(book.cause().find(c.cause), std::string::npos) << c.what << ": " << book.cause();
    }
    // A sheet is parsed as it inflates: past any size a whole part was once held to, it
    // reads, whatever sizes the archive declares.
    for (const std::string& bytes : {hugeZip, withDeclaredSizes(hugeZip, 10)}) {
        const auto book = readXlsxBytes(bytes);
        ASSERT_TRUE(book) << book.cause();
        // The sheet holds only whitespace, so it has 0 rows.
        EXPECT_EQ(book->sheets.at(0).rows, 0);
    }
}

TEST_F(Xlsx, DeclaredSizesAreNotTrustedWhenSmaller) {
    // A declared size of 10 is smaller than every real part, yet reading still reaches the last
    // row, index 10, whose second cell is "#N/A".
    const auto book = readXlsxBytes(withDeclaredSizes(zip(workbookParts(kCellTypes)), 10));
    ASSERT_TRUE(book) << book.cause();
    EXPECT_EQ(book->sheets.at(0).text(10, 1), "#N/A");
}

}  // namespace
}  // namespace unitarc::preview

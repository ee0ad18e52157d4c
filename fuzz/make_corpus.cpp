// Writes the seed corpora into the folder given (fuzz/corpus): small packages from the package
// builder, their descriptions and basic information, and row tables for the writer in the
// writer target's input format. Node ids are drawn afresh, so each run writes other bytes.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "tools/packagekit/office_samples.h"
#include "tools/packagekit/package_builder.h"
#include "tools/packagekit/zip_image.h"

namespace {

namespace stdfs = std::filesystem;
using namespace unitarc::packagekit;

// Creates the folder first, so a target subfolder such as "writer" or "xlsx" need not exist yet.
// It truncates any earlier seed of the same name and throws if the file could not be opened or
// written, and that stops the whole run.
void put(const stdfs::path& folder, const std::string& name, const std::string& bytes) {
    stdfs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

// Reads the file back as raw bytes, so the archive the builder wrote lands in the corpus
// unchanged.
std::string slurp(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts one item under each of the four categories, nesting folders up to two deep and adding a
// project template. The other packages start from this one or stand beside it.
PackageBuilder typical() {
    PackageBuilder p("E001", "测试单位");
    p.baseItem("DWDZ", "单位地址", "北京市");
    p.add(Category::FinanceData, financialPair("资产负债表", {{"BBRQ", "报表日期", "2023-12-31"}}, "xls"));
    p.add(Category::FinanceRes, folder("2023年", {file("凭证", "凭证.PDF", "pdf")}));
    p.add(Category::TransRes, folder("合同", {folder("采购", {file("甲", "甲.DOC", "doc")})}));
    p.add(Category::AuditRes, projectTemplate({folder("底稿", {file("审计报告", "审计报告.TXT", "txt")})}));
    return p;
}

struct Package {
    std::string name;
    PackageBuilder builder;
};

// Each package differs from the typical one in a way a reader must cope with, and its name becomes
// the seed's file name in every target folder.
std::vector<Package> packages() {
    std::vector<Package> out;
    out.push_back({"typical", typical()});

    // Starts as a copy of the typical package, then switches to a GB2312 description, cp936 entry
    // names, backslash separators and stored entries.
    PackageBuilder legacy = typical();
    legacy.options.description = Encoding::Gb2312;
    legacy.options.cp936Names = true;
    legacy.options.backslashes = true;
    legacy.options.store = true;
    out.push_back({"legacy", legacy});

    // Uses a lower-case entity code, and has no top folder, no folder entries and an indented
    // description. Its two files differ only in the case of their extension.
    PackageBuilder flat("e002", "小写单位");
    flat.options.topFolder = false;
    flat.options.folderEntries = false;
    flat.options.indent = true;
    flat.add(Category::TransRes, {file("清单", "清单.xls", "x"), file("清单", "清单.XLS", "y")});
    out.push_back({"flat", flat});

    // Both folders get the same node id on purpose, and the financial pair carries no items.
    PackageBuilder repeated("E003", "重复单位");
    Material a = folder("甲", {file("一", "一.TXT")});
    a.nodeId = "AAAAAAAA";
    Material b = folder("乙", {file("二", "二.TXT")});
    b.nodeId = "AAAAAAAA";
    repeated.add(Category::FinanceRes, {a, b});
    repeated.add(Category::FinanceData, financialPair("利润表", {}));
    out.push_back({"repeated_ids", repeated});

    // Adds a folder named "..", a raw entry whose path climbs out of the entity folder, and a
    // symlink entry pointing outside the package.
    PackageBuilder hostile("E004", "坏单位");
    hostile.add(Category::TransRes, folder("..", {file("x", "x.TXT")}));
    hostile.rawEntry("E004/../escape.txt", "no");
    hostile.symlinkEntry("E004/link", "/etc/passwd");
    out.push_back({"hostile", hostile});

    // Writes no basic-information file and leaves out the audit category entirely.
    PackageBuilder bare("E005", "无基本信息");
    bare.withoutBaseInfo();
    bare.omitCategory(Category::AuditRes);
    out.push_back({"no_base_info", bare});
    return out;
}

// --- the writer's input: see writer_fuzzer.cpp
struct WriterRow {
    // The two parent bits choose the parent: 1 for UnderZero, 2 for UnderEarlier, 3 for UnderAny.
    // For example, File|Kq|Stored|UnderEarlier is 1+2+4+32 = 39, and (39 >> 4) & 3 = 2, so a
    // parent byte follows.
    unsigned flags;       // file 1, kqtag 2, stored 4, same time 8, parent << 4, other entity 64, long name 128
    // Written only when the parent bits are 2 or 3; otherwise it is ignored.
    int parent;           // the parent's number for parents 2 and 3
    std::string name, fileName;
};
enum : unsigned { File = 1, Kq = 2, Stored = 4, SameTime = 8, UnderZero = 1u << 4, UnderEarlier = 2u << 4,
                  UnderAny = 3u << 4, OtherEntity = 64, LongName = 128 };
// Sets the first byte of the input. Of these bits, only OwnCode changes what writerInput appends:
// a code is written only when it is set.
enum : unsigned { BaseInfo = 1, OwnCode = 2, Whole = 4 };

// Prefixes the text with its length as one byte and counts UTF-8 bytes, not characters. The long
// name "一二三四五六七八九十一二三" has 13 characters at 3 bytes each, which is 39 bytes and fits the 40-byte
// field. Anything longer throws rather than being cut short.
std::string text(const std::string& s, std::size_t max) {
    if (s.size() > max) throw std::runtime_error("a writer text longer than its field: " + s);
    return std::string(1, static_cast<char>(s.size())) + s;
}

// Lays the input out in this order: entity byte, the optional code, the basic information, the
// kind byte, then each row's flags, an optional parent byte, its name and its file name. Kinds 3
// to 6 become bytes 0 to 3.
std::string writerInput(unsigned entity, const std::string& code, const std::string& baseInfo, int kind,
                        const std::vector<WriterRow>& rows) {
    std::string out(1, static_cast<char>(entity));
    if (entity & OwnCode) out += text(code, 12);
    out += text(baseInfo, 96);
    out += static_cast<char>(kind - 3);
    for (const WriterRow& r : rows) {
        out += static_cast<char>(r.flags);
        if ((r.flags >> 4 & 3) >= 2) out += static_cast<char>(r.parent);
        out += text(r.name, 40);
        out += text(r.fileName, 40);
    }
    return out;
}

// Writes one seed for each kind from 3 to 6. The info string is 54 bytes in UTF-8, well within the
// 96-byte field.
void writerSeeds(const stdfs::path& folder) {
    const std::string info = "<基本信息><BSJDWSBM>W001</BSJDWSBM></基本信息>";
    // Gives entity byte BaseInfo|Whole = 5. The rows pair XML and XLS files of one name, and the
    // last row sets SameTime.
    put(folder, "finance_data", writerInput(BaseInfo | Whole, "", info, 3, {
        {Kq, 0, "财务数据", ""},
        {File | Kq | Stored | UnderEarlier, 0, "资产负债表", "资产负债表.XML"},
        {File | Kq | Stored | UnderEarlier, 0, "资产负债表", "资产负债表.XLS"},
        {File | Kq | Stored | SameTime | UnderEarlier, 0, "利润表", "利润表.XML"},
    }));
    // Gives the entity its own lower-case code and no basic information. Its files differ in the
    // case of their extensions.
    put(folder, "finance_materials", writerInput(OwnCode, "w001", "", 4, {
        {Kq, 0, "财务资料", ""},
        {Kq | UnderEarlier, 0, "2023年", ""},
        {File | Kq | Stored | UnderEarlier, 1, "凭证", "凭证.PDF"},
        {File | Kq | Stored | SameTime | UnderEarlier, 1, "旧", "旧.TXT"},
        {File | Kq | Stored | UnderEarlier, 1, "新", "新.txt"},
    }));
    // Uses UnderAny parents that point to later rows, plus rows flagged OtherEntity and UnderZero,
    // so the writer meets parent links it cannot simply follow in order.
    put(folder, "loops", writerInput(0, "", "", 5, {
        {Kq, 0, "业务资料", ""},
        {Kq | UnderAny, 2, "甲", ""},
        {Kq | UnderAny, 1, "乙", ""},
        {File | Kq | Stored | UnderAny, 1, "丙", "丙.DOC"},
        {Kq | OtherEntity | UnderEarlier, 0, "丁", ""},
        {Kq | UnderZero, 0, "戊", ""},
        {File | Kq | UnderEarlier, 0, "笔记", "|2"},
    }));
    // Uses row names that are "..", "." or empty, or that contain a slash or a backslash, together
    // with a name of the maximum length.
    put(folder, "audit", writerInput(BaseInfo, "", info, 6, {
        {Kq, 0, "审计资料", ""},
        {Kq | UnderEarlier, 0, "审计项目模板", ""},
        {File | Kq | UnderEarlier, 1, "底稿", "|1"},
        {Kq | UnderEarlier, 0, "..", ""},
        {File | Kq | Stored | UnderEarlier, 0, "a/b", "c\\d.TXT"},
        {File | Kq | Stored | UnderEarlier, 0, "x", "."},
        {Kq | UnderEarlier, 0, "", ""},
        {Kq | LongName | UnderEarlier, 0, "一二三四五六七八九十一二三", ""},
    }));
}

// --- workbooks and documents for the office readers, small and whole
const std::string kSheetNs = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
                             R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
const std::string kRelNs = R"( xmlns="http://schemas.openxmlformats.org/package/2006/relationships")";
const std::string kDocNs = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

// Adds the parts to the archive in the order given, so each workbook or document always has the
// same entry layout.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& parts) {
    ZipImage z;
    for (const auto& [name, content] : parts) z.add(name, content);
    return z.bytes();
}

// The first sheet relationship uses a relative target and the second an absolute one. The shared
// strings include rich-text runs and a phonetic run. In the styles, cell style 1 uses built-in
// format 14 and style 2 uses custom format 164.
std::string workbook(const std::string& sheet, bool date1904) {
    return zipOf({
        {"[Content_Types].xml", R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
        {"_rels/.rels", "<Relationships" + kRelNs + R"(><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml", "<workbook" + kSheetNs + ">" + (date1904 ? R"(<workbookPr date1904="1"/>)" : "") +
                                R"(<sheets><sheet name="资产负债表" sheetId="1" r:id="rId1"/><sheet name="空" sheetId="2" r:id="rId2"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels", "<Relationships" + kRelNs + R"(><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"},
        {"xl/sharedStrings.xml", "<sst" + kSheetNs + R"(><si><t>项目</t></si><si><r><t>富</t></r><r><t>文本</t></r><rPh><t>ふ</t></rPh></si></sst>)"},
        {"xl/styles.xml", "<styleSheet" + kSheetNs + R"(><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd hh:mm"/></numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>)"},
        {"xl/worksheets/sheet1.xml", "<worksheet" + kSheetNs + "><sheetData>" + sheet + "</sheetData></worksheet>"},
        {"xl/worksheets/sheet2.xml", "<worksheet" + kSheetNs + "><sheetData/></worksheet>"},
    });
}

std::string document(const std::string& body) {
    return zipOf({
        {"[Content_Types].xml", R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
        {"_rels/.rels", "<Relationships" + kRelNs + R"(><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
        {"word/document.xml", "<w:document" + kDocNs + "><w:body>" + body + "</w:body></w:document>"},
    });
}

void officeSeeds(const stdfs::path& corpus) {
    // Skips row 2. Row 3 covers a number, a date, a date-time, a boolean, an error, a formula with
    // its cached value and a cell with no reference.
    put(corpus / "xlsx", "cells.xlsx",
        workbook(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>内联</t></is></c></row>)"
                 R"(<row r="3"><c r="A3"><v>1234.5</v></c><c r="B3" s="1"><v>45291</v></c><c r="C3" s="2"><v>45291.75</v></c>)"
                 R"(<c r="D3" t="b"><v>1</v></c><c r="E3" t="e"><v>#DIV/0!</v></c><c r="F3"><f>A3*2</f><v>2469</v></c><c t="str"><v>无位置</v></c></row>)",
                 false));
    // Places cell AA10 inside the row numbered 1, so the row number and the cell reference
    // disagree, and uses the 1904 date system.
    put(corpus / "xlsx", "date1904.xlsx", workbook(R"(<row r="1"><c r="AA10" s="1"><v>0</v></c></row>)", true));
    // Covers preserved spaces, tabs, breaks, a table, deleted text and field instruction text in
    // the paragraphs.
    put(corpus / "docx", "paragraphs.docx",
        document(R"(<w:p><w:r><w:t>审计报告</w:t></w:r></w:p><w:p><w:r><w:t xml:space="preserve">甲 </w:t><w:tab/><w:t>乙</w:t><w:br/><w:t>丙</w:t></w:r></w:p>)"
                 R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>一</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>二</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
                 R"(<w:p><w:del><w:r><w:delText>删</w:delText></w:r></w:del><w:r><w:instrText>PAGE</w:instrText></w:r></w:p>)"));
    // Writes a document whose body is empty but that is otherwise a complete archive.
    put(corpus / "docx", "empty.docx", document(""));
    // The demo's kind: shared strings, numbers and dates; a table made of tabbed paragraphs.
    put(corpus / "xlsx", "sample.xlsx",
        sampleWorkbook({{"明细", {{"日期", "金额"}, {"date:45672", "1250000"}}}, {"空", {}}}));
    put(corpus / "docx", "sample.docx", sampleDocument({"标题", "项目\t金额", "支出\t1,000.00", "结尾"}));
}

}  // namespace

// Exits with 2 on wrong usage, 1 when any seed fails, and 0 after every corpus is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_corpus CORPUS_FOLDER\n");
        return 2;
    }
    try {
        const stdfs::path corpus = argv[1];
        // The process's own scratch folder: two runs at once must not remove each other's archives.
        const unitarc::fuzz::Folder archives("packages");
        const stdfs::path scratch = archives.path();
        for (const Package& p : packages()) {
            // Writes the archive through the builder into scratch, then copies its bytes into the
            // extract corpus.
            put(corpus / "extract", p.name + ".zip", slurp(p.builder.write((scratch / (p.name + ".zip")).string())));
            const std::string description = p.builder.description();
            const std::string baseInfo = p.builder.baseInfo();
            put(corpus / "description", p.name + ".xml", description);
            put(corpus / "entity_code", p.name + ".xml", baseInfo);
            // The xml target's first byte: 0 text, 1 file edited and saved, 3 file read only.
            put(corpus / "xml", p.name + "_text.xml", std::string(1, '\0') + description);
            // Uses the same description as the line before, marked for editing and saving.
            put(corpus / "xml", p.name + "_file.xml", std::string(1, '\1') + description);
            // Uses the basic information rather than the description, marked as read only.
            put(corpus / "xml", p.name + "_base.xml", std::string(1, '\3') + baseInfo);
        }
        writerSeeds(corpus / "writer");
        officeSeeds(corpus);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_make_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}

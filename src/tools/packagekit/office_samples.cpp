#include "tools/packagekit/office_samples.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

#include "tools/packagekit/zip_image.h"

namespace unitarc::packagekit {

namespace {

const std::string kSheetNs = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
                             R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
const std::string kRelNs = R"( xmlns="http://schemas.openxmlformats.org/package/2006/relationships")";
const std::string kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kDocNs = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string relationship(const std::string& id, const std::string& type, const std::string& target) {
    return R"(<Relationship Id=")" + id + R"(" Type=")" + kRelType + type + R"(" Target=")" + target + R"("/>)";
}

std::string contentTypes() {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
}

bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    std::size_t used = 0;
    try {
        (void)std::stod(s, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == s.size();
}

std::string columnName(std::size_t column) {
    std::string name;
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

}  // namespace

std::string sampleWorkbook(const std::vector<SampleSheet>& sheets) {
    if (sheets.empty()) throw std::invalid_argument("a workbook needs a sheet");
    ZipImage z;
    z.add("[Content_Types].xml", contentTypes());
    z.add("_rels/.rels", "<Relationships" + kRelNs + ">" + relationship("rId1", "officeDocument", "xl/workbook.xml") +
                             "</Relationships>");
    std::string workbook = "<workbook" + kSheetNs + "><sheets>";
    std::string rels = "<Relationships" + kRelNs + ">";
    std::vector<std::string> strings;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        workbook += R"(<sheet name=")" + escaped(sheets[i].name) + R"(" sheetId=")" + n + R"(" r:id="rId)" + n + R"("/>)";
        rels += relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        std::string data;
        for (std::size_t r = 0; r < sheets[i].rows.size(); ++r) {
            data += R"(<row r=")" + std::to_string(r + 1) + R"(">)";
            for (std::size_t c = 0; c < sheets[i].rows[r].size(); ++c) {
                const std::string& value = sheets[i].rows[r][c];
                if (value.empty()) continue;
                const std::string ref = columnName(c) + std::to_string(r + 1);
                if (value.starts_with("date:")) {
                    data += R"(<c r=")" + ref + R"(" s="1"><v>)" + value.substr(5) + "</v></c>";
                } else if (isNumber(value)) {
                    data += R"(<c r=")" + ref + R"("><v>)" + value + "</v></c>";
                } else {
                    data += R"(<c r=")" + ref + R"(" t="s"><v>)" + std::to_string(strings.size()) + "</v></c>";
                    strings.push_back(value);
                }
            }
            data += "</row>";
        }
        z.add("xl/worksheets/sheet" + n + ".xml", "<worksheet" + kSheetNs + "><sheetData>" + data + "</sheetData></worksheet>");
    }
    rels += relationship("rId" + std::to_string(sheets.size() + 1), "sharedStrings", "sharedStrings.xml") +
            relationship("rId" + std::to_string(sheets.size() + 2), "styles", "styles.xml") + "</Relationships>";
    z.add("xl/workbook.xml", workbook + "</sheets></workbook>");
    z.add("xl/_rels/workbook.xml.rels", rels);
    std::string sst = "<sst" + kSheetNs + ">";
    for (const std::string& s : strings) sst += "<si><t>" + escaped(s) + "</t></si>";
    z.add("xl/sharedStrings.xml", sst + "</sst>");
    z.add("xl/styles.xml", "<styleSheet" + kSheetNs + R"(><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)");
    return z.bytes();
}

std::string sampleDocument(const std::vector<std::string>& paragraphs) {
    auto paragraph = [](const std::string& text) {
        std::string runs = "<w:p><w:r>";
        std::size_t from = 0;
        for (std::size_t tab = text.find('\t'); ; tab = text.find('\t', from)) {
            const std::string part = text.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
            if (!part.empty()) runs += R"(<w:t xml:space="preserve">)" + escaped(part) + "</w:t>";
            if (tab == std::string::npos) break;
            runs += "<w:tab/>";
            from = tab + 1;
        }
        return runs + "</w:r></w:p>";
    };
    auto isRow = [&](std::size_t i) { return i < paragraphs.size() && paragraphs[i].find('\t') != std::string::npos; };

    std::string body;
    for (std::size_t i = 0; i < paragraphs.size();) {
        if (isRow(i) && isRow(i + 1)) {
            body += "<w:tbl>";
            for (; isRow(i); ++i) {
                body += "<w:tr>";
                std::size_t from = 0;
                for (std::size_t tab = paragraphs[i].find('\t'); ; tab = paragraphs[i].find('\t', from)) {
                    body += "<w:tc>" + paragraph(paragraphs[i].substr(from, tab == std::string::npos ? std::string::npos : tab - from)) + "</w:tc>";
                    if (tab == std::string::npos) break;
                    from = tab + 1;
                }
                body += "</w:tr>";
            }
            body += "</w:tbl>";
            continue;
        }
        body += paragraph(paragraphs[i++]);
    }

    ZipImage z;
    z.add("[Content_Types].xml", contentTypes());
    z.add("_rels/.rels", "<Relationships" + kRelNs + ">" + relationship("rId1", "officeDocument", "word/document.xml") +
                             "</Relationships>");
    z.add("word/document.xml", "<w:document" + kDocNs + "><w:body>" + body + "</w:body></w:document>");
    return z.bytes();
}

}  // namespace unitarc::packagekit

#pragma once
// Small, whole Office Open XML files made here: a workbook of text rows and a document of
// paragraphs, for the demo workspace and the seed corpora of the office readers.
#include <string>
#include <vector>

namespace unitarc::packagekit {

struct SampleSheet {
    std::string name;
    // By row. A text that reads as a number is written as a number; "date:N" is serial day N
    // in a date format; anything else is a shared string.
    std::vector<std::vector<std::string>> rows;
};

// The bytes of an .xlsx with these sheets (at least one).
std::string sampleWorkbook(const std::vector<SampleSheet>& sheets);

// The bytes of a .docx: one paragraph per text; a paragraph that holds tabs becomes a table
// row when it follows or precedes another such paragraph.
std::string sampleDocument(const std::vector<std::string>& paragraphs);

}  // namespace unitarc::packagekit

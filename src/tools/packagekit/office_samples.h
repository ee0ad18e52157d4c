#pragma once
// Small, whole office files made here: a workbook of text rows (Office Open XML or the older
// binary format) and a document of paragraphs, for the demo workspace and the seed corpora of
// the office readers.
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

// The bytes of an .xls (BIFF8 in a compound file) with these sheets (at least one; a text of at
// most 255 characters, a sheet name of at most 31).
std::string sampleBinaryWorkbook(const std::vector<SampleSheet>& sheets);

// The bytes of a .docx: one paragraph per text; a paragraph that holds tabs becomes a table
// row when it follows or precedes another such paragraph.
std::string sampleDocument(const std::vector<std::string>& paragraphs);

}  // namespace unitarc::packagekit

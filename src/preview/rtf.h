#pragma once
// Rich text for the read-only text preview: a small converter of our own, since no library
// of this platform reads RTF for the toolkit.
#include <cstddef>
#include <string>
#include <string_view>

namespace unitarc::preview {

struct RtfLimits {
    std::size_t outputBytes = 32u << 20;  // the HTML stops there, its open elements closed
    int groupDepth = 256;                 // groups nested deeper are skipped with their content
};

// The document's text as an HTML fragment of paragraphs (<p>), line breaks (<br>) and spans
// for bold, italic, underline and font size, nothing else: every character of text escaped,
// no scripts, links, pictures or other resources. Table cells are separated by tabs and rows
// end their lines. Any bytes convert without failure; what is not RTF reads as plain text.
std::string rtfToHtml(std::string_view rtf, const RtfLimits& limits = {});

}  // namespace unitarc::preview

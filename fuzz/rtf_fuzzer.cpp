// The rich-text converter over any bytes: it never fails, stops at its output bound with its
// elements closed, and gives only the few elements it knows, with every other "<" escaped,
// in well-formed UTF-8. The bounds are small here so that inputs reach them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "preview/rtf.h"

namespace {

using namespace unitarc;

// What may follow a "<" in the converter's output; the attributes are the converter's own.
constexpr std::string_view kElements[] = {"<p style=\"", "</p>", "<br>", "<span style=\"", "</span>"};

void checkMarkup(const std::string& html) {
    int paragraphs = 0, spans = 0;
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        const std::string_view rest = std::string_view(html).substr(at);
        std::string_view element;
        for (std::string_view e : kElements)
            if (rest.starts_with(e)) element = e;
        if (element.empty()) fuzz::fail("an element the converter does not make", rest.substr(0, 40));
        if (element.ends_with('"')) {
            // An attribute's value holds none of the characters that would end it or open markup.
            const std::size_t close = html.find("\">", at + element.size());
            if (close == std::string::npos) fuzz::fail("an attribute that does not end", rest.substr(0, 40));
            if (html.find_first_of("<>\"", at + element.size()) != close)
                fuzz::fail("markup inside an attribute", rest.substr(0, 80));
        }
        if (element == kElements[0]) ++paragraphs;
        if (element == kElements[1] && --paragraphs < 0) fuzz::fail("a paragraph closed that was not open");
        if (element == kElements[3]) ++spans;
        if (element == kElements[4] && --spans < 0) fuzz::fail("a span closed that was not open");
    }
    if (paragraphs != 0 || spans != 0) fuzz::fail("an element left open");
    if (html.find('>') != std::string::npos) {
        // Every ">" ends one of the elements: text escapes its own.
        std::size_t open = 0;
        for (char c : html) {
            if (c == '<') ++open;
            if (c == '>' && open-- == 0) fuzz::fail("an unescaped \">\" in the text");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view rtf(reinterpret_cast<const char*>(data), size);
    preview::RtfLimits limits;
    limits.outputBytes = 16384;
    limits.groupDepth = 24;
    const std::string html = preview::rtfToHtml(rtf, limits);
    // Past the bound only the closing tags of what is open: a paragraph and a span.
    if (html.size() > limits.outputBytes + 16) fuzz::fail("the output passed its bound", std::to_string(html.size()));
    if (!fuzz::isUtf8(html)) fuzz::fail("the output is not UTF-8");
    checkMarkup(html);
    return 0;
}

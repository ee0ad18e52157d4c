// The RTF converter: formatting, code pages, Unicode, destinations, tables, and hostile bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "preview/rtf.h"

namespace unitarc::preview {
namespace {

// P, S and E wrap each run in the expected output: "Hello" is expected as P + S + "Hello" + E, and
// an empty paragraph as P + "</p>" with no span.
const std::string P = "<p style=\"margin:0;white-space:pre-wrap\">";
const std::string S = "<span style=\"font-size:12pt\">";
const std::string E = "</span></p>";

// Builds an opening span whose style begins with font-size; callers add further declarations after
// the size, as in span("12pt;font-weight:bold").
std::string span(const std::string& style) { return "<span style=\"font-size:" + style + "\">"; }

// The name becomes the test's suffix through the name generator below, so each one must be unique
// and made only of letters and digits.
struct RtfCase {
    const char* name;
    std::string rtf;
    std::string html;
};

class RtfToHtml : public testing::TestWithParam<RtfCase> {};

// The whole fragment is compared, so every span boundary and the order of style declarations in a
// case are part of what is expected.
TEST_P(RtfToHtml, GivesTheFragment) { EXPECT_EQ(rtfToHtml(GetParam().rtf), GetParam().html); }

INSTANTIATE_TEST_SUITE_P(
    Preview, RtfToHtml,
    testing::Values(
        RtfCase{"Plain", R"({\rtf1\ansi Hello})" "\r\n", P + S + "Hello" + E},
        RtfCase{"Paragraphs", R"({\rtf1 a\par b})", P + S + "a" + E + P + S + "b" + E},
        RtfCase{"EmptyParagraphKept", R"({\rtf1 a\par\par b})", P + S + "a" + E + P + "</p>" + P + S + "b" + E},
        RtfCase{"LineBreak", R"({\rtf1 a\line b})", P + S + "a<br>b" + E},
        RtfCase{"BoldOnAndOff", R"({\rtf1 a\b b\b0 c})",
                P + S + "a</span>" + span("12pt;font-weight:bold") + "b</span>" + S + "c" + E},
        RtfCase{"GroupRestoresItalic", R"({\rtf1 {\i x}y})",
                P + span("12pt;font-style:italic") + "x</span>" + S + "y" + E},
        RtfCase{"UnderlineAndPlain", R"({\rtf1\ul u\ulnone n\b\i\ul z\plain p})",
                P + span("12pt;text-decoration:underline") + "u</span>" + S + "n</span>" +
                    span("12pt;font-weight:bold;font-style:italic;text-decoration:underline") + "z</span>" + S + "p" +
                    E},
        RtfCase{"HalfPointSize", R"({\rtf1\fs21 x})", P + span("10.5pt") + "x" + E},
        RtfCase{"TextEscaped", R"({\rtf1 <script>&"\{\}\\})", P + S + "&lt;script&gt;&amp;&quot;{}\\" + E},
        RtfCase{"GbkByAnsiCodePage", R"({\rtf1\ansi\ansicpg936 \'c9\'f3\'bc\'c6})", P + S + "审计" + E},
        RtfCase{"GbkByFontCharset", R"({\rtf1\ansi\deff0{\fonttbl{\f0\fnil\fcharset134 \'cb\'ce\'cc\'e5;}}\f0 \'c9\'f3})",
                P + S + "审" + E},
        RtfCase{"GbkTrailByteAsLiteral", "{\\rtf1\\ansicpg936 \\'95\\\\}", P + S + "昞" + E},
        RtfCase{"Windows1252ByDefault", R"({\rtf1\ansi caf\'e9 \'80})", P + S + "café €" + E},
        RtfCase{"UnicodeWithFallback", R"({\rtf1\uc1\u23457?\u35745?})", P + S + "审计" + E},
        RtfCase{"NegativeUnicode", R"({\rtf1\u-29791?})", P + S + "计" + E},
        RtfCase{"UnicodeSkipsTwoBytes", R"({\rtf1\ansicpg936\uc2\u23457\'c9\'f3x})", P + S + "审x" + E},
        RtfCase{"SurrogatePair", R"({\rtf1\u-10179?\u-8704?})", P + S + "\xF0\x9F\x98\x80" + E},
        RtfCase{"DestinationsSkipped",
                R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red255;}{\stylesheet{\s0 Normal;}}{\info{\title T}})"
                R"({\*\generator W;}{\pict\pngblip 89504e47}{\header H}body})",
                P + S + "body" + E},
        RtfCase{"FieldShowsItsResultWithoutLink", R"({\rtf1{\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link}}})",
                P + S + "link" + E},
        RtfCase{"TableRowsAsTabbedLines", R"({\rtf1\trowd\cellx1000\cellx2000 A\cell B\cell\row\trowd C\cell\cell D\cell\row})",
                P + S + "A\tB" + E + P + S + "C\t\tD" + E},
        RtfCase{"BinarySkipped", "{\\rtf1 a\\bin3 {}}b}", P + S + "ab" + E},
        RtfCase{"NamedCharacters", R"({\rtf1 a\emdash b\tab c\~d\ldblquote})",
                P + S + "a\xE2\x80\x94" "b\tc\xC2\xA0" "d\xE2\x80\x9C" + E},
        RtfCase{"Alignment", R"({\rtf1\qc x\par\pard y})",
                "<p style=\"margin:0;white-space:pre-wrap;text-align:center\">" + S + "x" + E + P + S + "y" + E},
        RtfCase{"NotRtfReadsAsText", "plain <b>", P + S + "plain &lt;b&gt;" + E},
        RtfCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every '<' opens one of the converter's own elements, and the text is UTF-8.
void expectSafeHtml(const std::string& html) {
    // An escaped '<' appears as &lt;, so any '<' that does not start one of these came through
    // from the input.
    static const char* allowed[] = {"<p style=\"", "</p>", "<span style=\"", "</span>", "<br>"};
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        bool known = false;
        for (const char* tag : allowed) known = known || html.compare(at, std::strlen(tag), tag) == 0;
        ASSERT_TRUE(known) << html.substr(at, 40);
    }
    std::size_t i = 0;
    while (i < html.size()) {
        const auto c = static_cast<unsigned char>(html[i]);
        // The lead byte sets the width: below 0x80 one byte, 0xC2 to 0xDF two, 0xE0 to 0xEF three,
        // 0xF0 and up four. The range 0x80 to 0xC1 holds continuation bytes or overlong leads and
        // gives 0, which fails the assertion below. For example, 0xE4 must be followed by two
        // continuation bytes.
        const std::size_t width = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        ASSERT_NE(width, 0u) << "bad lead byte at " << i;
        // A sequence must not run past the end of the string.
        ASSERT_LE(i + width, html.size());
        // Every continuation byte must have the form 10xxxxxx.
        for (std::size_t k = 1; k < width; ++k) ASSERT_EQ(static_cast<unsigned char>(html[i + k]) & 0xC0, 0x80);
        i += width;
    }
}

TEST(RtfToHtmlHostile, RandomBytesGiveSafeHtml) {
    // A fixed seed draws the same 200 inputs on every run, so a failure repeats.
    std::mt19937 random(20240601);
    const std::string alphabet = "{}\\'*uc0123456789-abfinparlsxt \xC9\xF3\x80\xFF<>&\"";
    for (int round = 0; round < 200; ++round) {
        std::string bytes(2000, '\0');
        for (char& b : bytes)
            b = random() % 4 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        expectSafeHtml(rtfToHtml(bytes));
    }
}

TEST(RtfToHtmlHostile, DeepNestingIsCut) {
    // With 200,000 opening braces, the text inside is expected to be dropped, while the document
    // after the closing braces is still read.
    const std::string deep = std::string(200000, '{') + "deep" + std::string(200000, '}') + "{\\rtf1 after}";
    const std::string html = rtfToHtml(deep);
    EXPECT_EQ(html.find("deep"), std::string::npos);
    EXPECT_NE(html.find("after"), std::string::npos);
}

// Past the bound only the closing tags of what is open, a span and a paragraph, however the
// input reaches it: markup that opens a run, cells, line breaks and paragraphs count too.
TEST(RtfToHtmlHostile, OutputStopsAtItsBoundWhateverReachesIt) {
    // Puts n copies of s into one group after the RTF header.
    auto repeat = [](const std::string& s, int n) {
        std::string out = "{\\rtf1 ";
        for (int i = 0; i < n; ++i) out += s;
        return out + "}";
    };
    // The single run of text is 3 << 20 = 3,145,728 letters followed by one three-byte character,
    // so a bound can fall inside that character.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"paragraphs", repeat("\\b x\\b0 y\\par ", 200000)},
        {"one run of text", "{\\rtf1 " + std::string(3 << 20, 'a') + "\xE2\x82\xAC}"},
        {"many cells, then text", "{\\rtf1 " + std::string(900, 'a') + "\\par " + repeat("\\cell ", 400000) + "b}"},
        {"a style per character", repeat("\\b a\\i b\\ul c\\fs31 \\qc d\\plain ", 200000)},
        {"line breaks", repeat("\\line ", 400000)},
        {"escaped characters", repeat("\\pard\\qj\"<>&", 400000)},
    };
    // The bounds are 1 MiB, 1000 bytes and 1 byte; at 1 byte only closing tags fit.
    for (std::size_t bound : {std::size_t{1} << 20, std::size_t{1000}, std::size_t{1}}) {
        RtfLimits limits;
        limits.outputBytes = bound;
        for (const auto& [what, rtf] : cases) {
            const std::string html = rtfToHtml(rtf, limits);
            // The allowance is the 11 bytes of "</span></p>", so at bound 1 the fragment may be at
            // most 12 bytes.
            EXPECT_LE(html.size(), bound + std::string("</span></p>").size()) << what << ", bound " << bound;
            expectSafeHtml(html);
        }
    }
}

TEST(RtfToHtmlHostile, HugeNumbersAndLongWordsAreHarmless) {
    const std::string rtf = "{\\rtf1\\uc99999999999\\u99999999999 a\\fs-5 b\\bin-3 c\\" + std::string(100000, 'x') +
                            "123 d\\u-99999 e}";
    expectSafeHtml(rtfToHtml(rtf));
    // 20013 lies between 0x800 and 0xFFFF, so its UTF-8 form is three bytes; it must still appear
    // after a fallback count of 99999.
    EXPECT_NE(rtfToHtml("{\\rtf1\\uc99999 \\u20013 abc}").find("\xE4\xB8\xAD"), std::string::npos);
}

}  // namespace
}  // namespace unitarc::preview

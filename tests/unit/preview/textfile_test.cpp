// Text files in the encodings offices write.
#include <gtest/gtest.h>

#include "preview/textfile.h"

namespace unitarc::preview {
namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text;
};

class DecodeText : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeText, GivesUtf8) { EXPECT_EQ(decodeText(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Preview, DecodeText,
    testing::Values(DecodeCase{"Utf8", "审计\r\nabc", "审计\r\nabc"},
                    DecodeCase{"Utf8WithMark", "\xEF\xBB\xBF审计", "审计"},
                    DecodeCase{"Gbk", "\xC9\xF3\xBC\xC6", "审计"},
                    DecodeCase{"GbkOutsideGb2312", "\x86\xAA", "啰"},
                    DecodeCase{"OverlongUtf8ReadsAsGbk", "\xC0\xAF", "蜡"},
                    DecodeCase{"NeitherUtf8NorGbk", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
                    DecodeCase{"CutGbkKeepsTheRest", "\xC9\xF3\xBC", "审\xEF\xBF\xBD"},
                    DecodeCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace unitarc::preview

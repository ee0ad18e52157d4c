#include "store/attributes.h"

#include <gtest/gtest.h>

#include <optional>

namespace unitarc::store {
namespace {

struct DateCase {
    const char* name;
    const char* typed;
    std::optional<double> day;
};

class ParseDateTime : public ::testing::TestWithParam<DateCase> {};

TEST_P(ParseDateTime, takesADateWithOrWithoutItsTime) { EXPECT_EQ(parseDateTime(GetParam().typed), GetParam().day); }

// 2024-03-05 as a day number.
constexpr double kDay = 45356;

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDateTime,
    ::testing::Values(DateCase{"aDate", "2024-03-05", kDay}, DateCase{"shortForms", "2024/3/5", kDay},
                      DateCase{"blanksAround", "  2024-3-5 ", kDay},
                      DateCase{"hoursAndMinutes", "2024-03-05 12:30", kDay + (12 * 3600 + 30 * 60) / 86400.0},
                      DateCase{"withSeconds", "2024-03-05\t06:00:30", kDay + (6 * 3600 + 30) / 86400.0},
                      DateCase{"anHourTooMany", "2024-03-05 24:00", std::nullopt},
                      DateCase{"aLoneHour", "2024-03-05 12", std::nullopt},
                      DateCase{"notANumber", "2024-03-05 1a:00", std::nullopt},
                      DateCase{"threeWords", "2024-03-05 12:00 x", std::nullopt},
                      DateCase{"noDate", "明天", std::nullopt}, DateCase{"nothing", "   ", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct TypedCase {
    const char* name;
    const char* column;
    db::Value current;
    const char* typed;
    std::optional<db::Value> value;
};

class TypedValue : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedValue, followsTheKindOfTheValueItReplaces) {
    const TypedCase& c = GetParam();
    EXPECT_EQ(typedValue(c.column, c.current, c.typed), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedValue,
    ::testing::Values(TypedCase{"aDateOverADate", "归档时间", 1.0, "2024-3-5", db::Value(kDay)},
                      TypedCase{"aDateColumnThatWasEmpty", "财务资料日期", db::Value(), "2024-3-5", db::Value(kDay)},
                      TypedCase{"nothingClearsADate", "成文时间", 1.0, " ", db::Value()},
                      TypedCase{"noDate", "成文时间", db::Value(), "不是日期", std::nullopt},
                      TypedCase{"anInteger", "KQTag", 1LL, " 12 ", db::Value(12LL)},
                      TypedCase{"noInteger", "KQTag", 1LL, "12x", std::nullopt},
                      TypedCase{"textAsTyped", "文号", std::string("a"), " 审〔2024〕1号", db::Value(std::string(" 审〔2024〕1号"))}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace unitarc::store

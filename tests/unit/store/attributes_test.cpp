/*
 * Table-driven tests of three attribute helpers. parseDateTime turns typed text into a day number.
 * typedValue picks the stored value's kind from the column and the value it replaces.
 * attributeFault names the first item that cannot be stored. Each case's name becomes its test
 * name.
 */
#include "store/attributes.h"

#include <gtest/gtest.h>

#include <optional>

namespace unitarc::store {
namespace {

struct DateCase {
    const char* name;
    const char* typed;
    // nullopt when the text is refused; otherwise the day number with the time of day as its
    // fraction.
    std::optional<double> day;
};

class ParseDateTime : public ::testing::TestWithParam<DateCase> {};

TEST_P(ParseDateTime, takesADateWithOrWithoutItsTime) { EXPECT_EQ(parseDateTime(GetParam().typed), GetParam().day); }

// 2024-03-05 as a day number.
constexpr double kDay = 45356;

// A time adds its seconds over 86,400. For example 12:30 adds 45,000/86,400 ≈ 0.5208. 24:00, a
// bare hour, a non-digit or a third word makes the whole text refused.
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

// Date columns become kDay whether they held a date or nothing, and a blank clears them. KQTag
// takes a trimmed integer. Text is kept exactly as typed, leading blank included.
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

struct FaultCase {
    const char* name;
    const char* caption;
    const char* value;
    const char* fault;  // "" when the item is fit
};

class AttributeFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AttributeFault, namesTheFirstItemThatCannotBeStored) {
    const FaultCase& c = GetParam();
    // A fit item before it does not hide it; one after it is not reached.
    const std::vector<AttributeRow> rows{{"单位地址", "某市"}, {c.caption, c.value}, {"被审计单位名称", ""}};
    const std::string fault = attributeFault({rows[0], rows[1]});
    EXPECT_EQ(fault, c.fault);
    // When c is fit, the full list reaches the blank name, which becomes the first fault.
    if (std::string(c.fault).empty()) {
        EXPECT_EQ(attributeFault(rows), "被审计单位名称不能为空！");
    }
}

// A blank name faults but a blank date does not. Months take 1 to 12, 全年 and 上半年. Amounts take a
// sign, thousands commas and decimals.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeFault,
    ::testing::Values(FaultCase{"aName", "被审计单位名称", "某单位", ""},
                      FaultCase{"anEmptyName", "被审计单位名称", "  ", "被审计单位名称不能为空！"},
                      FaultCase{"aDate", "报表日期", "2024-02-29", ""},
                      FaultCase{"anEmptyDate", "报表日期", "", ""},
                      FaultCase{"aDayThatDoesNotExist", "报表日期", "2023-02-29",
                                "[报表日期]不是有效的日期：2023-02-29（应如 2025-01-31）"},
                      FaultCase{"aYear", "会计期间年份", "2025", ""},
                      FaultCase{"noYear", "会计期间年份", "二〇二五", "[会计期间年份]不是有效的年份：二〇二五"},
                      FaultCase{"aMonth", "会计期间月份", "12", ""},
                      FaultCase{"theWholeYear", "会计期间月份", "全年", ""},
                      FaultCase{"monthNinetyNine", "会计期间月份", "99", "[会计期间月份]应为1至12的月份或“全年”：99"},
                      FaultCase{"anAmount", "注册资本", "-1,250,000.50", ""},
                      FaultCase{"noAmount", "注册资本", "12万", "[注册资本]不是有效的数字：12万"},
                      FaultCase{"halfAYear", "会计期间月份", "上半年", ""},
                      FaultCase{"aUnitOfAmounts", "金额单位", "万元", ""},
                      FaultCase{"freeText", "单位性质", "行政单位", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttributeFault, aValueItsValueSpaceListsIsFit) {
    const std::vector<AttributeRow> rows{{"会计期间月份", "第一季度"}, {"报表日期", "期末"}};
    // The second list gives each row, in order, extra comma-separated values. 期初 does not cover
    // 期末, so the date still faults while 第一季度 is now fit.
    EXPECT_EQ(attributeFault(rows, {"全年, 第一季度", "期初"}), "[报表日期]不是有效的日期：期末（应如 2025-01-31）");
    EXPECT_EQ(attributeFault(rows, {"全年,第一季度", "期初,期末"}), "");
    EXPECT_EQ(attributeFault(rows), "[会计期间月份]应为1至12的月份或“全年”：第一季度");
}

}  // namespace
}  // namespace unitarc::store

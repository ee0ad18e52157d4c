// Numbers and day numbers as the grids show them.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "preview/format.h"

namespace unitarc::preview {
namespace {

struct NumberCase {
    const char* name;
    double value;
    const char* text;
};

class FormatNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(FormatNumber, WritesFifteenDigitsAtMost) { EXPECT_EQ(formatNumber(GetParam().value), GetParam().text); }

// 0.1 + 0.2 is 0.30000000000000004, which fifteen significant digits round to 0.3. 1e15 needs
// sixteen digits, so it switches to exponent form with at least two exponent digits, as 1E-05
// shows. Negative zero loses its sign. Each name must be a valid test name: letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(
    Preview, FormatNumber,
    testing::Values(NumberCase{"Integer", 100000, "100000"}, NumberCase{"NegativeZero", -0.0, "0"},
                    NumberCase{"Fraction", -2500.5, "-2500.5"}, NumberCase{"SumOfTenths", 0.1 + 0.2, "0.3"},
                    NumberCase{"Large", 1e15, "1E+15"}, NumberCase{"Small", 0.00001, "1E-05"},
                    NumberCase{"NotANumber", std::nan(""), "NaN"},
                    NumberCase{"Infinite", -std::numeric_limits<double>::infinity(), "-INF"}),
    [](const auto& info) { return std::string(info.param.name); });

// setlocale's returned name may be overwritten by the next call, so it is copied before switching.
// The test skips when the locale is absent and restores the saved one at the end.
TEST(FormatNumberLocale, KeepsThePointUnderACommaLocale) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before ? before : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale here";
    EXPECT_EQ(formatNumber(12345.67), "12345.67");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

struct DateCase {
    const char* name;
    double day;
    const char* text;
};

class FormatDateTime : public testing::TestWithParam<DateCase> {};

TEST_P(FormatDateTime, WritesDateAndTimeOfTheDayNumber) {
    EXPECT_EQ(formatDateTime(GetParam().day), GetParam().text);
}

// Day 0 is 1899-12-30 on the real calendar, so day 60 is 1900-02-28 and day -728 is 1898-01-01.
// Whole days print only a date, and a pure fraction prints only a time. For -1.25, the whole part
// -1 gives the date and the 0.25 left gives 06:00:00. 1.9999999999 is 86399.99999 seconds into the
// day, which rounds to the next midnight. Past 9999-12-31 the plain number is printed.
INSTANTIATE_TEST_SUITE_P(
    Preview, FormatDateTime,
    testing::Values(DateCase{"Epoch", 0, "1899-12-30"}, DateCase{"Date", 44532, "2021-12-02"},
                    DateCase{"DateAndTime", 44532.5, "2021-12-02 12:00:00"},
                    DateCase{"TimeOnly", 0.75, "18:00:00"},
                    DateCase{"Before1900", -728, "1898-01-01"},
                    DateCase{"Before1900WithTime", -1.25, "1899-12-29 06:00:00"},
                    DateCase{"SecondRoundsToNextDay", 1.9999999999, "1900-01-01"},
                    DateCase{"LeapDay", 60, "1900-02-28"}, DateCase{"Year9999", 2958465, "9999-12-31"},
                    DateCase{"OutOfRange", 1e9, "1000000000"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace unitarc::preview

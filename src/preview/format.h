#pragma once
// Values as a grid shows them, the same for every reader.
#include <cstddef>
#include <string>
#include <string_view>

namespace unitarc::preview {

// Up to 15 significant digits, "." as decimal separator whatever the locale, no trailing
// zeros: 42, 12345.67, -2500.5, 1E+15.
std::string formatNumber(double value);

// A day number since 1899-12-30 (the fraction the time of day, measured forward from the
// date even before 1899) as "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss", or "hh:mm:ss" for a time
// without date. Outside the years 100 to 9999 the number itself.
std::string formatDateTime(double dayNumber);

// A number format code shows a date or time: a date or time letter outside quoted text,
// brackets and escaped characters.
bool isDateFormatCode(std::string_view code);
// The built-in number formats that show a date or time, the East Asian ones among them.
bool isBuiltInDateFormat(std::size_t id);
// A workbook's serial number, in its 1900 or 1904 date system, as formatDateTime's day number.
double dayNumber(double serial, bool date1904);

}  // namespace unitarc::preview

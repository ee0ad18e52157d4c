#pragma once
// Values as a grid shows them, the same for every reader.
#include <string>

namespace unitarc::preview {

// Up to 15 significant digits, "." as decimal separator whatever the locale, no trailing
// zeros: 42, 12345.67, -2500.5, 1E+15.
std::string formatNumber(double value);

// A day number since 1899-12-30 (the fraction the time of day, measured forward from the
// date even before 1899) as "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss", or "hh:mm:ss" for a time
// without date. Outside the years 100 to 9999 the number itself.
std::string formatDateTime(double dayNumber);

}  // namespace unitarc::preview

#include "preview/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace unitarc::preview {

std::string formatNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0) return "0";  // also -0
    char buf[40];
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15).ptr;
    std::string out(buf, end);
    for (char& c : out)
        if (c == 'e') c = 'E';
    return out;
}

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::string formatDateTime(double dayNumber) {
    constexpr double kFirst = -657434;         // 0100-01-01
    constexpr double kPastLast = 2958466;      // 10000-01-01
    if (!std::isfinite(dayNumber) || dayNumber < kFirst || dayNumber >= kPastLast)
        return formatNumber(dayNumber);
    double whole = std::trunc(dayNumber);
    long long seconds = std::llround(std::fabs(dayNumber - whole) * 86400.0);
    if (seconds >= 86400) {
        whole += 1;
        seconds = 0;
    }
    char buf[48];
    if (whole == 0 && seconds != 0) {
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
        return buf;
    }
    int year = 0, month = 0, day = 0;
    civilFromDays(static_cast<long long>(whole) - 25569, year, month, day);
    if (seconds == 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld:%02lld", year, month, day, seconds / 3600,
                      seconds / 60 % 60, seconds % 60);
    }
    return buf;
}

// A format code shows a date or time when it has a date or time letter outside quoted text,
// brackets (colours, conditions, locales) and escaped characters.
bool isDateFormatCode(std::string_view code) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const auto close = code.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (c == '[') {
            const auto close = code.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else {
            switch (c) {
                case 'y': case 'Y': case 'm': case 'M': case 'd': case 'D':
                case 'h': case 'H': case 's': case 'S':
                    return true;
                default:
                    break;
            }
        }
    }
    return false;
}

// Built-in formats: 14-22 and 45-47 everywhere; 27-36 and 50-58 are the East Asian
// locales' dates and times, which files from such offices use without defining them.
bool isBuiltInDateFormat(std::size_t id) {
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// A serial number of the workbook's date system as the day number formatDateTime() takes.
double dayNumber(double serial, bool date1904) {
    if (serial >= 0 && serial < 1) return serial;  // a time of day
    if (date1904) return serial + 1462;
    // The 1900 system counts a 29 February 1900 that never was: before it, a day more.
    return serial < 60 ? serial + 1 : serial;
}

}  // namespace unitarc::preview

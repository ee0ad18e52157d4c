/*
 * Turns a failure kind, an optional part name and a file size into the Chinese sentence shown to
 * the user, with sizeText writing the size.
 */
#include "preview/result.h"

#include <cstdio>

namespace unitarc::preview {

std::string sizeText(std::uintmax_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " 字节";
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // Stops at TB, so 2^51 bytes end as 2048.0 TB; 43,200,000 bytes go to 42187.5 KB, then to 41.2
    // MB.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string faultText(Fault fault, std::string_view part, std::intmax_t fileBytes) {
    std::string text;
    switch (fault) {
    case Fault::Damaged:
        text = "文件已损坏";
        // The part name goes in full-width brackets only when one is given.
        if (!part.empty()) text += "（部件 " + std::string(part) + "）";
        break;
    case Fault::Encrypted: text = "文件已加密，需要先在原程序中取消密码"; break;
    case Fault::Memory: text = "内存不足以显示这个文件"; break;
    case Fault::Unsupported: text = "不支持这个文件的格式"; break;
    case Fault::Busy: text = "文件正被其他程序使用，请稍后再试"; break;
    case Fault::TimedOut: text = "读取文件超时，文件可能已损坏"; break;
    case Fault::Unreadable: text = "文件不能读取"; break;
    case Fault::Cancelled: text = "已取消"; break;
    }
    // A negative size, the default, adds nothing; zero shows as 0 字节.
    if (fileBytes >= 0) text += "。文件大小：" + sizeText(static_cast<std::uintmax_t>(fileBytes));
    return text;
}

}  // namespace unitarc::preview

// The workbook reader over any bytes as an archive: sheets within their bounds whose cells are
// UTF-8, or a failure with a cause; nothing is written anywhere.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support.h"
#include "preview/xlsx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace unitarc;
    preview::SheetLimits limits;
    limits.memoryBytes = 1u << 20;
    limits.cellBytes = 4096;
    const auto book = preview::readXlsxBytes({reinterpret_cast<const char*>(data), size}, limits);
    if (!book) {
        if (book.cause().empty()) fuzz::fail("a failure without a cause");
        return 0;
    }
    if (book->sheets.empty()) fuzz::fail("a workbook read without sheets");
    for (const preview::Sheet& sheet : book->sheets) {
        if (!fuzz::isUtf8(sheet.name)) fuzz::fail("a sheet name that is not UTF-8", sheet.name);
        fuzz::checkSheet(sheet, limits);
    }
    return 0;
}

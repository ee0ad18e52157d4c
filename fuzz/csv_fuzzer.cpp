// The CSV reader over any bytes: a sheet within its bounds whose cells are UTF-8 and whose
// shape agrees with what it says, or a failure with a cause.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "preview/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace unitarc;
    preview::SheetLimits limits;
    limits.memoryBytes = 1u << 20;
    limits.cellBytes = 4096;
    const auto sheet = preview::parseCsv({reinterpret_cast<const char*>(data), size}, limits);
    if (!sheet) {
        if (sheet.cause().empty()) fuzz::fail("a failure without a cause");
        return 0;
    }
    fuzz::checkSheet(*sheet, limits);
    return 0;
}

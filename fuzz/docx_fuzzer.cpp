// The word-processing reader over any bytes as an archive: UTF-8 text or a failure with a
// cause; nothing is written anywhere.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support.h"
#include "preview/docx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace unitarc;
    const auto text = preview::readDocxBytes({reinterpret_cast<const char*>(data), size});
    if (!text) {
        if (text.cause().empty()) fuzz::fail("a failure without a cause");
        return 0;
    }
    if (!fuzz::isUtf8(*text)) fuzz::fail("the text is not UTF-8");
    return 0;
}

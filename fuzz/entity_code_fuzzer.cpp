// The entity code read from a package's basic-information file: any bytes give a code or
// "-1", and a code the import may use is always one plain path component.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support.h"
#include "package/format.h"
#include "platform/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace unitarc;
    static const std::string file = fuzz::scratch() + "基本信息.xml";
    fuzz::writeOrDie(file, {reinterpret_cast<const char*>(data), size});

    const std::string code = package::readEntityCode(file);
    if (package::isUsableEntityCode(code)) {
        if (!fs::isPlainComponent(code) || code == "-1") fuzz::fail("a usable code is no plain component", code);
        if (code.find('/') != std::string::npos || code.find('\\') != std::string::npos || code == "." || code == "..")
            fuzz::fail("a usable code names another folder", code);
    }
    // The same file read twice gives the same code.
    if (package::readEntityCode(file) != code) fuzz::fail("the code differs between two readings", code);
    return 0;
}

// The host program's interfaces for other modules: the Word export of a working paper and
// the registration of a data package.
#include "svc/state.h"
#include "svc/utf8.h"

#pragma GCC visibility push(default)
#include "unitarc/host_abi.h"
#pragma GCC visibility pop

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>

using namespace hostwork::detail;

namespace {

// RTF text: ASCII as it is (control characters escaped), everything else as \uN? in
// UTF-16 units, which every RTF reader understands.
std::string rtfText(const std::string& utf8) {
    // Escapes backslash and braces because they are RTF syntax, and turns each newline into \line
    // so that lines break inside the same paragraph. Printable ASCII is copied byte for byte, and
    // every code point from 0x80 upward goes through unit.
    std::string out;
    const auto unit = [&out](char16_t u) { out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?"; };
    forEachCodePoint(utf8, [&](char32_t u) {
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u >= 0x20 && u < 0x80) {
            out += static_cast<char>(u);
        } else if (u >= 0x10000) {  // a surrogate pair
            // For example, U+1F600 minus 0x10000 is 0xF600. Shifting right by 10 gives 0x3D, so
            // the high unit is 0xD83D, and the low 10 bits (0x200) give 0xDE00.
            unit(static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
        } else if (u >= 0x80) {
            unit(static_cast<char16_t>(u));
        }
    });
    return out;
}

std::string localStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "";
    // When localtime_r fails, text stays empty, so the stamp is "" rather than uninitialised
    // bytes. The formatted stamp is 19 characters, which fits the 32-byte buffer.
    if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The working paper's caption from the current project's resources; the type's caption or
// name when it is not there.
std::string paperCaption(const std::string& typeName, const std::string& param) {
    // Any database exception falls through to the type name, so a caption lookup never makes the
    // export fail.
    try {
        if (sqlite3* db = projectDb()) {
            hostwork::sql::Statement st(db, "SELECT ResCaption FROM KQ_ResTrv WHERE ResTypeName = ?1 AND ResParam = ?2");
            st.bind(1, typeName).bind(2, param);
            // An empty caption counts as absent, and the next source is tried.
            if (st.step() && !st.text(0).empty()) return st.text(0);
        }
        if (sqlite3* db = baseDb()) {
            hostwork::sql::Statement st(db, "SELECT TypeCaption FROM KQ_TypeInfo WHERE TypeName = ?1");
            st.bind(1, typeName);
            if (st.step() && !st.text(0).empty()) return st.text(0);
        }
    } catch (const std::exception&) {
    }
    return typeName;
}

// Returns 1 when the RTF file was written and 0 otherwise. The call is recorded before any check,
// so rejected calls appear in the record too.
int exportDataToWord(const char* resTypeName, const char* resParam, const char* path) {
    try {
        const std::string typeName = str(resTypeName), param = str(resParam), target = str(path);
        record("exportDataToWord", {typeName, param, target});
        if (target.empty()) return 0;
        const std::filesystem::path file(target);
        std::error_code ec;
        // A bare file name has no parent path, and the file is then written relative to the
        // current folder.
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return 0;

        const std::string stamp = localStamp();
        std::string rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 WenQuanYi Micro Hei;}}\n";
        rtf += "\\uc1\\pard\\qc\\b\\fs32 " + rtfText(paperCaption(typeName, param)) + "\\b0\\par\n";
        rtf += "\\pard\\fs22 " + rtfText("资源类型：" + typeName) + "\\par\n";
        rtf += rtfText("参数：" + param) + "\\par\n";
        rtf += rtfText("导出时间：" + stamp) + "\\par\n}\n";

        // Binary mode keeps "\n" untranslated. trunc replaces any earlier export at the same path.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << rtf;
        out.close();
        // close flushes the buffer, so the stream state checked afterwards covers open, write and
        // flush failures.
        return out ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Only records the call and its arguments; nothing is shown.
void referenceDataPackageShow(const char* title, const char* archive, const char* kind, int n) {
    record("ReferenceDataPackage_Show", {str(title), str(archive), str(kind), std::to_string(n)});
}

// Module names are Latin: their letter case does not matter.
bool sameName(const char* a, const char* b) {
    // A null name never matches, not even another null.
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        const auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        // Folds only ASCII a–z to upper case; bytes from 0x80 up must match exactly.
        if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
    }
    // The loop stops when either string ends, so the names are equal only if both end together:
    // "DGG" against "DGGL" fails here.
    return *a == *b;
}

}  // namespace

// Module names match without regard to case, function names match exactly, and the flag is
// ignored. Any other pair yields nullptr.
extern "C" void* KQGetAppInterface(const char* module, const char* function, int /*flag*/) {
    const std::string fn = str(function);
    if (sameName(module, "DGGL") && fn == "exportDataToWord")
        return reinterpret_cast<void*>(&exportDataToWord);
    if (sameName(module, "XMGL") && fn == "ReferenceDataPackage_Show")
        return reinterpret_cast<void*>(&referenceDataPackageShow);
    return nullptr;
}

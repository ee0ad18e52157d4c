// casecore: the current project's basic information as an XML file.
#include "svc/state.h"
#include "svc/utf8.h"

#pragma GCC visibility push(default)
#include "unitarc/host_abi.h"
#pragma GCC visibility pop

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>

using namespace hostwork::detail;

namespace {

// Text for an element or attribute; nullopt for a character XML cannot carry.
std::optional<std::string> escaped(const std::string& text, bool attribute) {
    std::string out;
    bool fit = true;
    forEachCodePoint(text, [&](char32_t cp) {
        switch (cp) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        // Line breaks and tabs survive in attributes only as references.
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\r': out += attribute ? "&#13;" : "\r"; break;
        default:
            if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF)
                fit = false;
            else
                appendUtf8(out, cp);
        }
    });
    if (!fit) return std::nullopt;
    return out;
}

// Replaces the file only once the whole text is written; the new file gets the usual
// permissions (0666 less the umask).
bool writeWhole(const std::string& path, const std::string& bytes) {
    static std::atomic<unsigned> counter{0};
    const std::string temporary = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool written = ::close(fd) == 0 && done == bytes.size();
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

extern "C" int GetPrjInfo(char* out, size_t cap) {
    try {
        const std::string serial = hostwork::currentProject();
        if (serial.empty()) return 0;
        const hostwork::ProjectInfo info = hostwork::projectInfo(serial);
        if (info.serial.empty()) return 0;

        const std::string folder = tempFolder() + "prjinfo/";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return 0;
        const std::string path = folder + "项目基本信息.xml";

        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<项目基本信息>\n";
        bool fit = true;
        const auto field = [&](const char* element, const char* caption, const std::string& value) {
            const auto text = escaped(value, false);
            if (!text) fit = false;
            xml += std::string("    <") + element + " name=\"" + escaped(caption, true).value_or("") + "\">" +
                   text.value_or("") + "</" + element + ">\n";
        };
        field("PrjID", "项目编号", info.serial);
        field("PrjName", "项目名称", info.name);
        field("AuditedCorpID", "被审计单位编码", info.auditedCorpId);
        field("PrjExecuteOrganID", "审计机关代码", info.organId);
        xml += "</项目基本信息>\n";
        if (!fit || !writeWhole(path, xml)) return 0;

        // A path that does not fit would be a wrong path: report it as unavailable.
        if (putText(path, out, cap) >= cap) return 0;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

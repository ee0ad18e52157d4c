/*
 * Builds the package root's fixed paths and the starting text of a new description, and reads the
 * entity code from a basic-information file. Every failure of that read gives the "-1" code, which
 * isUsableEntityCode turns down together with names that are not a single path component.
 */
#include "package/format.h"

#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/xml.h"

namespace unitarc::package {

// The element is self-closed, so the description starts with no folders; its name attribute
// repeats the element's name.
std::string descriptionStart(const std::string& nodeId) {
    return std::string("<?xml version=\"1.0\" encoding=\"gb2312\" ?><") + std::string(kDescriptionElement) +
           " name=\"" + std::string(kDescriptionElement) + "\" nodeid=\"" + nodeId + "\" />";
}

std::string baseInfoFilePath(const std::string& packageRoot) {
    return fs::addSeparator(packageRoot) + std::string(kAllFiles) + "/" + std::string(kBaseInfoFolder) + "/" +
           std::string(kBaseInfoFile);
}

std::string descriptionPath(const std::string& packageRoot) {
    return fs::addSeparator(packageRoot) + std::string(kDescriptionFile);
}

std::string readEntityCode(const std::string& baseInfoFile) {
    try {
        // A missing file, unparsable XML or a root without children all give "-1", as does an
        // exception.
        if (!fs::isFile(baseInfoFile)) return "-1";
        xml::Document document;
        if (!document.loadFile(baseInfoFile)) return "-1";
        const xml::Node root = document.documentElement();
        if (!root || !root.isElement() || !root.hasChildNodes()) return "-1";
        std::string code = "-1";
        for (const xml::Node& child : root.childElements())
            if (text::upperLatin(child.name()) == kEntityCodeItem) code = child.text();
        return code;
    } catch (...) {
        diag::reportCurrent("readEntityCode");
        return "-1";
    }
}

bool isUsableEntityCode(std::string_view code) { return code != "-1" && fs::isPlainComponent(code); }

}  // namespace unitarc::package

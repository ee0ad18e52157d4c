// The XML layer over any bytes: parse (as text, or as a file decoded by its declaration),
// walk every node reading names, texts and attributes, edit, save, and read the result back.
// The first byte picks the way (bit 0 from a file, bit 1 read only, bits 2-3 the encoding
// saved: as declared, UTF-8, gb2312, none); the rest is the document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "fuzz/support.h"
#include "platform/text.h"
#include "platform/xml.h"

namespace {

using namespace unitarc;

// Reads every node as the readers of the system do and checks that the views of the tree agree.
// Returns the number of elements; *gbkNames is cleared when an element or attribute name has a
// character GBK lacks (a name, unlike text, cannot be written as a character reference).
std::size_t walk(const xml::Node& root, bool* gbkNames = nullptr) {
    std::size_t elements = 0;
    std::vector<xml::Node> stack{root};
    while (!stack.empty()) {
        const xml::Node node = stack.back();
        stack.pop_back();
        if (!node.isElement()) {
            if (!node.isText()) fuzz::fail("a child node is neither element nor text");
            (void)node.text();
            continue;
        }
        ++elements;
        if (gbkNames && *gbkNames) {
            std::string names = node.name();
            for (const xmlAttr* a = node.raw()->properties; a; a = a->next)
                names += reinterpret_cast<const char*>(a->name);
            *gbkNames = text::toGbk(names).has_value();
        }
        (void)node.attribute("name");
        (void)node.attributeOr("nodeid", "null");
        (void)node.hasAttributes();
        const std::vector<xml::Node> children = node.childNodes();
        if (node.hasChildNodes() != !children.empty()) fuzz::fail("hasChildNodes disagrees with childNodes");
        if (!children.empty() && node.firstChild().raw() != children.front().raw())
            fuzz::fail("firstChild is not the first of childNodes");
        if (children.empty() || (children.size() == 1 && children.front().isText())) (void)node.text();
        for (const xml::Node& child : children) {
            if (child.parent().raw() != node.raw()) fuzz::fail("a child's parent is another node");
            stack.push_back(child);
        }
        for (const xml::Node& child : node.childElements())
            if (!child.isElement()) fuzz::fail("childElements gave a non-element");
    }
    return elements;
}

// Edits as the writers of the system do: attributes set again and added, an element added,
// a leaf's text set to what it held.
void edit(xml::Document& document) {
    xml::Node root = document.documentElement();
    for (xml::Node element : root.childElements()) {
        if (auto name = element.attribute("name")) element.setAttribute("name", *name);
        element.setAttribute("kqtag", "1");
        const std::vector<xml::Node> children = element.childNodes();
        if (children.size() == 1 && children.front().isText()) element.setText(element.text());
    }
    xml::Node added = root.addElement("文件");
    added.setAttribute("filetag", "1");
    added.setText("基本信息.xml");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const std::string file = fuzz::scratch() + "input.xml";
    static const std::string saved = fuzz::scratch() + "saved.xml";

    const bool fromFile = mode & 1;
    const bool readOnly = fromFile && (mode & 2);
    xml::Document document;
    bool loaded;
    if (fromFile) {
        fuzz::writeOrDie(file, bytes);
        loaded = document.loadFile(file, readOnly ? xml::Document::Use::ReadOnly : xml::Document::Use::Edit);
    } else {
        loaded = document.loadText(bytes);
    }
    if (!loaded) {
        if (document.isLoaded() || document.error().empty()) fuzz::fail("a failed load left a document or no error");
        return 0;
    }
    const xml::Node root = document.documentElement();
    if (!root || !root.isElement()) fuzz::fail("a loaded document has no document element");
    bool gbkNames = true;
    const std::size_t elements = walk(root, &gbkNames);
    // A processing instruction before the document element is named too.
    for (const xmlNode* n = root.raw()->doc->children; n && gbkNames; n = n->next)
        if (n->type == XML_PI_NODE && n->name) gbkNames = text::toGbk(reinterpret_cast<const char*>(n->name)).has_value();
    if (readOnly) return 0;  // a read-only document is never edited nor saved

    edit(document);
    if (walk(document.documentElement()) != elements + 1) fuzz::fail("the added element is not in the tree");

    // What the layer writes, it reads again.
    const std::string text = document.xmlText();
    xml::Document again;
    if (!again.loadText(text)) fuzz::fail("the document's own text does not load", again.error());
    // The save reads again in the encodings the system writes: UTF-8, and gb2312 where every
    // name is in GBK. Others (UTF-7, which libxml2 writes but cannot parse back) need only not
    // break anything.
    static const char* const kEncodings[] = {nullptr, "UTF-8", "gb2312", ""};
    if (const char* e = kEncodings[(mode >> 2) & 3]) document.setEncoding(e);
    const std::string encoding = text::upperLatin(document.encoding());
    const bool readsAgain = encoding.empty() || encoding == "UTF-8" ||
                            ((encoding == "GB2312" || encoding == "GBK") && gbkNames);
    if (document.save(saved) && readsAgain) {
        xml::Document reread;
        if (!reread.loadFile(saved)) fuzz::fail("a saved document does not load", reread.error());
        if (walk(reread.documentElement()) != elements + 1) fuzz::fail("the saved document lost elements");
    }
    return 0;
}

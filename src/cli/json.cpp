/*
 * Turns text, the management tree and an entity's material list into JSON documents. jsonString
 * escapes quotes, backslashes and control bytes, copies each well-formed UTF-8 sequence that
 * utf8Length finds, and puts U+FFFD in place of any other byte. treeJson walks the tree with an
 * explicit stack of (node, next child) pairs: appendNodeHead opens each node's object and its
 * children array, and the array and object are closed once the last child is written.
 * materialsJson writes one flat object per entry, and both documents begin with kJsonVersion.
 */
#include "json.h"

#include <cstdio>
#include <utility>

#include "store/materials.h"
#include "store/schema.h"
#include "store/tree.h"

namespace unitarc::cli {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
std::size_t utf8Length(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // The defaults are the plain continuation range; E0 and F0 narrow it to refuse overlong forms,
    // and F4 to stay at or below U+10FFFF. For example, E0 80 80 gives 0 because 0x80 is below
    // 0xA0.
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text gives 0, so its bytes are replaced one at a
    // time.
    if (at + length > s.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

const char* nodeType(const store::TreeNode& node) {
    // A node without a record, such as a plain grouping node, has no kind or key either.
    if (!node.record) return "node";
    switch (node.record->kind) {
        case schema::number(schema::Kind::ProjectRoot): return "project";
        case schema::number(schema::Kind::Entity): return "entity";
        case schema::number(schema::Kind::BaseInfo): return "baseInfo";
        default: break;
    }
    // The category's node sits right below its entity; it takes the key of the category's
    // root row when the entity has one, else "-1".
    const store::TreeNode* parent = node.parent();
    if (parent && parent->record && parent->record->kind == schema::number(schema::Kind::Entity)) return "category";
    // Below the category, a fileTag of 1 marks a material and anything else a folder.
    return node.record->fileTag == 1 ? "material" : "folder";
}

void appendNodeHead(std::string& out, const store::TreeNode& node) {
    out += "{\"text\":" + jsonString(node.text) + ",\"type\":\"" + nodeType(node) + "\",\"kind\":";
    out += node.record ? std::to_string(node.record->kind) : std::string("null");
    out += ",\"key\":";
    out += node.record ? jsonString(node.record->key) : std::string("null");
    out += ",\"image\":" + std::to_string(node.image) + ",\"children\":[";
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
            out += escaped;
        } else if (const std::size_t n = utf8Length(text, i); n > 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        } else {
            // Only the current byte is replaced, so C3 followed by 'A' gives U+FFFD and then 'A'.
            out += "\xEF\xBF\xBD";
        }
        ++i;
    }
    return out + "\"";
}

std::string treeJson(const std::string& serial, const store::Tree& tree) {
    std::string out = "{\"version\":" + std::to_string(kJsonVersion) + ",\"project\":" + jsonString(serial) +
                      ",\"roots\":[";
    // Each entry: a node whose children are being written, and the next child to write.
    std::vector<std::pair<const store::TreeNode*, std::size_t>> open;
    for (std::size_t r = 0; r < tree.roots.size(); ++r) {
        if (r) out += ',';
        appendNodeHead(out, *tree.roots[r]);
        open.emplace_back(tree.roots[r].get(), 0);
        while (!open.empty()) {
            // The binding is made afresh on each pass, since the emplace_back below may move the
            // stack's entries.
            auto& [node, next] = open.back();
            // Every child is written: the node's children array and object are closed and its
            // parent resumes.
            if (next == node->children().size()) {
                out += "]}";
                open.pop_back();
                continue;
            }
            // A comma precedes every child but the first.
            if (next) out += ',';
            const store::TreeNode& child = *node->children()[next++];
            appendNodeHead(out, child);
            open.emplace_back(&child, 0);
        }
    }
    // Closes the roots array and the document; an empty tree gives "roots":[].
    return out + "]}";
}

std::string materialsJson(const std::string& code, const std::vector<store::MaterialEntry>& entries) {
    std::string out = "{\"version\":" + std::to_string(kJsonVersion) + ",\"entity\":" + jsonString(code) +
                      ",\"materials\":[";
    bool first = true;
    for (const store::MaterialEntry& e : entries) {
        if (!first) out += ',';
        first = false;
        const schema::Category* category = schema::category(e.kind);
        out += "{\"path\":" + jsonString(e.treePath);
        // A kind with no known category gives "".
        out += ",\"category\":" + jsonString(category ? category->name : std::string_view());
        out += ",\"dirId\":" + jsonString(e.dirId);
        out += ",\"fileName\":" + jsonString(e.fileName);
        out += ",\"file\":" + (e.storedFile.empty() ? std::string("null") : jsonString(e.storedFile));
        // A project resource is referred to as "|ResID".
        const bool resource = e.storedFile.empty() && e.fileName.size() > 1 && e.fileName.front() == '|';
        out += ",\"resource\":" + (resource ? jsonString(e.fileName.substr(1)) : std::string("null"));
        out += '}';
    }
    return out + "]}";
}

}  // namespace unitarc::cli

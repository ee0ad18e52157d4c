#include "preview/docx.h"

#include <vector>

#include "preview/zipxml.h"

namespace unitarc::preview {

namespace {

using detail::XmlAttributes;
using detail::XmlHandler;
using detail::ZipPackage;

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The transitional and the strict namespace.
bool isWord(std::string_view uri) {
    return endsWith(uri, "/wordprocessingml/2006/main") || endsWith(uri, "/ooxml/wordprocessingml/main");
}

bool isMarkupCompatibility(std::string_view uri) { return endsWith(uri, "/markup-compatibility/2006"); }

class DocumentHandler : public XmlHandler {
public:
    explicit DocumentHandler(std::size_t maxBytes) : m_maxBytes(maxBytes) {}

    void start(std::string_view name, std::string_view uri, const XmlAttributes&) override {
        if (m_skipped > 0) {
            ++m_skipped;
            return;
        }
        // A fallback repeats its choice's content for older readers.
        if (name == "Fallback" && isMarkupCompatibility(uri)) {
            m_skipped = 1;
            return;
        }
        if (!isWord(uri)) return;
        if (name == "p") {
            m_paragraphs.emplace_back();
        } else if (name == "r") {
            ++m_runs;
        } else if (name == "t") {
            m_inText = true;
        } else if (m_runs > 0 && (name == "tab" || name == "ptab")) {
            append("\t");
        } else if (m_runs > 0 && (name == "br" || name == "cr")) {
            // A row stays one line.
            append(m_tables.empty() ? "\n" : " ");
        } else if (m_runs > 0 && name == "noBreakHyphen") {
            append("-");
        } else if (name == "tbl") {
            m_tables.emplace_back();
        } else if (name == "tr" && !m_tables.empty()) {
            m_tables.back().clear();
        } else if (name == "tc" && !m_tables.empty()) {
            m_tables.back().emplace_back();
        }
    }

    void end(std::string_view name, std::string_view uri) override {
        if (m_skipped > 0) {
            --m_skipped;
            return;
        }
        if (!isWord(uri)) return;
        if (name == "p" && !m_paragraphs.empty()) {
            std::string text = std::move(m_paragraphs.back().text);
            m_paragraphs.pop_back();
            line(text);
        } else if (name == "r" && m_runs > 0) {
            --m_runs;
        } else if (name == "t") {
            m_inText = false;
        } else if (name == "tr" && !m_tables.empty()) {
            std::string row;
            for (std::size_t i = 0; i < m_tables.back().size(); ++i) {
                if (i > 0) row += '\t';
                row += m_tables.back()[i];
            }
            // A nested table's row goes into the cell that holds the table.
            m_tables.pop_back();
            line(row);
            m_tables.emplace_back();
        } else if (name == "tbl" && !m_tables.empty()) {
            m_tables.pop_back();
        }
    }

    void text(std::string_view text) override {
        if (m_inText && m_skipped == 0) append(text);
    }

    std::string takeText() { return std::move(m_text); }

private:
    void append(std::string_view text) {
        if (m_paragraphs.empty() || text.empty()) return;
        Paragraph& p = m_paragraphs.back();
        if (p.text.size() + text.size() + 1 > m_maxBytes) return fail("more text than a preview shows");
        if (p.spaceBefore && !p.text.empty()) p.text += ' ';
        p.spaceBefore = false;
        p.text.append(text);
    }

    // A finished paragraph or row: its own line, or a part of what encloses it (a text box's
    // paragraph in its paragraph, a paragraph in its table cell), separated by a space.
    void line(const std::string& text) {
        if (!m_paragraphs.empty()) {
            m_paragraphs.back().spaceBefore = true;
            append(text);
            m_paragraphs.back().spaceBefore = true;
            return;
        }
        std::string* into = !m_tables.empty() && !m_tables.back().empty() ? &m_tables.back().back() : nullptr;
        if (into) {
            if (!into->empty() && !text.empty()) *into += ' ';
            if (into->size() + text.size() > m_maxBytes) return fail("more text than a preview shows");
            *into += text;
            return;
        }
        if (m_text.size() + text.size() + 1 > m_maxBytes) return fail("more text than a preview shows");
        if (m_lines++ > 0) m_text += '\n';
        m_text += text;
    }

    std::size_t m_maxBytes;
    std::string m_text;
    std::size_t m_lines = 0;
    struct Paragraph {
        std::string text;
        bool spaceBefore = false;  // around a text box's paragraph
    };
    std::vector<Paragraph> m_paragraphs;                 // open ones, innermost last
    std::vector<std::vector<std::string>> m_tables;      // the open row's cells of each open table
    int m_runs = 0;
    int m_skipped = 0;
    bool m_inText = false;
};

Result<std::string> readPackage(ZipPackage& package) {
    const auto failure = [](const std::string& cause) { return Failure{"DOCX document: " + cause}; };
    std::string cause;
    std::vector<detail::Relationship> relationships;
    if (!detail::readRelationships(package, "", relationships, cause)) return failure(cause);
    std::string part = detail::targetOf(relationships, "officeDocument");
    if (part.empty()) part = "word/document.xml";
    std::string bytes;
    if (!package.read(part, bytes, cause)) return failure(cause);
    DocumentHandler handler(detail::PackageLimits{}.partBytes);
    if (!detail::parseXml(bytes, handler, cause)) return failure(part + ": " + cause);
    return handler.takeText();
}

}  // namespace

Result<std::string> readDocx(const std::filesystem::path& path) {
    ZipPackage package;
    std::string cause;
    if (!package.open(path, cause)) return Failure{"DOCX document: " + cause};
    return readPackage(package);
}

Result<std::string> readDocxBytes(std::string_view bytes) {
    ZipPackage package;
    std::string cause;
    if (!package.open(bytes, cause)) return Failure{"DOCX document: " + cause};
    return readPackage(package);
}

}  // namespace unitarc::preview

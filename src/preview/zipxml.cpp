#include "preview/zipxml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <zip.h>

#include <climits>
#include <cstring>
#include <memory>

#include "platform/xml.h"

namespace unitarc::preview::detail {

// ---- ZipPackage ----

ZipPackage::~ZipPackage() {
    if (m_zip) zip_discard(m_zip);
}

bool ZipPackage::adopt(zip_t* zip, std::string& cause) {
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    if (entries < 0 || static_cast<std::size_t>(entries) > m_limits.entries) {
        zip_discard(zip);
        cause = "the archive holds more parts than a preview reads";
        return false;
    }
    if (m_zip) zip_discard(m_zip);
    m_zip = zip;
    m_read = 0;
    return true;
}

bool ZipPackage::open(const std::filesystem::path& path, std::string& cause) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        cause = "not a zip archive: " + std::string(zip_error_strerror(&e));
        zip_error_fini(&e);
        return false;
    }
    return adopt(zip, cause);
}

bool ZipPackage::open(std::string_view bytes, std::string& cause) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!zip) {
        if (source) zip_source_free(source);
        cause = "not a zip archive: " + std::string(zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);
    return adopt(zip, cause);
}

bool ZipPackage::has(std::string_view part) const {
    return m_zip && zip_name_locate(m_zip, std::string(part).c_str(), ZIP_FL_NOCASE) >= 0;
}

bool ZipPackage::read(std::string_view part, std::string& bytes, std::string& cause) {
    bytes.clear();
    const std::string name(part);
    const zip_int64_t index = m_zip ? zip_name_locate(m_zip, name.c_str(), ZIP_FL_NOCASE) : -1;
    if (index < 0) {
        cause = "part missing: " + name;
        return false;
    }
    // A declared size past the bound is refused at once; a smaller one proves nothing.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > m_limits.partBytes) {
        cause = "part larger than a preview reads: " + name;
        return false;
    }
    struct Closer {
        void operator()(zip_file_t* f) const { zip_fclose(f); }
    };
    std::unique_ptr<zip_file_t, Closer> file(zip_fopen_index(m_zip, static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        cause = "part does not open: " + name + " (" + zip_strerror(m_zip) + ")";
        return false;
    }
    // The declared size is the archive's word only: read in chunks and stop at the bound.
    const std::size_t bound = std::min(m_limits.partBytes, m_limits.totalBytes - std::min(m_read, m_limits.totalBytes));
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            cause = "part does not read: " + name + " (" + zip_file_strerror(file.get()) + ")";
            bytes.clear();
            return false;
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > bound - bytes.size()) {
            cause = "part larger than a preview reads: " + name;
            bytes.clear();
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    m_read += bytes.size();
    return true;
}

// ---- Relationships ----

namespace {

std::string_view lastSegment(std::string_view type) {
    const auto slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class RelationshipsHandler : public XmlHandler {
public:
    RelationshipsHandler(std::string_view source, std::vector<Relationship>& out) : m_source(source), m_out(out) {}

    void start(std::string_view name, std::string_view, const XmlAttributes& attributes) override {
        if (name != "Relationship") return;
        if (attributes.find("TargetMode").value_or("") == "External") return;
        if (m_out.size() >= 100'000) return fail("too many relationships");
        const auto target = attributes.find("Target");
        if (!target) return;
        m_out.push_back({std::string(attributes.find("Id").value_or("")),
                         std::string(lastSegment(attributes.find("Type").value_or(""))),
                         resolvePart(m_source, *target)});
    }
    void end(std::string_view, std::string_view) override {}
    void text(std::string_view) override {}

private:
    std::string_view m_source;
    std::vector<Relationship>& m_out;
};

}  // namespace

bool readRelationships(ZipPackage& package, std::string_view part, std::vector<Relationship>& out,
                       std::string& cause) {
    out.clear();
    const auto slash = part.rfind('/');
    const std::string folder(slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1));
    const std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
    const std::string rels = folder + "_rels/" + file + ".rels";
    if (!package.has(rels)) return true;
    std::string bytes;
    if (!package.read(rels, bytes, cause)) return false;
    // Targets are resolved against the source part, "/" for the package itself.
    const std::string source = part.empty() ? std::string("/") : std::string(part);
    RelationshipsHandler handler(source, out);
    if (!parseXml(bytes, handler, cause)) {
        cause = rels + ": " + cause;
        return false;
    }
    return true;
}

std::string targetOf(const std::vector<Relationship>& relationships, std::string_view type) {
    for (const auto& r : relationships)
        if (r.type == type) return r.target;
    return {};
}

std::string resolvePart(std::string_view sourcePart, std::string_view target) {
    std::string decoded;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 &&
            hexValue(target[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
            i += 2;
        } else {
            decoded += target[i];
        }
    }
    std::string path;
    if (decoded.empty() || decoded[0] != '/') {
        const auto slash = sourcePart.rfind('/');
        if (slash != std::string_view::npos) path = std::string(sourcePart.substr(0, slash + 1));
    }
    path += decoded;
    std::vector<std::string> segments;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        auto end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(begin, end - begin);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        begin = end + 1;
    }
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

// ---- XML ----

std::optional<std::string_view> XmlAttributes::find(std::string_view localName) const {
    // libxml2 hands five pointers per attribute: local name, prefix, URI, value, value's end.
    for (int i = 0; i < m_count; ++i) {
        const unsigned char** a = m_attributes + 5 * i;
        if (localName == reinterpret_cast<const char*>(a[0]))
            return std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
    }
    return std::nullopt;
}

namespace {

// Office parts nest a few dozen levels at most.
constexpr int kMaxDepth = 200;

struct SaxState {
    XmlHandler* handler = nullptr;
    int depth = 0;
    std::string error;
    bool refused = false;
};

xmlParserCtxt* contextOf(void* ctx) { return static_cast<xmlParserCtxt*>(ctx); }
SaxState& stateOf(void* ctx) { return *static_cast<SaxState*>(contextOf(ctx)->_private); }

std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

void stopIfFailed(void* ctx) {
    if (!stateOf(ctx).handler->failure().empty()) xmlStopParser(contextOf(ctx));
}

void onStart(void* ctx, const xmlChar* localName, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
             int attributeCount, int, const xmlChar** attributes) {
    SaxState& state = stateOf(ctx);
    if (++state.depth > kMaxDepth) {
        state.refused = true;
        state.error = "elements nested too deep";
        xmlStopParser(contextOf(ctx));
        return;
    }
    state.handler->start(view(localName), view(uri), XmlAttributes(attributes, attributeCount));
    stopIfFailed(ctx);
}

void onEnd(void* ctx, const xmlChar* localName, const xmlChar*, const xmlChar* uri) {
    SaxState& state = stateOf(ctx);
    --state.depth;
    state.handler->end(view(localName), view(uri));
    stopIfFailed(ctx);
}

void onText(void* ctx, const xmlChar* text, int length) {
    if (length <= 0) return;
    stateOf(ctx).handler->text(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    stopIfFailed(ctx);
}

// Office parts have no document type: one is refused before its entities are declared.
void onDocumentType(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    SaxState& state = stateOf(ctx);
    state.refused = true;
    state.error = "a document type declaration is not accepted";
    xmlStopParser(contextOf(ctx));
}

void onError(void* ctx, xmlErrorPtr error) {
    auto* ctxt = contextOf(ctx);
    if (!ctxt || !ctxt->_private || !error || error->level < XML_ERR_ERROR) return;
    SaxState& state = stateOf(ctx);
    if (!state.error.empty()) return;
    std::string message = error->message ? error->message : "unknown error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    state.error = "line " + std::to_string(error->line) + ": " + message;
}

}  // namespace

bool parseXml(std::string_view bytes, XmlHandler& handler, std::string& cause) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        cause = "document too large";
        return false;
    }
    xml::initialise();  // the GBK alias
    struct CtxtFree {
        void operator()(xmlParserCtxt* c) const {
            if (c->myDoc) xmlFreeDoc(c->myDoc);
            xmlFreeParserCtxt(c);
        }
    };
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
    if (!ctxt || !ctxt->sax) {
        cause = bytes.empty() ? "empty document" : "out of memory";
        return false;
    }
    // Only these callbacks: nothing builds a tree, resolves an entity or loads a DTD.
    std::memset(ctxt->sax, 0, sizeof(xmlSAXHandler));
    ctxt->sax->initialized = XML_SAX2_MAGIC;
    ctxt->sax->startElementNs = onStart;
    ctxt->sax->endElementNs = onEnd;
    ctxt->sax->characters = onText;
    ctxt->sax->ignorableWhitespace = onText;
    ctxt->sax->cdataBlock = onText;
    ctxt->sax->internalSubset = onDocumentType;
    ctxt->sax->externalSubset = onDocumentType;
    ctxt->sax->serror = onError;
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    SaxState state;
    state.handler = &handler;
    ctxt->_private = &state;
    xmlParseDocument(ctxt.get());
    ctxt->_private = nullptr;
    if (!handler.failure().empty()) {
        cause = handler.failure();
        return false;
    }
    if (state.refused || !ctxt->wellFormed) {
        cause = state.error.empty() ? std::string("not a well-formed document") : state.error;
        return false;
    }
    return true;
}

}  // namespace unitarc::preview::detail

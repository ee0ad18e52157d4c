/*
 * Wraps libzip and libxml2 for reading Office packages. ZipPackage opens an archive from a path or
 * a buffer and reads a part whole, under per-part and total byte bounds. It can also stream a part
 * in pieces, with large parts inflated ahead on a helper thread. When an archive fails to open,
 * the file's head and a search for an encryption stream decide whether it counts as encrypted,
 * unsupported or damaged. Relationship parts become id, type and resolved target. parseXml and
 * parsePart drive libxml2's SAX interface, the second as a push parser fed from stream; they send
 * events to an XmlHandler and turn its failures, refused document types, nesting depth and
 * malformed input into a cause and a fault.
 */
#include "preview/zipxml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/xml.h"

namespace unitarc::preview::detail {

namespace {

// Large enough that the parser's work per call outweighs the call.
constexpr std::size_t kStreamChunk = 64 * 1024;
// A part this large inflates on a thread of its own, this many pieces ahead of its reader:
// inflating takes about a third of a word document's reading.
constexpr std::size_t kInflateAheadFrom = 4u << 20;
// At 64 KiB each, 16 queued pieces hold about 1 MiB inflated ahead of the parser.
constexpr std::size_t kInflateAheadPieces = 16;

}  // namespace

// ---- ZipPackage ----

ZipPackage::~ZipPackage() {
    // zip_discard closes the archive without writing anything back.
    if (m_zip) zip_discard(m_zip);
}

// Takes ownership of zip whatever the outcome: a refused archive is discarded here.
bool ZipPackage::adopt(zip_t* zip, std::string& cause) {
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    // The entry count is checked against the limit before any part is read.
    if (entries < 0 || static_cast<std::size_t>(entries) > m_limits.entries) {
        zip_discard(zip);
        cause = "the archive holds more parts than a preview reads";
        return false;
    }
    // An archive opened earlier into this package is replaced.
    if (m_zip) zip_discard(m_zip);
    m_zip = zip;
    // The total byte budget starts again for each archive opened.
    m_read = 0;
    return true;
}

bool ZipPackage::open(const std::filesystem::path& path, std::string& cause) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip) {
        zip_error_t e;
        // Turns libzip's error code into its message text.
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
    // With freep set to 0, libzip does not free the buffer, so bytes must outlive the package.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!zip) {
        // The source is freed here only when no archive took it over.
        if (source) zip_source_free(source);
        cause = "not a zip archive: " + std::string(zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);
    return adopt(zip, cause);
}

bool ZipPackage::has(std::string_view part) const {
    // Part names are matched without regard to case.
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
    // The Closer closes the part on every return.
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
        // The remaining room, bound - bytes.size(), cannot go negative, because bytes never grows
        // past bound.
        if (static_cast<std::size_t>(n) > bound - bytes.size()) {
            cause = "part larger than a preview reads: " + name;
            bytes.clear();
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    // Only parts read in full count against the total.
    m_read += bytes.size();
    return true;
}

namespace {

// A file whose head does not begin with these bytes is not treated as a compound file.
constexpr std::string_view kCompoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// The name of the stream that holds a protected package's key, as an OLE directory spells it.
const std::string& encryptionInfoName() {
    // Built once. Each ASCII letter is followed by a zero byte, as UTF-16 little-endian spells it.
    static const std::string name = [] {
        std::string utf16;
        for (char c : std::string_view("EncryptionInfo")) {
            utf16 += c;
            utf16 += '\0';
        }
        return utf16;
    }();
    return name;
}

// What a file that is no zip archive is: a protected document, an old binary one, or damage.
// The directory of a compound file may lie anywhere in it: its names are looked for in all.
Fault notZipFault(std::string_view head, const std::function<bool(std::string&)>& more) {
    // Without the compound-file head the file is damaged. With it, finding the stream name means
    // the file is encrypted, and not finding it anywhere means Unsupported.
    if (head.substr(0, kCompoundFile.size()) != kCompoundFile) return Fault::Damaged;
    const std::string& name = encryptionInfoName();
    std::string window(head);
    for (;;) {
        if (window.find(name) != std::string::npos) return Fault::Encrypted;
        // Keeps the last name.size() bytes searched, so a name split between two reads is still
        // found.
        if (window.size() > name.size()) window.erase(0, window.size() - name.size());
        std::string next;
        // The end of the input, or an empty read, ends the search with Unsupported.
        if (!more(next) || next.empty()) return Fault::Unsupported;
        window += next;
    }
}

}  // namespace

bool ZipPackage::open(const std::filesystem::path& path, Failure& failure) {
    // Opened first, so a file that cannot be read is reported with errno before libzip is tried.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        failure = {"cannot open " + path.string() + ": " + std::strerror(errno), Fault::Unreadable, {}};
        return false;
    }
    std::string cause;
    if (open(path, cause)) return true;
    char head[8] = {};
    in.read(head, sizeof head);
    // Supplies the rest of the file in 1 MiB reads to notZipFault.
    const auto more = [&in](std::string& next) {
        next.resize(1 << 20);
        in.read(next.data(), static_cast<std::streamsize>(next.size()));
        next.resize(static_cast<std::size_t>(in.gcount()));
        return !next.empty();
    };
    // gcount gives the real length of a head from a file shorter than 8 bytes.
    failure = {cause, notZipFault(std::string_view(head, static_cast<std::size_t>(in.gcount())), more), {}};
    // When this package holds no archive, a libzip read error on a file that is not a compound
    // file counts as Unreadable.
    if (failure.fault == Fault::Damaged && !m_zip && cause.find("Read error") != std::string::npos)
        failure.fault = Fault::Unreadable;
    return false;
}

bool ZipPackage::open(std::string_view bytes, Failure& failure) {
    std::string cause;
    if (open(bytes, cause)) return true;
    // The buffer itself is the whole search space, so more supplies nothing.
    failure = {cause, notZipFault(bytes, [](std::string&) { return false; }), {}};
    return false;
}

// A consumer returning false ends the stream with success: the parser stopped on its own, and its
// outcome decides.
bool ZipPackage::stream(std::string_view part, const std::function<bool(std::string_view piece)>& consumer,
                        Failure& failure, const std::atomic<bool>* cancel) {
    const std::string name(part);
    const zip_int64_t index = m_zip ? zip_name_locate(m_zip, name.c_str(), ZIP_FL_NOCASE) : -1;
    if (index < 0) {
        failure = {"part missing: " + name, Fault::Damaged, name};
        return false;
    }
    struct Closer {
        void operator()(zip_file_t* f) const { zip_fclose(f); }
    };
    std::unique_ptr<zip_file_t, Closer> file(zip_fopen_index(m_zip, static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(m_zip));
        // libzip's error code decides the fault; any code not listed counts as Damaged.
        const Fault fault = code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD ? Fault::Encrypted
                            : code == ZIP_ER_MEMORY                               ? Fault::Memory
                            : code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP ? Fault::Unsupported
                                                                                       : Fault::Damaged;
        failure = {"part does not open: " + name + " (" + zip_strerror(m_zip) + ")", fault, name};
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Parts declared at 4 MiB or more go to streamAhead. A part with no declared size streams on
    // this thread.
    const bool large = zip_stat_index(m_zip, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
                       (stat.valid & ZIP_STAT_SIZE) && stat.size >= kInflateAheadFrom;
    if (large) return streamAhead(file.get(), name, consumer, failure, cancel);
    std::unique_ptr<char[]> chunk(new char[kStreamChunk]);
    for (;;) {
        // Cancel is checked before each read.
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            failure = {"cancelled", Fault::Cancelled, name};
            return false;
        }
        const zip_int64_t n = zip_fread(file.get(), chunk.get(), kStreamChunk);
        if (n < 0) {
            failure = {"part does not read: " + name + " (" + zip_file_strerror(file.get()) + ")", Fault::Damaged, name};
            return false;
        }
        if (n == 0) return true;
        if (!consumer(std::string_view(chunk.get(), static_cast<std::size_t>(n)))) return true;
    }
}

bool ZipPackage::streamAhead(zip_file_t* file, const std::string& name,
                             const std::function<bool(std::string_view piece)>& consumer, Failure& failure,
                             const std::atomic<bool>* cancel) {
    // Shared between the parser's thread and the inflater. Every field is used under mutex.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::string> ready;
        std::vector<std::string> spare;
        bool done = false;
        bool stop = false;
        std::string error;
    } shared;
    std::thread inflater([&shared, file] {
        for (;;) {
            std::string piece;
            {
                std::unique_lock lock(shared.mutex);
                // Takes back a buffer the consumer has finished with, so its allocation is reused.
                if (!shared.spare.empty()) {
                    piece = std::move(shared.spare.back());
                    shared.spare.pop_back();
                }
            }
            piece.resize(kStreamChunk);
            // Reads outside the lock, so the parser can take pieces in the meantime; only this
            // thread touches file until the Joiner has joined it.
            const zip_int64_t n = zip_fread(file, piece.data(), kStreamChunk);
            std::unique_lock lock(shared.mutex);
            // Zero means the part ended; a negative result keeps libzip's message as the error.
            if (n <= 0) {
                if (n < 0) shared.error = zip_file_strerror(file);
                shared.done = true;
                shared.changed.notify_all();
                return;
            }
            piece.resize(static_cast<std::size_t>(n));
            // Waits while 16 pieces are queued, or until the parser side asks it to stop.
            shared.changed.wait(lock, [&] { return shared.ready.size() < kInflateAheadPieces || shared.stop; });
            if (shared.stop) return;
            shared.ready.push_back(std::move(piece));
            shared.changed.notify_all();
        }
    });
    // However the parse ends, the inflater stops before the file closes.
    struct Joiner {
        Shared& shared;
        std::thread& thread;
        ~Joiner() {
            {
                std::lock_guard lock(shared.mutex);
                shared.stop = true;
            }
            shared.changed.notify_all();
            // Joined before streamAhead returns, so the caller's Closer closes the file only after
            // the last zip_fread.
            thread.join();
        }
    } joiner{shared, inflater};
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            failure = {"cancelled", Fault::Cancelled, name};
            return false;
        }
        std::string piece;
        {
            std::unique_lock lock(shared.mutex);
            // Woken to look at the flag now and then while the inflater is slow.
            shared.changed.wait_for(lock, std::chrono::milliseconds(50),
                                    [&] { return !shared.ready.empty() || shared.done; });
            if (shared.ready.empty()) {
                // The wait timed out with nothing ready: loop back to check cancel again.
                if (!shared.done) continue;
                if (shared.error.empty()) return true;
                failure = {"part does not read: " + name + " (" + shared.error + ")", Fault::Damaged, name};
                return false;
            }
            piece = std::move(shared.ready.front());
            shared.ready.pop_front();
        }
        // Wakes an inflater that is waiting on a full queue.
        shared.changed.notify_all();
        if (!consumer(piece)) return true;
        std::lock_guard lock(shared.mutex);
        // The piece goes back to spare for the inflater to reuse.
        shared.spare.push_back(std::move(piece));
    }
}

// ---- Relationships ----

namespace {

// "a/b/styles" gives "styles"; a type without a slash is kept whole.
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

// Skips external targets and entries without a Target. Each kept target is resolved against the
// source part.
class RelationshipsHandler : public XmlHandler {
public:
    RelationshipsHandler(std::string_view source, std::vector<Relationship>& out) : m_source(source), m_out(out) {}

    void start(std::string_view name, std::string_view, const XmlAttributes& attributes) override {
        if (name != "Relationship") return;
        if (attributes.find("TargetMode").value_or("") == "External") return;
        // The limit fails the relationships part instead of growing out without bound.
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

// For "xl/workbook.xml" the part read is "xl/_rels/workbook.xml.rels". For the package itself,
// with part "", it is "_rels/.rels".
bool readRelationships(ZipPackage& package, std::string_view part, std::vector<Relationship>& out,
                       std::string& cause) {
    // Cleared first, so a part without relationships leaves out empty.
    out.clear();
    const auto slash = part.rfind('/');
    const std::string folder(slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1));
    const std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
    const std::string rels = folder + "_rels/" + file + ".rels";
    // A part without a relationships part is not an error.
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

// The first relationship of the type wins; with none, "" is returned.
std::string targetOf(const std::vector<Relationship>& relationships, std::string_view type) {
    for (const auto& r : relationships)
        if (r.type == type) return r.target;
    return {};
}

// Only a % followed by two hex digits is decoded; any other % is kept as written.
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
    // A relative target joins the source's folder: "worksheets/sheet1.xml" from "xl/workbook.xml"
    // becomes "xl/worksheets/sheet1.xml". An absolute "/xl/styles.xml" becomes "xl/styles.xml".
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
        // ".." removes the previous segment but never climbs above the root: "xl/../../a" gives
        // "a".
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
    // The result has no leading slash, like the names inside the archive.
    return out;
}

// ---- XML ----

std::optional<std::string_view> XmlAttributes::find(std::string_view localName) const {
    // libxml2 hands five pointers per attribute: local name, prefix, URI, value, value's end.
    for (int i = 0; i < m_count; ++i) {
        const unsigned char** a = m_attributes + 5 * i;
        // Compares local names only, so a prefix is ignored, and the first match wins.
        if (localName == reinterpret_cast<const char*>(a[0]))
            return std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
    }
    return std::nullopt;
}

namespace {

// Office parts nest a few dozen levels at most.
constexpr int kMaxDepth = 200;

// Per-parse state, reached from libxml2's context through _private.
struct SaxState {
    XmlHandler* handler = nullptr;
    int depth = 0;
    std::string error;
    // Marks a parse stopped by these callbacks, which fails it even when the handler had no
    // failure.
    bool refused = false;
};

xmlParserCtxt* contextOf(void* ctx) { return static_cast<xmlParserCtxt*>(ctx); }
SaxState& stateOf(void* ctx) { return *static_cast<SaxState*>(contextOf(ctx)->_private); }

std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Lets a handler end the parse early, either with a failure or because it has seen enough.
void stopIfFailed(void* ctx) {
    const XmlHandler& handler = *stateOf(ctx).handler;
    if (!handler.failure().empty() || handler.hadEnough()) xmlStopParser(contextOf(ctx));
}

void onStart(void* ctx, const xmlChar* localName, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
             int attributeCount, int, const xmlChar** attributes) {
    SaxState& state = stateOf(ctx);
    // Depth is counted before the handler sees the element, so one level too deep stops the parse
    // with the handler never called.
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

// Warnings are ignored, and only the first error is kept. Errors after the parse, once _private is
// cleared, are dropped.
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

namespace {

struct CtxtFree {
    void operator()(xmlParserCtxt* c) const {
        // Frees a document if the parser built one.
        if (c->myDoc) xmlFreeDoc(c->myDoc);
        xmlFreeParserCtxt(c);
    }
};
using ParserContext = std::unique_ptr<xmlParserCtxt, CtxtFree>;

// Only these callbacks: nothing builds a tree, resolves an entity or loads a DTD.
void installCallbacks(xmlSAXHandler& sax) {
    // Zeroed first, so every callback not set below stays off.
    std::memset(&sax, 0, sizeof(xmlSAXHandler));
    // XML_SAX2_MAGIC makes libxml2 call the namespace-aware startElementNs and endElementNs.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStart;
    sax.endElementNs = onEnd;
    sax.characters = onText;
    // Whitespace and CDATA also count as text, so spaces inside <t> are kept.
    sax.ignorableWhitespace = onText;
    sax.cdataBlock = onText;
    sax.internalSubset = onDocumentType;
    sax.externalSubset = onDocumentType;
    sax.serror = onError;
}

// The parse's outcome once the parser has stopped or finished.
bool outcome(xmlParserCtxt* ctxt, const SaxState& state, const XmlHandler& handler, std::string& cause, Fault& fault) {
    // A handler's own failure, with its fault, comes before any parser error.
    if (!handler.failure().empty()) {
        cause = handler.failure();
        fault = handler.fault();
        return false;
    }
    fault = Fault::Damaged;
    // A document that is not well-formed still succeeds when the handler had enough, since
    // stopping the parser early can leave it marked not well-formed.
    if (state.refused || (!ctxt->wellFormed && !handler.hadEnough())) {
        cause = state.error.empty() ? std::string("not a well-formed document") : state.error;
        return false;
    }
    return true;
}

}  // namespace

bool parseXml(std::string_view bytes, XmlHandler& handler, std::string& cause) {
    // libxml2 takes the size as an int.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        cause = "document too large";
        return false;
    }
    xml::initialise();  // the GBK alias
    ParserContext ctxt(xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
    if (!ctxt || !ctxt->sax) {
        // A null context means either empty input or a failed allocation.
        cause = bytes.empty() ? "empty document" : "out of memory";
        return false;
    }
    installCallbacks(*ctxt->sax);
    // NONET forbids network loads. Errors are not printed and reach only onError.
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    SaxState state;
    state.handler = &handler;
    ctxt->_private = &state;
    xmlParseDocument(ctxt.get());
    // Cleared before state goes out of scope, so callbacks that check it no longer reach it.
    ctxt->_private = nullptr;
    Fault fault = Fault::Damaged;
    return outcome(ctxt.get(), state, handler, cause, fault);
}

bool parsePart(ZipPackage& package, std::string_view part, XmlHandler& handler, Failure& failure,
               const std::atomic<bool>* cancel) {
    xml::initialise();  // the GBK alias
    const std::string name(part);
    xmlSAXHandler sax;
    installCallbacks(sax);
    // The encoding is found in the first piece: none is pushed before it.
    ParserContext ctxt(xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr));
    if (!ctxt) {
        failure = {name + ": out of memory", Fault::Memory, name};
        return false;
    }
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    SaxState state;
    state.handler = &handler;
    ctxt->_private = &state;
    bool any = false;
    // The parser has stopped on an error, through xmlStopParser or at the end of input.
    const auto stopped = [&] { return ctxt->disableSAX || ctxt->instate == XML_PARSER_EOF; };
    const bool streamed = package.stream(
        part,
        [&](std::string_view piece) {
            any = true;
            // Pieces are at most 64 KiB, so the int cast holds.
            xmlParseChunk(ctxt.get(), piece.data(), static_cast<int>(piece.size()), 0);
            return !stopped();
        },
        failure, cancel);
    if (streamed && !stopped()) {
        // A part with no bytes is refused instead of parsed.
        if (!any) {
            state.error = "empty document";
            state.refused = true;
        } else {
            // The final call tells the parser the input is over, so it reports an unfinished
            // document.
            xmlParseChunk(ctxt.get(), nullptr, 0, 1);
        }
    }
    ctxt->_private = nullptr;
    // A stream failure keeps its own fault; only a missing part name is filled in.
    if (!streamed) {
        if (failure.part.empty()) failure.part = name;
        return false;
    }
    std::string cause;
    Fault fault = Fault::Damaged;
    if (outcome(ctxt.get(), state, handler, cause, fault)) return true;
    failure = {name + ": " + cause, fault, name};
    return false;
}

bool parsePart(ZipPackage& package, std::string_view part, XmlHandler& handler, std::string& cause,
               const std::atomic<bool>* cancel) {
    Failure failure;
    if (parsePart(package, part, handler, failure, cancel)) return true;
    // Outcome causes already begin with "part:". Stream causes such as "cancelled" get the prefix,
    // so the name appears exactly once.
    cause = failure.cause.rfind(std::string(part) + ":", 0) == 0 ? failure.cause : std::string(part) + ": " + failure.cause;
    return false;
}

}  // namespace unitarc::preview::detail

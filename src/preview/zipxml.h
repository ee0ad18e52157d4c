#pragma once
// Zipped XML packages, as the office formats' workbooks and documents are: small parts read
// whole with their size bounded whatever the archive declares, large ones parsed as they
// inflate, the relationships that tie them together, and XML parsed as a stream of elements
// and text with no DTD, no entity and no network.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "preview/result.h"

typedef struct zip zip_t;
typedef struct zip_file zip_file_t;

namespace unitarc::preview::detail {

struct PackageLimits {
    std::size_t partBytes = 64u << 20;    // uncompressed, of each part read
    std::size_t totalBytes = 256u << 20;  // of all parts read from one package
    std::size_t entries = 10'000;         // in the archive
};

class ZipPackage {
public:
    explicit ZipPackage(const PackageLimits& limits = {}) : m_limits(limits) {}
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    bool open(const std::filesystem::path& path, std::string& cause);
    // The bytes stay the caller's and must outlive the package.
    bool open(std::string_view bytes, std::string& cause);
    // The same, saying what kind of failure it was: a protected document (an OLE compound
    // file holding the encrypted package) is Encrypted, an old binary document under the new
    // name Unsupported, a file that cannot be read Unreadable, anything else Damaged.
    bool open(const std::filesystem::path& path, Failure& failure);
    bool open(std::string_view bytes, Failure& failure);

    bool has(std::string_view part) const;
    // The part's uncompressed bytes; false with the cause when it is missing, damaged or
    // larger than the limits. Part names match in any letter case, as the format wants.
    bool read(std::string_view part, std::string& bytes, std::string& cause);
    // The part's uncompressed bytes in pieces as they inflate, with no bound on the whole:
    // the consumer bounds what it keeps and returns false to stop (then true is returned).
    // A missing or damaged part is Damaged with the part's name; a raised cancel flag,
    // checked before each piece, is Cancelled.
    bool stream(std::string_view part, const std::function<bool(std::string_view piece)>& consumer,
                Failure& failure, const std::atomic<bool>* cancel = nullptr);

private:
    bool adopt(zip_t* zip, std::string& cause);
    bool streamAhead(zip_file_t* file, const std::string& name,
                     const std::function<bool(std::string_view piece)>& consumer, Failure& failure,
                     const std::atomic<bool>* cancel);

    zip_t* m_zip = nullptr;
    PackageLimits m_limits;
    std::size_t m_read = 0;
};

struct Relationship {
    std::string id;
    std::string type;    // the type's last segment: "worksheet", "officeDocument", ...
    std::string target;  // the part's name in the archive, without leading "/"
};

// The relationships of `part` ("" for the package's own), from its ".rels" part: none when
// that part is missing, false when it does not read. External targets are left out.
bool readRelationships(ZipPackage& package, std::string_view part, std::vector<Relationship>& out,
                       std::string& cause);

// The target of the first relationship of this type, "" when none.
std::string targetOf(const std::vector<Relationship>& relationships, std::string_view type);

// A relationship's target as a part name: relative to the source part's folder or absolute,
// "." and ".." resolved, %XX decoded.
std::string resolvePart(std::string_view sourcePart, std::string_view target);

class XmlAttributes {
public:
    XmlAttributes(const unsigned char** attributes, int count) : m_attributes(attributes), m_count(count) {}
    // By local name, whatever the prefix.
    std::optional<std::string_view> find(std::string_view localName) const;

private:
    const unsigned char** m_attributes;
    int m_count;
};

// What a stream parse reports, by local names. A handler that finds the document wrong calls
// fail(), which stops the parse; one that has all it wants calls enough(), which stops it
// without failing.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, std::string_view uri, const XmlAttributes& attributes) = 0;
    virtual void end(std::string_view name, std::string_view uri) = 0;
    virtual void text(std::string_view text) = 0;

    void fail(std::string cause, Fault fault = Fault::Damaged) {
        if (!m_failure.empty()) return;
        m_failure = std::move(cause);
        m_fault = fault;
    }
    const std::string& failure() const { return m_failure; }
    Fault fault() const { return m_fault; }
    void enough() { m_enough = true; }
    bool hadEnough() const { return m_enough; }

private:
    std::string m_failure;
    Fault m_fault = Fault::Damaged;
    bool m_enough = false;
};

// Any document type declaration is refused before its entities are read; so is nesting deeper
// than any office part has.
bool parseXml(std::string_view bytes, XmlHandler& handler, std::string& cause);

// One part of the package parsed as it inflates, never held whole, whatever its size; the
// same refusals as parseXml. A failure names the part: Damaged when it is missing or not
// well-formed, the handler's own fault when the handler failed, Cancelled when the flag was
// raised (checked between pieces of 64 KB).
bool parsePart(ZipPackage& package, std::string_view part, XmlHandler& handler, Failure& failure,
               const std::atomic<bool>* cancel = nullptr);
// The same with the cause alone: "<part>: <why>".
bool parsePart(ZipPackage& package, std::string_view part, XmlHandler& handler, std::string& cause,
               const std::atomic<bool>* cancel = nullptr);

}  // namespace unitarc::preview::detail

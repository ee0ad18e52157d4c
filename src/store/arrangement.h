#pragma once
// What the arrangement window shows, read once and handed over as plain data: the current
// project's resources that it offers (with a look-up by ResID for the drop rules) and the
// entity tree of the folders and of the materials made in this project. No cursor stays open
// behind the window.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/context.h"
#include "store/tree.h"

namespace unitarc::store {

// One row of the host project's KQ_ResTrv, as the arrangement uses it.
struct ProjectResource {
    std::string resId, parentId, caption;
    int imgIndex = 0;  // in the host's image list
    std::string typeName;
    long long nodeType = 0;
    std::string keyWord;
};

// The resources of the given types as the project tree shows them (displayedResourcesSql),
// in its order. Throws db::Error when the host's project database is not available or fails.
std::vector<ProjectResource> displayedResources(host::Host& host, const std::vector<std::string>& typeNames);

// The project's diaries and its working papers, each in the host table's order, for the
// automatic import (diaryResourcesSql, workingPaperResourcesSql). Throws as above.
struct HostPapers {
    std::vector<ProjectResource> diaries, workingPapers;
};
HostPapers hostPapers(host::Host& host);

// Every resource of the project by ResID, read at once (allResourcesSql).
class ResourceCatalog {
public:
    ResourceCatalog() = default;
    // Throws db::Error as displayedResources does.
    static ResourceCatalog load(host::Host& host);
    // The catalogue of resources already read (the first of each id).
    static ResourceCatalog of(std::vector<ProjectResource> resources);
    // Null for an id the project does not have.
    const ProjectResource* find(std::string_view resId) const;
    std::size_t size() const { return m_byId.size(); }

private:
    std::unordered_map<std::string, ProjectResource> m_byId;
};

// The arrangement's entity tree: the project (image 2), each entity in DeptIndex order (the
// principal one image 5, the others 6) and below each its four categories with the rows
// arrangementRowsSql selects (read for every entity at once). Built into `tree`, which keeps
// what was built when an error of the database is thrown; nodes that could not be made are
// named in failures.
void buildArrangementTree(const Context& ctx, Tree& tree, std::vector<std::string>& failures);
// The four categories of one entity below its node, as the tree above has them.
void buildArrangementEntity(const Context& ctx, TreeNode* entity, const std::string& code,
                            std::vector<std::string>& failures);

}  // namespace unitarc::store

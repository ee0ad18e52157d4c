#include "store/arrangement.h"

#include <memory>

#include "platform/db.h"
#include "store/records.h"
#include "store/schema.h"

namespace unitarc::store {

namespace {

namespace col = schema::col;

// The tree's own images.
constexpr int kRootImage = 2;
constexpr int kPrincipalImage = 5;
constexpr int kEntityImage = 6;

// The resources a statement of the host's project database lists. The statement is declared
// after the lent connection, so that it lets go of it first; the connection is only let go.
std::vector<ProjectResource> readResources(host::Host& host, const std::string& sql) {
    const std::unique_ptr<db::Connection> connection = hostProjectConnection(host);
    if (!connection) throw db::Error("the host's project database is not available");
    db::Statement statement(*connection, sql);
    // A column the host's table lacks reads as empty, as a look-up of it always did.
    const int id = statement.columnIndex(col::ResID), parent = statement.columnIndex(col::ResParentID),
              caption = statement.columnIndex(col::ResCaption), image = statement.columnIndex(col::ResImgIndex),
              type = statement.columnIndex(col::ResTypeName), nodeType = statement.columnIndex(col::ResNodeType),
              keyWord = statement.columnIndex(col::ResKeyWord);
    const auto text = [&statement](int column) { return column < 0 ? std::string() : statement.text(column); };
    const auto number = [&statement](int column) {
        return column < 0 ? 0LL : db::valueInt(statement.value(column));
    };
    std::vector<ProjectResource> resources;
    while (statement.step())
        resources.push_back({text(id), text(parent), text(caption), static_cast<int>(number(image)), text(type),
                             number(nodeType), text(keyWord)});
    return resources;
}

}  // namespace

std::vector<ProjectResource> displayedResources(host::Host& host, const std::vector<std::string>& typeNames) {
    return readResources(host, displayedResourcesSql(typeNames));
}

HostPapers hostPapers(host::Host& host) {
    return {readResources(host, diaryResourcesSql()), readResources(host, workingPaperResourcesSql())};
}

ResourceCatalog ResourceCatalog::load(host::Host& host) { return of(readResources(host, allResourcesSql())); }

ResourceCatalog ResourceCatalog::of(std::vector<ProjectResource> resources) {
    ResourceCatalog catalog;
    for (ProjectResource& r : resources) {
        std::string id = r.resId;
        // The first row of an id, as a look-up by locate found it.
        catalog.m_byId.emplace(std::move(id), std::move(r));
    }
    return catalog;
}

const ProjectResource* ResourceCatalog::find(std::string_view resId) const {
    const auto found = m_byId.find(std::string(resId));
    return found == m_byId.end() ? nullptr : &found->second;
}

void buildArrangementEntity(const Context& ctx, TreeNode* entity, const std::string& code,
                            std::vector<std::string>& failures) {
    for (const schema::Category& category : schema::categories) {
        const int kind = schema::number(category.kind);
        std::string failure;
        if (!buildCategoryTree(entity, ctx.connection, arrangementRowsSql(kind, code), kind, &failure) &&
            !failure.empty())
            failures.push_back(failure);
    }
}

void buildArrangementTree(const Context& ctx, Tree& tree, std::vector<std::string>& failures) {
    tree.clear();
    const std::string prjName = prjInfoField(ctx.host, ctx.serial, col::PrjName);
    TreeNode* root = tree.addRoot(prjName);
    root->record = std::make_unique<NodeRecord>(NodeRecord{ctx.serial, 0, prjName, 0});
    root->image = kRootImage;

    const std::string corp = prjInfoField(ctx.host, ctx.serial, col::AuditedCorpID);
    struct Entity {
        std::string code, name;
    };
    std::vector<Entity> entities;
    {
        db::Statement rows(ctx.connection, entityRowsInOrderSql());
        const int code = rows.columnIndex(col::AuditedDeptCode), name = rows.columnIndex(col::AuditedDeptName);
        if (code < 0 || name < 0) throw db::Error("a column of the entity rows is missing");
        while (rows.step()) entities.push_back({rows.text(code), rows.text(name)});
    }
    for (const Entity& e : entities) {
        TreeNode* entity = root->addChild(e.name);
        entity->record = std::make_unique<NodeRecord>(NodeRecord{e.code, 1, e.name, 0});
        entity->image = e.code == corp ? kPrincipalImage : kEntityImage;
        buildArrangementEntity(ctx, entity, e.code, failures);
    }
}

}  // namespace unitarc::store

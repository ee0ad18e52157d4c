#include "store/arrangement.h"

#include <array>
#include <memory>
#include <unordered_map>

#include "platform/db.h"
#include "platform/text.h"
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
        std::size_t shown = 0;  // its rows, shared by entities whose codes the database takes as one
    };
    std::vector<Entity> entities;
    // The entity's statement compares codes as the column does: Latin letters in any case.
    std::unordered_map<std::string, std::size_t> byCode;
    {
        db::Statement rows(ctx.connection, entityRowsInOrderSql());
        const int code = rows.columnIndex(col::AuditedDeptCode), name = rows.columnIndex(col::AuditedDeptName);
        if (code < 0 || name < 0) throw db::Error("a column of the entity rows is missing");
        while (rows.step()) {
            Entity& e = entities.emplace_back(Entity{rows.text(code), rows.text(name)});
            e.shown = byCode.emplace(text::upperLatin(e.code), byCode.size()).first->second;
        }
    }

    // The rows of every entity, one statement per category: a statement per entity and category
    // cost the first paint more than reading the rows. Each entity keeps them in DirIndex order.
    constexpr std::size_t kCategories = schema::categories.size();
    struct Shown {
        std::array<std::vector<CategoryRow>, kCategories> rows;
        std::size_t entities = 0;  // still to be built
    };
    std::vector<Shown> shown(byCode.size());
    for (const Entity& e : entities) ++shown[e.shown].entities;
    for (std::size_t c = 0; c < kCategories; ++c) {
        db::Statement rows(ctx.connection, arrangementRowsOfEveryEntitySql(schema::number(schema::categories[c].kind)));
        // Rows of one entity mostly follow each other: its code is looked up once for them.
        const std::size_t none = byCode.size();
        std::size_t last = none;
        std::string lastCode;
        bool looked = false;
        while (rows.step()) {
            if (rows.isNull(0)) continue;  // equal to no code
            std::string code = rows.text(0);
            if (!looked || code != lastCode) {
                const auto found = byCode.find(text::upperLatin(code));
                last = found == byCode.end() ? none : found->second;
                lastCode = std::move(code);
                looked = true;
            }
            if (last == none) continue;
            shown[last].rows[c].push_back({rows.text(1), rows.text(2), rows.text(3),
                                           static_cast<int>(rows.int64(4)), static_cast<int>(rows.int64(5))});
        }
    }

    for (const Entity& e : entities) {
        TreeNode* entity = root->addChild(e.name);
        entity->record = std::make_unique<NodeRecord>(NodeRecord{e.code, 1, e.name, 0});
        entity->image = e.code == corp ? kPrincipalImage : kEntityImage;
        Shown& rows = shown[e.shown];
        for (std::size_t c = 0; c < kCategories; ++c) {
            std::string failure;
            if (!buildCategoryTree(entity, rows.rows[c], schema::number(schema::categories[c].kind), &failure) &&
                !failure.empty())
                failures.push_back(failure);
        }
        // The rows' memory serves the nodes of the entities after it.
        if (--rows.entities == 0) rows.rows = {};
    }
}

}  // namespace unitarc::store

/*
 * Rebuilds the management tree from the entity database. The project is the root; below it sits
 * one node per AuditedDeptInfo row in DeptIndex order. Each entity node holds a basic-information
 * node, one placeholder per schema category, and the visible rows of the four category tables,
 * which store::buildCategoryTree places. Builder failures are collected in a ReloadResult, while
 * database errors end the reload. treeLines flattens a built tree into text lines.
 */
#include "package/reload.h"

#include <memory>

#include "package/binding.h"
#include "package/format.h"
#include "platform/db.h"
#include "platform/text.h"
#include "shell/hostapi.h"
#include "store/records.h"
#include "store/schema.h"

namespace unitarc::package {

namespace {



// Adds a child carrying a NodeRecord of key, kind, text and file tag, plus the given image index.
// It returns the child so further nodes can hang below it.
store::TreeNode* addRecordNode(store::TreeNode* parent, const std::string& text, const std::string& key, int kind,
                               int fileTag, int image) {
    store::TreeNode* node = parent->addChild(text);
    node->record = std::make_unique<store::NodeRecord>(store::NodeRecord{key, kind, text, fileTag});
    node->image = image;
    return node;
}

// The builder needs five columns of each row: they are read straight from the statement
// rather than through a snapshot of every column, which would cost more than the tree itself.
std::vector<store::CategoryRow> categoryRows(const Context& ctx, const std::string& sql) {
    // A closed connection, or a table missing any of the five columns, throws db::Error, which
    // ends the whole reload.
    if (!ctx.connection.isOpen()) throw db::Error("the entity database is not open");
    db::Statement statement(ctx.connection, sql);
    const int key = statement.columnIndex(schema::col::DirID), parent = statement.columnIndex(schema::col::PDirID),
              name = statement.columnIndex(schema::col::Name), image = statement.columnIndex(schema::col::ImageIndex),
              fileTag = statement.columnIndex(schema::col::FileTag);
    if (key < 0 || parent < 0 || name < 0 || image < 0 || fileTag < 0) throw db::Error("a column of the tree is missing");

    std::vector<store::CategoryRow> rows;
    while (statement.step())
        rows.push_back({statement.text(key), statement.text(parent), statement.text(name),
                        static_cast<int>(statement.int64(image)), static_cast<int>(statement.int64(fileTag))});
    return rows;
}

void buildCategory(const Context& ctx, store::TreeNode* entity, const std::string& code, int kind,
                   ReloadResult& result) {
    // Hidden rows, such as the project template's subtree, are left out, and the rows come in
    // DirIndex order.
    const auto rows = categoryRows(ctx, std::string("select * from ") + std::string(schema::category(kind)->table) +
                                           " where AuditedDeptCode=" + text::quoted(code) + " " +
                                           "and CanVisible = 1 " + "order by DirIndex");
    std::string failure;
    // A builder failure with an empty message is dropped; only named failures reach the caller.
    if (!store::buildCategoryTree(entity, rows, kind, &failure) && !failure.empty()) result.failures.push_back(failure);
}

}  // namespace

ReloadResult reloadTree(const Context& ctx, store::Tree& tree, const std::string& verb, void* owner) {
    ReloadResult result;
    reloadTree(ctx, tree, verb, result, owner);
    return result;
}

// The tree is cleared first, so an error halfway leaves a partial tree, while result keeps the
// failures gathered until then.
void reloadTree(const Context& ctx, store::Tree& tree, const std::string& verb, ReloadResult& result, void* owner) {
    host::BusyWindow busy(ctx.host, owner, "被审计单位资料管理", "准备" + verb + "被审计单位信息，请稍候……");
    const std::string& serial = ctx.serial;

    tree.clear();
    const std::string prjName = store::prjInfoField(ctx.host, serial, "PrjName");
    store::TreeNode* root = tree.addRoot(prjName);
    // The root's record is keyed by the project serial, with kind 0 and file tag 0.
    root->record = std::make_unique<store::NodeRecord>(store::NodeRecord{serial, 0, prjName, 0});
    root->image = 2;

    busy.say("开始" + verb + "被审计单位信息，请稍候……");
    db::Query entities(&ctx.connection);
    entities.open("select * from AuditedDeptInfo order by DeptIndex");
    bool refreshed = false;
    // Nothing changes the project while the reload runs: one look-up serves every entity.
    const std::string auditedCorpId = store::prjInfoField(ctx.host, serial, "AuditedCorpID");
    for (; !entities.eof(); entities.next()) {
        const std::string code = entities.text("AuditedDeptCode");
        const std::string name = entities.text("AuditedDeptName");
        // The entity whose code matches the project's AuditedCorpID gets image 5; every other one
        // gets 6.
        const bool principal = code == auditedCorpId;
        store::TreeNode* entity = addRecordNode(root, name, code, 1, 0, principal ? 5 : 6);

        busy.say("正在" + verb + "被审计单位基本信息，请稍候……");
        // The basic-information node's key is the entity code with "01" appended, e.g. code 1001
        // gives 100101.
        addRecordNode(entity, std::string(kCategoryBaseInfo), code + "01", 2, 1, 4);

        busy.say("正在" + verb + "被审计单位财务数据，请稍候……");
        // Each category first gets a placeholder node keyed "-1", with the category's number as
        // kind, before buildCategory reads kinds 3 to 6.
        for (const schema::Category& c : schema::categories)
            addRecordNode(entity, std::string(c.name), "-1", schema::number(c.kind), 0, 0);
        buildCategory(ctx, entity, code, 3, result);

        busy.say("正在" + verb + "被审计单位财务资料，请稍候……");
        buildCategory(ctx, entity, code, 4, result);

        busy.say("正在" + verb + "被审计单位业务资料，请稍候……");
        buildCategory(ctx, entity, code, 5, result);

        busy.say("正在" + verb + "被审计单位审计资料中当前项目基本信息，请稍候……");
        // One refresh covers every entity; running it again for each row changes nothing.
        if (!refreshed) {
            // The refresh runs before the first audit category is read, so every entity's audit
            // tree is built after it.
            refreshCurrentProject(ctx);
            refreshed = true;
        }

        busy.say("正在" + verb + "被审计单位审计资料，请稍候……");
        buildCategory(ctx, entity, code, 6, result);
    }
}

// Iterative pre-order: roots and children are pushed in reverse so the first one pops first. E.g.
// a root with children A and B yields the root, then A and everything below A, then B.
std::vector<std::string> treeLines(const store::Tree& tree) {
    std::vector<std::string> lines;
    std::vector<const store::TreeNode*> stack;
    for (auto it = tree.roots.rbegin(); it != tree.roots.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const store::TreeNode* node = stack.back();
        stack.pop_back();
        std::string line(2 * static_cast<std::size_t>(node->level()), ' ');
        line += node->text;
        line += '\t';
        if (node->record) {
            line += std::to_string(node->record->kind);
            line += '\t';
            line += node->record->key;
        } else {
            line += '\t';
        }
        line += '\t';
        line += std::to_string(node->image);
        lines.push_back(std::move(line));
        for (auto it = node->children().rbegin(); it != node->children().rend(); ++it) stack.push_back(it->get());
    }
    return lines;
}

}  // namespace unitarc::package

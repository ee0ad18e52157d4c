/*
 * Tests a tree of named nodes with optional records, the pre-order key search over it, addNode,
 * and the category tree builder that hangs rows of key, parent, name, image and fileTag under an
 * entity's category nodes. EntityFrame builds a project root with one entity, its basic
 * information and four category nodes keyed "-1", and dump prints any subtree as indented text so
 * whole trees can be compared as strings. Builder cases cover merging into categories, rows listed
 * child first, repeated names, orphans, loops, a 20000-deep chain and empty input, and a second
 * overload reads rows from a db::Query over an in-memory SQLite table. A final test runs the
 * builder and LiteralBuilder, a direct recursive version, on 3000 pairs of identical random
 * scenarios and demands equal results after every pass.
 */
#include "store/tree.h"

#include <sqlite3.h>

#include <functional>
#include <random>

#include <gtest/gtest.h>

namespace unitarc::store {
namespace {

// Category names in entity child order; EntityFrame gives the i-th one kind i + 3, and
// LiteralBuilder turns a kind back into a name by subtracting 3, so kind 4 means the second name.
const std::vector<std::string> kCategoryNames = {"财务数据", "财务资料", "业务资料", "审计资料"};

// The tree as text, one node per line, indented by level: text [key kind name fileTag] image.
void dump(const TreeNode* node, int depth, std::string& out) {
    // Two spaces per level; a node without a record prints only its text and image, e.g. "  d 0".
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + node->text;
    if (node->record)
        out += " [" + node->record->key + " " + std::to_string(node->record->kind) + " " + node->record->name + " " +
               std::to_string(node->record->fileTag) + "]";
    out += " " + std::to_string(node->image) + "\n";
    // Children follow in stored order, so two dumps match only if order, records and images all
    // agree.
    for (const auto& child : node->children()) dump(child.get(), depth + 1, out);
}

std::string dump(const TreeNode* node) {
    std::string out;
    dump(node, 0, out);
    return out;
}

// Gives the node a fresh record whose name copies its current text and whose fileTag is 0,
// replacing any record it had, and returns the node so calls can be nested.
TreeNode* withRecord(TreeNode* node, const std::string& key, int kind = 0, int image = 0) {
    node->record = std::make_unique<NodeRecord>(NodeRecord{key, kind, node->text, 0});
    node->image = image;
    return node;
}

// The management tree's frame: a project root with one entity, its basic information and the
// four category nodes that wait for their root rows.
struct EntityFrame {
    Tree tree;
    TreeNode* root = nullptr;
    TreeNode* entity = nullptr;

    EntityFrame() {
        // Project root: key P2026001, kind 0, image 2.
        root = withRecord(tree.addRoot("项目"), "P2026001", 0, 2);
        entity = addEntity("E001", "甲公司");
    }
    // The entity's children end up as basic information at index 0 and the four categories at 1 to
    // 4, which is why tests reach 财务资料 as children()[2].
    TreeNode* addEntity(const std::string& code, const std::string& name) {
        TreeNode* e = withRecord(root->addChild(name), code, 1, 5);
        withRecord(e->addChild("基本信息"), code + "01", 2, 4);
        for (std::size_t i = 0; i < kCategoryNames.size(); ++i)
            withRecord(e->addChild(kCategoryNames[i]), "-1", static_cast<int>(i) + 3, 0);
        return e;
    }
};

// Arguments follow CategoryRow's member order: key, parent key, name, image, fileTag; image and
// fileTag default to 0.
CategoryRow row(std::string key, std::string parent, std::string name, int image = 0, int fileTag = 0) {
    return {std::move(key), std::move(parent), std::move(name), image, fileTag};
}

// --- the tree itself

TEST(TreeNode, knowsLevelIndexAndSiblings) {
    Tree tree;
    TreeNode* root = tree.addRoot("r");
    TreeNode* a = root->addChild("a");
    TreeNode* b = root->addChild("b");
    TreeNode* b1 = b->addChild("b1");

    EXPECT_EQ(root->level(), 0);
    EXPECT_EQ(b1->level(), 2);
    EXPECT_EQ(b->index(), 1);
    EXPECT_EQ(a->nextSibling(), b);
    EXPECT_EQ(b->nextSibling(), nullptr);
    EXPECT_EQ(root->nextSibling(), nullptr);
    EXPECT_EQ(root->firstChild(), a);
    EXPECT_EQ(b1->parent(), b);
    // count covers every node, root included.
    EXPECT_EQ(tree.count(), 4u);

    b->clearChildren();
    // Clearing b drops b1 from the count, so count follows removals.
    EXPECT_EQ(tree.count(), 3u);
}

// --- node search

// r(R) / a(A) / a1(X) ; b(B) / b1(X), b2(Y) / b21(X) ; c(X) ; d (no record) / d1(Z)
class NodeSearch : public ::testing::Test {
protected:
    // X sits at levels 1, 2 and 3, so level and mode decide which X is found first; d has no
    // record, to show the search passes through it to d1.
    NodeSearch() {
        r = withRecord(tree.addRoot("r"), "R");
        a = withRecord(r->addChild("a"), "A");
        a1 = withRecord(a->addChild("a1"), "X");
        b = withRecord(r->addChild("b"), "B");
        b1 = withRecord(b->addChild("b1"), "X");
        b2 = withRecord(b->addChild("b2"), "Y");
        b21 = withRecord(b2->addChild("b21"), "X");
        c = withRecord(r->addChild("c"), "X");
        d = r->addChild("d");
        d1 = withRecord(d->addChild("d1"), "Z");
    }
    Tree tree;
    TreeNode *r, *a, *a1, *b, *b1, *b2, *b21, *c, *d, *d1;
};

struct SearchCase {
    std::string label;
    std::string start;
    std::string key;
    // -1 lets any level match; otherwise the mode compares a candidate's level with this one.
    int level;
    SearchMode mode;
    std::string expected;  // the found node's text, "" for none
};

class NodeSearchCases : public NodeSearch, public ::testing::WithParamInterface<SearchCase> {
protected:
    // Maps a case's start text to its node; the empty start of fromNone matches none and yields
    // nullptr.
    TreeNode* byText(const std::string& text) {
        for (TreeNode* n : {r, a, a1, b, b1, b2, b21, c, d, d1})
            if (n->text == text) return n;
        return nullptr;
    }
};

TEST_P(NodeSearchCases, findsTheFirstMatchInPreOrder) {
    const SearchCase& s = GetParam();
    TreeNode* found = findNode(byText(s.start), s.key, s.level, s.mode);
    EXPECT_EQ(found ? found->text : std::string(), s.expected);
}

// Each label becomes the test name, so it must stay a valid gtest name. Cases trace pre-order from
// the start: sameLevel with level 1 skips a1, b1 and b21 at levels 2 and 3 and stops at c; later
// siblings of the start are searched, earlier siblings and ancestors are not.
INSTANTIATE_TEST_SUITE_P(
    Modes, NodeSearchCases,
    ::testing::Values(SearchCase{"anyLevelTakesFirstInPreOrder", "r", "X", -1, SearchMode::Same, "a1"},
                      SearchCase{"sameLevel", "r", "X", 1, SearchMode::Same, "c"},
                      SearchCase{"deeperThanTwo", "r", "X", 2, SearchMode::Deeper, "b21"},
                      SearchCase{"shallowerThanTwo", "r", "X", 2, SearchMode::Shallower, "c"},
                      SearchCase{"deeperThanStartSkipsStart", "c", "X", 1, SearchMode::Deeper, ""},
                      SearchCase{"startItselfMatches", "c", "X", -1, SearchMode::Deeper, "c"},
                      SearchCase{"followingSiblingSubtree", "a", "Y", -1, SearchMode::Same, "b2"},
                      SearchCase{"precedingSiblingNotSearched", "b", "A", -1, SearchMode::Same, ""},
                      SearchCase{"neverClimbsAboveStart", "a1", "Y", -1, SearchMode::Same, ""},
                      SearchCase{"belowNodeWithoutRecord", "c", "Z", -1, SearchMode::Same, "d1"},
                      SearchCase{"keyComparedExactly", "r", "x", -1, SearchMode::Same, ""},
                      SearchCase{"fromNone", "", "X", -1, SearchMode::Same, ""}),
    [](const auto& info) { return info.param.label; });

// --- add node

TEST(AddNode, takesOverFirstChildOfTheSameTextKeepingItsPlace) {
    EntityFrame f;
    // children()[2] is 财务资料, after basic information and 财务数据.
    TreeNode* category = f.entity->children()[2].get();

    // Arguments as used here: parent, key, kind, text, fileTag, image.
    TreeNode* node = addNode(f.entity, "ROOT", 4, "财务资料", 0, 9);

    EXPECT_EQ(node, category);
    // Still five children: the same-text node was reused, not duplicated.
    EXPECT_EQ(f.entity->children().size(), 5u);
    EXPECT_EQ(node->record->key, "ROOT");
    EXPECT_EQ(node->record->kind, 4);
    EXPECT_EQ(node->image, 9);
}

TEST(AddNode, appendsNewLastChildForANewText) {
    EntityFrame f;
    TreeNode* node = addNode(f.entity, "K", 4, "其他", 1, 7);

    EXPECT_EQ(f.entity->children().back().get(), node);
    EXPECT_EQ(node->text, "其他");
    EXPECT_EQ(node->record->fileTag, 1);
    EXPECT_EQ(node->image, 7);
}

// --- the category tree builder

std::string build(EntityFrame& f, const std::vector<CategoryRow>& rows, int kind, bool* ok = nullptr,
                  std::string* failure = nullptr) {
    // A caller that wants no failure text still passes a buffer, so the builder never gets a null
    // pointer; the dump covers the entity only, not the project root.
    std::string text;
    const bool result = buildCategoryTree(f.entity, rows, kind, failure ? failure : &text);
    if (ok) *ok = result;
    return dump(f.entity);
}

TEST(CategoryBuilder, rootRowMergesIntoCategoryNodeAndTakesItsChildren) {
    EntityFrame f;
    bool ok = false;
    // Kind 4 selects 财务资料; the root row with empty parent lands on that category node by name, and
    // each record takes the kind passed to the builder.
    const std::string tree = build(f, {row("R", "", "财务资料"), row("A", "R", "凭证", 1, 1)}, 4, &ok);

    EXPECT_TRUE(ok);
    EXPECT_EQ(tree,
              "甲公司 [E001 1 甲公司 0] 5\n"
              "  基本信息 [E00101 2 基本信息 0] 4\n"
              "  财务数据 [-1 3 财务数据 0] 0\n"
              "  财务资料 [R 4 财务资料 0] 0\n"
              "    凭证 [A 4 凭证 1] 1\n"
              "  业务资料 [-1 5 业务资料 0] 0\n"
              "  审计资料 [-1 6 审计资料 0] 0\n");
}

TEST(CategoryBuilder, rootRowOfAnotherNameBecomesExtraChildAfterTheCategories) {
    EntityFrame f;
    build(f, {row("R", "", "旧资料")}, 4);

    ASSERT_EQ(f.entity->children().size(), 6u);
    EXPECT_EQ(f.entity->children().back()->text, "旧资料");
    // The category keeps "-1" because only a child with the same text is taken over.
    EXPECT_EQ(f.entity->children()[2]->record->key, "-1");
}

TEST(CategoryBuilder, childListedBeforeItsParentEndsUnderIt) {
    EntityFrame f;
    bool ok = false;
    // Rows arrive grandchild, child, root; kind 5 is 业务资料 at index 3, and each row is placed by
    // first placing its parent row.
    build(f, {row("C", "B", "孙"), row("B", "R", "子"), row("R", "", "业务资料")}, 5, &ok);

    EXPECT_TRUE(ok);
    TreeNode* category = f.entity->children()[3].get();
    ASSERT_EQ(category->record->key, "R");
    ASSERT_EQ(category->children().size(), 1u);
    TreeNode* child = category->children()[0].get();
    EXPECT_EQ(child->text, "子");
    ASSERT_EQ(child->children().size(), 1u);
    EXPECT_EQ(child->children()[0]->text, "孙");
}

TEST(CategoryBuilder, twoRowsOfOneNameShowAsOneNodeWithTheLaterRecord) {
    EntityFrame f;
    // A and B differ in key but share a name under R, so B's row rewrites the node A made: key,
    // fileTag and image all come from B.
    build(f, {row("R", "", "审计资料"), row("A", "R", "底稿", 8, 1), row("B", "R", "底稿", 12, 0)}, 6);

    TreeNode* category = f.entity->children()[4].get();
    ASSERT_EQ(category->children().size(), 1u);
    EXPECT_EQ(category->children()[0]->record->key, "B");
    EXPECT_EQ(category->children()[0]->record->fileTag, 0);
    EXPECT_EQ(category->children()[0]->image, 12);
}

struct OrphanCase {
    const char* name;
    std::vector<CategoryRow> rows;
    std::string category;  // the category node's subtree after the build
};

class CategoryBuilderOrphans : public ::testing::TestWithParam<OrphanCase> {};

// Every visible row shows, and the rows after an orphan still come.
TEST_P(CategoryBuilderOrphans, placesTheRowUnderItsCategoryAndGoesOn) {
    EntityFrame f;
    bool ok = false;
    std::string failure;
    build(f, GetParam().rows, 4, &ok, &failure);
    EXPECT_TRUE(ok);
    EXPECT_EQ(failure, "");
    // Only 财务资料's subtree is compared; orphans are expected directly under it.
    EXPECT_EQ(dump(f.entity->children()[2].get()), GetParam().category);
}

// In LoopOfParentKeys A leads to B, whose parent A is already on the chain, so B goes under the
// category and A under B; OwnParent stops at once the same way.
INSTANTIATE_TEST_SUITE_P(
    Rows, CategoryBuilderOrphans,
    ::testing::Values(
        OrphanCase{"MissingParent",
                   {row("R", "", "财务资料"), row("A", "GONE", "孤儿"), row("B", "R", "之后")},
                   "财务资料 [R 4 财务资料 0] 0\n"
                   "  孤儿 [A 4 孤儿 0] 0\n"
                   "  之后 [B 4 之后 0] 0\n"},
        // A hidden parent is not among the rows the reload reads: its visible children stay.
        OrphanCase{"HiddenParentWithChildren",
                   {row("R", "", "财务资料"), row("C1", "HIDDEN", "子一"), row("G", "C1", "孙"),
                    row("C2", "HIDDEN", "子二")},
                   "财务资料 [R 4 财务资料 0] 0\n"
                   "  子一 [C1 4 子一 0] 0\n"
                   "    孙 [G 4 孙 0] 0\n"
                   "  子二 [C2 4 子二 0] 0\n"},
        OrphanCase{"NoRootRow",
                   {row("A", "GONE", "孤儿")},
                   "财务资料 [-1 4 财务资料 0] 0\n"
                   "  孤儿 [A 4 孤儿 0] 0\n"},
        OrphanCase{"LoopOfParentKeys",
                   {row("A", "B", "甲"), row("B", "A", "乙")},
                   "财务资料 [-1 4 财务资料 0] 0\n"
                   "  乙 [B 4 乙 0] 0\n"
                   "    甲 [A 4 甲 0] 0\n"},
        OrphanCase{"OwnParent",
                   {row("S", "S", "自己")},
                   "财务资料 [-1 4 财务资料 0] 0\n"
                   "  自己 [S 4 自己 0] 0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CategoryBuilder, longChainListedChildFirstNeedsNoDeepRecursion) {
    constexpr int kDepth = 20000;
    std::vector<CategoryRow> rows;
    // Rows run from K20000 down to K1, each naming the next lower key as parent, and the root row
    // K0 comes last, so the first row needs the whole chain of 20000 ancestors placed before it.
    for (int i = kDepth; i >= 1; --i) rows.push_back(row("K" + std::to_string(i), "K" + std::to_string(i - 1), "n"));
    rows.push_back(row("K0", "", "财务资料"));
    EntityFrame f;
    std::string failure;

    EXPECT_TRUE(buildCategoryTree(f.entity, rows, 4, &failure));
    const TreeNode* node = f.entity->children()[2].get();
    int depth = 0;
    // Walked with a loop rather than dump, which recurses once per level; K20000 should sit
    // exactly 20000 steps below the category.
    while (!node->children().empty()) {
        node = node->children()[0].get();
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
}

TEST(CategoryBuilder, emptyRowsLeaveTheFrameAsItIs) {
    EntityFrame f;
    const std::string before = dump(f.entity);
    bool ok = false;
    // No rows still reports success.
    EXPECT_EQ(build(f, {}, 3, &ok), before);
    EXPECT_TRUE(ok);
}

// --- the builder over a query

class BuilderQuery : public ::testing::Test {
protected:
    BuilderQuery() {
        // DirID to FileTag and the My columns give two sets of names for the same fields; DirIndex
        // only orders rows.
        sqlite3_open(":memory:", &m_handle);
        connection = db::Connection::borrow(m_handle);
        connection->execute(
            "Create Table T (DirID TEXT, PDirID TEXT, Name TEXT, ImageIndex INTEGER, FileTag INTEGER, "
            "MyKey TEXT, MyParent TEXT, MyName TEXT, MyImage INTEGER, DirIndex INTEGER)");
    }
    ~BuilderQuery() override {
        // The connection goes first so it is gone before the raw handle it was given is closed.
        connection.reset();
        sqlite3_close(m_handle);
    }
    std::unique_ptr<db::Connection> connection;

private:
    sqlite3* m_handle = nullptr;
};

TEST_F(BuilderQuery, readsRowsInQueryOrderWithTheGivenFields) {
    connection->execute(
        "Insert Into T Values ('A', 'R', '报表', 7, 1, 'A', 'R', '报表', 7, 2);"
        "Insert Into T Values ('R', '', '财务数据', 3, 0, 'R', '', '财务数据', 3, 1);");
    db::Query q(connection.get());
    // Descending DirIndex reads A before its parent R, so the query path also meets children
    // first.
    q.open("Select * From T Order By DirIndex Desc");
    EntityFrame f;
    std::string failure;

    // Kind 3 is 财务数据, at index 1.
    ASSERT_TRUE(buildCategoryTree(f.entity, q, 3, BuilderFields{}, &failure));

    TreeNode* category = f.entity->children()[1].get();
    EXPECT_EQ(category->record->key, "R");
    EXPECT_EQ(category->image, 3);
    ASSERT_EQ(category->children().size(), 1u);
    EXPECT_EQ(category->children()[0]->record->fileTag, 1);
    EXPECT_EQ(category->children()[0]->image, 7);
    // kind comes from the call, not from the table.
    EXPECT_EQ(category->children()[0]->record->kind, 3);
}

TEST_F(BuilderQuery, takesOtherFieldNames) {
    // The default-named columns hold 'x' everywhere, a self-parent included, so a node named 别名
    // under 财务数据 shows only the My columns were read, in the order name, key, parent, image; kind
    // 6 would point at 审计资料, but the "-1" parent decides.
    connection->execute("Insert Into T Values ('x', 'x', 'x', 0, 0, 'K', '-1', '别名', 5, 1)");
    db::Query q(connection.get());
    q.open("Select * From T");
    EntityFrame f;
    std::string failure;

    ASSERT_TRUE(buildCategoryTree(f.entity, q, 6, {"MyName", "MyKey", "MyParent", "MyImage"}, &failure));
    // A top row with parent "-1" goes under the first node still keyed "-1": the first category.
    ASSERT_EQ(f.entity->children()[1]->children().size(), 1u);
    EXPECT_EQ(f.entity->children()[1]->children()[0]->text, "别名");
}

TEST_F(BuilderQuery, unknownFieldIsAnError) {
    connection->execute("Insert Into T Values ('A', '', 'a', 0, 0, '', '', '', 0, 1)");
    db::Query q(connection.get());
    // The select leaves out columns the default fields name, so the builder throws db::Error
    // instead of returning false.
    q.open("Select DirID, PDirID, Name, ImageIndex From T");
    EntityFrame f;
    std::string failure;
    EXPECT_THROW(buildCategoryTree(f.entity, q, 3, BuilderFields{}, &failure), db::Error);
}

// --- the builder against the plain algorithm

// The algorithm as written, searching the whole subtree for every row.
class LiteralBuilder {
public:
    // Rows are held by reference and must outlive the builder; one builder serves one pass.
    LiteralBuilder(TreeNode* top, const std::vector<CategoryRow>& rows, int kind)
        : m_top(top), m_rows(rows), m_kind(kind) {}

    bool run(std::string* failure) {
        // Rows are placed in list order, each starting an empty chain of rows under construction.
        for (const auto& r : m_rows) {
            std::vector<const CategoryRow*> path;
            if (!ensure(r, path)) {
                *failure = "创建节点[" + r.name + "]失败！";
                return false;
            }
        }
        return true;
    }

private:
    // Pre-order via first child then next sibling. Started at the top it also follows the top's
    // later siblings, so later entities' subtrees are searched too; the level test only excludes
    // the top and nodes on its level.
    static TreeNode* search(TreeNode* x, const std::string& key, int level) {
        if (!x) return nullptr;
        if (x->record && x->record->key == key && x->level() > level) return x;
        if (TreeNode* found = search(x->firstChild(), key, level)) return found;
        return search(x->nextSibling(), key, level);
    }
    TreeNode* search(const std::string& key) { return search(m_top, key, m_top->level()); }

    // Reuses the first child with the row's name, else appends one; either way record and image
    // are overwritten, so a later row of the same name wins.
    TreeNode* add(TreeNode* parent, const CategoryRow& r) {
        TreeNode* node = nullptr;
        for (const auto& child : parent->children())
            if (child->text == r.name) {
                node = child.get();
                break;
            }
        if (!node) node = parent->addChild(r.name);
        node->record = std::make_unique<NodeRecord>(NodeRecord{r.key, m_kind, r.name, r.fileTag});
        node->image = r.image;
        return node;
    }

    // Falls back to the top itself when no child carries the kind's category name.
    TreeNode* categoryNode() {
        for (const auto& child : m_top->children())
            if (child->text == kCategoryNames[static_cast<std::size_t>(m_kind - 3)]) return child.get();
        return m_top;
    }

    // A row without its parent row, or whose parent is already on the way up (a loop), goes
    // under its category.
    TreeNode* ensure(const CategoryRow& r, std::vector<const CategoryRow*>& path) {
        // A key already found ends the row: that node is neither moved nor updated.
        if (TreeNode* existing = search(r.key)) return existing;
        // Only a top spelling uses this result: "-1" finds the first category still keyed "-1",
        // while "" matches no key in these tests, so the top is used and add merges with a
        // category of the row's name.
        TreeNode* parent = search(r.parent);
        if (!parent) parent = m_top;
        if (r.parent.empty() || r.parent == "0" || r.parent == "-1") return add(parent, r);
        // Other parents resolve through the first row with that key, not through a node already in
        // the tree, so a tree node without a row does not count.
        const CategoryRow* parentRow = nullptr;
        for (const auto& candidate : m_rows)
            if (candidate.key == r.parent) {
                parentRow = &candidate;
                break;
            }
        // path holds the rows being placed on this chain; meeting one again means a loop.
        path.push_back(&r);
        const bool onPath = parentRow && std::find(path.begin(), path.end(), parentRow) != path.end();
        // No parent row, or a loop, puts the row under its category; otherwise the parent row is
        // placed first, recursively, one stack frame per ancestor.
        TreeNode* parentNode = !parentRow || onPath ? categoryNode() : ensure(*parentRow, path);
        path.pop_back();
        if (!parentNode) return nullptr;
        return add(parentNode, r);
    }

    TreeNode* m_top;
    const std::vector<CategoryRow>& m_rows;
    int m_kind;
};

// A random frame: entities before and after the one built, nodes with keys of the pool
// already in place, and rows with repeated keys and names, tops of every spelling,
// missing parents and loops.
struct Scenario {
    // Twin scenarios made from equal seeds start from identical trees.
    EntityFrame frame;
    TreeNode* target = nullptr;
    std::vector<std::vector<CategoryRow>> passes;  // one builder call per category
};

// Small pools force repeated keys and names; three names equal category texts, so rows can merge
// with categories or repeat them deeper.
const std::vector<std::string> kKeys = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"};
// Every parent spelling the literal builder treats as a top.
const std::vector<std::string> kTops = {"", "0", "-1"};
const std::vector<std::string> kNames = {"财务数据", "财务资料", "审计资料", "甲", "乙", "丙"};

template <typename T>
const T& pick(std::mt19937& rng, const std::vector<T>& from) {
    // Uniform index in 0..size-1; every pool passed here is non-empty.
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

void makeScenario(std::mt19937& rng, Scenario& s) {
    // True with the given percent probability.
    auto chance = [&rng](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    // Each new node goes under a random descent from under, each step taking a random child with
    // 50% chance; kind and image 9 set these nodes apart in dumps.
    auto sprinkle = [&](TreeNode* under, int count) {
        for (int i = 0; i < count; ++i) {
            TreeNode* parent = under;
            while (!parent->children().empty() && chance(50))
                parent = parent->children()[std::uniform_int_distribution<std::size_t>(0, parent->children().size() - 1)(rng)].get();
            withRecord(parent->addChild(pick(rng, kNames)), pick(rng, kKeys), 9, 9);
        }
    };
    // The frame's entity comes first; move the target to a later one when asked.
    if (chance(50)) sprinkle(s.frame.entity, 3);
    // Otherwise E002 is appended after E001 and becomes the target, leaving E001 before it.
    s.target = chance(50) ? s.frame.entity : s.frame.addEntity("E002", "乙公司");
    if (chance(40)) sprinkle(s.target, std::uniform_int_distribution<int>(1, 4)(rng));
    // E003 always follows the target, so its keyed nodes are reachable by a search that follows
    // the top's later siblings.
    if (chance(50)) sprinkle(s.frame.addEntity("E003", "丙公司"), std::uniform_int_distribution<int>(1, 4)(rng));

    // One to three passes, hence kinds 3 to 5.
    const int passes = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int p = 0; p < passes; ++p) {
        std::vector<CategoryRow> rows;
        // Zero to twelve rows, so empty passes occur too.
        const int count = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int i = 0; i < count; ++i) {
            std::string parent;
            // 0 to 2 (30%) pick a top spelling, 3 (10%) a parent no row has, 4 to 9 (60%) a pool
            // key, which can form chains, loops and self-parents.
            const int which = std::uniform_int_distribution<int>(0, 9)(rng);
            if (which < 3) parent = pick(rng, kTops);
            else if (which == 3) parent = "missing";
            else parent = pick(rng, kKeys);
            rows.push_back(row(pick(rng, kKeys), parent, pick(rng, kNames), std::uniform_int_distribution<int>(0, 20)(rng),
                               std::uniform_int_distribution<int>(0, 1)(rng)));
        }
        s.passes.push_back(std::move(rows));
    }
}

TEST(CategoryBuilder, givesTheSameTreeAsThePlainAlgorithmOnRandomRows) {
    // Both generators get the same seed and draw in the same order, so each pair of scenarios is
    // identical.
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        std::mt19937 rngFast(seed), rngPlain(seed);
        Scenario fast, plain;
        makeScenario(rngFast, fast);
        makeScenario(rngPlain, plain);
        // Dumps from the project root cover every entity, so a change outside the target shows as
        // well.
        ASSERT_EQ(dump(fast.frame.root), dump(plain.frame.root));

        for (std::size_t p = 0; p < fast.passes.size(); ++p) {
            // Pass p uses kind 3 + p and builds on the tree left by earlier passes.
            const int kind = 3 + static_cast<int>(p);
            std::string fastFailure, plainFailure;
            const bool fastOk = buildCategoryTree(fast.target, fast.passes[p], kind, &fastFailure);
            const bool plainOk = LiteralBuilder(plain.target, plain.passes[p], kind).run(&plainFailure);
            // Success, failure text and tree must match after every pass; seed and pass in the
            // message let a failure be replayed.
            ASSERT_EQ(fastOk, plainOk) << "seed " << seed << " pass " << p;
            ASSERT_EQ(fastFailure, plainFailure) << "seed " << seed << " pass " << p;
            ASSERT_EQ(dump(fast.frame.root), dump(plain.frame.root)) << "seed " << seed << " pass " << p;
        }
    }
}

}  // namespace
}  // namespace unitarc::store

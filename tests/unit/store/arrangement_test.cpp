/*
 * Checks the arrangement tree and its helpers against a fake host and its data module. The fixture
 * opens the module, builds a Context over it and the host, and fills AuditedDeptInfo and the
 * material tables straight through SQL and RowWriter. Each test then builds the whole tree or one
 * entity's branch and compares it as indented lines. displayedResources, ResourceCatalog and
 * readSnapshot are checked alongside.
 */
#include "store/arrangement.h"

#include <gtest/gtest.h>

#include "store/rowwriter.h"
#include "store/schema.h"
#include "store/snapshot.h"
#include "tests/support/fakehost.h"

namespace unitarc::store {
namespace {

using schema::Kind;

class ArrangementTest : public test::FakeHostTest {
public:
    // ctx is an optional so it can be emplaced only after dm exists, since the Context is built
    // over *dm.
    void SetUp() override {
        dm = fake.openDataModule();
        ctx.emplace(*dm, fake);
    }
    // DeptIndex sets the entity's place among the project's entities: index 1 is listed before
    // index 2.
    void addEntity(const std::string& code, const std::string& name, int index) {
        dm->conUNITARC.execute("insert into AuditedDeptInfo (AuditedDeptCode, AuditedDeptName, DeptIndex) values ('" +
                               code + "', '" + name + "', " + std::to_string(index) + ")");
    }
    // Inserts at the next DirIndex with nodeId equal to dirId, then sets KQTag in a second
    // statement on the kind's own table; fileTag and KQTag together decide whether the row is
    // shown.
    void addRow(Kind kind, const std::string& code, const std::string& dirId, const std::string& parent,
                const std::string& name, int fileTag, int kqTag = 1) {
        MaterialRow row;
        row.code = code;
        row.dirId = row.nodeId = dirId;
        row.pDirId = parent;
        row.name = name;
        row.fileTag = fileTag;
        RowWriter(dm->conUNITARC, kind).insert(row, nextDirIndex(dm->conUNITARC, kind));
        dm->conUNITARC.execute("update " + std::string(schema::category(kind)->table) + " set KQTag = " +
                               std::to_string(kqTag) + " where DirID = '" + dirId + "'");
    }
    // Depth first, one "text image" line per node, two spaces of indent per level, so a whole tree
    // compares as one vector.
    static std::vector<std::string> lines(const TreeNode& node, int depth = 0) {
        std::vector<std::string> out{std::string(2 * depth, ' ') + node.text + " " + std::to_string(node.image)};
        for (const auto& child : node.children())
            for (std::string& line : lines(*child, depth + 1)) out.push_back(std::move(line));
        return out;
    }

    std::unique_ptr<TKQDM_BSJDW> dm;
    std::optional<Context> ctx;
};

TEST_F(ArrangementTest, theResourcesOfTheDisplayedTypesComeInTheProjectTreesOrder) {
    const long long folder = fake.addResource({.index = 1, .caption = "资料", .typeName = "XMGL_FOLDER", .nodeType = 1});
    const long long plan = fake.addResource({.parentId = folder, .index = 2, .caption = "方案", .imgIndex = 4,
                                             .typeName = "TXT", .keyWord = "实施"});
    fake.addResource({.parentId = folder, .index = 3, .caption = "数据", .typeName = "SJFX_DZSJ"});

    // Only the two listed types pass: the SJFX_DZSJ resource is dropped and the rest keep the
    // host's order. Ids come back as decimal strings.
    const std::vector<ProjectResource> shown = displayedResources(fake, {"XMGL_FOLDER", "TXT"});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "资料");
    EXPECT_EQ(shown[0].nodeType, 1);
    EXPECT_EQ(shown[1].resId, std::to_string(plan));
    EXPECT_EQ(shown[1].parentId, std::to_string(folder));
    EXPECT_EQ(shown[1].imgIndex, 4);
    EXPECT_EQ(shown[1].keyWord, "实施");

    // The catalog holds every resource whatever its type, three here against the two displayed.
    const ResourceCatalog all = ResourceCatalog::load(fake);
    EXPECT_EQ(all.size(), 3u);
    ASSERT_NE(all.find(std::to_string(plan)), nullptr);
    EXPECT_EQ(all.find(std::to_string(plan))->typeName, "TXT");
    EXPECT_EQ(all.find("999"), nullptr);
    EXPECT_EQ(all.find(""), nullptr);
}

TEST_F(ArrangementTest, theEntityTreeHoldsFoldersAndTheMaterialsMadeHere) {
    addEntity("E002", "延伸单位", 2);
    // Added second but given DeptIndex 1, so this entity comes before E002.
    addEntity(fake.kAuditedCorpId, "本单位", 1);
    addRow(Kind::TransResource, fake.kAuditedCorpId, "T0", "", "业务资料", 0);
    addRow(Kind::TransResource, fake.kAuditedCorpId, "T1", "T0", "合同", 0, 0);
    addRow(Kind::TransResource, fake.kAuditedCorpId, "T2", "T1", "我们的", 1);
    // T1 is a folder with KQTag 0 and stays. T3 has fileTag 1 and KQTag 0 and is left out below.
    addRow(Kind::TransResource, fake.kAuditedCorpId, "T3", "T1", "导入的", 1, 0);

    Tree tree;
    std::vector<std::string> failures;
    buildArrangementTree(*ctx, tree, failures);
    EXPECT_TRUE(failures.empty());
    // The root shows image 2 and the entities 5 and 6; every material node shows 0.
    EXPECT_EQ(lines(*tree.firstNode()),
              (std::vector<std::string>{std::string(fake.kProjectName) + " 2", "  本单位 5", "    业务资料 0",
                                        "      合同 0", "        我们的 0", "  延伸单位 6"}));
    EXPECT_EQ(tree.firstNode()->record->key, fake.kSerial);
    EXPECT_EQ(tree.firstNode()->children()[1]->record->key, "E002");

    TreeNode aside;
    // A branch built alone under a free node has only the root T0 directly below it, tagged with
    // the kind's number.
    buildArrangementEntity(*ctx, &aside, fake.kAuditedCorpId, failures);
    ASSERT_EQ(aside.children().size(), 1u);
    EXPECT_EQ(aside.children()[0]->record->kind, schema::number(Kind::TransResource));
}

TEST_F(ArrangementTest, eachEntityOfTheTreeHasTheRowsItsOwnStatementsSelect) {
    const std::string corp = fake.kAuditedCorpId;
    addEntity("E002", "延伸单位", 2);
    addEntity(corp, "本单位", 1);
    // The entities' rows in turn; one names its entity in other letters' case, one no entity.
    addRow(Kind::FinanceResource, "E002", "F0", "", "财务资料", 0);
    addRow(Kind::FinanceResource, corp, "G0", "", "财务资料", 0);
    // e002 differs from E002 only in letter case and still lands under E002, as 凭证 shows.
    addRow(Kind::FinanceResource, "e002", "F1", "F0", "凭证", 0);
    addRow(Kind::FinanceResource, corp, "G1", "G0", "账簿", 0);
    // NOBODY matches no entity, so 别人的 appears under neither.
    addRow(Kind::FinanceResource, "NOBODY", "N1", "", "别人的", 0);
    addRow(Kind::FinanceResource, "E002", "F2", "F1", "一月", 1);
    addRow(Kind::AuditResource, "E002", "A0", "", "审计资料", 0);
    addRow(Kind::AuditResource, "E002", "A1", "A0", "底稿", 1);
    // Like T3, a file with KQTag 0, so it is left out.
    addRow(Kind::AuditResource, "E002", "A2", "A0", "导入的", 1, 0);
    addRow(Kind::FinanceData, corp, "D0", "", "财务数据", 0);
    addRow(Kind::FinanceData, corp, "D1", "D0", "历史财务数据", 0);

    Tree tree;
    std::vector<std::string> failures;
    buildArrangementTree(*ctx, tree, failures);
    EXPECT_TRUE(failures.empty());
    const auto& entities = tree.firstNode()->children();
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(lines(*entities[1]), (std::vector<std::string>{"延伸单位 6", "  财务资料 0", "    凭证 0", "      一月 0",
                                                               "  审计资料 0", "    底稿 0"}));
    for (const auto& entity : entities) {
        TreeNode aside;
        aside.text = entity->text;
        aside.image = entity->image;
        // Each entity built alone must give exactly its lines from the whole tree, so both paths
        // select the same rows.
        buildArrangementEntity(*ctx, &aside, entity->record->key, failures);
        EXPECT_EQ(lines(*entity), lines(aside)) << entity->record->key;
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(ArrangementTest, aSnapshotKeepsColumnsAndValuesAfterTheStatementIsGone) {
    addEntity("E001", "甲", 1);
    const Snapshot s = readSnapshot(dm->conUNITARC, "select AuditedDeptCode as code, DeptIndex, null as x from AuditedDeptInfo");
    EXPECT_EQ(s.columns, (std::vector<std::string>{"code", "DeptIndex", "x"}));
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0][0], db::Value(std::string("E001")));
    // DeptIndex reads back as a 64-bit integer, text as std::string and SQL null as an empty
    // db::Value.
    EXPECT_EQ(s.rows[0][1], db::Value(1LL));
    EXPECT_EQ(s.rows[0][2], db::Value());
    // Column lookup ignores letter case and gives -1 for an absent name.
    EXPECT_EQ(s.column("CODE"), 0);
    EXPECT_EQ(s.column("none"), -1);
    // A failing statement throws instead of giving an empty snapshot.
    EXPECT_THROW(readSnapshot(dm->conUNITARC, "select * from NoSuchTable"), db::Error);
}

}  // namespace
}  // namespace unitarc::store

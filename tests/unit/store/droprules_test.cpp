/*
 * Table-driven checks of the rules for a spot in the material tree. They cover whether a host
 * resource may be dropped there, which of add, automatic and remove are enabled, how resource
 * references are written and read, and how host types map to materials.
 */
#include "store/droprules.h"

#include <gtest/gtest.h>

namespace unitarc::store {
namespace {

struct DropCase {
    const char* label;
    TreeSpot node;
    long long nodeType;
    const char* typeName;
    bool accepted;
};

// DGGL_SJRJ and DGGL_DRJ go into 日记底稿 or onto a file in it, but not into an ordinary folder.
// DGGL_SJDG goes into 底稿汇总. DGGL_OTHER is refused even in 日记底稿.
class DropRules : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropRules, acceptResourcesOnlyWhereTheTreeTakesThem) {
    const DropCase& c = GetParam();
    EXPECT_EQ(acceptsResource(c.node, c.nodeType, c.typeName), c.accepted);
}

// WORD is taken by the finance-data folder but not its root, by the business root and by ordinary
// audit folders. The project, the entity, the audit root, its third level, 项目基本信息 and 日记底稿 refuse
// it, and so does the node type 19 case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropRules,
    ::testing::Values(
        DropCase{"ProjectRoot", {0, 0, "项目", 0, ""}, 20, "WORD", false},
        DropCase{"Entity", {1, 1, "单位", 0, "项目"}, 20, "WORD", false},
        DropCase{"FinanceDataRoot", {3, 2, "财务数据", 0, "单位"}, 20, "WORD", false},
        DropCase{"FinanceDataFolder", {3, 3, "2025年度", 0, "财务数据"}, 20, "WORD", true},
        DropCase{"BusinessRoot", {5, 2, "业务资料", 0, "单位"}, 20, "WORD", true},
        DropCase{"ProjectFolderBelowTheNodeType", {5, 3, "合同", 0, "业务资料"}, 19, "WORD", false},
        DropCase{"AuditRoot", {6, 2, "审计资料", 0, "单位"}, 20, "WORD", false},
        DropCase{"AuditLevelThree", {6, 3, "P2026001", 0, "审计资料"}, 20, "WORD", false},
        DropCase{"AuditProjectInfoFolder", {6, 4, "项目基本信息", 0, "P2026001"}, 20, "WORD", false},
        DropCase{"AuditOrdinaryFolder", {6, 4, "取证", 0, "P2026001"}, 20, "WORD", true},
        DropCase{"AuditDiaryFolderRefusesOthers", {6, 4, "日记底稿", 0, "P2026001"}, 20, "WORD", false},
        DropCase{"AuditFileInDiaryFolderRefusesOthers", {6, 5, "r-一", 1, "日记底稿"}, 20, "WORD", false},
        DropCase{"DiaryIntoDiaryFolder", {6, 4, "日记底稿", 0, "P2026001"}, 20, "DGGL_SJRJ", true},
        DropCase{"DailyDiaryOntoAFileThere", {6, 5, "r-一", 1, "日记底稿"}, 20, "DGGL_DRJ", true},
        DropCase{"WorkingPaperIntoAPaperFolder", {5, 3, "底稿汇总", 0, "业务资料"}, 20, "DGGL_SJDG", true},
        DropCase{"DiaryIntoAnOrdinaryFolder", {6, 4, "取证", 0, "P2026001"}, 20, "DGGL_SJRJ", false},
        DropCase{"OtherHostTypeNowhere", {6, 4, "日记底稿", 0, "P2026001"}, 20, "DGGL_OTHER", false}),
    [](const auto& info) { return std::string(info.param.label); });

struct StateCase {
    const char* label;
    TreeSpot node;
    bool add, automatic, remove;
};

class ActionStateRules : public ::testing::TestWithParam<StateCase> {};

TEST_P(ActionStateRules, followTheSelectedNode) {
    const StateCase& c = GetParam();
    const ActionStates states = actionStates(c.node);
    EXPECT_EQ(states.add, c.add);
    EXPECT_EQ(states.automatic, c.automatic);
    EXPECT_EQ(states.remove, c.remove);
}

// Automatic is on only for 日记底稿 and the file in it, where add is off. Remove is on for the
// business file and the diary file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionStateRules,
    ::testing::Values(StateCase{"Entity", {1, 1, "单位", 0, ""}, false, false, false},
                      StateCase{"BusinessFolder", {5, 3, "合同", 0, "业务资料"}, true, false, false},
                      StateCase{"BusinessFile", {5, 4, "合同一", 1, "合同"}, true, false, true},
                      StateCase{"DiaryFolder", {6, 4, "日记底稿", 0, "P"}, false, true, false},
                      StateCase{"DiaryInDiaryFolder", {6, 5, "r-一", 1, "日记底稿"}, false, true, true},
                      StateCase{"ProjectInfoFile", {6, 5, "XMXX", 1, "项目基本信息"}, true, false, false},
                      StateCase{"BaseInfo", {2, 2, "基本信息", 1, "单位"}, false, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A reference is | then the id. Reading takes the digits after | even with a path before it. It
// refuses text without |, | with no digits, and digits followed by anything else.
TEST(ResourceReferences, areOneMarkAndDigits) {
    EXPECT_EQ(resourceReference("42"), "|42");
    EXPECT_EQ(referencedResource("|42"), "42");
    EXPECT_EQ(referencedResource("a/|7"), "7");
    EXPECT_FALSE(referencedResource("报表.XLS"));
    EXPECT_FALSE(referencedResource("|"));
    EXPECT_FALSE(referencedResource("|1 or 1=1"));
    // Accepts |x although referencedResource would find no digits in it.
    EXPECT_TRUE(isResourceReference("|x"));
}

TEST(HostMaterials, namePrefixAndTypeByResourceType) {
    EXPECT_EQ(titlePrefix(hostMaterial("DGGL_SJRJ")), "r-");
    EXPECT_EQ(titlePrefix(hostMaterial("DGGL_DRJ")), "r-");
    EXPECT_EQ(titlePrefix(hostMaterial("DGGL_SJDG")), "d-");
    EXPECT_EQ(documentType(hostMaterial("DGGL_SJDG")), "审计底稿");
    // An unknown DGGL_ type gives Other, while WORD gives None.
    EXPECT_EQ(hostMaterial("DGGL_X"), HostMaterial::Other);
    EXPECT_EQ(hostMaterial("WORD"), HostMaterial::None);
}

}  // namespace
}  // namespace unitarc::store

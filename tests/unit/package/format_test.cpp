// Reading the entity code out of a basic-information file, and the names of a package.
#include "package/format.h"
#include "store/schema.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

namespace unitarc::test {
namespace {

// One file case: its bytes, with an empty string for no file at all, and the code readEntityCode
// must return.
struct CodeCase {
    const char* name;
    std::string bytes;  // the file; "" for no file at all
    std::string expected;
};

class EntityCodeTest : public ::testing::TestWithParam<CodeCase> {
protected:
    TempDir dir;
};

// Writes the case's bytes to 基本信息.xml in the fixture's TempDir, unless there are none, and reads
// the code back.
TEST_P(EntityCodeTest, readsTheLastBsjdwsbmItem) {
    const std::string path = dir / "基本信息.xml";
    if (!GetParam().bytes.empty()) {
        ASSERT_TRUE(fs::writeFile(path, GetParam().bytes));
    }
    EXPECT_EQ(package::readEntityCode(path), GetParam().expected);
}

// An XML declaration naming UTF-8, put in front of most case documents.
const std::string kUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// No file, non-XML and no code item give -1; the item's name is matched without regard to case and
// the last one wins; an empty item gives an empty code, not -1.
INSTANTIATE_TEST_SUITE_P(
    Files, EntityCodeTest,
    ::testing::Values(
        CodeCase{"MissingFile", "", "-1"},
        CodeCase{"NotXml", "BSJDWSBM=E001", "-1"},
        CodeCase{"EmptyDocumentElement", kUtf8 + "<基本信息/>", "-1"},
        CodeCase{"NoCodeItem", kUtf8 + "<基本信息><DWMC name=\"名称\">单位</DWMC></基本信息>", "-1"},
        CodeCase{"CodeItem", kUtf8 + "<基本信息><BSJDWSBM name=\"识别码\">E001</BSJDWSBM></基本信息>", "E001"},
        CodeCase{"LowerCaseItemName", kUtf8 + "<基本信息><bsjdwsbm>E002</bsjdwsbm></基本信息>", "E002"},
        CodeCase{"LastItemWins", kUtf8 + "<基本信息><BSJDWSBM>A</BSJDWSBM><X/><BsjdwSbm>B</BsjdwSbm></基本信息>", "B"},
        CodeCase{"EmptyItem", kUtf8 + "<基本信息><BSJDWSBM/></基本信息>", ""},
        CodeCase{"IndentedDocument", kUtf8 + "\n<基本信息>\n  <BSJDWSBM>E003</BSJDWSBM>\n</基本信息>\n", "E003"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file declaring gb2312 is written in GBK bytes, and the code must come back as the same
// characters.
TEST(EntityCodeTest, gb2312FilesAreReadAsGbk) {
    TempDir dir;
    const std::string path = dir / "基本信息.xml";
    const auto bytes = text::toGbk("<?xml version=\"1.0\" encoding=\"gb2312\"?><基本信息><BSJDWSBM>镕基</BSJDWSBM></基本信息>");
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(fs::writeFile(path, *bytes));
    EXPECT_EQ(package::readEntityCode(path), "镕基");
}

TEST(PackageNames, usableEntityCodesAreOnePlainComponent) {
    // Among dashed codes only the exact -1 is refused, -2 passes; a dot is refused only as the
    // whole name or as "..".
    for (const char* bad : {"", "-1", ".", "..", "a/b", "a\\b", "/abs", "a\nb"}) EXPECT_FALSE(package::isUsableEntityCode(bad)) << bad;
    for (const char* good : {"E001", "被审计单位", "a.b", "-2"}) EXPECT_TRUE(package::isUsableEntityCode(good)) << good;
}

// The description's start declares gb2312 and carries the node id as its nodeid attribute.
TEST(PackageNames, descriptionStartDeclaresGb2312) {
    EXPECT_EQ(package::descriptionStart("AbCd1234"),
              "<?xml version=\"1.0\" encoding=\"gb2312\" ?><文件描述 name=\"文件描述\" nodeid=\"AbCd1234\" />");
}

TEST(PackageNames, pathsOfThePackageRoot) {
    EXPECT_EQ(package::baseInfoFilePath("/r/E1"), "/r/E1/所有文件/基本信息/基本信息.xml");
    // A trailing slash on the root gives the same path, with no doubled separator.
    EXPECT_EQ(package::baseInfoFilePath("/r/E1/"), "/r/E1/所有文件/基本信息/基本信息.xml");
    EXPECT_EQ(package::descriptionPath("/r/E1"), "/r/E1/数据包描述.xml");
    EXPECT_EQ(schema::categoryByName("审计资料")->kind, schema::Kind::AuditResource);
    // 基本信息 is a folder of the package but no category, so the lookup gives null.
    EXPECT_EQ(schema::categoryByName("基本信息"), nullptr);
    EXPECT_EQ(schema::categoryName(schema::Kind::FinanceResource), "财务资料");
}

}  // namespace
}  // namespace unitarc::test

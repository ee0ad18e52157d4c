#pragma once
// The --json output of the listing commands: UTF-8 text, one document per run.
#include <string>
#include <string_view>
#include <vector>

namespace unitarc::store {
struct MaterialEntry;
class Tree;
}  // namespace unitarc::store

namespace unitarc::cli {

// The shape's version: raised only when a field changes its meaning or goes away.
inline constexpr int kJsonVersion = 1;

// A JSON string literal. Bytes that are no UTF-8 become U+FFFD, so that the document is
// always valid whatever a name in the database holds.
std::string jsonString(std::string_view text);

// {"version":1,"project":SERIAL,"roots":[NODE...]}, NODE being
// {"text","type","kind","key","image","children":[NODE...]}; written without recursion, so a
// folder nested however deep cannot exhaust the stack.
std::string treeJson(const std::string& serial, const store::Tree& tree);

// {"version":1,"entity":CODE,"materials":[{"path","category","dirId","fileName","file","resource"}...]}
std::string materialsJson(const std::string& code, const std::vector<store::MaterialEntry>& entries);

}  // namespace unitarc::cli

#pragma once
// The SQL of the lists the management window shows: the project's entities, the visible
// contents of a material folder, and the row of one material. The window opens them.
#include <string>
#include <vector>

namespace unitarc::store {

// Code and name of every entity under their display names (schema::alias), in their order.
std::string entityListSql();
// The visible children of a folder of material kind 3 to 6, with the fields its list shows;
// "" for any other kind.
std::string folderListSql(int kind, const std::string& parentDirId);
// Every column of one material row of kind 3 to 6; "" for any other kind.
std::string materialSql(int kind, const std::string& dirId);

// The titles of the columns a list shows, of those its SQL selects: for the entity list
// (kind 0) and for the folder lists of kinds 3 to 6; none for any other kind.
std::vector<std::string> visibleListColumns(int kind);

}  // namespace unitarc::store

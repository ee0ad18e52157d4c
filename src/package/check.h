#pragma once
// A look over the entity data folder and the entity database for what the operations of the
// system would stumble over: stored files that are gone, files nobody's row names, node ids
// that repeat, work files left behind, symbolic links, a damaged database. It reads only.
#include <string>
#include <vector>

#include "shell/context.h"

namespace unitarc::package {

// One finding: a keyword and its fields. Paths are relative to the entity data folder.
//   missing         CODE  path  TABLE  DIRID   a file row whose stored file is not there (or
//                                              only through a symbolic link)
//   unnamed         CODE  TABLE  DIRID         a file row whose place cannot be named (a name
//                                              on the way is no plain path component)
//   unowned         CODE  path                 a file in a material folder that no row names
//   repeated-dirid  TABLE  DIRID  COUNT        a node id held by more than one row of a table
//   work-file       path                       a file or folder staged or moved aside and left
//   symlink         path                       a symbolic link below the entity data folder
//   integrity       text                       a line of the database's integrity check
struct Finding {
    std::string kind;
    std::vector<std::string> fields;
};

// Every finding of the workspace's entity data folder and database, in a stable order.
// Errors of the database propagate.
std::vector<Finding> checkEntities(const Context& ctx);

// The finding as one line: the keyword and the fields separated by tabs, each field with "\"
// written "\\", a tab "\t", a line feed "\n" and a carriage return "\r", so that any name
// stays on its line.
std::string findingLine(const Finding& finding);

}  // namespace unitarc::package

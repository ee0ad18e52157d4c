#pragma once
// Every entity's audit materials carry a folder for the current project.
#include <string>

#include "platform/xml.h"
#include "shell/context.h"

namespace unitarc::package {

// 1 created (or the last insert's result); -100 the project has no name; -200 the folder
// existed and was refreshed; -888 the last disk folder could not be made; an insert's code.
// The package's description, when the caller has it parsed already; else it is read from
// the entity package root.
int bindEntityToProject(const Context& ctx, const std::string& code, const std::string& serial,
                        const xml::Document* description = nullptr);
// Renames every entity's folder of the current project after the project's name and
// refreshes its copy of the project's basic information.
void refreshCurrentProject(const Context& ctx);

}  // namespace unitarc::package

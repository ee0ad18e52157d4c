#pragma once
// The commands of the unitarc tool, on the context of an open data module and the process's
// host. Their arguments are checked before the workspace is opened.
#include <cstdio>
#include <string>
#include <vector>

#include "shell/context.h"

namespace unitarc::cli {

// Exit statuses.
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// The listings' option for one JSON document instead of lines.
inline constexpr const char* kJsonOption = "--json";

// `package (--all | CODE...) [--output DIR]`: generates the packages of the chosen entities,
// copies each archive into DIR (the current folder by default) and prints the copy's path.
int packageCommand(const Context& ctx, const std::vector<std::string>& args);
// "" when the package command's arguments are well formed; else what is wrong.
std::string checkPackageArguments(const std::vector<std::string>& args);

// The entity code as stored for a code typed in any letter case; "" when there is no such entity.
std::string storedCode(const Context& ctx, const std::string& typed);

// The material commands, on the material core: `add ENTITY FOLDER FILE... [--name NAME]
// [--overwrite] [--template NAME]`, `remove ENTITY PATH`, `materials ENTITY [--json]`.
std::string checkMaterialArguments(const std::string& command, const std::vector<std::string>& args);
int addCommand(const Context& ctx, const std::vector<std::string>& args);
int removeCommand(const Context& ctx, const std::vector<std::string>& args);
int materialsCommand(const Context& ctx, const std::vector<std::string>& args);
// The system's refusal of an unknown entity code, on standard error.
void reportUnknownEntity(const std::string& code);

// Prints a message of the system; a CR LF inside it becomes a line break.
void printMessage(const std::string& message, std::FILE* to = stdout);

}  // namespace unitarc::cli

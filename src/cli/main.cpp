// unitarc [--workspace DIR] [--project SERIAL] COMMAND ...
//   import FILE...              import entity data packages
//   delete CODE                 delete an entity with its rows and files
//   tree [--json]               print the management tree
//   package (--all | CODE...) [--output DIR]  generate entity data packages into DIR
//   templates CODE [--export NAME]  list an entity's report templates, or export one
//   add ENTITY FOLDER FILE... [--name NAME] [--overwrite] [--template NAME]
//   remove ENTITY PATH          delete a material with its files
//   materials ENTITY [--json]   list an entity's materials and their stored files
//   check                       report what is amiss in the entity data folder and database
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "json.h"
#include "hostwork/hostsvc.h"
#include "package/check.h"
#include "package/import.h"
#include "package/reload.h"
#include "package/templates.h"
#include "platform/diag.h"
#include "platform/text.h"
#include "quiethost.h"
#include "shell/context.h"
#include "shell/hostapi.h"
#include "shell/untKQDM_BSJDW.h"
#include "store/records.h"
#include "store/tree.h"

namespace unitarc::cli {

// A lone CR or LF is kept as it is; one line break is appended after the message.
void printMessage(const std::string& message, std::FILE* to) {
    std::string out;
    for (std::size_t i = 0; i < message.size(); ++i) {
        // compare clamps at the end, so a CR in the last byte is copied as it is.
        if (message.compare(i, 2, "\r\n") == 0) {
            out += '\n';
            ++i;
        } else {
            out += message[i];
        }
    }
    std::fprintf(to, "%s\n", out.c_str());
}

// An empty code returns "" without a lookup; otherwise the entity's AuditedDeptCode field is
// returned, which is "" when there is no such entity.
std::string storedCode(const Context& ctx, const std::string& typed) {
    if (typed.empty()) return {};
    return store::entityField(ctx, typed, "AuditedDeptCode");
}

void reportUnknownEntity(const std::string& code) { std::fprintf(stderr, "被审计单位[%s]不存在！\n", code.c_str()); }

namespace {

namespace stdfs = std::filesystem;

// Printed to standard output for help, and after the reason on standard error for bad usage.
constexpr const char* kUsageText =
    "usage: unitarc [--workspace DIR] [--project SERIAL] COMMAND [ARGS]\n"
    "       unitarc --help\n"
    "  import FILE...              import entity data packages into the project\n"
    "  delete CODE                 delete an entity with all its materials\n"
    "  tree [--json]               print the management tree, a node a line: text, kind, key,\n"
    "                              image (with --json one JSON document, the nodes nested)\n"
    "  package (--all | CODE...) [--output DIR]\n"
    "                              generate entity data packages and copy each archive into DIR\n"
    "                              (default: the current folder); prints each copy's path.\n"
    "                              Waits while another run of this build (of this user, when\n"
    "                              installed) packages (at most 5 minutes, then fails without\n"
    "                              marking anything packaged)\n"
    "  templates CODE [--export NAME]\n"
    "                              list an entity's financial-data report templates (name, path),\n"
    "                              or export the one named NAME (extension optional) to the\n"
    "                              host's data store\n"
    "  add ENTITY FOLDER FILE... [--name NAME] [--overwrite] [--template NAME]\n"
    "                              add files from disk as materials of the folder at the tree path\n"
    "                              FOLDER (from the category, e.g. 审计资料/P2026001/取证); the name\n"
    "                              is the file's without its extension, or NAME; a material of that\n"
    "                              name is replaced only with --overwrite; financial data takes its\n"
    "                              values from the entity's template NAME (default: the first)\n"
    "  remove ENTITY PATH          delete the material at the tree path PATH with its files\n"
    "  materials ENTITY [--json]   one line per material: tree path, tab, stored file relative to\n"
    "                              the entity data folder (a resource reference: |ResID); with\n"
    "                              --json one JSON document\n"
    "  check                       report what is amiss in the entity data folder and the\n"
    "                              entity database, one finding per line (status 1 when any)\n"
    "Results go to standard output, refusals and notes to standard error. The status is 0 when\n"
    "nothing was refused, 1 when something was (for check: when it found anything), 2 for bad\n"
    "usage. Entity codes may be typed in any letter case. The workspace defaults to\n"
    "HOSTWORK_WORKSPACE or $XDG_DATA_HOME/hostwork and must exist (hostwork makes one), as must\n"
    "the project.\n";

// Bad usage: the reason and the usage on standard error.
int usage(const std::string& reason) {
    // Always returns kUsage, status 2.
    std::fprintf(stderr, "unitarc: %s\n%s", reason.c_str(), kUsageText);
    return kUsage;
}

// The options before the command, the command, and every argument after it in rest.
struct Arguments {
    std::string workspace, project, command;
    std::vector<std::string> rest;
    bool help = false;
};

// "" when the options before the command are well formed; else what is wrong.
std::string parse(int argc, char** argv, Arguments& a) {
    std::string wrong;  // the first fault; the options are read on, since a later --help wins
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // --help before the command returns at once and drops any fault found earlier, so that
        // main prints the usage with status 0.
        if (arg == "--help" || arg == "-h") {
            a.help = true;
            return {};
        }
        std::string* into = nullptr;
        std::string option;
        // Each option is taken either as its own argument followed by a value, or as
        // "--workspace=DIR" and "--project=SERIAL".
        for (const auto& [name, field] : {std::pair{"--workspace", &a.workspace}, std::pair{"--project", &a.project}}) {
            if (arg == name || arg.rfind(std::string(name) + "=", 0) == 0) {
                into = field;
                option = name;
            }
        }
        if (!into) {
            // The first argument that is not an option ends the options and becomes the command; a
            // lone "-" or any one-character argument counts as the command too.
            if (arg.size() < 2 || arg[0] != '-') break;
            // Only the first fault is kept, and reading goes on so that a later --help still wins.
            if (wrong.empty()) wrong = "unknown option: " + arg;
            continue;
        }
        if (arg == option) {
            // When the option is the last argument, the field keeps what it held, empty unless set
            // before, and the check below then reports it.
            if (i + 1 < argc) *into = argv[++i];
        } else {
            *into = arg.substr(option.size() + 1);
        }
        // "--workspace=" also leaves the field empty and is refused.
        if (into->empty() && wrong.empty()) wrong = option + " needs a value";
    }
    // Running out of arguments is reported after any earlier fault.
    if (i >= argc) return wrong.empty() ? "no command given" : wrong;
    a.command = argv[i++];
    // "help" as the command shows the usage; main checks help before any fault.
    if (a.command == "help") a.help = true;
    // Every argument after the command goes to rest, so a --help there belongs to the command and
    // does not show the usage.
    for (; i < argc; ++i) a.rest.emplace_back(argv[i]);
    return wrong;
}

// "" when the command is known and has the arguments it takes; else what is wrong.
std::string checkCommand(const Arguments& a) {
    const std::vector<std::string>& r = a.rest;
    if (a.command == "import") return r.empty() ? "import needs at least one package file" : "";
    if (a.command == "delete") return r.size() != 1 ? "delete takes exactly one entity code" : "";
    if (a.command == "tree")
        return r.empty() || (r.size() == 1 && r[0] == kJsonOption) ? "" : "tree takes no arguments but --json";
    if (a.command == "check") return !r.empty() ? "check takes no arguments" : "";
    if (a.command == "package") return checkPackageArguments(r);
    if (a.command == "add" || a.command == "remove" || a.command == "materials")
        return checkMaterialArguments(a.command, r);
    if (a.command == "templates") {
        // "templates CODE" lists and "templates CODE --export NAME" exports; "templates --export
        // X" has two arguments and is refused, and a code starting with '-' is refused in both
        // forms.
        const bool listing = r.size() == 1, exporting = r.size() == 3 && r[1] == "--export";
        if ((!listing && !exporting) || r[0].rfind("-", 0) == 0) return "templates takes CODE [--export NAME]";
        return {};
    }
    // Only package is not checked here: run sends any command that reached it to packageCommand.
    return "unknown command: " + a.command;
}

// Every package file is looked at before the workspace opens: a typo imports nothing.
bool packageFilesExist(const std::vector<std::string>& files) {
    // Every file is looked at, so each bad one is reported before the status is returned.
    bool all = true;
    for (const std::string& file : files) {
        std::error_code ec;
        if (stdfs::is_regular_file(file, ec)) continue;
        // exists tells a folder or other non-regular entry from a missing path; the error_code
        // overloads give false instead of throwing.
        std::fprintf(stderr, "unitarc: %s: %s\n", stdfs::exists(file, ec) ? "not a package file" : "no such package file",
                     file.c_str());
        all = false;
    }
    return all;
}

// A workspace is a folder holding base.db; one that is not there is not made.
bool workspaceExists(const std::string& dir) {
    std::error_code ec;
    if (!stdfs::is_directory(dir, ec)) {
        std::fprintf(stderr, "unitarc: workspace not found: %s (no such folder)\n", dir.c_str());
        return false;
    }
    // The workspace folder must hold base.db as a regular file.
    if (!stdfs::is_regular_file(stdfs::path(dir) / "base.db", ec)) {
        std::fprintf(stderr, "unitarc: workspace not found: %s (it holds no base.db)\n", dir.c_str());
        return false;
    }
    return true;
}

std::string projectList() {
    std::string list;
    // The serials are joined with ", "; an empty workspace gives "none".
    for (const std::string& serial : hostwork::projects()) list += (list.empty() ? "" : ", ") + serial;
    return list.empty() ? "none" : list;
}

int importCommand(const Context& ctx, const std::vector<std::string>& files) {
    // messages and kinds are read together index by index, so kinds must hold an entry for each
    // message.
    const package::ImportOutcome outcome = package::importPackages(ctx, files);
    // Each package's line where it belongs: a script reads what was imported from standard
    // output whatever else was refused.
    for (std::size_t i = 0; i < outcome.messages.size(); ++i)
        printMessage(outcome.messages[i], outcome.kinds[i] == package::ImportOutcome::Kind::Imported ? stdout : stderr);
    // The summary appears only when no package produced a message of its own.
    if (outcome.messages.empty()) printMessage(package::importSummary(outcome));
    // A single refused package makes the whole run fail.
    return outcome.refused > 0 ? kFailed : kDone;
}

int deleteCommand(const Context& ctx, const std::string& typed) {
    const std::string code = storedCode(ctx, typed);
    if (code.empty()) {
        reportUnknownEntity(typed);
        return kFailed;
    }
    // The name is read with the stored code, since the deletion takes both.
    const std::string name = store::entityField(ctx, code, "AuditedDeptName");
    const package::DeleteOutcome done = package::deleteEntityAction(ctx, code, name);
    printMessage(done.message, done.deleted ? stdout : stderr);
    // Files left behind are reported on standard error, whether or not the deletion succeeded.
    if (const std::string note = package::leftoverNote(done); !note.empty()) printMessage(note, stderr);
    return done.deleted ? kDone : kFailed;
}

int treeCommand(const Context& ctx, bool json) {
    store::Tree tree;
    // A listing has no busy window: its progress would only mix into the output.
    QuietHost quiet(ctx.host);
    const package::ReloadResult result =
        package::reloadTree(Context(ctx.connection, ctx.folder, ctx.serial, quiet), tree, "导入");
    if (json)
        std::printf("%s\n", treeJson(ctx.serial, tree).c_str());
    else
        for (const std::string& line : package::treeLines(tree)) std::printf("%s\n", line.c_str());
    // A node that could not be made leaves the tree incomplete.
    for (const std::string& failure : result.failures) std::fprintf(stderr, "%s\n", failure.c_str());
    // Any node that could not be made gives status 1, even though the tree was printed.
    return result.failures.empty() ? kDone : kFailed;
}

// A name without its template extension, which may be typed in any letter case.
std::string withoutTemplateExtension(const std::string& name) {
    // The suffix is compared after upperLatin, so ".xls" and ".Xls" both match; the name must be
    // longer than the suffix, so ".xls" alone is returned unchanged, and "Budget.xls" gives
    // "Budget".
    constexpr std::string_view kExtension = ".XLS";
    if (name.size() > kExtension.size() && text::upperLatin(name.substr(name.size() - kExtension.size())) == kExtension)
        return name.substr(0, name.size() - kExtension.size());
    return name;
}

int checkEntitiesCommand(const Context& ctx) {
    const std::vector<package::Finding> findings = package::checkEntities(ctx);
    for (const package::Finding& finding : findings) std::printf("%s\n", package::findingLine(finding).c_str());
    // Status 1 when anything was found, as the usage text promises.
    return findings.empty() ? kDone : kFailed;
}

// An exact name wins first; otherwise names are compared without the extension, so "A" or "A.XLS"
// finds "A.xls", and the first match in list order is returned.
const package::TemplateEntry* findTemplate(const std::vector<package::TemplateEntry>& entries, const std::string& typed) {
    for (const package::TemplateEntry& entry : entries)
        if (entry.name == typed) return &entry;
    const std::string stem = withoutTemplateExtension(typed);
    for (const package::TemplateEntry& entry : entries)
        if (withoutTemplateExtension(entry.name) == stem) return &entry;
    return nullptr;
}

int templatesCommand(const Context& ctx, const std::vector<std::string>& args) {
    // checkCommand has already ensured args holds a code at index 0.
    const std::string code = storedCode(ctx, args[0]);
    if (code.empty()) {
        reportUnknownEntity(args[0]);
        return kFailed;
    }
    const std::string name = store::entityField(ctx, code, "AuditedDeptName");
    const std::vector<package::TemplateEntry> entries = package::readTemplates(ctx, code);
    // An entity without templates fails both the listing and the export.
    if (entries.empty()) {
        std::fprintf(stderr, "被审计单位[%s]没有财务数据模板！\n", name.c_str());
        return kFailed;
    }
    if (args.size() == 1) {
        // One line per template: its name, a tab and its path.
        for (const package::TemplateEntry& entry : entries) std::printf("%s\t%s\n", entry.name.c_str(), entry.path.c_str());
        return kDone;
    }
    // With three arguments, index 2 is NAME, after --export.
    if (const package::TemplateEntry* entry = findTemplate(entries, args[2])) {
        package::registerTemplate(ctx.host, name, *entry);
        std::printf("%s\n", entry->name.c_str());
        return kDone;
    }
    // The refusal comes first, then the template names to choose from.
    std::fputs("请选择财务数据报表模板\n", stderr);
    std::fprintf(stderr, "unitarc: no template named %s; the templates of %s are:\n", args[2].c_str(), code.c_str());
    for (const package::TemplateEntry& entry : entries) std::fprintf(stderr, "  %s\n", entry.name.c_str());
    return kFailed;
}

// The order matters: package files are checked before the workspace opens, the workspace and
// project must exist before the entity database is opened, and each command runs only on an open
// data module.
int run(const Arguments& a) {
    if (a.command == "import" && !packageFilesExist(a.rest)) return kFailed;

    // An unnamed workspace falls back to the host's default; either way it is checked before it is
    // opened.
    const std::string dir = a.workspace.empty() ? hostwork::defaultWorkspace() : a.workspace;
    if (!workspaceExists(dir)) return kFailed;
    hostwork::openWorkspace(dir);

    // Without --project the workspace's current project is used; an empty one is refused, with the
    // projects to choose from.
    const std::string chosen = a.project.empty() ? hostwork::currentProject() : a.project;
    if (chosen.empty()) {
        std::fprintf(stderr, "没有打开项目！\nunitarc: pass --project SERIAL (projects in %s: %s)\n",
                     hostwork::workspace().c_str(), projectList().c_str());
        return kFailed;
    }
    // An unknown project gives an empty serial.
    const std::string serial = hostwork::projectInfo(chosen).serial;
    if (serial.empty()) {
        std::fprintf(stderr, "unitarc: project not found: %s (projects in %s: %s)\n", chosen.c_str(),
                     hostwork::workspace().c_str(), projectList().c_str());
        return kFailed;
    }
    // The stored serial: the project folder is named with it.
    hostwork::setCurrentProject(serial);
    // Checked after setCurrentProject, on the serial the host now holds as current.
    if (noProjectOpen(host::host().curPrjSerial())) {
        std::fprintf(stderr, "没有打开项目！\nunitarc: %s stands for no project; pass another --project\n",
                     serial.c_str());
        return kFailed;
    }
    TKQDM_BSJDW dm;
    // Open succeeds only with 1; -100 is reported as a missing project folder, and any other value
    // as an entity database that did not open.
    if (const int opened = dm.Open(serial); opened != 1) {
        std::fputs("连接被审计单位数据库失败！\n", stderr);
        if (opened == -100)
            std::fprintf(stderr, "unitarc: the folder of project %s is missing: %s\n", serial.c_str(),
                         host::host().prjFolder(serial).c_str());
        else
            std::fprintf(stderr, "unitarc: the entity database in %s did not open\n", dm.folder().c_str());
        return kFailed;
    }
    // Every command shares this context, which refers to dm and the process's host.
    const Context ctx(dm, host::host());
    if (a.command == "import") return importCommand(ctx, a.rest);
    if (a.command == "delete") return deleteCommand(ctx, a.rest[0]);
    if (a.command == "tree") return treeCommand(ctx, !a.rest.empty());
    if (a.command == "check") return checkEntitiesCommand(ctx);
    if (a.command == "templates") return templatesCommand(ctx, a.rest);
    if (a.command == "add") return addCommand(ctx, a.rest);
    if (a.command == "remove") return removeCommand(ctx, a.rest);
    if (a.command == "materials") return materialsCommand(ctx, a.rest);
    // checkCommand accepts no command but package that the tests above have not already handled.
    return packageCommand(ctx, a.rest);
}

}  // namespace
}  // namespace unitarc::cli

int main(int argc, char** argv) {
    using namespace unitarc::cli;
    // Why a result code came out as it did: the user of a tool wants the cause.
    unitarc::diag::setSink([](std::string_view where, std::string_view what) {
        std::fprintf(stderr, "unitarc: %.*s: %.*s\n", static_cast<int>(where.size()), where.data(),
                     static_cast<int>(what.size()), what.data());
    });
    Arguments arguments;
    const std::string malformed = parse(argc, argv, arguments);
    // Help is checked before malformed, so --help prints the usage with status 0 even after a bad
    // option.
    if (arguments.help) {
        std::fputs(kUsageText, stdout);
        return kDone;
    }
    if (!malformed.empty()) return usage(malformed);
    // Argument faults give status 2 before any workspace or database is touched.
    if (const std::string wrong = checkCommand(arguments); !wrong.empty()) return usage(wrong);
    // An exception thrown while running ends in its message on standard error and status 1.
    try {
        return run(arguments);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unitarc: %s\n", e.what());
        return kFailed;
    }
}

// The material commands of the tool: the same operations as the arrangement window, on the
// same core, so that they can be scripted and checked.
//   add ENTITY FOLDER FILE... [--name NAME] [--overwrite] [--template NAME]
//   remove ENTITY PATH
//   materials ENTITY [--json]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "json.h"
#include "package/templates.h"
#include "platform/diag.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/xml.h"
#include "shell/context.h"
#include "shell/hostapi.h"
#include "store/attributes.h"
#include "store/materials.h"
#include "store/records.h"

namespace unitarc::cli {

namespace {

namespace stdfs = std::filesystem;

// Filled by parseAdd: name and templateName come from options, and the rest from the positional
// words in order.
struct AddArguments {
    std::string entity, folder;
    std::vector<std::string> files;
    std::string name, templateName;
    bool overwrite = false;
};

// "" when well formed; else what is wrong.
std::string parseAdd(const std::vector<std::string>& args, AddArguments& out) {
    // Options may stand anywhere among the positional words. For example, "E F a.xls --name X"
    // gives entity E, folder F, files [a.xls] and name X.
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--overwrite") {
            out.overwrite = true;
        } else if (a == "--name" || a == "--template") {
            // A trailing --name or --template without a value is an error rather than a read past
            // the end. The value is taken by advancing i, so it never counts as positional.
            if (i + 1 >= args.size()) return a + " needs a value";
            (a == "--name" ? out.name : out.templateName) = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            // Only words beginning "--" count as options here; a single-dash word such as "-x"
            // becomes positional.
            return "unknown option of add: " + a;
        } else {
            positional.push_back(a);
        }
    }
    // At least the entity, the folder and one file are needed.
    if (positional.size() < 3) return "add takes ENTITY FOLDER FILE... [--name NAME] [--overwrite] [--template NAME]";
    out.entity = positional[0];
    out.folder = positional[1];
    out.files.assign(positional.begin() + 2, positional.end());
    // A single --name cannot apply to several files, so this combination is refused.
    if (!out.name.empty() && out.files.size() > 1) return "--name names one file: give one FILE with it";
    return {};
}

// The item's values for a financial-data report, from the entity's template: the named one,
// else the first. Prints why not on standard error.
bool loadDataFile(const Context& ctx, const std::string& code, const std::string& wanted, xml::Document& doc) {
    // If reading the templates throws, the error is reported and entries stays empty, so the
    // caller gets the same no-template message and false.
    std::vector<package::TemplateEntry> entries;
    try {
        entries = package::readTemplates(ctx, code);
    } catch (...) {
        diag::reportCurrent("add");
    }
    if (entries.empty()) {
        std::fprintf(stderr, "被审计单位[%s]没有财务数据模板！\n", code.c_str());
        return false;
    }
    // Without a wanted name the first template is used. With one, the loop has no break, so the
    // last template whose name matches wins. The comparison ignores Latin case and also accepts
    // the name plus ".XLS", so "budget" matches "Budget.xls".
    const package::TemplateEntry* chosen = &entries.front();
    if (!wanted.empty()) {
        chosen = nullptr;
        for (const package::TemplateEntry& e : entries)
            if (text::upperLatin(e.name) == text::upperLatin(wanted) ||
                text::upperLatin(e.name) == text::upperLatin(wanted + ".XLS"))
                chosen = &e;
        if (!chosen) {
            std::fprintf(stderr, "unitarc: no template named %s\n", wanted.c_str());
            return false;
        }
    }
    if (!doc.loadFile(package::dataFilePath(chosen->path))) {
        std::fputs("载入财务数据信息出错！\n", stderr);
        return false;
    }
    // The loaded values are filled with the project's PrjExecuteOrganID and the current time.
    store::fillDataItems(doc, store::prjInfoField(ctx.host, ctx.serial, "PrjExecuteOrganID"), text::now());
    return true;
}

void printNotes(const store::Outcome& outcome) {
    for (const std::string& note : outcome.notes) std::fprintf(stderr, "%s\n", note.c_str());
}

}  // namespace

// Checks only the shape of the arguments; no entity is looked up. add reuses parseAdd and discards
// what it parsed.
std::string checkMaterialArguments(const std::string& command, const std::vector<std::string>& args) {
    if (command == "add") {
        AddArguments parsed;
        return parseAdd(args, parsed);
    }
    if (command == "remove") return args.size() != 2 ? "remove takes ENTITY PATH" : "";
    if (command == "materials") {
        const bool json = args.size() == 2 && (args[0] == kJsonOption || args[1] == kJsonOption);
        // materials accepts "E", "E --json" or "--json E". It refuses a lone "--json" and two
        // words without --json, such as "X Y".
        if ((args.size() != 1 && !json) || (args.size() == 1 && args[0] == kJsonOption))
            return "materials takes ENTITY [--json]";
        return {};
    }
    return "unknown command: " + command;
}

int materialsCommand(const Context& ctx, const std::vector<std::string>& args) {
    // Relies on checkMaterialArguments: two arguments mean one of them is --json, and typed is the
    // other.
    const bool json = args.size() == 2;
    const std::string& typed = json && args[0] == kJsonOption ? args[1] : args[0];
    const std::string code = storedCode(ctx, typed);
    if (code.empty()) {
        reportUnknownEntity(typed);
        return kFailed;
    }
    const std::vector<store::MaterialEntry> entries = store::listMaterials(ctx, code);
    if (json) {
        std::printf("%s\n", materialsJson(code, entries).c_str());
        return kDone;
    }
    for (const store::MaterialEntry& e : entries)
        std::printf("%s\t%s\n", e.treePath.c_str(), e.storedFile.empty() ? e.fileName.c_str() : e.storedFile.c_str());
    return kDone;
}

int addCommand(const Context& ctx, const std::vector<std::string>& args) {
    AddArguments a;
    // The parse result is ignored: the arguments must already have passed checkMaterialArguments.
    parseAdd(args, a);
    const std::string code = storedCode(ctx, a.entity);
    if (code.empty()) {
        reportUnknownEntity(a.entity);
        return kFailed;
    }
    const std::optional<store::MaterialFolder> folder = store::folderAtPath(ctx, code, a.folder);
    if (!folder) {
        std::fprintf(stderr, "被审计单位[%s]没有资料文件夹[%s]！\n", code.c_str(), a.folder.c_str());
        return kFailed;
    }
    // Each file is handled on its own. A failure sets status and moves on, so the command fails if
    // any file failed, while the others are still placed.
    int status = kDone;
    for (const std::string& file : a.files) {
        std::error_code ec;
        // The error_code overload makes an unreadable or missing path count as "no such file"
        // instead of throwing.
        if (!stdfs::is_regular_file(file, ec)) {
            std::fprintf(stderr, "unitarc: no such file: %s\n", file.c_str());
            status = kFailed;
            continue;
        }
        store::Placement p;
        p.folder = *folder;
        p.sourceFile = file;
        p.image = 7;  // a file from disk
        p.overwrite = a.overwrite;
        p.fields.name = store::trimmed(a.name.empty() ? store::suggestedName(file) : a.name);
        // A --name or suggested name that trims to empty falls back to the file's own name.
        if (p.fields.name.empty()) p.fields.name = fs::fileName(file);  // a name without an extension is its own
        const text::DateTimeParts now = text::decodeDateTime(text::now());
        // Today's date with the time of day dropped, used as the material's date.
        const double today = text::encodeDate(now.year, now.month, now.day);
        p.fields.date = today;
        if (folder->kind == schema::Kind::AuditResource) {
            p.fields.docType = "系统资料";
            p.fields.filed = today;
        }
        // Declared in the loop body so it outlives placeMaterial, which reads it through
        // p.dataFile.
        xml::Document values;
        if (folder->kind == schema::Kind::FinanceData) {
            if (!store::isFinanceReportFile(file)) {
                std::fprintf(stderr, "%s\n", store::kNotAReport);
                status = kFailed;
                continue;
            }
            if (!loadDataFile(ctx, code, a.templateName, values)) {
                status = kFailed;
                continue;
            }
            p.dataFile = &values;
        }
        const store::Outcome outcome = store::placeMaterial(ctx, p);
        if (!outcome.ok) {
            std::fprintf(stderr, "%s\n", outcome.message.c_str());
            // The --overwrite hint appears only when the refusal's message says the material
            // already exists and --overwrite was not given.
            if (outcome.refused && !a.overwrite && outcome.message.find("已经存在") != std::string::npos)
                std::fputs("unitarc: add --overwrite replaces it\n", stderr);
            status = kFailed;
            continue;
        }
        printNotes(outcome);
        // Prints added or replaced, the folder path joined to the stored name, and the stored file
        // name.
        std::printf("%s\t%s\t%s\n", outcome.added ? "added" : "replaced",
                    (fs::addSeparator(a.folder) + outcome.name).c_str(), outcome.fileName.c_str());
    }
    return status;
}

// Expects exactly ENTITY and PATH, as checked by checkMaterialArguments. The material is found by
// its tree path, then removed by its kind and dirId.
int removeCommand(const Context& ctx, const std::vector<std::string>& args) {
    const std::string code = storedCode(ctx, args[0]);
    if (code.empty()) {
        reportUnknownEntity(args[0]);
        return kFailed;
    }
    const std::optional<store::MaterialEntry> material = store::materialAtPath(ctx, code, args[1]);
    if (!material) {
        std::fprintf(stderr, "被审计单位[%s]没有资料[%s]！\n", code.c_str(), args[1].c_str());
        return kFailed;
    }
    const store::Outcome outcome = store::removeMaterial(ctx, material->kind, code, material->dirId);
    if (!outcome.ok) {
        std::fprintf(stderr, "%s\n", outcome.message.c_str());
        return kFailed;
    }
    printNotes(outcome);
    std::printf("removed\t%s\n", args[1].c_str());
    return kDone;
}

}  // namespace unitarc::cli

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "commands.h"
#include "package/generation.h"
#include "shell/hostapi.h"

namespace unitarc::cli {

namespace {

constexpr std::string_view kOutput = "--output";

// The entity codes (or "--all") and the output folder of a package command line.
struct PackageArguments {
    std::vector<std::string> choice;
    std::string output;
    std::string wrong;  // the first fault, "" when well formed
};

PackageArguments parsePackageArguments(const std::vector<std::string>& args) {
    PackageArguments a;
    bool outputGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == kOutput || arg.rfind(std::string(kOutput) + "=", 0) == 0) {
            if (outputGiven && a.wrong.empty()) a.wrong = "package takes one --output";
            outputGiven = true;
            if (arg == kOutput)
                a.output = i + 1 < args.size() ? args[++i] : std::string();
            else
                a.output = arg.substr(kOutput.size() + 1);
            if (a.output.empty() && a.wrong.empty()) a.wrong = "--output needs a folder";
        } else {
            a.choice.push_back(arg);
        }
    }
    if (!a.wrong.empty()) return a;
    if (a.choice.empty()) {
        a.wrong = "package needs --all or entity codes";
        return a;
    }
    for (const std::string& code : a.choice) {
        if (code == "--all" && a.choice.size() > 1) {
            a.wrong = "package takes --all or entity codes, not both";
            break;
        }
        if (code != "--all" && code.rfind("-", 0) == 0) {
            a.wrong = "unknown option of package: " + code;
            break;
        }
    }
    return a;
}

}  // namespace

std::string checkPackageArguments(const std::vector<std::string>& args) { return parsePackageArguments(args).wrong; }

int packageCommand(const Context& ctx, const std::vector<std::string>& args) {
    const PackageArguments parsed = parsePackageArguments(args);
    const bool all = parsed.choice.size() == 1 && parsed.choice[0] == "--all";

    // The archives leave the staging folder, which every run from this installation empties,
    // for a folder of the caller's: the current one unless named.
    package::GenerationSettings settings;
    settings.outputFolder = parsed.output.empty() ? std::string(".") : parsed.output;
    std::error_code ec;
    if (!std::filesystem::is_directory(settings.outputFolder, ec)) {
        std::fprintf(stderr, "unitarc: no such output folder: %s\n", settings.outputFolder.c_str());
        return kFailed;
    }
    settings.onWait = [&ctx] {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(package::kStagingLockWait).count();
        std::fprintf(stderr, "unitarc: another package run is using %s; waiting for it to end (at most %lld s)\n",
                     package::stagingFolder(ctx.host).c_str(), static_cast<long long>(seconds));
    };

    // Every code is checked before the staging folder is emptied: a typo costs no archive.
    std::set<std::string> wanted;
    for (const std::string& typed : parsed.choice) {
        if (all) break;
        const std::string code = storedCode(ctx, typed);
        if (code.empty()) {
            reportUnknownEntity(typed);
            return kFailed;
        }
        wanted.insert(code);
    }
    // The run goes in the order of the entity list, as the dialog's does, each entity once.
    const package::EntityList list = package::listEntities(ctx);
    std::vector<package::EntityChoice> chosen;
    for (const package::EntityChoice& entity : list.entities)
        if (all || wanted.count(entity.code)) chosen.push_back(entity);
    if (chosen.empty()) {
        printMessage(package::kNoEntityChosen, stderr);
        return kFailed;
    }

    package::prepareGeneration(ctx);
    const package::GenerationOutcome outcome = package::generatePackages(ctx, chosen, nullptr, settings);
    for (const std::string& warning : outcome.warnings) {
        std::string line = warning;
        std::replace(line.begin(), line.end(), '\r', '\n');
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!outcome.failed) {
        printMessage(package::generationSummary(outcome));
    } else {
        // The lines of the entities packaged before the failing one are results still.
        for (std::size_t i = 0; i + 1 < outcome.lines.size(); ++i) printMessage(outcome.lines[i]);
        printMessage(outcome.lines.empty() ? package::generationSummary(outcome) : outcome.lines.back(), stderr);
    }
    for (const std::string& archive : outcome.archives) std::printf("%s\n", archive.c_str());
    return outcome.failed ? kFailed : kDone;
}

}  // namespace unitarc::cli

#include <algorithm>
#include <cstdio>
#include <set>

#include "commands.h"
#include "package/generation.h"

namespace unitarc::cli {

int packageCommand(TKQDM_BSJDW& dm, const std::vector<std::string>& args) {
    const bool all = args.size() == 1 && args[0] == "--all";

    // Every code is checked before the staging folder is emptied: a typo costs no archive.
    std::set<std::string> wanted;
    for (const std::string& typed : args) {
        if (all) break;
        const std::string code = storedCode(dm, typed);
        if (code.empty()) {
            reportUnknownEntity(typed);
            return kFailed;
        }
        wanted.insert(code);
    }
    // The run goes in the order of the entity list, as the dialog's does, each entity once.
    const package::EntityList list = package::listEntities(dm);
    std::vector<package::EntityChoice> chosen;
    for (const package::EntityChoice& entity : list.entities)
        if (all || wanted.count(entity.code)) chosen.push_back(entity);
    if (chosen.empty()) {
        printMessage(package::kNoEntityChosen, stderr);
        return kFailed;
    }

    package::prepareGeneration(dm);
    const package::GenerationOutcome outcome = package::generatePackages(dm, chosen);
    for (const std::string& warning : outcome.warnings) {
        std::string line = warning;
        std::replace(line.begin(), line.end(), '\r', '\n');
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!outcome.failed || outcome.lines.empty()) {
        printMessage(package::generationSummary(outcome));
    } else {
        // The lines of the entities packaged before the failing one are results still.
        for (std::size_t i = 0; i + 1 < outcome.lines.size(); ++i) printMessage(outcome.lines[i]);
        printMessage(outcome.lines.back(), stderr);
    }
    for (const std::string& archive : outcome.archives) std::printf("%s\n", archive.c_str());
    return outcome.failed ? kFailed : kDone;
}

}  // namespace unitarc::cli

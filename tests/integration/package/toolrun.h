#pragma once
// Running the unitarc tool from a test as a user's shell would: its status, and what it
// printed on standard output and standard error.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace unitarc::test {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

inline std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the command line (already quoted) with its output captured in files under `scratch`
// (a folder of the test's own, ending in "/").
inline ToolRun runCaptured(std::string command, const std::string& scratch) {
    const std::string out = scratch + "out", err = scratch + "err";
    command += " >" + shellQuoted(out) + " 2>" + shellQuoted(err);
    ToolRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    fs::readFile(out, run.out);
    fs::readFile(err, run.err);
    return run;
}

}  // namespace unitarc::test

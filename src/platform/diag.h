#pragma once
// Causes of failures. Where a routine must answer with a bare result code, it first reports
// what went wrong here, so that an import that "failed" can still be explained: the tool
// writes the causes to standard error, the plug-in to the host's log.
#include <functional>
#include <string_view>

namespace unitarc::diag {

using Sink = std::function<void(std::string_view where, std::string_view what)>;

// Replaces the sink; an empty one drops the causes (the default).
void setSink(Sink sink);

void report(std::string_view where, std::string_view what);

// Inside a catch block: reports the exception being handled, its what() when it has one.
void reportCurrent(std::string_view where);

}  // namespace unitarc::diag

#include "platform/diag.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

namespace unitarc::diag {

namespace {

// Made on first use: a library sets its sink from a load-time constructor, which may run
// before the library's globals are initialised.
struct State {
    std::mutex mutex;
    Sink sink;
};
State& state() {
    static State s;
    return s;
}

}  // namespace

void setSink(Sink sink) {
    std::lock_guard lock(state().mutex);
    state().sink = std::move(sink);
}

void report(std::string_view where, std::string_view what) {
    Sink sink;
    {
        std::lock_guard lock(state().mutex);
        sink = state().sink;
    }
    if (!sink) return;
    // Called from catch blocks, some at the library's boundary: a sink that fails has nowhere
    // to report to, and must not turn the failure being reported into another.
    try {
        sink(where, what);
    } catch (...) {
        std::fprintf(stderr, "UNITARC: a cause could not be reported: %.*s\n", static_cast<int>(where.size()),
                     where.data());
    }
}

void reportCurrent(std::string_view where) {
    try {
        throw;
    } catch (const std::exception& e) {
        report(where, e.what());
    } catch (...) {
        report(where, "an error without a description");
    }
}

}  // namespace unitarc::diag

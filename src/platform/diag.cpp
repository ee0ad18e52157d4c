#include "platform/diag.h"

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
    if (sink) sink(where, what);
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

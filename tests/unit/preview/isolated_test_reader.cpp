// The reader program of the isolation tests: one job for each way a reader can end.
#include <unistd.h>

#include <array>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "preview/isolated.h"

namespace {

using unitarc::preview::detail::JobEntry;
using unitarc::preview::detail::Writer;
using Args = std::vector<std::string>;

// Writes a complete answer: the success mark, the number 42, then the first argument, or a fixed
// text when none is given, so a test can check both fields and see its own argument come back.
void answer(Writer& out, const Args& args) {
    unitarc::preview::detail::writeSuccess(out);
    out.number(42);
    out.text(args.empty() ? "审计" : args[0]);
}

// A well-formed answer whose text alone is 5000 bytes long.
void tooLarge(Writer& out, const Args&) {
    unitarc::preview::detail::writeSuccess(out);
    out.number(1);
    out.text(std::string(5000, 'x'));
}

// Stops after the number that answer follows with a text, so the output ends partway through an
// answer.
void halfway(Writer& out, const Args&) {
    unitarc::preview::detail::writeSuccess(out);
    out.number(1);
}

void endless(Writer&, const Args&) {
    // The compiler may not drop a volatile store, so the loop really spins and the job never
    // returns on its own.
    volatile unsigned spin = 0;
    for (;;) spin = spin + 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Each name selects one job; runJob receives argc, argv and this table.
    static constexpr std::array jobs{
        JobEntry{"answer", answer},
        JobEntry{"fail", [](Writer& out, const Args&) { unitarc::preview::detail::writeFailure(out, "no sheet"); }},
        JobEntry{"crash", [](Writer&, const Args&) { std::raise(SIGSEGV); }},
        JobEntry{"throw", [](Writer&, const Args&) { throw std::runtime_error("thrown"); }},
        JobEntry{"endless", endless},
        JobEntry{"halfway", halfway},
        JobEntry{"tooLarge", tooLarge},
        JobEntry{"pause", [](Writer&, const Args&) { pause(); }},
    };
    return unitarc::preview::detail::runJob(argc, argv, jobs);
}

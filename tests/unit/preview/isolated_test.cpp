// The child process that runs the file libraries: answers arrive, failures of every kind
// come back as failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <thread>

#include "preview/isolated.h"

namespace unitarc::preview::detail {
namespace {

struct Answer {
    std::uint32_t number = 0;
    std::string text;
};

bool run(const std::function<void(Writer&)>& work, Answer& answer, std::string& cause,
         std::chrono::milliseconds time = std::chrono::milliseconds(5000)) {
    Isolation isolation;
    isolation.time = time;
    isolation.answerBytes = 1000;
    return runIsolated(
        isolation, work,
        [&](Reader& in, std::string& why) {
            if (!readOutcome(in, why)) return false;
            if (in.number(answer.number) && in.text(answer.text)) return true;
            why = in.cause();
            return false;
        },
        cause);
}

TEST(RunIsolated, HandsTheAnswerToTheParent) {
    Answer answer;
    std::string cause;
    ASSERT_TRUE(run(
        [](Writer& out) {
            writeSuccess(out);
            out.number(42);
            out.text("审计");
        },
        answer, cause))
        << cause;
    EXPECT_EQ(answer.number, 42u);
    EXPECT_EQ(answer.text, "审计");
}

struct FailureCase {
    const char* name;
    std::function<void(Writer&)> work;
};

class RunIsolatedFails : public testing::TestWithParam<FailureCase> {};

TEST_P(RunIsolatedFails, WithACause) {
    Answer answer;
    std::string cause;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(run(GetParam().work, answer, cause, std::chrono::milliseconds(500)));
    EXPECT_FALSE(cause.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(
    Preview, RunIsolatedFails,
    testing::Values(FailureCase{"ReportedByTheChild", [](Writer& out) { writeFailure(out, "no sheet"); }},
                    FailureCase{"Crash", [](Writer&) { std::raise(SIGSEGV); }},
                    FailureCase{"Exception", [](Writer&) { throw std::runtime_error("thrown"); }},
                    FailureCase{"Endless",
                                [](Writer&) {
                                    volatile unsigned spin = 0;
                                    for (;;) spin = spin + 1;
                                }},
                    FailureCase{"StopsHalfway",
                                [](Writer& out) {
                                    writeSuccess(out);
                                    out.number(1);
                                }},
                    FailureCase{"AnswerTooLarge",
                                [](Writer& out) {
                                    writeSuccess(out);
                                    out.number(1);
                                    out.text(std::string(5000, 'x'));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller that no longer wants the answer is not kept waiting for a child that never gives
// one: it gets its own cause, not the deadline's.
TEST(RunIsolated, ARaisedFlagEndsTheWait) {
    std::atomic<bool> cancel{false};
    Isolation isolation;
    isolation.time = std::chrono::milliseconds(60'000);
    isolation.answerBytes = 100;
    isolation.cancel = &cancel;
    std::thread raiser([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    std::string cause;
    EXPECT_FALSE(runIsolated(
        isolation, [](Writer&) { pause(); },
        [](Reader& in, std::string& why) {
            std::uint32_t value = 0;
            if (in.number(value)) return true;
            why = in.cause();
            return false;
        },
        cause));
    raiser.join();
    EXPECT_EQ(cause, "the reader was no longer wanted");
}

}  // namespace
}  // namespace unitarc::preview::detail

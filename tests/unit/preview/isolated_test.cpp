// The reader program that runs the file libraries: answers arrive, failures of every kind
// come back as failures, and a process busy on other threads still starts its readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "preview/isolated.h"

namespace unitarc::preview::detail {
namespace {

struct Answer {
    std::uint32_t number = 0;
    std::string text;
};

constexpr const char* kProgram = "isolated_test_reader";

bool run(const std::string& job, Answer& answer, std::string& cause,
         std::chrono::milliseconds time = std::chrono::milliseconds(5000), std::vector<std::string> args = {}) {
    Isolation isolation;
    isolation.time = time;
    isolation.answerBytes = 1000;
    return runIsolated(
        isolation, Job{job, std::move(args), kProgram},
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
    ASSERT_TRUE(run("answer", answer, cause)) << cause;
    EXPECT_EQ(answer.number, 42u);
    EXPECT_EQ(answer.text, "审计");
    // Arguments arrive as they were given, spaces and all.
    ASSERT_TRUE(run("answer", answer, cause, std::chrono::milliseconds(5000), {"资料 2025/序时账.xls"})) << cause;
    EXPECT_EQ(answer.text, "资料 2025/序时账.xls");
}

// Other threads allocating all the while: a reader forked from this process could inherit the
// allocator's lock held by one of them and wait forever; a reader started afresh cannot.
TEST(RunIsolated, StartsWhileOtherThreadsAllocate) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 3; ++t)
        busy.emplace_back([&stop] {
            while (!stop) {
                std::vector<std::string> garbage;
                for (int i = 0; i < 64; ++i) garbage.emplace_back(100 + i * 37, 'x');
            }
        });
    int answered = 0;
    std::string cause;
    for (int i = 0; i < 40; ++i) {
        Answer answer;
        if (run("answer", answer, cause)) ++answered;
    }
    stop = true;
    for (std::thread& t : busy) t.join();
    EXPECT_EQ(answered, 40) << cause;
}

TEST(RunIsolated, AMissingProgramIsNamedInTheCause) {
    Isolation isolation;
    isolation.answerBytes = 100;
    std::string cause;
    EXPECT_FALSE(runIsolated(isolation, Job{"answer", {}, "no-such-reader"},
                             [](Reader&, std::string&) { return true; }, cause));
    EXPECT_NE(cause.find("no-such-reader"), std::string::npos) << cause;
}

struct FailureCase {
    const char* name;
    const char* job;
};

class RunIsolatedFails : public testing::TestWithParam<FailureCase> {};

TEST_P(RunIsolatedFails, WithACause) {
    Answer answer;
    std::string cause;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(run(GetParam().job, answer, cause, std::chrono::milliseconds(500)));
    EXPECT_FALSE(cause.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(
    Preview, RunIsolatedFails,
    testing::Values(FailureCase{"ReportedByTheReader", "fail"}, FailureCase{"Crash", "crash"},
                    FailureCase{"Exception", "throw"}, FailureCase{"Endless", "endless"},
                    FailureCase{"StopsHalfway", "halfway"}, FailureCase{"AnswerTooLarge", "tooLarge"},
                    FailureCase{"UnknownJob", "no such job"}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller that no longer wants the answer is not kept waiting for a reader that never gives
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
        isolation, Job{"pause", {}, kProgram},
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

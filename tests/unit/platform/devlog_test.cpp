/*
 * Tests for the developer log. write() appends one record to the log under the state folder, and
 * path() picks that folder from XDG_STATE_HOME or else HOME. writeTo() writes to a given file and
 * rotates it at a byte limit, keeping three older files. Further tests check that two processes
 * writing at once lose and mix no line, and that a folder which cannot be made drops the line
 * without a trace. StateFolder puts the environment back after each test, and lines() reads a log
 * back for checking.
 */
#include "platform/devlog.h"

#include "tests/support/statefolder.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace unitarc::devlog {
namespace {

namespace stdfs = std::filesystem;
using test::StateFolder;
using test::TempDir;

// Strips the newline from each line; a missing file gives an empty vector because the first
// getline already fails.
std::vector<std::string> lines(const std::string& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(DevLog, writesOneStampedLineWithTheProcessIdIntoTheStateFolder) {
    StateFolder state;
    // write() finds its file through the state folder that StateFolder set up, so this one call
    // must leave exactly one line in logFile().
    write("UNITARC: Open: unable to open database file");

    const auto written = lines(state.logFile());
    ASSERT_EQ(written.size(), 1u);
    // A record is a date, a time with milliseconds, a UTC offset, the process id in brackets and
    // then the message unchanged; group 1 captures the id and group 2 the message.
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} \[(\d+)\] (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(written[0], m, stamped)) << written[0];
    EXPECT_EQ(m[1].str(), std::to_string(::getpid()));
    EXPECT_EQ(m[2].str(), "UNITARC: Open: unable to open database file");
}

TEST(DevLog, aCauseOverSeveralLinesStaysOneIndentedRecord) {
    StateFolder state;
    write("first\r\nsecond\n");
    // Both CRLF and LF end a line, the carriage return is dropped, the trailing newline adds no
    // empty line, and each further line of the same record is indented by four spaces.
    EXPECT_EQ(state.texts(), (std::vector<std::string>{"first", "    second"}));
}

// One environment setup and the log path expected from it; an empty expected path means that no
// log can be placed.
struct PathCase {
    const char* name;
    const char* state;  // nullptr: unset
    const char* home;
    const char* expected;
};

class DevLogPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(DevLogPath, followsTheStateFolderThenHome) {
    const PathCase& c = GetParam();
    // The guard only restores XDG_STATE_HOME, so HOME is saved just below and set back by hand
    // once path() has been read.
    StateFolder guard;  // puts XDG_STATE_HOME back
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    if (c.state)
        ::setenv("XDG_STATE_HOME", c.state, 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", c.home, 1);
    const std::string got = path();
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(got, c.expected);
}

// An absolute XDG_STATE_HOME is used as it stands; an unset, empty or relative one falls back to
// HOME/.local/state; with neither set, path() is empty. The lambda names each case after its name
// field.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevLogPath,
    ::testing::Values(PathCase{"stateFolder", "/s", "/h", "/s/unitarc/unitarc.log"},
                      PathCase{"noStateFolder", nullptr, "/h", "/h/.local/state/unitarc/unitarc.log"},
                      PathCase{"emptyStateFolder", "", "/h", "/h/.local/state/unitarc/unitarc.log"},
                      PathCase{"relativeStateFolder", "state", "/h", "/h/.local/state/unitarc/unitarc.log"},
                      PathCase{"neither", nullptr, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DevLog, rotatesPastTheLimitKeepingThreeOlderFiles) {
    TempDir dir;
    const std::string file = dir / "unitarc.log";
    // With a 1000-byte limit about ten records fit in a file, so 50 writes need five files' worth
    // and the oldest must go.
    const std::string line(60, 'x');  // about 100 bytes a record with its stamp
    for (int i = 0; i < 50; ++i) writeTo(file, line + std::to_string(i), 1000);

    for (const char* name : {"unitarc.log", "unitarc.log.1", "unitarc.log.2", "unitarc.log.3"}) {
        ASSERT_TRUE(stdfs::exists(dir / name)) << name;
        EXPECT_LE(stdfs::file_size(dir / name), 1000u) << name;
    }
    EXPECT_FALSE(stdfs::exists(dir / "unitarc.log.4"));
    // The newest line is in the current file, the ones just before it in .1; the oldest went.
    EXPECT_NE(lines(file).back().find(line + "49"), std::string::npos);
    // Reads the index after the last 'x'; for example "...xxx37" gives 37.
    const auto number = [](const std::string& l) { return std::stoi(l.substr(l.rfind('x') + 1)); };
    // The last record in .1 is directly followed by the first in the current file, so rotation
    // lost nothing at that seam.
    EXPECT_EQ(number(lines(file + ".1").back()) + 1, number(lines(file).front()));
    std::size_t kept = 0;
    for (const char* name : {"unitarc.log", "unitarc.log.1", "unitarc.log.2", "unitarc.log.3"})
        kept += lines(dir / name).size();
    // Four files of at most 1000 bytes cannot hold 50 records of about 100 bytes, so some of the
    // oldest were dropped.
    EXPECT_LT(kept, 50u);
}

TEST(DevLog, twoProcessesWritingAtOnceLoseAndMixNoLine) {
    TempDir dir;
    const std::string file = dir / "unitarc.log";
    // About 200 KB in all: the file rotates three times, and the four files hold every line.
    constexpr int kLines = 400;
    // Four files of 56 KB hold 224 KB, more than the roughly 200 KB that 800 records of about 250
    // bytes need, so nothing may be dropped here.
    constexpr std::uintmax_t kLimit = 56 * 1024;
    std::vector<pid_t> children;
    for (char who : {'a', 'b'}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child writes 400 lines of its own letter. _exit skips atexit handlers and gtest's
        // teardown, which belong to the parent.
        if (pid == 0) {
            for (int i = 0; i < kLines; ++i) writeTo(file, std::string(200, who) + std::to_string(i), kLimit);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child that crashed or exited with a non-zero code fails the test here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> seen;
    for (const char* name : {"unitarc.log", "unitarc.log.1", "unitarc.log.2", "unitarc.log.3"})
        for (const std::string& l : lines(dir / name)) {
            // Drops the stamp and the process id up to "] ", leaving only the message.
            const auto text = l.substr(l.find("] ") + 2);
            // A line holding pieces from both writers, or a truncated one, fails this pattern.
            ASSERT_TRUE(std::regex_match(text, std::regex(R"((a{200}|b{200})\d+)"))) << l;
            EXPECT_TRUE(seen.insert(text).second) << "twice: " << text;
        }
    EXPECT_TRUE(stdfs::exists(file + ".3"));
    // No duplicates and 800 distinct messages together mean every line of both children appears
    // exactly once.
    EXPECT_EQ(seen.size(), 2u * kLines);
}

TEST(DevLog, aFolderThatCannotBeMadeLosesTheLineQuietly) {
    TempDir dir;
    // A regular file where the state folder should be makes it impossible to create unitarc below
    // it.
    std::ofstream(dir / "file") << "in the way";
    StateFolder guard;
    ::setenv("XDG_STATE_HOME", (dir / "file").c_str(), 1);
    write("lost");
    EXPECT_FALSE(stdfs::exists(dir / "file/unitarc"));
    // Only the blocking file is left, so write() created nothing anywhere else and returned
    // normally.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1);
}

}  // namespace
}  // namespace unitarc::devlog

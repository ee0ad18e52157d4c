#pragma once
// The developer log in a temporary state folder of the test's own while the guard lives: the
// log file's lines, as whoever writes them (this process, a library, a child) put them there.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace unitarc::test {

class StateFolder {
public:
    StateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "unitarc-state-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_path = pattern;
        if (const char* old = std::getenv("XDG_STATE_HOME")) m_previous = old;
        ::setenv("XDG_STATE_HOME", m_path.c_str(), 1);
    }
    ~StateFolder() {
        if (m_previous)
            ::setenv("XDG_STATE_HOME", m_previous->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string logFile() const { return m_path + "/unitarc/unitarc.log"; }
    // The log's lines, each without its time and process id.
    std::vector<std::string> texts() const {
        std::vector<std::string> lines;
        std::ifstream in(logFile());
        for (std::string line; std::getline(in, line);) {
            const auto end = line.find("] ");
            lines.push_back(end == std::string::npos ? line : line.substr(end + 2));
        }
        return lines;
    }
    // Whether a line holds the text.
    bool has(const std::string& text) const {
        for (const std::string& line : texts())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::string m_path;
    std::optional<std::string> m_previous;
};

}  // namespace unitarc::test

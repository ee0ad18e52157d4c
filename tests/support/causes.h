#pragma once
// The causes given to the diagnostics while the guard lives, as "where: what".
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diag.h"

namespace unitarc::test {

class CapturedCauses {
public:
    CapturedCauses() {
        diag::setSink([this](std::string_view where, std::string_view what) {
            m_lines.push_back(std::string(where) + ": " + std::string(what));
        });
    }
    ~CapturedCauses() { diag::setSink(nullptr); }
    CapturedCauses(const CapturedCauses&) = delete;
    CapturedCauses& operator=(const CapturedCauses&) = delete;

    const std::vector<std::string>& lines() const { return m_lines; }
    // Whether a cause holds the text.
    bool has(std::string_view text) const {
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [text](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    std::vector<std::string> m_lines;
};

}  // namespace unitarc::test

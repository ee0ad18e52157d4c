#pragma once
// Bounds on waits that only catch a hang: a sanitized build runs several times slower, and its
// runs say by how much (UNITARC_SLOW_FACTOR), so that a bound that holds here holds there.
#include <algorithm>
#include <cstdlib>

namespace unitarc::test {

inline int hangBound(int milliseconds) {
    const char* factor = std::getenv("UNITARC_SLOW_FACTOR");
    return milliseconds * (factor ? std::max(1, std::atoi(factor)) : 1);
}

}  // namespace unitarc::test

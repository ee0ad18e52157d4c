// unitarc-reader: the workbook and Jet readers, one job per start, answering on descriptor 3.
#include <array>

#include "preview/isolated.h"

int main(int argc, char** argv) {
    using namespace unitarc::preview::detail;
    static constexpr std::array jobs{JobEntry{"biff", biffJob}, JobEntry{"jet-list", jetListJob},
                                     JobEntry{"jet-table", jetTableJob}};
    return runJob(argc, argv, jobs);
}

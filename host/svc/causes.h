#pragma once
// Each library of the host holds its own copy of the platform layer: the causes its copy
// reports go to the host's log, beside the plug-in's own.
#include <string>
#include <string_view>

#include "platform/diag.h"

#pragma GCC visibility push(default)
#include "unitarc/host_abi.h"
#pragma GCC visibility pop

namespace hostwork::detail {

inline void logCausesAs(std::string who) {
    unitarc::diag::setSink([who = std::move(who)](std::string_view where, std::string_view what) {
        KQWriteLog((who + ": " + std::string(where) + ": " + std::string(what)).c_str());
    });
}

}  // namespace hostwork::detail

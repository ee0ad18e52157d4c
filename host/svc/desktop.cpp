// The desktop the services hand window work to, when one is installed.
#include "desktop.h"

#include <atomic>

#include "svc/state.h"

namespace hostwork {

namespace {
std::atomic<Desktop*> g_desktop{nullptr};
}

void setDesktop(Desktop* desktop) { g_desktop = desktop; }

namespace detail {
Desktop* desktop() { return g_desktop; }
}  // namespace detail

}  // namespace hostwork

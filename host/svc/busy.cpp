// busyline: the desktop's busy window, or a line on standard error without one.
#include "desktop.h"
#include "svc/state.h"

#pragma GCC visibility push(default)
#include "unitarc/host_abi.h"
#pragma GCC visibility pop

#include <cstdio>

using hostwork::detail::desktop;
using hostwork::detail::str;

namespace {

// The title of the open busy session, used as the prefix of fallback lines on standard error.
// EndProcess clears it.
std::string g_title;

void say(const std::string& text) { std::fprintf(stderr, "%s: %s\n", g_title.c_str(), text.c_str()); }

}  // namespace

extern "C" {

void BeginProcess(void* /*owner*/, const char* title, const char* text) {
    g_title = str(title);
    hostwork::Desktop* d = desktop();
    // Falls back to standard error when headless, or when the desktop reports that it did not take
    // the text.
    if (!d || !d->beginProcess(g_title, str(text))) say(str(text));
}

void ChangeTransInfo(const char* text) {
    hostwork::Desktop* d = desktop();
    if (!d || !d->changeTransInfo(str(text))) say(str(text));
}

void HideProcess(void) {
    if (hostwork::Desktop* d = desktop()) d->hideProcess();
}

void EndProcess(void) {
    if (hostwork::Desktop* d = desktop()) d->endProcess();
    // Cleared only after the desktop has ended the session, so later fallback lines have an empty
    // prefix.
    g_title.clear();
}

}  // extern "C"

// Only in libUNITARC_scripted.so: whoever loads it answers its message boxes and file
// dialogs through this (a unitarc::ui::Prompt*), so that no modal window waits for a user.
#include "ui/prompt.h"

extern "C" __attribute__((visibility("default"))) void UnitarcInstallPrompt(void* prompt) {
    unitarc::ui::installPrompt(static_cast<unitarc::ui::Prompt*>(prompt));
}

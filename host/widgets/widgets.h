#pragma once
// The Qt parts of the host's services, behind the desktop that libhostwidgets.so installs.
#include <string>

namespace hostwork::widgets {

// The busy window; false without a widget application.
bool beginBusy(const std::string& title, const std::string& text);
bool changeBusy(const std::string& text);
void hideBusy();
void endBusy();

void* imageList();  // a QList<QIcon>*, owned here; nullptr without a GUI application

// Opens the file in the desktop's program when there is a real display.
void openWithDesktop(const std::string& path);

}  // namespace hostwork::widgets

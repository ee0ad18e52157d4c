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

// Opens the file in the desktop's program when there is a real display and a program to
// ask; otherwise in a viewer window of the host's own (nothing without a widget application).
void viewFile(const std::string& path, const std::string& caption, bool readOnly);

}  // namespace hostwork::widgets

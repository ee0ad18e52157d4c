#pragma once
// What a desktop adds to the host's services: the busy window, the image list and opening
// files in the desktop's programs. libhostwidgets.so installs one as it loads. Without one
// (the unitarc tool links no Qt) the services are headless: busy texts go to standard
// error, there is no image list, and files handed to ViewFileEx are only recorded.
#include <string>

#include "hostwork/hostsvc.h"

namespace hostwork {

class Desktop {
public:
    virtual ~Desktop() = default;
    // The busy window. false when there is nothing to show it on: the text is then written
    // to standard error as without a desktop.
    virtual bool beginProcess(const std::string& title, const std::string& text) = 0;
    virtual bool changeTransInfo(const std::string& text) = 0;
    virtual void hideProcess() = 0;
    virtual void endProcess() = 0;
    // The host-owned image list; nullptr without a GUI application.
    virtual void* imageList(int flag) = 0;
    // ViewFileEx: the file with the viewer's caption, for reading only when readOnly is set.
    virtual void viewFile(const std::string& path, const std::string& caption, bool readOnly) = 0;
};

// One desktop for the process; nullptr makes the services headless again.
HOSTSVC_EXPORT void setDesktop(Desktop* desktop);

}  // namespace hostwork

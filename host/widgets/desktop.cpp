// libhostwidgets.so installs its desktop into the services as it loads, so that a program
// that links it (hostwork, the tests with windows) gets the busy window, the image list and
// the viewer behind the very host operations the plug-in resolves by name.
#include "desktop.h"

#include "widgets/widgets.h"

namespace hostwork::widgets {

namespace {

class WidgetDesktop final : public Desktop {
public:
    bool beginProcess(const std::string& title, const std::string& text) override { return beginBusy(title, text); }
    bool changeTransInfo(const std::string& text) override { return changeBusy(text); }
    void hideProcess() override { hideBusy(); }
    void endProcess() override { endBusy(); }
    void* imageList(int /*flag*/) override { return widgets::imageList(); }
    void viewFile(const std::string& path, const std::string& caption, bool readOnly) override {
        widgets::viewFile(path, caption, readOnly);
    }
};

WidgetDesktop g_desktop;

struct Installed {
    Installed() { setDesktop(&g_desktop); }
    ~Installed() { setDesktop(nullptr); }
} g_installed;

}  // namespace

}  // namespace hostwork::widgets

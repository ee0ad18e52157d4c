/*
 * Sends every URL through an installed opener, falling back to the desktop's default program.
 */
#include "ui/openurl.h"

#include <QDesktopServices>

#include <utility>

namespace unitarc::ui {

namespace {

UrlOpener& installed() {
    static UrlOpener opener;
    return opener;
}

}  // namespace

bool openUrl(const QUrl& url) {
    // An empty std::function tests false.
    if (const UrlOpener& opener = installed()) return opener(url);
    return QDesktopServices::openUrl(url);
}

void installUrlOpener(UrlOpener opener) { installed() = std::move(opener); }

}  // namespace unitarc::ui

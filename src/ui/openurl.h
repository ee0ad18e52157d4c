#pragma once
// The one way the plug-in hands a folder or file to the desktop's default program. Tests
// install their own opener and see what would have been opened.
#include <QUrl>

#include <functional>

namespace unitarc::ui {

using UrlOpener = std::function<bool(const QUrl&)>;

// True when the desktop took the URL.
bool openUrl(const QUrl& url);
// Installs an opener; an empty one puts the desktop's back.
void installUrlOpener(UrlOpener opener);

}  // namespace unitarc::ui

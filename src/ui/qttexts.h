#pragma once
// Qt's own texts (standard buttons, file dialogs, the editors' context menus) in Chinese, so
// that the plug-in's windows speak one language whatever the host's is; and the core's texts,
// which are UTF-8, as the windows show them.
#include <QString>

#include <string_view>

namespace unitarc::ui {

// Makes Chinese the default locale and installs Qt's Chinese translation into the running
// application once; a later call does nothing. Without the translation files the texts stay
// as Qt has them.
void useChineseQtTexts();

// Takes the translation out and puts the host's default locale back; for the library's unloading.
void dropChineseQtTexts();

// A text of the core as Qt holds it.
inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace unitarc::ui
